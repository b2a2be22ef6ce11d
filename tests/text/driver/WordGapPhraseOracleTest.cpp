// A phrase whose words no space glyph parts (a TJ number between them, or
// each glyph placed by its own Td) is found where a reader reads it and
// written word for word: the gaps between the new words are the old gaps,
// and the words after the phrase on its line keep their order and gaps
// (a text of the old width leaves them where they were). Checked with
// pdftotext and pdftotext -bbox on the fixtures of
// tests/text/driver/fixtures/make_gap_fixtures.py.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/Text.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"
#include "text/driver/PdfFindReplacer.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

const char* const kLineAfter[] = {"within", "thirty", "days", "of", "the", "invoice"};

// The words of the line that holds `first` on page 1, from it on.
std::vector<WordBox> LineFrom(const std::vector<WordBox>& words, const std::string& first) {
    std::vector<WordBox> line;
    for (const WordBox& w : words) {
        if (line.empty() && w.text != first) continue;
        if (!line.empty() && std::abs(w.y0 - line.front().y0) > 0.5) break;
        line.push_back(w);
    }
    return line;
}

// The page's width, as pdftotext -bbox gives it.
double PageWidth(const std::string& pdf) {
    const CommandResult r = Pdftotext(pdf, "-q -bbox");
    const size_t at = r.out.find("width=\"");
    return at == std::string::npos ? 0 : std::stod(r.out.substr(at + 7));
}

}  // namespace

TEST(WordGapPhraseOracle, PhraseAcrossAWordGapIsWrittenWordForWord) {
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils needed";
    struct Fixture {
        const char* label;
        const char* file;
    } fixtures[] = {
        {"TJ word gap, composite font (LuaLaTeX)", "gap-lualatex.pdf"},
        {"TJ word gap, simple font (pdfLaTeX)", "gap-pdflatex.pdf"},
        {"a glyph per Td, space glyph read as a tab (wkhtmltopdf)", "gap-wkhtmltopdf.pdf"},
    };
    struct Task {
        const char* label;
        std::u16string replace;
        std::vector<std::string> words;  // the new words
        // The new text is as wide as the old: the words after stay.
        bool sameWidth;
        // It is wider: the line's word gaps may take the growth, as for one
        // wider word.
        bool wider;
    } tasks[] = {
        {"phrase swap", u"Customer the", {"Customer", "the"}, true, false},
        {"phrase to a longer phrase", u"our Customer today", {"our", "Customer", "today"}, false, true},
        {"phrase to one word", u"Customer", {"Customer"}, false, false},
    };
    for (const Fixture& f : fixtures) {
        const std::string in = SourcePath(std::string("tests/text/driver/fixtures/") + f.file);
        const std::vector<WordBox> before = LineFrom(WordBoxes(in), "from");
        ASSERT_GE(before.size(), 4u + std::size(kLineAfter)) << f.label;
        // "from" "the" "Customer" "within" ...
        const double oldGap = before[2].x0 - before[1].x1;
        // The height of a word's box, about the font's size.
        const double em = before[1].y1 - before[1].y0;
        const double width = PageWidth(in);
        for (const Task& t : tasks) {
            const std::string label = std::string(f.label) + ", " + t.label;
            const std::string out = TempDir() + "/word-gap-" + f.file;
            const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, u"the Customer", t.replace);
            EXPECT_EQ(r.TotalReplacements, 1) << label;
            EXPECT_TRUE(r.Warnings.empty()) << label << ": " << Text::Utf8Encode(r.Warnings.front());
            ExpectSoundFile(out, label);
            const std::vector<WordBox> after = LineFrom(WordBoxes(out), "from");
            ASSERT_EQ(after.size(), before.size() - 2 + t.words.size()) << label;
            // The new words, then every word after the phrase, in order.
            for (size_t k = 0; k < t.words.size(); ++k) EXPECT_EQ(after[1 + k].text, t.words[k]) << label;
            for (size_t k = 0; k < std::size(kLineAfter); ++k)
                EXPECT_EQ(after[1 + t.words.size() + k].text, kLineAfter[k]) << label;
            // Where the matched words met, the new words meet at the old
            // word gap; the gap before the phrase stays unless the text
            // grew.
            if (t.words.size() >= 2) {
                EXPECT_NEAR(after[2].x0 - after[1].x1, oldGap, 0.05) << label;
            }
            if (!t.wider) {
                EXPECT_NEAR(after[1].x0 - after[0].x1, before[1].x0 - before[0].x1, 0.05) << label;
            }
            // Nothing overprints, no gap closes to less than a tenth of
            // the size or opens past it, nothing leaves the page.
            for (size_t k = 1; k < after.size(); ++k) {
                const double gap = after[k].x0 - after[k - 1].x1;
                EXPECT_GT(gap, 0.1 * em) << label << ": before " << after[k].text;
                EXPECT_LT(gap, em) << label << ": before " << after[k].text;
            }
            EXPECT_LE(after.back().x1, width) << label;
            if (t.sameWidth) {
                // The words after the phrase stay where they were.
                for (size_t k = 3; k < before.size(); ++k) {
                    EXPECT_NEAR(after[k].x0, before[k].x0, 0.3) << label << ": " << before[k].text;
                    EXPECT_NEAR(after[k].x1, before[k].x1, 0.3) << label << ": " << before[k].text;
                }
            }
            std::string flat;
            for (char c : PlainText(out)) flat += c == '\n' ? ' ' : c;
            EXPECT_NE(flat.find("due from " + Text::Utf8Encode(t.replace) + " within thirty"), std::string::npos)
                << label << "\n" << flat;
        }
    }
}

TEST(WordGapPhraseOracle, SwapKeepsTheLineInEveryMode) {
    // A swap of two words of one font is as wide as the phrase: no mode has
    // anything to fit, and the line stays as it was around it.
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils needed";
    const TextFittingMode modes[] = {TextFittingMode::None, TextFittingMode::PreserveWidth, TextFittingMode::Adaptive,
                                     TextFittingMode::FitToPage};
    for (const char* file : {"gap-lualatex.pdf", "gap-pdflatex.pdf", "gap-wkhtmltopdf.pdf"}) {
        const std::string in = SourcePath(std::string("tests/text/driver/fixtures/") + file);
        const std::vector<WordBox> before = LineFrom(WordBoxes(in), "Payment");
        for (TextFittingMode mode : modes) {
            const std::string label = std::string(file) + " mode " + std::to_string(static_cast<int>(mode));
            PdfFindReplaceOptions options;
            options.TextFitting = mode;
            const std::string out = TempDir() + "/word-gap-mode-" + file;
            const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, u"the Customer", u"Customer the", options);
            EXPECT_EQ(r.TotalReplacements, 1) << label;
            const std::vector<WordBox> after = LineFrom(WordBoxes(out), "Payment");
            ASSERT_EQ(after.size(), before.size()) << label;
            for (size_t k = 0; k < before.size(); ++k) {
                if (k == 4 || k == 5) continue;  // the swapped words
                EXPECT_EQ(after[k].text, before[k].text) << label;
                EXPECT_NEAR(after[k].x0, before[k].x0, 0.3) << label << ": " << before[k].text;
            }
            EXPECT_EQ(after[4].text, "Customer") << label;
            EXPECT_EQ(after[5].text, "the") << label;
        }
    }
}

TEST(WordGapPhraseOracle, PiecesPlacedOneByOneKeepTheirGaps) {
    // LuaLaTeX places the bold "Northwind" and the regular "Traders Ltd, 12
    // ..." each by its own Tm. Word for word, "Traders" goes in bold where
    // "Northwind" was; the piece after it moves by as much as "Traders" is
    // narrower, so the gap between the words stays, and so does the one
    // before "Ltd,".
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils needed";
    const std::string in = SourcePath("tests/text/driver/fixtures/gap-lualatex-bold.pdf");
    const std::string out = TempDir() + "/word-gap-pieces.pdf";
    const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, u"Northwind Traders", u"Traders Northwind");
    EXPECT_EQ(r.TotalReplacements, 1);
    EXPECT_TRUE(r.Warnings.empty()) << Text::Utf8Encode(r.Warnings.front());
    ExpectSoundFile(out, "pieces");
    std::string flat;
    for (char c : PlainText(out)) flat += c == '\n' ? ' ' : c;
    EXPECT_NE(flat.find("Bill to: Traders Northwind Ltd, 12 Northwind Road"), std::string::npos) << flat;
    const std::vector<WordBox> before = LineFrom(WordBoxes(in), "to:");
    const std::vector<WordBox> after = LineFrom(WordBoxes(out), "to:");
    ASSERT_EQ(after.size(), before.size());
    ASSERT_GE(after.size(), 4u);
    EXPECT_EQ(after[1].text, "Traders");
    EXPECT_EQ(after[2].text, "Northwind");
    for (size_t k = 1; k < 4; ++k)
        EXPECT_NEAR(after[k].x0 - after[k - 1].x1, before[k].x0 - before[k - 1].x1, 0.05) << "before " << after[k].text;
    EXPECT_NEAR(after[1].x0, before[1].x0, 0.05);
}
