#!/usr/bin/env python3
"""Writes the fixtures of composite fonts whose codes mix one- and two-byte
codes, each shown string mixing both:

  rksj-mixed.pdf      a Type0 font of the predefined CMap 90ms-RKSJ-H (Adobe-
                      Japan1, not embedded, no ToUnicode): ASCII one-byte codes
                      and Shift-JIS two-byte ones, "Tokyo 2024 日本語 ok" with
                      word spacing on the one-byte space
  embedded-cmap.pdf   a Type0 font with an embedded CMap stream (codespace
                      <00>-<7F> and <8000>-<FFFF>), an Arimo subset as its
                      CIDFontType2 program and a ToUnicode of the same
                      codespace: "Grüße aus Köln" (ü, ß, ö two bytes)

Usage: make_codespace_fixtures.py OUTPUT_DIR
"""
import io
import os
import sys
import zlib

from fontTools import subset as ftsubset
from fontTools.ttLib import TTFont

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixture_pdf  # noqa: E402

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
ARIMO = '/usr/share/fonts/truetype/croscore/Arimo-Regular.ttf'


def write_pdf(name, objects):
    fixture_pdf.pdf_file(os.path.join(out, name), objects)


stream = fixture_pdf.stream


def page_objects(content, resources):
    return [(1, b'<< /Type /Catalog /Pages 2 0 R >>'),
            (2, b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>'),
            (3, b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Resources ' + resources +
             b' /Contents 4 0 R >>'),
            (4, stream(b'', content))]


def hexstr(data):
    return b'<' + data.hex().upper().encode() + b'>'


# --- 90ms-RKSJ-H: one-byte ASCII, two-byte Shift-JIS.
line = 'Tokyo 2024 '.encode('ascii') + '日本語'.encode('cp932') + b' ok'
content = (b'BT /R1 16 Tf 20 150 Td 5 Tw ' + hexstr(line) + b' Tj ET\n'
           b'BT /R1 16 Tf 20 110 Td [' + hexstr('東京'.encode('cp932') + b'AB') + b' -500 ' +
           hexstr(b'C' + '駅'.encode('cp932')) + b'] TJ ET')
objs = page_objects(content, b'<< /Font << /R1 5 0 R >> >>')
objs += [(5, b'<< /Type /Font /Subtype /Type0 /BaseFont /HeiseiMin-W3-90ms-RKSJ-H /Encoding /90ms-RKSJ-H '
             b'/DescendantFonts [6 0 R] >>'),
         (6, b'<< /Type /Font /Subtype /CIDFontType0 /BaseFont /HeiseiMin-W3 '
             b'/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> '
             b'/FontDescriptor 7 0 R /DW 1000 /W [231 325 500] >>'),
         (7, b'<< /Type /FontDescriptor /FontName /HeiseiMin-W3 /Flags 6 /FontBBox [0 -120 1000 880] '
             b'/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 740 /StemV 80 >>')]
write_pdf('rksj-mixed.pdf', objs)

# --- An embedded CMap of one- and two-byte codes over an Arimo subset.
TEXT = 'Grüße aus Köln'
REPLACEMENTS = 'Bonn'  # glyphs kept for a replacement
font = TTFont(ARIMO)
opts = ftsubset.Options()
opts.name_IDs = ['*']
opts.notdef_outline = True
opts.layout_features = []
opts.retain_gids = False
sub = ftsubset.Subsetter(opts)
sub.populate(text=TEXT + REPLACEMENTS)
sub.subset(font)
cmap = font.getBestCmap()
order = font.getGlyphOrder()
gid = {name: i for i, name in enumerate(order)}
buf = io.BytesIO()
font.save(buf)
program = buf.getvalue()
upem = font['head'].unitsPerEm
chars = sorted(set(TEXT + REPLACEMENTS))


def code_of(ch):
    return b'%c' % ord(ch) if ord(ch) < 0x80 else bytes([0x80, ord(ch) & 0xFF])


cidchars = []
bfchars = []
widths = []
for ch in chars:
    g = gid[cmap[ord(ch)]]
    code = code_of(ch).hex().upper().encode()
    cidchars.append(b'<%s> %d' % (code, g))
    bfchars.append(b'<%s> <%04X>' % (code, ord(ch)))
    widths.append(b'%d [%d]' % (g, round(font['hmtx'][cmap[ord(ch)]][0] * 1000 / upem)))
space = b'2 begincodespacerange <00> <7F> <8000> <FFFF> endcodespacerange'
encoding = b'\n'.join([b'/CIDInit /ProcSet findresource begin 12 dict begin begincmap',
                       b'/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def',
                       b'/CMapName /Mixed-Latin def /CMapType 1 def', space,
                       b'%d begincidchar' % len(cidchars)] + cidchars +
                      [b'endcidchar', b'endcmap CMapName currentdict /CMap defineresource pop end end'])
tounicode = b'\n'.join([b'/CIDInit /ProcSet findresource begin 12 dict begin begincmap',
                        b'/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def',
                        b'/CMapName /Adobe-Identity-UCS def /CMapType 2 def', space,
                        b'%d beginbfchar' % len(bfchars)] + bfchars +
                       [b'endbfchar', b'endcmap CMapName currentdict /CMap defineresource pop end end'])
shown = b''.join(code_of(ch) for ch in TEXT)
content = b'BT /M1 18 Tf 20 120 Td ' + hexstr(shown) + b' Tj ET'
objs = page_objects(content, b'<< /Font << /M1 5 0 R >> >>')
objs += [(5, b'<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Arimo /Encoding 8 0 R '
             b'/DescendantFonts [6 0 R] /ToUnicode 9 0 R >>'),
         (6, b'<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Arimo '
             b'/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> '
             b'/FontDescriptor 7 0 R /CIDToGIDMap /Identity /DW 1000 /W [' + b' '.join(widths) + b'] >>'),
         (7, b'<< /Type /FontDescriptor /FontName /ABCDEF+Arimo /Flags 32 /FontBBox [-200 -300 1200 1000] '
             b'/ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 716 /StemV 80 /FontFile2 10 0 R >>'),
         (8, stream(b'/Type /CMap /CMapName /Mixed-Latin '
                    b'/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>', encoding)),
         (9, stream(b'', tounicode)),
         (10, stream(b'/Length1 %d' % len(program), program, compress=True))]
write_pdf('embedded-cmap.pdf', objs)
