# Lays the blocks out with Pango and draws them with cairo into a PDF.
import cairo
import gi

gi.require_version("Pango", "1.0")
gi.require_version("PangoCairo", "1.0")
from gi.repository import Pango, PangoCairo  # noqa: E402
from xml.sax.saxutils import escape as xesc  # noqa: E402

from content import runs_of  # noqa: E402

W, H = 595.0, 842.0
MARGIN = 60.0


def _markup(runs):
    out = []
    for t, s in runs_of(runs):
        t = xesc(t)
        out.append("<b>%s</b>" % t if s == "b" else "<i>%s</i>" % t if s == "i" else t)
    return "".join(out)


def _layout(cr, markup, width, font, align="left"):
    lay = PangoCairo.create_layout(cr)
    lay.set_font_description(Pango.FontDescription.from_string(font))
    lay.set_width(int(width * Pango.SCALE))
    lay.set_wrap(Pango.WrapMode.WORD)
    if align == "justify":
        lay.set_justify(True)
    elif align == "right":
        lay.set_alignment(Pango.Alignment.RIGHT)
    lay.set_markup(markup, -1)
    return lay


def _draw(cr, lay, x, y):
    cr.move_to(x, y)
    PangoCairo.show_layout(cr, lay)
    return lay.get_pixel_size()[1]


def render(blocks, path, font="DejaVu Sans 10"):
    surf = cairo.PDFSurface(path, W, H)
    cr = cairo.Context(surf)
    cr.set_source_rgb(0, 0, 0)
    y = MARGIN
    family = font.rsplit(" ", 1)[0]

    def flow(blocks, x, width, y):
        for b in blocks:
            if b[0] == "title":
                y += _draw(cr, _layout(cr, "<b>%s</b>" % xesc(b[1]), width, family + " 16"), x, y) + 10
            elif b[0] == "para":
                y += _draw(cr, _layout(cr, _markup(b[1]), width, font, b[2]), x, y) + 7
            elif b[0] == "table":
                rows = b[1]
                ncol = len(rows[0])
                widths = [width * f for f in ([0.1, 0.45, 0.22, 0.23] if ncol == 4 else [0.4, 0.6])]
                cr.set_line_width(0.6)
                for i, row in enumerate(rows):
                    cx = x
                    rh = 18
                    for j, c in enumerate(row):
                        num = c.replace(".", "").isdigit()
                        m = "<b>%s</b>" % xesc(c) if i == 0 else xesc(c)
                        lay = _layout(cr, m, widths[j] - 8, font, "right" if num else "left")
                        _draw(cr, lay, cx + 4, y + 3)
                        cr.rectangle(cx, y, widths[j], rh)
                        cr.stroke()
                        cx += widths[j]
                    y += rh
                y += 10
            elif b[0] == "columns":
                gap = 18
                cw = (width - gap) / 2
                # Split the paragraphs between the two columns by count.
                half = (len(b[1]) + 1) // 2
                y1 = flow(b[1][:half], x, cw, y)
                y2 = flow(b[1][half:], x + cw + gap, cw, y)
                y = max(y1, y2)
        return y

    flow(blocks, MARGIN, W - 2 * MARGIN, y)
    cr.show_page()
    surf.finish()
