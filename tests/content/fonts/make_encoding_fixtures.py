#!/usr/bin/python3
"""Writes the encoding fixtures of the content and replacement tests (run
with Debian's python3, which has reportlab and pikepdf):

  macroman-standard.pdf  reportlab: Helvetica with MacRomanEncoding, Times
                         with StandardEncoding, Courier without widths
  hand-encodings.pdf     pikepdf, objects by hand: a TeX-like Type1 whose
                         program's cleartext encoding puts fi at 12 (no
                         /Encoding), Symbol with its built-in encoding, and
                         a Helvetica whose ToUnicode has a ligature range and
                         a range running into the surrogates
  gs-subset.pdf          ghostscript from PostScript: a Times-Roman subset
                         (Type1C with /CharSet), with StandardEncoding text
                         (fi ligature, quoteright)

Usage: make_encoding_fixtures.py OUTPUT_DIR [--gs]
(ghostscript output holds dates; it is made only with --gs.)
"""
import os
import subprocess
import sys
import tempfile

import pikepdf
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfgen import canvas

out = sys.argv[1]
os.makedirs(out, exist_ok=True)

# reportlab: standard fonts under other encodings, no /Widths.
pdfmetrics.registerFont(pdfmetrics.Font('Helvetica-Mac', 'Helvetica', 'MacRomanEncoding'))
pdfmetrics.registerFont(pdfmetrics.Font('Times-Std', 'Times-Roman', 'StandardEncoding'))
c = canvas.Canvas(os.path.join(out, 'macroman-standard.pdf'), pageCompression=0, invariant=1)
c.setFont('Helvetica-Mac', 14)
c.drawString(72, 740, '\u00c4rger \u00fcber na\u00efve caf\u00e9s \u2020 \u00f8')
c.setFont('Times-Std', 14)
c.drawString(72, 710, 'Its \u2019quoted\u2019 \ufb01ne \ufb02ow')
c.setFont('Courier', 14)
c.drawString(72, 680, 'WorldPeace in Courier')
c.setFont('Helvetica', 14)
c.drawString(72, 650, 'WorldPeace is here')
c.showPage()
c.save()

# By hand: fonts a reportlab file never has.
TYPE1_CLEAR = (b'%!PS-AdobeFont-1.0: CMR10 003.002\n/FontName /CMR10 def\n'
               b'/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n'
               b'dup 12 /fi put\ndup 97 /a put\ndup 100 /d put\ndup 110 /n put\n'
               b'dup 123 /endash put\nreadonly def\ncurrentdict end\ncurrentfile eexec\n')
CMAP = b'''/CIDInit /ProcSet findresource begin 12 dict begin begincmap
1 begincodespacerange <00> <FF> endcodespacerange
1 beginbfchar <20> <0020> endbfchar
3 beginbfrange
<41> <43> <00660069>
<44> <46> <D7FE>
<47> <49> <0061>
endbfrange
endcmap CMapName currentdict /CMap defineresource pop end end
'''
pdf = pikepdf.new()
type1 = pikepdf.Stream(pdf, TYPE1_CLEAR + b'\x8a\x01\x7f\xff')
type1.Length1 = len(TYPE1_CLEAR)
type1.Length2 = 4
type1.Length3 = 0
cmr = pdf.make_indirect(pikepdf.Dictionary(
    Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.CMR10, FirstChar=12, LastChar=123,
    Widths=[556] + [500] * 111,
    FontDescriptor=pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name.CMR10, Flags=4, FontBBox=[0, -250, 1000, 750],
        ItalicAngle=0, Ascent=750, Descent=-250, CapHeight=683, StemV=69, FontFile=pdf.make_indirect(type1)))))
symbol = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                              BaseFont=pikepdf.Name.Symbol))
lig = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                           BaseFont=pikepdf.Name.Helvetica,
                                           Encoding=pikepdf.Name.WinAnsiEncoding,
                                           ToUnicode=pdf.make_indirect(pikepdf.Stream(pdf, CMAP))))
content = (b'BT /T 14 Tf 72 740 Td (\\014nd and nd) Tj ET\n'
           b'BT /S 14 Tf 72 710 Td (abg) Tj ET\n'
           b'BT /L 14 Tf 72 680 Td (ABC DEF GHI) Tj ET\n')
page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
                          Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(T=cmr, S=symbol, L=lig)),
                          Contents=pdf.make_indirect(pikepdf.Stream(pdf, content)))
pdf.pages.append(pikepdf.Page(page))
pdf.save(os.path.join(out, 'hand-encodings.pdf'), static_id=True,
         compress_streams=False, object_stream_mode=pikepdf.ObjectStreamMode.disable)

if '--gs' in sys.argv:
    PS = b'''%!PS
/Times-Roman findfont 14 scalefont setfont
72 740 moveto (Lorem ipsum dolor sit amet) show
72 710 moveto (The \\256rst \\047quoted\\047 line) show
showpage
'''
    with tempfile.TemporaryDirectory() as tmp:
        ps = os.path.join(tmp, 'in.ps')
        with open(ps, 'wb') as f:
            f.write(PS)
        subprocess.run(['gs', '-q', '-dNOPAUSE', '-dBATCH', '-dSAFER', '-sDEVICE=pdfwrite',
                        '-dCompatibilityLevel=1.4', '-dEmbedAllFonts=true', '-dSubsetFonts=true',
                        '-sOutputFile=' + os.path.join(out, 'gs-subset.pdf'), '-c',
                        '<< /NeverEmbed [ ] >> setdistillerparams', '-f', ps], check=True)
