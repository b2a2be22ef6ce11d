#!/usr/bin/python3
"""Fixtures for the find/replace driver tests, made with independent tools:

  helvetica.pdf       reportlab, standard Helvetica (no widths), two pages
  helvetica-objstm.pdf  qpdf: the same with object streams and an xref stream
  helvetica-classic.pdf qpdf: the same with a classic table, no object streams
  times-gs.pdf        ghostscript from PostScript, embedded Times subset
  ttf-subset.pdf      reportlab, a TrueType subset (Arimo) with ToUnicode
  encrypted.pdf       qpdf: helvetica.pdf with AES-256, empty user password

Run with Debian's interpreter from the source root:
  /usr/bin/python3 tests/text/driver/make_fixtures.py
"""
import os
import subprocess
import tempfile

from reportlab.lib.pagesizes import letter
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
ARIMO = "/usr/share/fonts/truetype/croscore/Arimo-Regular.ttf"


def helvetica(path):
    c = canvas.Canvas(path, pagesize=letter, invariant=1, pageCompression=1)
    c.setFont("Helvetica", 12)
    c.drawString(72, 700, "Invoice for Acme Corporation")
    c.drawString(72, 680, "Amount due: 120.00 EUR")
    c.drawString(300, 660, "Reference ABC-123")
    c.showPage()
    c.setFont("Helvetica", 12)
    c.drawString(72, 700, "Second page mentions Acme again")
    c.showPage()
    c.save()


def ttf_subset(path):
    pdfmetrics.registerFont(TTFont("Arimo", ARIMO))
    c = canvas.Canvas(path, pagesize=letter, invariant=1, pageCompression=1)
    c.setFont("Arimo", 14)
    c.drawString(72, 700, "Hello brave new world")
    c.drawString(72, 670, "Keep this line as it is")
    c.showPage()
    c.save()


PS = b"""%!PS
<< /PageSize [612 792] >> setpagedevice
/Times-Roman findfont 14 scalefont setfont
72 700 moveto (Lorem ipsum dolor sit amet) show
72 670 moveto (Quick brown fox jumps) show
showpage
"""


def times_gs(path):
    with tempfile.TemporaryDirectory() as tmp:
        ps = os.path.join(tmp, "in.ps")
        with open(ps, "wb") as f:
            f.write(PS)
        subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                        "-dCompatibilityLevel=1.4", "-dEmbedAllFonts=true", "-dSubsetFonts=true",
                        "-sOutputFile=" + path, "-c", "<< /NeverEmbed [ ] >> setdistillerparams",
                        "-f", ps], check=True)


def main():
    os.makedirs(HERE, exist_ok=True)
    h = os.path.join(HERE, "helvetica.pdf")
    helvetica(h)
    subprocess.run(["qpdf", "--deterministic-id", "--object-streams=generate", h,
                    os.path.join(HERE, "helvetica-objstm.pdf")], check=True)
    subprocess.run(["qpdf", "--deterministic-id", "--object-streams=disable", h,
                    os.path.join(HERE, "helvetica-classic.pdf")], check=True)
    subprocess.run(["qpdf", "--static-id", "--static-aes-iv", "--encrypt", "", "owner", "256", "--", h,
                    os.path.join(HERE, "encrypted.pdf")], check=True)
    ttf_subset(os.path.join(HERE, "ttf-subset.pdf"))
    times_gs(os.path.join(HERE, "times-gs.pdf"))


if __name__ == "__main__":
    main()
