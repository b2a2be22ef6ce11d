# Sets the blocks with reportlab's platypus.
from reportlab.lib import colors
from reportlab.lib.enums import TA_JUSTIFY, TA_LEFT, TA_RIGHT
from reportlab.lib.pagesizes import A4
from reportlab.lib.styles import ParagraphStyle
from reportlab.lib.units import cm
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.platypus import (BaseDocTemplate, Frame, FrameBreak, PageTemplate, Paragraph,
                                Spacer, Table, TableStyle)
from xml.sax.saxutils import escape as xesc

from content import runs_of

_registered = set()


def _fonts(ttf):
    """Returns (regular, bold, italic) font names; ttf is a (regular, bold, italic) path triple or None."""
    if not ttf:
        return "Helvetica", "Helvetica-Bold", "Helvetica-Oblique"
    names = ("RLBody", "RLBody-Bold", "RLBody-Italic")
    if "RLBody" not in _registered:
        for n, p in zip(names, ttf):
            pdfmetrics.registerFont(TTFont(n, p))
        pdfmetrics.registerFontFamily("RLBody", normal=names[0], bold=names[1], italic=names[2],
                                      boldItalic=names[1])
        _registered.add("RLBody")
    return names


def _markup(runs):
    out = []
    for t, s in runs_of(runs):
        t = xesc(t)
        out.append("<b>%s</b>" % t if s == "b" else "<i>%s</i>" % t if s == "i" else t)
    return "".join(out)


def render(blocks, path, ttf=None):
    reg, bold, _ = _fonts(ttf)
    base = ParagraphStyle("base", fontName=reg, fontSize=10.5, leading=14, spaceAfter=6)
    align = {"left": TA_LEFT, "justify": TA_JUSTIFY, "right": TA_RIGHT}
    title = ParagraphStyle("title", parent=base, fontName=bold, fontSize=16, leading=20, spaceAfter=10)
    two_col = any(b[0] == "columns" for b in blocks)

    story = []
    marks = []

    def add(blocks):
        for b in blocks:
            if b[0] == "title":
                story.append(Paragraph(xesc(b[1]), title))
            elif b[0] == "para":
                story.append(Paragraph(_markup(b[1]), ParagraphStyle("p", parent=base, alignment=align[b[2]])))
            elif b[0] == "table":
                rows = b[1]
                t = Table(rows, hAlign="LEFT")
                style = [("GRID", (0, 0), (-1, -1), 0.5, colors.black),
                         ("FONTNAME", (0, 0), (-1, -1), reg),
                         ("FONTNAME", (0, 0), (-1, 0), bold),
                         ("FONTSIZE", (0, 0), (-1, -1), 10)]
                for j in range(len(rows[0])):
                    if rows[1][j].replace(".", "").isdigit():
                        style.append(("ALIGN", (j, 1), (j, -1), "RIGHT"))
                t.setStyle(TableStyle(style))
                story.append(t)
                story.append(Spacer(1, 10))
            elif b[0] == "columns":
                story.append(FrameBreak())
                marks.append(len(story))
                add(b[1])

    add(blocks)
    doc = BaseDocTemplate(path, pagesize=A4, leftMargin=2 * cm, rightMargin=2 * cm,
                          topMargin=2 * cm, bottomMargin=2 * cm, title="Document", author="vorn-pdf corpus")
    fw, fh = doc.width, doc.height
    if two_col:
        head = 1.4 * cm
        frames = [Frame(doc.leftMargin, doc.bottomMargin + fh - head, fw, head, id="head"),
                  Frame(doc.leftMargin, doc.bottomMargin, fw / 2 - 8, fh - head, id="c1"),
                  Frame(doc.leftMargin + fw / 2 + 8, doc.bottomMargin, fw / 2 - 8, fh - head, id="c2")]
        # The columns are short: break to the second column after half of the paragraphs.
        cols = [b for b in blocks if b[0] == "columns"][0][1]
        half = (len(cols) + 1) // 2
        story.insert(marks[0] + half, FrameBreak())
    else:
        frames = [Frame(doc.leftMargin, doc.bottomMargin, fw, fh, id="body")]
    doc.addPageTemplates([PageTemplate(id="page", frames=frames)])
    doc.build(story)
