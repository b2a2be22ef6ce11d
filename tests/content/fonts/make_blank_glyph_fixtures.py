#!/usr/bin/env python3
"""Writes fixtures of composite subsets that keep the slots of glyphs they
left out, empty, as LuaLaTeX's subsets do: the program's cmap still maps
the letters of "Traders" but the glyphs of "T" and "a" draw nothing.

  blank-glyphs-truetype.pdf  Type0 Identity-H, CIDFontType2 (Arimo Bold
                             subset, glyph ids kept, "T" and "a" with no
                             contours), ToUnicode for the shown text only
  blank-glyphs-cff.pdf       Type0 Identity-H, CIDFontType0 with a bare CFF
                             (NimbusSans Bold subset, glyph ids kept, the
                             emptied charstrings bare endchar), ToUnicode
                             for every glyph of the subset, "T" and "a" too

Both show "Northwind Freight rders" (the letters the subset has).

Usage: make_blank_glyph_fixtures.py OUTPUT_DIR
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
SHOWN = 'Northwind Freight rders'
EMPTIED = 'Ta'


def write_pdf(name, objects):
    fixture_pdf.pdf_file(os.path.join(out, name), objects)


stream = fixture_pdf.stream


def subset(path):
    """The font subset to SHOWN + EMPTIED with glyph ids kept; the glyphs
    of EMPTIED are then emptied (their cmap entries stay)."""
    font = TTFont(path)
    opts = ftsubset.Options()
    opts.name_IDs = ['*']
    opts.notdef_outline = True
    opts.layout_features = []
    opts.retain_gids = True
    opts.hinting = False
    sub = ftsubset.Subsetter(opts)
    sub.populate(text=SHOWN + EMPTIED)
    sub.subset(font)
    cmap = font.getBestCmap()
    names = [cmap[ord(c)] for c in EMPTIED]
    if 'glyf' in font:
        from fontTools.ttLib.tables._g_l_y_f import Glyph
        for n in names:
            font['glyf'][n] = Glyph()
    else:
        from fontTools.misc.psCharStrings import T2CharString
        cff = font['CFF '].cff
        top = cff[cff.fontNames[0]]
        for n in names:
            cs = top.CharStrings[n]
            cs.decompile()
            cs.program = ['endchar']
    return font


def tounicode(codes):
    lines = [b'/CIDInit /ProcSet findresource begin 12 dict begin begincmap',
             b'/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def',
             b'/CMapName /Adobe-Identity-UCS def /CMapType 2 def',
             b'1 begincodespacerange <0000> <FFFF> endcodespacerange',
             b'%d beginbfchar' % len(codes)]
    lines += [b'<%04X> <%04X>' % (g, ord(c)) for c, g in sorted(codes.items(), key=lambda x: x[1])]
    lines += [b'endbfchar', b'endcmap CMapName currentdict /CMap defineresource pop end end']
    return b'\n'.join(lines)


def document(name, font, cff):
    cmap = font.getBestCmap()
    order = font.getGlyphOrder()
    gid = {n: i for i, n in enumerate(order)}
    upem = font['head'].unitsPerEm
    codes = {c: gid[cmap[ord(c)]] for c in set(SHOWN)}
    listed = dict(codes)
    if cff:
        listed.update({c: gid[cmap[ord(c)]] for c in EMPTIED})
    widths = b' '.join(b'%d [%d]' % (g, round(font['hmtx'][order[g]][0] * 1000 / upem))
                       for g in sorted(set(codes.values())))
    shown = b''.join(b'%04X' % codes[c] for c in SHOWN)
    content = b'BT /B1 16 Tf 20 120 Td <' + shown + b'> Tj ET'
    if cff:
        buf = io.BytesIO()
        font['CFF '].cff.compile(buf, font)
        program = stream(b'/Subtype /CIDFontType0C', buf.getvalue(), compress=True)
        descendant = b'/Subtype /CIDFontType0'
        file_key = b'/FontFile3'
    else:
        buf = io.BytesIO()
        font.save(buf)
        program = stream(b'/Length1 %d' % len(buf.getvalue()), buf.getvalue(), compress=True)
        descendant = b'/Subtype /CIDFontType2 /CIDToGIDMap /Identity'
        file_key = b'/FontFile2'
    base = b'ABCDEF+Bold'
    objs = [(1, b'<< /Type /Catalog /Pages 2 0 R >>'),
            (2, b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>'),
            (3, b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] '
                b'/Resources << /Font << /B1 5 0 R >> >> /Contents 4 0 R >>'),
            (4, stream(b'', content)),
            (5, b'<< /Type /Font /Subtype /Type0 /BaseFont /' + base + b' /Encoding /Identity-H '
                b'/DescendantFonts [6 0 R] /ToUnicode 8 0 R >>'),
            (6, b'<< /Type /Font ' + descendant + b' /BaseFont /' + base +
                b' /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> '
                b'/FontDescriptor 7 0 R /DW 1000 /W [' + widths + b'] >>'),
            (7, b'<< /Type /FontDescriptor /FontName /' + base + b' /Flags 32 /FontBBox [-200 -300 1200 1000] '
                b'/ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 716 /StemV 120 /FontWeight 700 ' +
                file_key + b' 9 0 R >>'),
            (8, stream(b'', tounicode(listed))),
            (9, program)]
    write_pdf(name, objs)


document('blank-glyphs-truetype.pdf', subset('/usr/share/fonts/truetype/croscore/Arimo-Bold.ttf'), False)
document('blank-glyphs-cff.pdf', subset('/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf'), True)
