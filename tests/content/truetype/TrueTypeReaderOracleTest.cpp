// The reader's view of every built-in face against fontTools' reading of
// the same file: units per em, the advance of every glyph, and the (3,1)
// character map.

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/truetype/SfntBuilder.h"
#include "content/truetype/TrueTypeFontProgram.h"
#include "core/support/Numbers.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

// Prints three lines, each led by a label: units per em, advances in glyph order, and decimal
// char:glyph pairs. Characters above U+FFFF and those mapped to glyph 0 are left out because the
// reader's map does not hold them either.
const char* kDumpScript = R"(
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1])
order = f.getGlyphOrder()
print("upm", f['head'].unitsPerEm)
print("adv", " ".join(str(f['hmtx'][g][0]) for g in order))
cmap = f['cmap'].getcmap(3, 1).cmap
print("map", " ".join("%d:%d" % (c, f.getGlyphID(g)) for c, g in sorted(cmap.items()) if c <= 0xFFFF and f.getGlyphID(g) != 0))
)";

// Splits on runs of whitespace, so an empty line gives no words.
std::vector<std::string> Split(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

}  // namespace

TEST(TrueTypeReaderOracle, BuiltInFacesMatchFontTools) {
    // Without Python or fontTools there is nothing to compare with, so the test skips; the path
    // check comes first and spares the import attempt.
    if (!HaveTool("/usr/bin/python3") ||
        RunCommand("/usr/bin/python3 -c 'import fontTools.ttLib'").exitCode != 0)
        GTEST_SKIP() << "fontTools not available";
    const std::string dir = TempDir();
    WriteFile(dir + "/dump.py", std::string(kDumpScript));
    for (const char* family : {"Arimo", "Tinos", "Cousine"}) {
        for (const char* style : {"Regular", "Bold", "Italic", "BoldItalic"}) {
            for (const char* ext : {"", "-Ext"}) {
                // Three families, four styles and two extensions give 24 faces, such as
                // Arimo-Bold-Ext.ttf.
                const std::string file = std::string(family) + "-" + style + ext + ".ttf";
                SCOPED_TRACE(file);
                const Bytes data = BuiltInFace(file);
                ASSERT_FALSE(data.empty());
                WriteFile(dir + "/" + file, data);
                CommandResult r = RunCommand("/usr/bin/python3 " + ShellQuote(dir + "/dump.py") + " " +
                                             ShellQuote(dir + "/" + file));
                ASSERT_EQ(r.exitCode, 0) << r.err;
                std::istringstream lines(r.out);
                std::string upmLine, advLine, mapLine;
                // The three reads must follow the order in which the script prints.
                std::getline(lines, upmLine);
                std::getline(lines, advLine);
                std::getline(lines, mapLine);

                auto program = TrueTypeFontProgram::Parse(data, 0);
                ASSERT_NE(program, nullptr);
                // Word 0 is the label, so the number is word 1.
                EXPECT_EQ(Numbers::FormatInt(program->UnitsPerEm), Split(upmLine).at(1));

                std::vector<std::string> adv = Split(advLine);
                // Dropping the label makes the position in adv equal the glyph id.
                adv.erase(adv.begin());
                // A mismatch has to end the test here, because the loop indexes both lists by the
                // same g.
                ASSERT_EQ(program->GlyphAdvances.size(), adv.size());
                for (size_t g = 0; g < adv.size(); ++g)
                    ASSERT_EQ(Numbers::FormatInt(program->GlyphAdvances[g]), adv[g]) << "glyph " << g;

                std::map<int64_t, int64_t> expected;
                std::vector<std::string> pairs = Split(mapLine);
                for (size_t i = 1; i < pairs.size(); ++i) {
                    // A pair such as 65:36 says that 'A' is glyph 36.
                    size_t colon = pairs[i].find(':');
                    expected[Numbers::ParseInt64(pairs[i].substr(0, colon))] =
                        Numbers::ParseInt64(pairs[i].substr(colon + 1));
                }
                // Copying into a sorted map takes insertion order out of the comparison, which
                // then fails on a missing, extra or differing pair.
                std::map<int64_t, int64_t> actual;
                for (const auto& [c, glyph] : program->CharToGlyph) actual[c] = glyph;
                EXPECT_EQ(actual, expected);
            }
        }
    }
}
