# Writes the inputs of the text extraction and page analysis oracle tests
# into the folder given as the only argument:
#   rl_text.pdf      reportlab: WinAnsi text with accents (standard fonts),
#                    Unicode text in Arimo registered as a TrueType font, a
#                    form XObject with text, an image-only page, an image page
#                    with an invisible (render mode 3) text layer, a blank page
#   rl_plain.pdf     the same without compression
#   gs.pdf           ghostscript pdfwrite of PostScript text
#   gs_rl.pdf        ghostscript pdfwrite of rl_text.pdf (re-encoded fonts)
#   qpdf_objstm.pdf, qpdf_linear.pdf, qpdf_qdf.pdf   qpdf rewrites of rl_text.pdf
#   cairo.pdf        pdftocairo rewrite of rl_text.pdf (Arimo as a Type0
#                    Identity-H font)
#   cairo_para.pdf   pdftocairo rewrite of a wrapped reportlab paragraph (one
#                    Tm, then each line placed by Td)
#   incremental.pdf  rl_text.pdf with an incremental update (pikepdf) whose
#                    new page content shows other text
import os, subprocess, sys
from PIL import Image
import pikepdf
from reportlab.lib.pagesizes import letter
from reportlab.pdfgen import canvas
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.lib.utils import ImageReader
from reportlab import rl_config
rl_config.invariant = 1

out = sys.argv[1]
pdfmetrics.registerFont(TTFont("Arimo", "/usr/share/fonts/truetype/croscore/Arimo-Regular.ttf"))

def scan_image():
    img = Image.new("L", (64, 80), 255)
    for x in range(64):
        for y in range(80):
            if (x // 4 + y // 6) % 3 == 0:
                img.putpixel((x, y), 30)
    return ImageReader(img)

def rl(path, compress):
    c = canvas.Canvas(path, pagesize=letter, pageCompression=compress)
    # Page 1: standard fonts, WinAnsi accents, several lines.
    c.setFont("Helvetica", 12)
    c.drawString(72, 720, "Caf\u00e9 cr\u00e8me br\u00fbl\u00e9e, na\u00efve fa\u00e7ade")
    c.drawString(72, 700, "Price: 12 \u20ac \u2014 \u00abquoted\u00bb \u00a9 2024")
    c.setFont("Times-Bold", 14)
    c.drawString(72, 670, "\u00c5ngstr\u00f6m \u00d8resund \u00df \u00e6\u00f8\u00e5")
    t = c.beginText(72, 640)
    t.setFont("Courier", 10)
    t.textLines("first line of a text object\nsecond line of it\nthird line here")
    c.drawText(t)
    c.beginForm("note")
    c.setFont("Helvetica-Oblique", 9)
    c.drawString(0, 0, "Text inside a form XObject")
    c.endForm()
    c.saveState()
    c.translate(72, 500)
    c.doForm("note")
    c.restoreState()
    for i in range(6):
        c.setFont("Helvetica", 11)
        c.drawString(72, 460 - 16 * i, "Body line number %d with some words to read" % i)
    c.showPage()
    # Page 2: a Unicode TrueType font.
    c.setFont("Arimo", 13)
    c.drawString(72, 720, "\u03a9mega \u0107evap \u0141\u00f3d\u017a \u010ce\u0161tina")
    c.drawString(72, 700, "\u0391\u03b8\u03ae\u03bd\u03b1 \u041c\u043e\u0441\u043a\u0432\u0430 \u2116 5")
    c.drawString(72, 680, "Plain ASCII in Arimo too")
    c.showPage()
    # Page 3: a full-page image only.
    c.drawImage(scan_image(), 0, 0, letter[0], letter[1])
    c.showPage()
    # Page 4: the same image with an invisible text layer over it.
    c.drawImage(scan_image(), 0, 0, letter[0], letter[1])
    t = c.beginText(72, 700)
    t.setTextRenderMode(3)
    t.setFont("Helvetica", 12)
    t.textLine("Recognised words of the scanned page")
    t.textLine("second recognised line")
    c.drawText(t)
    c.showPage()
    # Page 5: blank.
    c.showPage()
    c.save()

rl(os.path.join(out, "rl_text.pdf"), 1)
rl(os.path.join(out, "rl_plain.pdf"), 0)

ps = b"""%!PS
/Times-Roman findfont 18 scalefont setfont
72 700 moveto (Ghostscript text \\(paren\\)) show
72 676 moveto (Second line of the page) show
/Helvetica-Bold findfont 12 scalefont setfont
72 650 moveto (Bold words after it) show
showpage
/Courier findfont 11 scalefont setfont
72 700 moveto (Page two of the PostScript) show
showpage
"""
psfile = os.path.join(out, "gs.ps")
open(psfile, "wb").write(ps)
env = dict(os.environ, SOURCE_DATE_EPOCH="0")
gs = ["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite"]
subprocess.run(gs + ["-sOutputFile=" + os.path.join(out, "gs.pdf"), psfile], check=True, env=env)
subprocess.run(gs + ["-sOutputFile=" + os.path.join(out, "gs_rl.pdf"), os.path.join(out, "rl_text.pdf")],
               check=True, env=env)

src = os.path.join(out, "rl_text.pdf")
for name, args in (("qpdf_objstm.pdf", ["--object-streams=generate"]),
                   ("qpdf_linear.pdf", ["--linearize"]),
                   ("qpdf_qdf.pdf", ["--qdf"])):
    subprocess.run(["qpdf", "--static-id"] + args + [src, os.path.join(out, name)], check=True)

subprocess.run(["pdftocairo", "-pdf", src, os.path.join(out, "cairo.pdf")], check=True)

def paragraph(path):
    from reportlab.platypus import SimpleDocTemplate, Paragraph
    from reportlab.lib.styles import getSampleStyleSheet
    text = ("The quick brown fox jumps over the lazy dog while the careful reader checks every line of this "
            "paragraph, which wraps across several lines so that each one is placed below the one before it. "
            "Extraction must give each of those lines on a line of its own, exactly as the layout shows them.")
    SimpleDocTemplate(path, pagesize=letter).build([Paragraph(text, getSampleStyleSheet()["Normal"])])
paragraph(os.path.join(out, "rl_para.pdf"))
subprocess.run(["pdftocairo", "-pdf", os.path.join(out, "rl_para.pdf"), os.path.join(out, "cairo_para.pdf")],
               check=True)

def incremental_update(src, dst):
    """Appends a section that gives page 5 a new content stream and font."""
    data = open(src, "rb").read()
    with pikepdf.open(src) as pdf:
        page = pdf.pages[4].obj
        num, gen = page.objgen
        parent = page.Parent.objgen[0]
        size = int(pdf.trailer.Size)
        root = pdf.trailer.Root.objgen[0]
    prev = int(data[data.rindex(b"startxref") + 9:].split()[0])
    content = b"BT /FU 12 Tf 72 720 Td (Added by an incremental update) Tj ET"
    objs = [
        (size, b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"),
        (size + 1, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"),
        (num, b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
              b"/Resources << /Font << /FU %d 0 R >> >> >>" % (parent, size, size + 1)),
    ]
    out = bytearray(data)
    if not out.endswith(b"\n"):
        out += b"\n"
    offsets = {}
    for n, body in objs:
        offsets[n] = len(out)
        g = gen if n == num else 0
        out += b"%d %d obj\n" % (n, g) + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n"
    for n in sorted(offsets):
        g = gen if n == num else 0
        out += b"%d 1\n%010d %05d n \n" % (n, offsets[n], g)
    out += b"trailer\n<< /Size %d /Root %d 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (
        size + 2, root, prev, xref)
    open(dst, "wb").write(out)

incremental_update(src, os.path.join(out, "incremental.pdf"))
