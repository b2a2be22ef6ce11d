#!/usr/bin/python3
"""Generates resources/FontTableData.cpp: the simple-font encodings (glyph
names per code) and the advance widths of the standard Type1 fonts.

    tools/make-font-tables.py [OUTPUT_FILE]

Encodings come from the tables ReportLab carries (python3-reportlab), the 391
standard strings of CFF fonts from fontTools (python3-fonttools); widths
from the AFM files of fonts-urw-base35, whose faces are metric-compatible with
the standard fonts; the text of the ZapfDingbats glyphs from the dingbats
encoding of tcl8.6 (code to Unicode, read through the font's built-in
encoding). Courier measures 600 for every glyph and needs no table.
The Latin tables hold the glyphs that the Standard, WinAnsi, MacRoman and
PDFDoc encodings name; Symbol and ZapfDingbats hold every glyph of their AFM.
The output is deterministic."""
import importlib
import re
import os
import sys

URW = os.environ.get("URW_BASE35", "/usr/share/fonts/type1/urw-base35")
TCL_DINGBATS = os.environ.get("TCL_DINGBATS", "/usr/share/tcltk/tcl8.6/encoding/dingbats.enc")
# The ornamental brackets at 0x80-0x8D, which tcl's table leaves unmapped,
# were added to Unicode in the font's own order.
DINGBATS_ORNAMENTS = {0x80 + i: 0x2768 + i for i in range(14)}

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


def dingbats_unicode():
    """Unicode per code of the ZapfDingbats built-in encoding, 0 where none."""
    try:
        with open(TCL_DINGBATS, encoding="ascii") as f:
            rows = [l.strip() for l in f if re.fullmatch(r"[0-9A-F]{64}", l.strip())]
    except OSError:
        fail("cannot read %s (install tcl8.6)" % TCL_DINGBATS)
    if len(rows) != 16:
        fail("%s has %d rows of codes" % (TCL_DINGBATS, len(rows)))
    units = [int(r[i:i + 4], 16) for r in rows for i in range(0, 64, 4)]
    table = [u if u != code and 0x20 < code else 0 for code, u in enumerate(units)]
    for code, u in DINGBATS_ORNAMENTS.items():
        table[code] = u
    return table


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
    dingbats = dingbats_unicode()
    for code in range(256):
        if bool(dingbats[code]) != bool(by_name["ZapfDingbatsEncoding"][code]) and code != 0x20:
            fail("ZapfDingbats code %d: glyph %s, text %04X" % (code, by_name["ZapfDingbatsEncoding"][code],
                                                                 dingbats[code]))
    lines.append("constexpr char16_t kZapfDingbatsText[256] = {")
    for row in range(0, 256, 8):
        lines.append("    " + " ".join("0x%04X," % u for u in dingbats[row:row + 8]))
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
              "std::span<const char16_t> ZapfDingbatsText() { return kZapfDingbatsText; }", "",
              "}  // namespace Vorn::Pagewright::Resources::FontTables::Detail", ""]
    with open(out_path, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines))
    print("%s: %d encodings, %d width tables" % (os.path.basename(out_path), len(tables), len(metrics)))


if __name__ == "__main__":
    main()
