#!/usr/bin/python3
"""Generates resources/FontTableData.cpp: the simple-font encodings (glyph
names per code) and the advance widths of the standard Type1 fonts.

    tools/make-font-tables.py [OUTPUT_FILE]

Encodings come from the tables ReportLab carries (python3-reportlab), the 391
standard strings of CFF fonts from fontTools (python3-fonttools); widths
from the AFM files of fonts-urw-base35, whose faces are metric-compatible with
the standard fonts. Courier measures 600 for every glyph and needs no table.
The Latin tables hold the glyphs that the Standard, WinAnsi, MacRoman and
PDFDoc encodings name; Symbol and ZapfDingbats hold every glyph of their AFM.
The characters of the ZapfDingbats glyph names (a1 ... a206, which the Adobe
Glyph List leaves out) follow from the font's own encoding: Unicode's
Dingbats block lays the font out in code order, except for the characters
Unicode already held elsewhere (DINGBAT_ELSEWHERE).
The output is deterministic."""
import importlib
import os
import sys

URW = os.environ.get("URW_BASE35", "/usr/share/fonts/type1/urw-base35")

ENCODINGS = [
    ("StandardEncoding", "standard", "StandardEncoding"),
    ("MacRomanEncoding", "macroman", "MacRomanEncoding"),
    ("MacExpertEncoding", "macexpert", "MacExpertEncoding"),
    ("WinAnsiEncoding", "winansi", "WinAnsiEncoding"),
    ("SymbolEncoding", "symbol", "SymbolEncoding"),
    ("ZapfDingbatsEncoding", "zapfdingbats", "ZapfDingbatsEncoding"),
]
LATIN_SOURCES = ["standard", "winansi", "macroman", "pdfdoc"]

# standard font -> (AFM file, full table)
METRICS = [
    ("Helvetica", "NimbusSans-Regular", False),
    ("Helvetica-Bold", "NimbusSans-Bold", False),
    ("Helvetica-Oblique", "NimbusSans-Italic", False),
    ("Helvetica-BoldOblique", "NimbusSans-BoldItalic", False),
    ("Times-Roman", "NimbusRoman-Regular", False),
    ("Times-Bold", "NimbusRoman-Bold", False),
    ("Times-Italic", "NimbusRoman-Italic", False),
    ("Times-BoldItalic", "NimbusRoman-BoldItalic", False),
    ("Symbol", "StandardSymbolsPS", True),
    ("ZapfDingbats", "D050000L", True),
]
# AFMs whose own codes must agree with an encoding table.
CHECKS = [("NimbusSans-Regular", "StandardEncoding"), ("StandardSymbolsPS", "SymbolEncoding"),
          ("D050000L", "ZapfDingbatsEncoding")]


# ZapfDingbats codes whose characters lie outside the Dingbats block (the
# block leaves their places unassigned): telephone, pointing hands, star,
# circle, square, triangles, diamond, half circle, card suits, circled digits
# and three arrows.
DINGBAT_ELSEWHERE = {0x25: 0x260E, 0x2A: 0x261B, 0x2B: 0x261E, 0x48: 0x2605, 0x6C: 0x25CF, 0x6E: 0x25A0,
                     0x73: 0x25B2, 0x74: 0x25BC, 0x75: 0x25C6, 0x77: 0x25D7, 0xA8: 0x2663, 0xA9: 0x2666,
                     0xAA: 0x2665, 0xAB: 0x2660, 0xD5: 0x2192, 0xD6: 0x2194, 0xD7: 0x2195}
DINGBAT_ELSEWHERE.update({0xAC + k: 0x2460 + k for k in range(10)})


def dingbat_unicode(code):
    """The character of ZapfDingbats code, or None (space and unused codes)."""
    if code in DINGBAT_ELSEWHERE:
        return DINGBAT_ELSEWHERE[code]
    if 0x21 <= code <= 0x7E:
        return 0x2700 + code - 0x20
    if 0x80 <= code <= 0x8D:      # the bracket ornaments
        return 0x2768 + code - 0x80
    if 0xA1 <= code <= 0xFE:
        return 0x2760 + code - 0xA0
    return None


def fail(msg):
    sys.exit("make-font-tables: " + msg)


def encoding(module, name):
    try:
        mod = importlib.import_module("reportlab.pdfbase._fontdata_enc_" + module)
    except ImportError:
        fail("cannot import reportlab (install python3-reportlab)")
    table = list(getattr(mod, name))
    if len(table) != 256:
        fail("%s has %d codes" % (name, len(table)))
    return table


def read_afm(stem):
    path = os.path.join(URW, stem + ".afm")
    if not os.path.exists(path):
        fail("missing %s (install fonts-urw-base35)" % path)
    widths, codes = {}, {}
    with open(path, encoding="latin-1") as f:
        for line in f:
            if not line.startswith("C "):
                continue
            fields = dict(p.strip().split(" ", 1) for p in line.split(";") if p.strip().count(" ") >= 1)
            name, width, code = fields["N"], int(round(float(fields["WX"]))), int(fields["C"])
            widths.setdefault(name, width)
            if 0 <= code < 256:
                codes[code] = name
    return widths, codes


def c_name(s):
    return '"%s"' % s


def main():
    out_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "resources", "FontTableData.cpp")
    tables = [(pdf, encoding(mod, var)) for pdf, mod, var in ENCODINGS]
    by_name = dict(tables)
    latin = set()
    for mod in LATIN_SOURCES:
        var = {"pdfdoc": "PDFDocEncoding"}.get(mod) or next(v for _, m, v in ENCODINGS if m == mod)
        latin.update(n for n in encoding(mod, var) if n)

    for stem, enc in CHECKS:
        _, codes = read_afm(stem)
        table = by_name[enc]
        for code in range(256):
            if table[code] and codes.get(code) and codes[code] != table[code]:
                fail("%s code %d is %s in the AFM, %s in %s" % (stem, code, codes[code], table[code], enc))

    lines = ["// Generated by tools/make-font-tables.py. Do not edit.", "",
             '#include "resources/FontTables.h"', "",
             "namespace Vorn::Pagewright::Resources::FontTables::Detail {", "", "namespace {", ""]
    for pdf, table in tables:
        lines.append("constexpr EncodingTable k%s = {{" % pdf)
        for row in range(0, 256, 8):
            lines.append("    " + " ".join((c_name(n) if n else "nullptr") + "," for n in table[row:row + 8]))
        lines += ["}};", ""]
    dingbats = sorted((n, dingbat_unicode(code)) for code, n in enumerate(by_name["ZapfDingbatsEncoding"])
                      if n and n != "space" and dingbat_unicode(code))
    lines.append("constexpr GlyphCharacter kZapfDingbatsCharacters[] = {")
    for row in range(0, len(dingbats), 6):
        lines.append("    " + " ".join("{%s, 0x%04X}," % (c_name(n), u) for n, u in dingbats[row:row + 6]))
    lines += ["};", ""]
    metrics = []
    for std, stem, full in METRICS:
        widths, _ = read_afm(stem)
        names = sorted(n for n in widths if full or n in latin)
        ident = "k" + std.replace("-", "")
        metrics.append((std, ident, len(names)))
        lines.append("constexpr GlyphWidth %s[] = {" % ident)
        row = []
        for n in names:
            row.append("{%s, %d}," % (c_name(n), widths[n]))
            if len(row) == 6:
                lines.append("    " + " ".join(row))
                row = []
        if row:
            lines.append("    " + " ".join(row))
        lines += ["};", ""]
    try:
        from fontTools.cffLib import cffStandardStrings
    except ImportError:
        fail("cannot import fontTools (install python3-fonttools)")
    if len(cffStandardStrings) != 391:
        fail("%d CFF standard strings" % len(cffStandardStrings))
    lines.append("constexpr const char* kCffStandardStrings[] = {")
    for row in range(0, 391, 6):
        lines.append("    " + " ".join(c_name(n) + "," for n in cffStandardStrings[row:row + 6]))
    lines += ["};", ""]
    lines += ["constexpr NamedEncoding kEncodings[] = {"]
    lines += ['    {"%s", &k%s},' % (pdf, pdf) for pdf, _ in tables]
    lines += ["};", "", "constexpr FontMetrics kMetrics[] = {"]
    lines += ['    {"%s", %s, %d},' % (std, ident, n) for std, ident, n in metrics]
    lines += ["};", "", "}  // namespace", "",
              "std::span<const NamedEncoding> Encodings() { return kEncodings; }",
              "std::span<const FontMetrics> Metrics() { return kMetrics; }",
              "std::span<const char* const> CffStandardStrings() { return kCffStandardStrings; }",
              "std::span<const GlyphCharacter> ZapfDingbatsCharacters() { return kZapfDingbatsCharacters; }", "",
              "}  // namespace Vorn::Pagewright::Resources::FontTables::Detail", ""]
    with open(out_path, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines))
    print("%s: %d encodings, %d width tables" % (os.path.basename(out_path), len(tables), len(metrics)))


if __name__ == "__main__":
    main()
