#!/usr/bin/python3
"""Writes bench documents of 10, 100 and 1000 pages of Helvetica text."""
import sys
from reportlab.lib.pagesizes import A4
from reportlab.pdfgen import canvas

out = sys.argv[1]
for pages in (10, 100, 1000):
    c = canvas.Canvas(f"{out}/doc-{pages}.pdf", pagesize=A4, invariant=1)
    for p in range(pages):
        c.setFont("Helvetica", 11)
        for line in range(50):
            c.drawString(50, 800 - line * 15,
                         f"Page {p + 1} line {line + 1}: the quick brown fox jumps over the lazy dog")
        c.showPage()
    c.save()
