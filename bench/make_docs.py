#!/usr/bin/python3
"""Writes bench documents into DIR.

  make_docs.py DIR [PAGES ...]   dense Helvetica pages: DIR/doc-N.pdf (default 10, 100, 1000)
  make_docs.py DIR --truetype N  N pages in four embedded TrueType subsets: DIR/tt-N.pdf
"""
import sys
from reportlab.lib.pagesizes import A4
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

DEJAVU = "/usr/share/fonts/truetype/dejavu/"


def dense(out, pages):
    c = canvas.Canvas(f"{out}/doc-{pages}.pdf", pagesize=A4, invariant=1)
    for p in range(pages):
        c.setFont("Helvetica", 11)
        for line in range(50):
            c.drawString(50, 800 - line * 15,
                         f"Page {p + 1} line {line + 1}: the quick brown fox jumps over the lazy dog")
        c.showPage()
    c.save()


def truetype(out, pages):
    names = []
    for face in ("DejaVuSans", "DejaVuSans-Bold", "DejaVuSerif", "DejaVuSansMono"):
        pdfmetrics.registerFont(TTFont(face, DEJAVU + face + ".ttf"))
        names.append(face)
    c = canvas.Canvas(f"{out}/tt-{pages}.pdf", pagesize=A4, invariant=1)
    for p in range(pages):
        for line in range(40):
            c.setFont(names[line % 4], 11)
            c.drawString(50, 800 - line * 19,
                         f"Page {p + 1} line {line + 1}: the quick brown fox jumps over the lazy dog")
        c.showPage()
    c.save()


out = sys.argv[1]
if len(sys.argv) > 3 and sys.argv[2] == "--truetype":
    truetype(out, int(sys.argv[3]))
else:
    for pages in [int(a) for a in sys.argv[2:]] or [10, 100, 1000]:
        dense(out, pages)
