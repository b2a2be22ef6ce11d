#!/usr/bin/env python3
"""Writes the fixtures of composite fonts whose encoding CMap, not their
ToUnicode CMap, decides how codes are cut and which CIDs (and widths) they
reach. Each is an Arimo subset as a CIDFontType2 program, written by hand:

  utf8-cmap.pdf         an embedded UTF-8 CMap as some PDF libraries write
                        it (codespace of one to four bytes, cidrange blocks
                        of 64 codes), CIDs that are the characters' code
                        points, a /CIDToGIDMap stream, /W by CID and a
                        ToUnicode of the same codespace: "Grüße aus Köln"
                        (ü ß ö two bytes; the CMap also maps the three-byte
                        codes of U+20C0..U+20FF)
  identity-bytespace.pdf Identity-H (codes are glyph ids, all below 256)
                        with a ToUnicode whose codespace is <00> <FF>:
                        "Grüße aus Köln"
  identity-ucs-range.pdf Identity-H, CIDs that are the characters' code
                        points through a /CIDToGIDMap stream, and a ToUnicode
                        of one bfrange <0000> <FFFF> <0000> (it runs through
                        the surrogates): "Grüße aus Köln"

Usage: make_cmap_fixtures.py OUTPUT_DIR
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
    fixture_pdf.pdf_file(os.path.join(out, name), objects, unused=b'0000000000 00001 f \n')


def stream(dict_body, content, compress=False):
    return fixture_pdf.stream(dict_body, content, compress, level=9)


def hexstr(data):
    return b'<' + data.hex().upper().encode() + b'>'


def subset(text):
    """An Arimo subset of the text's characters: program bytes, char -> glyph id, glyph id -> width."""
    font = TTFont(ARIMO, recalcTimestamp=False)
    opts = ftsubset.Options()
    opts.name_IDs = ['*']
    opts.notdef_outline = True
    opts.layout_features = []
    opts.retain_gids = False
    sub = ftsubset.Subsetter(opts)
    sub.populate(text=text)
    sub.subset(font)
    cmap = font.getBestCmap()
    gid = {name: i for i, name in enumerate(font.getGlyphOrder())}
    upem = font['head'].unitsPerEm
    buf = io.BytesIO()
    font.save(buf)
    glyphs = {ch: gid[cmap[ord(ch)]] for ch in set(text)}
    widths = {gid[cmap[ord(ch)]]: round(font['hmtx'][cmap[ord(ch)]][0] * 1000 / upem) for ch in set(text)}
    return buf.getvalue(), glyphs, widths


def cmap_text(cmap_type, name, body):
    ordering = b'UCS' if cmap_type == 2 else b'Identity'
    return b'\n'.join([b'/CIDInit /ProcSet findresource begin 12 dict begin begincmap',
                       b'/CIDSystemInfo << /Registry (Adobe) /Ordering (' + ordering + b') /Supplement 0 >> def',
                       b'/CMapName /' + name + b' def /CMapType %d def' % cmap_type] + body +
                      [b'endcmap CMapName currentdict /CMap defineresource pop end end'])


def cid_to_gid(pairs):
    """A /CIDToGIDMap stream: two bytes per CID from 0 up to the highest."""
    top = max(cid for cid, _ in pairs)
    table = bytearray(2 * (top + 1))
    for cid, g in pairs:
        table[2 * cid:2 * cid + 2] = g.to_bytes(2, 'big')
    return bytes(table)


def font_objects(encoding, tounicode, program, widths, cidtogid, base=b'ABCDEF+Arimo'):
    """Objects 5-10: Type0 font, CIDFontType2, descriptor, encoding or CMap stream, ToUnicode, program."""
    w = b' '.join(b'%d [%d]' % (c, widths[c]) for c in sorted(widths))
    objs = [(5, b'<< /Type /Font /Subtype /Type0 /BaseFont /' + base + b' /Encoding ' + encoding +
             b' /DescendantFonts [6 0 R] /ToUnicode 9 0 R >>'),
            (6, b'<< /Type /Font /Subtype /CIDFontType2 /BaseFont /' + base +
             b' /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> '
             b'/FontDescriptor 7 0 R /CIDToGIDMap ' + cidtogid + b' /DW 1000 /W [' + w + b'] >>'),
            (7, b'<< /Type /FontDescriptor /FontName /' + base + b' /Flags 32 /FontBBox [-200 -300 1200 1000] '
             b'/ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 716 /StemV 80 /FontFile2 10 0 R >>'),
            (9, stream(b'', tounicode)),
            (10, stream(b'/Length1 %d' % len(program), program, compress=True))]
    return objs


def page(content, extra):
    return [(1, b'<< /Type /Catalog /Pages 2 0 R >>'),
            (2, b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>'),
            (3, b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Resources << /Font << /F1 5 0 R >> >> '
             b'/Contents 4 0 R >>'),
            (4, stream(b'', content))] + extra


# --- An embedded UTF-8 CMap: codes of one to four bytes, CIDs = code points.
TEXT = 'Grüße aus Köln'
program, glyphs, gid_widths = subset(TEXT)
UTF8_SPACE = [b'7 begincodespacerange', b'<00> <7F>', b'<C280> <DFBF>', b'<E0A080> <E0BFBF>', b'<E18080> <EFBFBF>',
              b'<F0908080> <F0BFBFBF>', b'<F1808080> <F3BFBFBF>', b'<F4808080> <F48FBFBF>', b'endcodespacerange']
blocks = sorted({ord(ch) & ~0x3F if ord(ch) >= 0x80 else 0 for ch in TEXT + '\u20ac'})
cid_ranges, bf_ranges = [], []
for start in blocks:
    if start == 0:
        lo, hi, count = b'00', b'7F', 0x80
    else:
        lo = chr(start).encode('utf-8').hex().upper().encode()
        hi = chr(start + 0x3F).encode('utf-8').hex().upper().encode()
        count = 0x40
    cid_ranges.append(b'<%s> <%s> %d' % (lo, hi, start))
    bf_ranges.append(b'<%s> <%s> <%04X>' % (lo, hi, start))
encoding = cmap_text(1, b'Modern-UTF8-H', UTF8_SPACE + [b'%d begincidrange' % len(cid_ranges)] + cid_ranges +
                     [b'endcidrange'])
tounicode = cmap_text(2, b'Modern-UTF8-H', UTF8_SPACE + [b'%d beginbfrange' % len(bf_ranges)] + bf_ranges +
                      [b'endbfrange'])
cid_widths = {ord(ch): gid_widths[glyphs[ch]] for ch in set(TEXT)}
content = b'BT /F1 18 Tf 20 120 Td ' + hexstr(TEXT.encode('utf-8')) + b' Tj ET'
objs = page(content, font_objects(b'8 0 R', tounicode, program, cid_widths, b'11 0 R') + [
    (8, stream(b'/Type /CMap /CMapName /Modern-UTF8-H '
               b'/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>', encoding)),
    (11, stream(b'', cid_to_gid([(ord(ch), glyphs[ch]) for ch in set(TEXT)]), compress=True))])
write_pdf('utf8-cmap.pdf', sorted(objs))

# --- Identity-H with a ToUnicode of a one-byte codespace.
TEXT = 'Grüße aus Köln'
program, glyphs, gid_widths = subset(TEXT)
assert max(glyphs.values()) < 256
bfchars = [b'<%02X> <%04X>' % (glyphs[ch], ord(ch)) for ch in sorted(set(TEXT))]
tounicode = cmap_text(2, b'Adobe-Identity-UCS', [b'1 begincodespacerange', b'<00> <FF>', b'endcodespacerange',
                                                 b'%d beginbfchar' % len(bfchars)] + bfchars + [b'endbfchar'])
content = b'BT /F1 18 Tf 20 120 Td ' + hexstr(b''.join(glyphs[ch].to_bytes(2, 'big') for ch in TEXT)) + b' Tj ET'
objs = page(content, font_objects(b'/Identity-H', tounicode, program, gid_widths, b'/Identity'))
write_pdf('identity-bytespace.pdf', sorted(objs))

# --- Identity-H, CIDs = code points, ToUnicode of one identity range over all two-byte codes.
program, glyphs, gid_widths = subset(TEXT)
tounicode = cmap_text(2, b'Adobe-Identity-UCS', [b'1 begincodespacerange', b'<0000> <FFFF>', b'endcodespacerange',
                                                 b'1 beginbfrange', b'<0000> <FFFF> <0000>', b'endbfrange'])
cid_widths = {ord(ch): gid_widths[glyphs[ch]] for ch in set(TEXT)}
content = b'BT /F1 18 Tf 20 120 Td ' + hexstr(b''.join(ord(ch).to_bytes(2, 'big') for ch in TEXT)) + b' Tj ET'
objs = page(content, font_objects(b'/Identity-H', tounicode, program, cid_widths, b'11 0 R') + [
    (11, stream(b'', cid_to_gid([(ord(ch), glyphs[ch]) for ch in set(TEXT)]), compress=True))])
write_pdf('identity-ucs-range.pdf', sorted(objs))
