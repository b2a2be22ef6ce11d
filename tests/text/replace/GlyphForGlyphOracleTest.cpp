#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"
#include "text/driver/PdfFindReplacer.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

std::string GlyphFixture(const std::string& name) { return SourcePath("tests/fixtures/replace/" + name); }

bool HaveGlyphPlaceOracles() { return HaveTool("qpdf") && HaveTool("pdftotext") && HaveTool("mutool") && HaveTool("pdffonts"); }

// Where mutool trace draws each glyph of the file: x and y, in order.
std::vector<std::pair<double, double>> GlyphOrigins(const std::string& pdf) {
    std::vector<std::pair<double, double>> origins;
    const CommandResult r = RunCommand("mutool trace " + ShellQuote(pdf) + " 2>/dev/null");
    EXPECT_EQ(r.exitCode, 0);
    auto attr = [&](size_t from, const std::string& name) {
        const size_t at = r.out.find(" " + name + "=\"", from);
        double v = 0;
        if (at == std::string::npos) return v;
        const size_t start = at + name.size() + 3;
        EXPECT_TRUE(Numbers::TryParseDouble(r.out.substr(start, r.out.find('"', start) - start), v));
        return v;
    };
    for (size_t at = r.out.find("<g "); at != std::string::npos; at = r.out.find("<g ", at + 1))
        origins.emplace_back(attr(at, "x"), attr(at, "y"));
    return origins;
}

}  // namespace

// A date replaced by a date of as many digits, where the producer placed
// each glyph with its own TJ number (a text shaper): in a font whose digits
// are all as wide, every new glyph stands where the old one stood, in the
// date inside a line as in the date that is a whole operator. Checked with
// mutool's glyph origins and pdftotext's words, and pdffonts: no fallback
// face is added.
TEST(GlyphForGlyphOracle, SameWidthDigitsTakeTheOldGlyphsPlaces) {
    if (!HaveGlyphPlaceOracles()) GTEST_SKIP() << "qpdf, poppler-utils and mupdf-tools needed";
    const struct {
        const char* fixture;
        int count;
    } cases[] = {
        {"per-glyph-tj.pdf", 2},
    };
    for (const auto& c : cases) {
        for (TextFittingMode mode : {TextFittingMode::None, TextFittingMode::Adaptive, TextFittingMode::PreserveWidth}) {
            SCOPED_TRACE(std::string(c.fixture) + " mode " + std::to_string(static_cast<int>(mode)));
            const std::string in = GlyphFixture(c.fixture), out = TempDir() + "/glyphs-" + c.fixture;
            PdfFindReplaceOptions options;
            options.TextFitting = mode;
            options.UseRegex = true;
            const PdfFindReplaceResult r =
                PdfFindReplacer::ReplaceText(in, out, u"\\d{4}-\\d\\d-\\d\\d", u"0250-31-42", options);
            EXPECT_EQ(r.TotalReplacements, c.count);
            for (const std::u16string& w : r.Warnings) ADD_FAILURE() << Text::Utf8Encode(w);
            ExpectSoundFile(out, c.fixture);
            const auto before = GlyphOrigins(in), after = GlyphOrigins(out);
            ASSERT_EQ(before.size(), after.size());
            for (size_t g = 0; g < before.size(); ++g) {
                EXPECT_NEAR(after[g].first, before[g].first, 0.01) << "glyph " << g;
                EXPECT_NEAR(after[g].second, before[g].second, 0.01) << "glyph " << g;
            }
            const std::vector<WordBox> was = WordBoxes(in), now = WordBoxes(out);
            ASSERT_EQ(was.size(), now.size());
            int dates = 0;
            for (size_t k = 0; k < was.size(); ++k) {
                EXPECT_NEAR(now[k].x0, was[k].x0, 0.05) << was[k].text;
                EXPECT_NEAR(now[k].x1, was[k].x1, 0.05) << was[k].text;
                EXPECT_NEAR(now[k].y0, was[k].y0, 0.05) << was[k].text;
                if (now[k].text.rfind("0250-31-42", 0) == 0) ++dates;
                else EXPECT_EQ(now[k].text, was[k].text);
            }
            EXPECT_EQ(dates, c.count);
            const CommandResult fonts = RunCommand("pdffonts " + ShellQuote(out));
            EXPECT_EQ(fonts.out, RunCommand("pdffonts " + ShellQuote(in)).out);
        }
    }
}

// A phrase swapped across a line break whose second line is fitted as a
// whole in Adaptive mode: the fitted operator ends inside "staff", whose
// "ff" ligature is drawn by the next operator. A word drawn in two sizes
// reads as two words, so the occurrence is either written with every word
// of the page as it read, or left as it was with a warning.
TEST(GlyphForGlyphOracle, AWordIsNotDrawnInTwoSizes) {
    if (!HaveGlyphPlaceOracles()) GTEST_SKIP() << "qpdf, poppler-utils and mupdf-tools needed";
    const std::string in = SourcePath("tests/fixtures/realdocs/pango-letter.pdf");
    const std::string out = TempDir() + "/two-sizes-pango-letter.pdf";
    PdfFindReplaceOptions options;
    options.TextFitting = TextFittingMode::Adaptive;
    const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, u"difficult for", u"for difficult", options);
    ExpectSoundFile(out, "pango-letter.pdf");
    auto bag = [](const std::vector<WordBox>& words) {
        std::multiset<std::string> b;
        for (const WordBox& w : words) b.insert(w.text);
        return b;
    };
    EXPECT_EQ(bag(WordBoxes(out)), bag(WordBoxes(in)));
    if (r.TotalReplacements == 0) {
        EXPECT_FALSE(r.Warnings.empty());
    }
}
