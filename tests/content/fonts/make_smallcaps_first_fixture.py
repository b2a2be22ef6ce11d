#!/usr/bin/python3
"""Makes fixtures/coverage/smallcaps-first.pdf from xetex-smallcaps.pdf: a font that numbers a small
capital before its capital. The CFF subset's glyphs of CIDs 0031 (the capital P) and 0135 (the small
capital P) trade places, with their /W widths; the ToUnicode map still gives "P" for both, and the
content still draws 0031 in "Partners" (now the small capital) and 0135 in "APPROVED" (now the
capital). Needs pikepdf and fontTools (/usr/bin/python3); CI uses the file as written."""
import io
import os
import zlib

import pikepdf
from fontTools.cffLib import CFFFontSet

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "fixtures", "coverage", "xetex-smallcaps.pdf")
OUT = os.path.join(HERE, "fixtures", "coverage", "smallcaps-first.pdf")
CAPITAL, SMALL = 0x31, 0x135


class Options:
    """What CFFFontSet.compile asks of the font it belongs to: keep the FontBBox as written."""
    recalcBBoxes = False


def main():
    with pikepdf.open(SOURCE) as pdf:
        font = pdf.pages[0].Resources.Font.F1
        cid_font = font.DescendantFonts[0]
        program = cid_font.FontDescriptor.FontFile3
        cff = CFFFontSet()
        cff.decompile(io.BytesIO(program.read_bytes()), None)
        top = cff[cff.fontNames[0]]
        index = top.CharStrings.charStrings
        a, b = "cid%05d" % CAPITAL, "cid%05d" % SMALL
        index[a], index[b] = index[b], index[a]
        out = io.BytesIO()
        cff.compile(out, Options())
        program.write(zlib.compress(out.getvalue(), 9), filter=pikepdf.Name.FlateDecode)
        # /W: c [w ...] runs; swap the two CIDs' widths.
        w = cid_font.W
        widths, spots = {}, {}
        for i in range(0, len(w), 2):
            first = int(w[i])
            for k, value in enumerate(w[i + 1]):
                widths[first + k] = int(value)
                spots[first + k] = (i + 1, k)
        for cid, other in ((CAPITAL, SMALL), (SMALL, CAPITAL)):
            run, k = spots[cid]
            w[run][k] = widths[other]
        pdf.docinfo["/Title"] = "small capital numbered first"
        pdf.save(OUT, static_id=True, compress_streams=True)
    print("%s %d bytes" % (os.path.basename(OUT), os.path.getsize(OUT)))


if __name__ == "__main__":
    main()
