// The fallback faces against fontTools: the widths of WinAnsi codes 32..255
// of every loaded face, and the table's box, angle and vertical metrics
// against Debian's croscore files the faces were cut from.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/fallback/FallbackFontProvider.h"
#include "core/support/FileIO.h"
#include "core/support/Numbers.h"
#include "support/TestSupport.h"
#include "support/FontTools.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

using Vorn::Pagewright::Testing::HaveFontTools;

// Takes a mode and a font path and prints one line of values. For widths, a byte cp1252 cannot
// decode stands for its own code point, a missing glyph gives 0 and an advance of 0 or less counts
// half an em. Python rounds ties to the even number, so 128 units at 2048 per em, which is 62.5,
// print as 62.
const char* kScript = R"(
import sys
from fontTools.ttLib import TTFont

def best_cmap(font):
    for platform, encoding in ((3, 10), (3, 1)):
        t = font['cmap'].getcmap(platform, encoding)
        if t is not None:
            return t.cmap
    return font['cmap'].tables[0].cmap

def widths(path):
    f = TTFont(path)
    cmap = best_cmap(f)
    upm = f['head'].unitsPerEm
    out = []
    for code in range(32, 256):
        ch = bytes([code]).decode('cp1252', errors='ignore') or chr(code)
        name = cmap.get(ord(ch))
        if name is None or f.getGlyphID(name) == 0:
            out.append(0)
            continue
        adv = f['hmtx'][name][0]
        if adv <= 0:
            adv = upm // 2
        out.append(round(adv * 1000 / upm))
    return out

def constants(path):
    f = TTFont(path)
    upm = f['head'].unitsPerEm
    s = lambda v: round(v * 1000 / upm)
    h, hh, os2 = f['head'], f['hhea'], f['OS/2']
    return [s(h.xMin), s(h.yMin), s(h.xMax), s(h.yMax), '%.2f' % f['post'].italicAngle,
            s(os2.sCapHeight), s(hh.ascent), s(hh.descent), s(os2.sTypoAscender), s(os2.sTypoDescender)]

kind, path = sys.argv[1], sys.argv[2]
print(' '.join(str(v) for v in (widths(path) if kind == 'widths' else constants(path))))
)";

// Splitting on whitespace drops the newline that print adds, so the word count is exactly the
// number of values.
std::vector<std::string> Words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

}  // namespace

// The face's own bytes are written out and handed to fontTools, so both sides read the same font.
// Both are compared as decimal text, which avoids parsing the script's output.
TEST(FallbackProviderOracle, WidthsMatchFontTools) {
    if (!HaveFontTools()) GTEST_SKIP() << "fontTools not available";
    const std::string dir = TempDir();
    WriteFile(dir + "/oracle.py", std::string(kScript));
    size_t i = 0;
    for (const auto& [name, def] : FallbackFontProvider::Variants()) {
        SCOPED_TRACE("case " + std::to_string(i++) + " " + name);
        std::shared_ptr<const FallbackFontData> face;
        ASSERT_TRUE(FallbackFontProvider::TryGet(name, face));
        const std::string path = dir + "/" + def.FileName;
        WriteFile(path, face->FontBytes);
        CommandResult r = RunCommand("/usr/bin/python3 " + ShellQuote(dir + "/oracle.py") + " widths " +
                                     ShellQuote(path));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> expected = Words(r.out);
        // One value for each code from 32 to 255. The loop indexes the vector up to 223, so a
        // short output must end the test here.
        ASSERT_EQ(expected.size(), 224u);
        for (size_t k = 0; k < 224; ++k)
            EXPECT_EQ(Numbers::FormatInt(face->Widths[k]), expected[k]) << "code " << (k + 32);
    }
}

// Here the script reads the installed source font, not the embedded bytes, because the table
// describes the face before it was cut.
TEST(FallbackProviderOracle, TableConstantsMatchTheCroscoreFiles) {
    if (!HaveFontTools()) GTEST_SKIP() << "fontTools not available";
    const std::string croscore = "/usr/share/fonts/truetype/croscore/";
    if (!FileIO::FileExists(croscore + "Arimo-Regular.ttf")) GTEST_SKIP() << "fonts-croscore not installed";
    const std::string dir = TempDir();
    WriteFile(dir + "/oracle.py", std::string(kScript));
    size_t i = 0;
    for (const auto& [name, def] : FallbackFontProvider::Variants()) {
        SCOPED_TRACE("case " + std::to_string(i++) + " " + name);
        std::string file = def.FileName;
        // An extended face shares its source with the simple one, so the suffix is dropped:
        // "Arimo-Regular-Ext.ttf" would be looked up as "Arimo-Regular.ttf".
        const size_t ext = file.find("-Ext.ttf");
        if (ext != std::string::npos) file = file.substr(0, ext) + ".ttf";
        CommandResult r = RunCommand("/usr/bin/python3 " + ShellQuote(dir + "/oracle.py") + " constants " +
                                     ShellQuote(croscore + file));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> v = Words(r.out);
        // The words are read by position: 0 to 3 the box, 4 the angle, 5 the cap height, 6 and 7
        // the hhea pair, 8 and 9 the OS/2 pair. Changing the order in the script means changing it
        // here.
        ASSERT_EQ(v.size(), 10u);
        for (size_t k = 0; k < 4; ++k) EXPECT_EQ(Numbers::FormatInt(def.BBox[k]), v[k]) << "bbox " << k;
        double angle = 0;
        ASSERT_TRUE(Numbers::TryParseDouble(v[4], angle));
        // An exact comparison works because the script prints two decimals, so the table's angle
        // has to be written to the same precision.
        EXPECT_EQ(def.ItalicAngle, angle);
        EXPECT_EQ(Numbers::FormatInt(def.CapHeight), v[5]);
        // Ascent and descent are the hhea pair (Arimo, Cousine) or the OS/2
        // typographic pair (Tinos).
        const std::string ascent = Numbers::FormatInt(def.Ascent), descent = Numbers::FormatInt(def.Descent);
        // Each pair must match as a whole. An hhea ascent beside a typographic descent fails
        // unless the two tables agree on the values.
        EXPECT_TRUE((ascent == v[6] && descent == v[7]) || (ascent == v[8] && descent == v[9]))
            << ascent << " " << descent << " vs " << r.out;
    }
}
