#!/usr/bin/env python3
"""Writes composite fonts of an Adobe character collection that draw nothing
of their own (no embedded program) and whose ToUnicode CMap tells only part
of their text:

  korea1-usecmap.pdf      Identity-H, a CIDFont whose /CIDSystemInfo names a
                          producer's registry with the Korea1 ordering, and a
                          ToUnicode built on "/Adobe-Korea1-UCS2 usecmap"
                          that maps two codes of its own: "인터뷰 홍인혜 12"
                          (the Hangul through the collection's map, the
                          figures through the CMap's own bfrange)
  japan1-empty-tounicode.pdf Identity-H, Adobe-Japan1, a ToUnicode CMap
                          with a codespace and no mapping: "日本語の文書"

The CIDs are looked up in poppler-data's tables of the collections.

Usage: make_collection_fixtures.py OUTPUT_DIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixture_pdf  # noqa: E402

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
TABLES = '/usr/share/poppler/cidToUnicode/'


def cids_of(collection, text):
    lowest = {}
    with open(TABLES + collection) as f:
        for cid, line in enumerate(f):
            line = line.strip()
            if line and line != '0000':
                lowest.setdefault(chr(int(line.split()[0], 16)), cid)
    return [lowest[c] for c in text]


def page_objects(font_dict, descendant, to_unicode, content):
    return [
        (1, b'<< /Type /Catalog /Pages 2 0 R >>'),
        (2, b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>'),
        (3, b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 120] /Resources << /Font << /F1 4 0 R >> >> '
            b'/Contents 5 0 R >>'),
        (4, font_dict),
        (5, fixture_pdf.stream(b'', content)),
        (6, descendant),
        (7, fixture_pdf.stream(b'', to_unicode)),
        (8, b'<< /Type /FontDescriptor /FontName /Batang /Flags 6 /FontBBox [0 -150 1000 850] /ItalicAngle 0 '
            b'/Ascent 850 /Descent -150 /CapHeight 700 /StemV 80 >>'),
    ]


def hexes(cids):
    return b''.join(b'%04X' % c for c in cids)


CMAP_HEAD = (b'/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n')
CMAP_TAIL = b'endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n'

# Korea1 through the collection's own Unicode map.
hangul = cids_of('Adobe-Korea1', '인터뷰홍인혜')
to_unicode = (CMAP_HEAD + b'/Adobe-Korea1-UCS2 usecmap\n/CIDSystemInfo 3 dict dup begin /Registry (Unidocs) def '
              b'/Ordering (Korea1) def /Supplement 2 def end def\n/CMapName /Unidocs-Korea1-002 def\n/CMapType 2 def\n'
              b'1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n'
              b'1 beginbfrange\n<F001> <F002> <0031>\nendbfrange\n' + CMAP_TAIL)
content = (b'BT /F1 16 Tf 20 70 Td <' + hexes(hangul[:3]) + b'> Tj 0 -24 Td <' + hexes(hangul[3:]) + b'> Tj '
           b'0 -24 Td <F001F002> Tj ET')
fixture_pdf.pdf_file(os.path.join(out, 'korea1-usecmap.pdf'), page_objects(
    b'<< /Type /Font /Subtype /Type0 /BaseFont /Batang-Identity-H /Encoding /Identity-H /DescendantFonts [6 0 R] '
    b'/ToUnicode 7 0 R >>',
    b'<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Batang /CIDSystemInfo << /Registry (Unidocs) '
    b'/Ordering (Korea1) /Supplement 2 >> /FontDescriptor 8 0 R /DW 1000 >>',
    to_unicode, content))

# Japan1 with a ToUnicode that maps nothing.
kanji = cids_of('Adobe-Japan1', '日本語の文書')
to_unicode = (CMAP_HEAD + b'/CMapName /Empty def\n/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\n'
              b'endcodespacerange\n' + CMAP_TAIL)
content = b'BT /F1 16 Tf 20 70 Td <' + hexes(kanji) + b'> Tj ET'
fixture_pdf.pdf_file(os.path.join(out, 'japan1-empty-tounicode.pdf'), page_objects(
    b'<< /Type /Font /Subtype /Type0 /BaseFont /Batang-Identity-H /Encoding /Identity-H /DescendantFonts [6 0 R] '
    b'/ToUnicode 7 0 R >>',
    b'<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Batang /CIDSystemInfo << /Registry (Adobe) '
    b'/Ordering (Japan1) /Supplement 6 >> /FontDescriptor 8 0 R /DW 1000 >>',
    to_unicode, content))
