#!/bin/sh
# Regenerates the built-in resources: the 24 fallback TrueType faces, the
# glyph-name list, their SHA256SUMS and licence, and the .incbin registry
# (Resources.S, ResourceTable.cpp).
#
#   tools/make-resources.sh [OUTPUT_DIR]
#
# OUTPUT_DIR defaults to the source tree's resources/ folder. The output is
# deterministic: two runs with the same fontTools and fonts-croscore give the
# same bytes.
#
# Needs: fonts-croscore (/usr/share/fonts/truetype/croscore), the fontTools
# package for /usr/bin/python3 (pyftsubset, fontTools.agl).
set -eu

SCRIPT_DIR=$(cd "$(dirname "$0")" && pwd)
SOURCE_DIR=$(dirname "$SCRIPT_DIR")
OUT=${1:-"$SOURCE_DIR/resources"}
PYTHON=${PYTHON:-/usr/bin/python3}
CROSCORE=${CROSCORE:-/usr/share/fonts/truetype/croscore}
LICENSE_SRC=${LICENSE_SRC:-/usr/share/doc/fonts-croscore/copyright}

export LC_ALL=C
export SOURCE_DATE_EPOCH=0

fail() {
    echo "make-resources: $*" >&2
    exit 1
}

"$PYTHON" -c 'import fontTools.subset, fontTools.agl' 2>/dev/null ||
    fail "$PYTHON cannot import fontTools (install python3-fonttools)"
[ -f "$LICENSE_SRC" ] || fail "missing $LICENSE_SRC (install fonts-croscore)"

FAMILIES="Arimo Tinos Cousine"
STYLES="Regular Bold Italic BoldItalic"

# WinAnsi (Windows-1252) coverage.
BASE_UNICODES='U+0000-00FF,U+0152,U+0153,U+0160,U+0161,U+0178,U+017D,U+017E,U+0192,U+02C6,U+02DC,U+2013,U+2014,U+2018-201A,U+201C-201E,U+2020-2022,U+2026,U+2030,U+2039,U+203A,U+20AC,U+2122'
# Latin, Greek, Cyrillic, Hebrew, punctuation, currency, letterlike symbols,
# number forms, arrows, mathematical operators, technical, box drawing to
# miscellaneous symbols, alphabetic presentation forms, U+FFFD.
EXT_UNICODES='U+0000-04FF,U+0590-05FF,U+1E00-1EFF,U+2000-206F,U+20A0-20CF,U+2105,U+2113,U+2116,U+2117,U+2122,U+2126,U+212E,U+2150-218F,U+2190-21FF,U+2200-22FF,U+2300-23FF,U+2500-26FF,U+FB00-FB4F,U+FFFD'

mkdir -p "$OUT/fonts"

for family in $FAMILIES; do
    for style in $STYLES; do
        src="$CROSCORE/$family-$style.ttf"
        [ -f "$src" ] || fail "missing $src (install fonts-croscore)"
        # Base face: pyftsubset defaults.
        "$PYTHON" -m fontTools.subset "$src" --no-recalc-timestamp \
            --unicodes="$BASE_UNICODES" \
            --output-file="$OUT/fonts/$family-$style.ttf"
        # Extended face: no layout features, so GSUB closure adds no alternates.
        "$PYTHON" -m fontTools.subset "$src" --no-recalc-timestamp \
            --layout-features='' \
            --unicodes="$EXT_UNICODES" \
            --output-file="$OUT/fonts/$family-$style-Ext.ttf"
    done
done

cp "$LICENSE_SRC" "$OUT/fonts/LICENSE"

# The legacy glyph list (name;XXXX[ XXXX...] lines, "#" comments).
"$PYTHON" - "$OUT/AdobeGlyphList.txt" <<'EOF'
import sys
import fontTools.agl as agl
text = agl._aglText
entries = [l for l in text.splitlines() if l and not l.startswith("#")]
if len(entries) != 4281:
    sys.exit("make-resources: glyph list has %d entries, expected 4281" % len(entries))
with open(sys.argv[1], "w", encoding="ascii", newline="\n") as f:
    f.write(text)
print("AdobeGlyphList.txt: %d entries" % len(entries))
EOF

# Check the faces and write the hashes and the registry.
"$PYTHON" - "$OUT" "$FAMILIES" "$STYLES" <<'EOF'
import hashlib
import os
import sys
from fontTools.ttLib import TTFont

out, families, styles = sys.argv[1], sys.argv[2].split(), sys.argv[3].split()
base = ["%s-%s.ttf" % (f, s) for f in families for s in styles]
ext = ["%s-%s-Ext.ttf" % (f, s) for f in families for s in styles]

bad = False
for files, lo, hi in ((base, 224, 231), (ext, 1813, 1933)):
    for name in files:
        font = TTFont(os.path.join(out, "fonts", name))
        glyphs = len(font.getGlyphOrder())
        upm = font["head"].unitsPerEm
        ok = (lo <= glyphs <= hi and upm == 2048 and "glyf" in font
              and font.sfntVersion == "\x00\x01\x00\x00")
        size = os.path.getsize(os.path.join(out, "fonts", name))
        print("%-26s %5d glyphs  upm %d  %7d bytes%s"
              % (name, glyphs, upm, size, "" if ok else "  OUT OF RANGE"))
        bad = bad or not ok
if bad:
    sys.exit("make-resources: a face is out of range")

# (resource name, path under the output folder), in registry order.
resources = [("Vorn.Pagewright.Resources.AdobeGlyphList.txt", "AdobeGlyphList.txt")]
resources += [("Vorn.Pagewright.Resources.Fonts." + n, "fonts/" + n) for n in base + ext]

def sha256(rel):
    with open(os.path.join(out, rel), "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()

listed = sorted([rel for _, rel in resources] + ["fonts/LICENSE"])
with open(os.path.join(out, "SHA256SUMS"), "w", newline="\n") as f:
    for rel in listed:
        f.write("%s  %s\n" % (sha256(rel), rel))

total = sum(os.path.getsize(os.path.join(out, rel)) for _, rel in resources)
print("%d resources, %d bytes" % (len(resources), total))

# The .incbin paths are relative to the source root, which the build puts on
# the include path; the assembler searches it for .incbin (gcc and clang pass
# -I on to the assembler). Each resource's hash is written beside it so that
# a changed file changes this source and gets reassembled.
s = ["/* Generated by tools/make-resources.sh. Do not edit. */", ""]
for i, (name, rel) in enumerate(resources):
    s += [
        "/* %s\n   sha256 %s */" % (name, sha256(rel)),
        '    .section .rodata.vorn_res_%d,"a",@progbits' % i,
        "    .balign 16",
        "    .globl vorn_res_%d_begin" % i,
        "    .hidden vorn_res_%d_begin" % i,
        "    .type vorn_res_%d_begin, @object" % i,
        "vorn_res_%d_begin:" % i,
        '    .incbin "resources/%s"' % rel,
        "    .size vorn_res_%d_begin, . - vorn_res_%d_begin" % (i, i),
        "    .globl vorn_res_%d_end" % i,
        "    .hidden vorn_res_%d_end" % i,
        "vorn_res_%d_end:" % i,
        "",
    ]
s += ['    .section .note.GNU-stack,"",@progbits', ""]
with open(os.path.join(out, "Resources.S"), "w", newline="\n") as f:
    f.write("\n".join(s))

c = ["// Generated by tools/make-resources.sh. Do not edit.", "",
     "#include <cstdint>", "#include <span>", "",
     '#include "resources/Resources.h"', "",
     'extern "C" {']
for i in range(len(resources)):
    c.append("extern const std::uint8_t vorn_res_%d_begin[];" % i)
    c.append("extern const std::uint8_t vorn_res_%d_end[];" % i)
c += ["}", "", "namespace Vorn::Pagewright::Resources::Detail {", "",
      "std::span<const Resource> Table() {",
      "    static constexpr Resource table[] = {"]
for i, (name, _) in enumerate(resources):
    c.append('        {"%s", vorn_res_%d_begin, vorn_res_%d_end},' % (name, i, i))
c += ["    };", "    return table;", "}", "",
      "}  // namespace Vorn::Pagewright::Resources::Detail", ""]
with open(os.path.join(out, "ResourceTable.cpp"), "w", newline="\n") as f:
    f.write("\n".join(c))
EOF
