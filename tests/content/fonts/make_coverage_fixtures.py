#!/usr/bin/python3
"""Writes the fixtures of the glyph-coverage tests (run with Debian's python3,
which has reportlab and fontTools; ps2pdf from ghostscript):

  reportlab-subset.pdf  Arimo embedded by reportlab as a TrueType subset with
                        ToUnicode: "Kestrel approved" (no O, no j)
  winansi-subset.pdf    an Arimo subset of the letters of "Kestrel approved"
                        with a (1,0) cmap of its WinAnsi codes, /Widths 32-255
                        holding placeholders for the letters it lacks
  gs-type1c.pdf         NimbusSans through ps2pdf: a Type1C subset showing
                        "Kestrel sprey" (no O)
  type3-names.pdf       a Type 3 font whose /Differences name /aNN glyphs
                        and whose CharProcs draw only "power"
  japan1-no-tounicode.pdf  a Type0 Identity-H Adobe-Japan1 font, no
                        ToUnicode, no program: "Computer Science Department"
                        and a Japanese title, in a page and in a form XObject
  japan1-ucs2-cmap.pdf  the same collection, no ToUnicode, through the
                        predefined CMap UniJIS-UCS2-H: "Example text:" and
                        a Japanese title
  form-header.pdf       a running header drawn by a form XObject in an Arimo
                        subset of "Acceptance Notes:" with ToUnicode
  smallcaps-identity.pdf  a Type0 Identity-H Arimo subset whose ToUnicode
                        maps two glyphs to "P" (an alternate listed first)

Usage: make_coverage_fixtures.py OUTPUT_DIR
"""
import io
import os
import subprocess
import sys
import tempfile
import zlib

from fontTools import subset as ftsubset
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables._c_m_a_p import cmap_format_6, cmap_format_4
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont as RLTTFont
from reportlab.pdfgen import canvas

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixture_pdf  # noqa: E402

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
ARIMO = '/usr/share/fonts/truetype/croscore/Arimo-Regular.ttf'


def write_pdf(name, objects, root=1):
    fixture_pdf.pdf_file(os.path.join(out, name), objects, root)


stream = fixture_pdf.stream


def subset_font(text, keep_cmap=True):
    font = TTFont(ARIMO)
    opts = ftsubset.Options()
    opts.name_IDs = ['*']
    opts.notdef_outline = True
    opts.layout_features = []
    sub = ftsubset.Subsetter(opts)
    sub.populate(text=text)
    sub.subset(font)
    return font


def font_bytes(font):
    buf = io.BytesIO()
    font.save(buf)
    return buf.getvalue()


def tounicode(pairs, two_bytes):
    lines = [b'/CIDInit /ProcSet findresource begin 12 dict begin begincmap',
             b'/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def',
             b'/CMapName /Adobe-Identity-UCS def /CMapType 2 def',
             b'1 begincodespacerange <0000> <FFFF> endcodespacerange' if two_bytes
             else b'1 begincodespacerange <00> <FF> endcodespacerange',
             b'%d beginbfchar' % len(pairs)]
    for code, ch in pairs:
        fmt = '<%04X> <%04X>' if two_bytes else '<%02X> <%04X>'
        lines.append((fmt % (code, ord(ch))).encode())
    lines += [b'endbfchar', b'endcmap CMapName currentdict /CMap defineresource pop end end']
    return b'\n'.join(lines)


def page_objects(content, resources):
    return [(1, b'<< /Type /Catalog /Pages 2 0 R >>'),
            (2, b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>'),
            (3, b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Resources ' + resources +
             b' /Contents 4 0 R >>'),
            (4, stream(b'', content))]


# --- reportlab: a TrueType subset with ToUnicode.
pdfmetrics.registerFont(RLTTFont('Arimo', ARIMO))
c = canvas.Canvas(os.path.join(out, 'reportlab-subset.pdf'), pagesize=(400, 200), pageCompression=0,
                  invariant=1)
c.setFont('Arimo', 24)
c.drawString(20, 120, 'Kestrel approved')
c.save()

# --- A WinAnsi TrueType subset with a (1,0) cmap of its codes.
TEXT = 'Kestrel approved'
font = subset_font(TEXT)
uni = font.getBestCmap()
mac = cmap_format_6(6)
mac.platformID, mac.platEncID, mac.language = 1, 0, 0
mac.cmap = {ord(ch): uni[ord(ch)] for ch in set(TEXT) if ord(ch) in uni}
font['cmap'].tables = [mac]
program = font_bytes(font)
hmtx = font['hmtx']
upem = font['head'].unitsPerEm
widths = []
for code in range(32, 256):
    g = mac.cmap.get(code)
    widths.append(round(hmtx[g][0] * 1000 / upem) if g else 556)  # placeholder width for absent letters
objs = page_objects(b'BT /F1 24 Tf 20 120 Td (Kestrel approved) Tj ET',
                    b'<< /Font << /F1 5 0 R >> >>')
objs += [(5, b'<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arimo /Encoding /WinAnsiEncoding '
             b'/FirstChar 32 /LastChar 255 /Widths [' + b' '.join(b'%d' % w for w in widths) +
          b'] /FontDescriptor 6 0 R >>'),
         (6, b'<< /Type /FontDescriptor /FontName /ABCDEF+Arimo /Flags 32 /FontBBox [-200 -300 1200 1000] '
             b'/ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 716 /StemV 80 /FontFile2 7 0 R >>'),
         (7, stream(b'/Length1 %d' % len(program), program, compress=True))]
write_pdf('winansi-subset.pdf', objs)

# --- ghostscript: a Type1C subset.
with tempfile.TemporaryDirectory() as tmp:
    ps = os.path.join(tmp, 'in.ps')
    with open(ps, 'w') as f:
        f.write('%!PS\n<< /PageSize [400 200] >> setpagedevice\n'
                '/NimbusSans-Regular findfont 24 scalefont setfont\n'
                '20 120 moveto (Kestrel sprey) show showpage\n')
    subprocess.run(['ps2pdf', '-dCompressPages=false', ps, os.path.join(out, 'gs-type1c.pdf')], check=True)

# --- A Type 3 font of /aNN glyph names that draws "power" only.
letters = {'p': 1, 'o': 2, 'w': 3, 'e': 4, 'r': 5}
procs = {}
num = 10
charproc_objs = []
for ch, code in letters.items():
    # A filled box of the letter's width: enough for a renderer to show ink.
    body = b'500 0 0 0 450 600 d1 20 0 m 430 0 l 430 %d l 20 %d l f' % (300 + 50 * code, 300 + 50 * code)
    charproc_objs.append((num, stream(b'', body)))
    procs[code] = num
    num += 1
diffs = b' '.join(b'/a%d' % code for code in sorted(procs))
objs = page_objects(b'BT /T3 24 Tf 20 120 Td (\x01\x02\x03\x04\x05) Tj ET', b'<< /Font << /T3 5 0 R >> >>')
objs += [(5, b'<< /Type /Font /Subtype /Type3 /FontBBox [0 0 500 600] /FontMatrix [0.001 0 0 0.001 0 0] '
             b'/CharProcs 6 0 R /Encoding << /Type /Encoding /Differences [1 ' + diffs + b'] >> '
             b'/FirstChar 1 /LastChar 5 /Widths [500 500 500 500 500] /ToUnicode 7 0 R /Resources << >> >>'),
         (6, b'<< ' + b' '.join(b'/a%d %d 0 R' % (code, n) for code, n in sorted(procs.items())) + b' >>'),
         (7, stream(b'', tounicode([(code, ch) for ch, code in letters.items()], False)))]
objs += charproc_objs
write_pdf('type3-names.pdf', objs)

# --- Adobe-Japan1 without ToUnicode and without a program. Japan1 CIDs
# 1-95 are the proportional ASCII forms (CID = code - 31); 日本語 is
# CIDs 3668 1924 4630 ... as the collection's table says.
def japan1_cids(text):
    cids = []
    table = {32: 1}
    with open('/usr/share/poppler/cidToUnicode/Adobe-Japan1') as f:
        for cid, line in enumerate(f):
            u = line.strip()
            if u and int(u, 16) not in table:
                table[int(u, 16)] = cid
    for ch in text:
        cids.append(table[ord(ch)])
    return b'<' + b''.join(b'%04X' % cid for cid in cids) + b'>'


latin = japan1_cids('Computer Science Department')
title = japan1_cids('\u65e5\u672c\u8a9e\u306e\u6587\u66f8')
content = b'BT /J1 16 Tf 20 150 Td ' + latin + b' Tj 0 -30 Td ' + title + b' Tj ET q 1 0 0 1 20 40 cm /X1 Do Q'
objs = page_objects(content, b'<< /Font << /J1 5 0 R >> /XObject << /X1 8 0 R >> >>')
objs += [(5, b'<< /Type /Font /Subtype /Type0 /BaseFont /KozMinPro-Regular /Encoding /Identity-H '
             b'/DescendantFonts [6 0 R] >>'),
         (6, b'<< /Type /Font /Subtype /CIDFontType0 /BaseFont /KozMinPro-Regular '
             b'/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 4 >> '
             b'/FontDescriptor 7 0 R /DW 1000 /W [1 95 500] >>'),
         (7, b'<< /Type /FontDescriptor /FontName /KozMinPro-Regular /Flags 6 /FontBBox [0 -120 1000 880] '
             b'/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 740 /StemV 80 >>'),
         (8, stream(b'/Type /XObject /Subtype /Form /BBox [0 0 360 40] /Resources << /Font << /J1 5 0 R >> >>',
                    b'BT /J1 12 Tf 0 10 Td ' + japan1_cids('Department of Science') + b' Tj ET'))]
write_pdf('japan1-no-tounicode.pdf', objs)

# --- The same collection through a predefined CMap: codes are UCS-2, the
# CMap gives their CIDs, /W is by CID (the proportional ASCII forms 1-95 at
# 500, the rest 1000).
def ucs2(text):
    return b'<' + b''.join(b'%04X' % ord(ch) for ch in text) + b'>'


content = (b'BT /U1 16 Tf 20 150 Td ' + ucs2('Example text:') + b' Tj 0 -30 Td ' +
           ucs2('\u65e5\u672c\u8a9e\u306e\u6587\u66f8') + b' Tj ET')
objs = page_objects(content, b'<< /Font << /U1 5 0 R >> >>')
objs += [(5, b'<< /Type /Font /Subtype /Type0 /BaseFont /KozMinPro-Regular-UniJIS-UCS2-H '
             b'/Encoding /UniJIS-UCS2-H /DescendantFonts [6 0 R] >>'),
         (6, b'<< /Type /Font /Subtype /CIDFontType0 /BaseFont /KozMinPro-Regular '
             b'/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 4 >> '
             b'/FontDescriptor 7 0 R /DW 1000 /W [1 95 500] >>'),
         (7, b'<< /Type /FontDescriptor /FontName /KozMinPro-Regular /Flags 6 /FontBBox [0 -120 1000 880] '
             b'/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 740 /StemV 80 >>')]
write_pdf('japan1-ucs2-cmap.pdf', objs)

# --- A running header in a form XObject, its font a subset with ToUnicode.
HEADER = 'Acceptance Notes:'
font = subset_font(HEADER)
cmap = font.getBestCmap()
glyph_order = font.getGlyphOrder()
gid = {name: i for i, name in enumerate(glyph_order)}
program = font_bytes(font)
upem = font['head'].unitsPerEm
codes = {}
for ch in HEADER:
    if ch not in codes:
        codes[ch] = len(codes) + 1
pairs = sorted((code, ch) for ch, code in codes.items())
w = [round(font['hmtx'][cmap[ord(ch)]][0] * 1000 / upem) for code, ch in pairs]
# The subset's own cmap maps the codes (symbolic font, (3,0) at 0xF000 + code).
symbolic = cmap_format_4(4)
symbolic.platformID, symbolic.platEncID, symbolic.language = 3, 0, 0
symbolic.cmap = {0xF000 + code: cmap[ord(ch)] for code, ch in pairs}
font['cmap'].tables = [symbolic]
program = font_bytes(font)
shown = bytes(codes[ch] for ch in HEADER)
esc = shown.replace(b'\\', b'\\\\').replace(b'(', b'\\(').replace(b')', b'\\)')
objs = page_objects(b'q 1 0 0 1 20 160 cm /Hdr Do Q BT /F1 12 Tf 20 100 Td (Body) Tj ET',
                    b'<< /XObject << /Hdr 8 0 R >> /Font << /F1 9 0 R >> >>')
objs += [(5, b'<< /Type /Font /Subtype /TrueType /BaseFont /GHIJKL+Arimo /FirstChar 1 /LastChar %d '
             b'/Widths [%s] /FontDescriptor 6 0 R /ToUnicode 10 0 R >>'
             % (len(pairs), b' '.join(b'%d' % x for x in w))),
         (6, b'<< /Type /FontDescriptor /FontName /GHIJKL+Arimo /Flags 4 /FontBBox [-200 -300 1200 1000] '
             b'/ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 716 /StemV 80 /FontFile2 7 0 R >>'),
         (7, stream(b'/Length1 %d' % len(program), program, compress=True)),
         (8, stream(b'/Type /XObject /Subtype /Form /BBox [0 0 360 30] /Resources << /Font << /H1 5 0 R >> >>',
                    b'BT /H1 14 Tf 0 8 Td (' + esc + b') Tj ET')),
         (9, b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>'),
         (10, stream(b'', tounicode(pairs, False)))]
write_pdf('form-header.pdf', objs)

# --- Identity-H with two glyphs for "P": an alternate (a copy of P's outline
# set at a smaller advance, as a small-caps form is) listed first.
font = subset_font('PAartners')
order = font.getGlyphOrder()
cmap = font.getBestCmap()
p = cmap[ord('P')]
glyf = font['glyf']
alt = 'P.sc'
glyf.glyphs[alt] = glyf[p]
font['hmtx'].metrics[alt] = (int(font['hmtx'][p][0] * 0.8), font['hmtx'][p][1])
order = order + [alt]
font.setGlyphOrder(order)
glyf.glyphOrder = order
font['maxp'].numGlyphs = len(order)
font['post'].formatType = 3.0
program = font_bytes(font)
gids = {name: i for i, name in enumerate(order)}
upem = font['head'].unitsPerEm
text_gids = [gids[alt], gids['A']] + [gids[cmap[ord(ch)]] for ch in 'artners'] + [gids[cmap[ord('P')]]]
pairs = [(gids[alt], 'P')] + sorted((gids[cmap[ord(ch)]], ch) for ch in set('PAartners'))
wlist = b' '.join(b'%d [%d]' % (gids[n], round(font['hmtx'][n][0] * 1000 / upem)) for n in order)
objs = page_objects(b'BT /C1 24 Tf 20 120 Td <' + b''.join(b'%04X' % g for g in text_gids) + b'> Tj ET',
                    b'<< /Font << /C1 5 0 R >> >>')
objs += [(5, b'<< /Type /Font /Subtype /Type0 /BaseFont /MNOPQR+Arimo /Encoding /Identity-H '
             b'/DescendantFonts [6 0 R] /ToUnicode 9 0 R >>'),
         (6, b'<< /Type /Font /Subtype /CIDFontType2 /BaseFont /MNOPQR+Arimo /CIDToGIDMap /Identity '
             b'/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> '
             b'/FontDescriptor 7 0 R /W [' + wlist + b'] >>'),
         (7, b'<< /Type /FontDescriptor /FontName /MNOPQR+Arimo /Flags 4 /FontBBox [-200 -300 1200 1000] '
             b'/ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 716 /StemV 80 /FontFile2 8 0 R >>'),
         (8, stream(b'/Length1 %d' % len(program), program, compress=True)),
         (9, stream(b'', tounicode(pairs, True)))]
write_pdf('smallcaps-identity.pdf', objs)
