#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/support/Text.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"
#include "text/driver/PdfFindReplacer.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

// Fitting on real producers' pages (tests/fixtures/fitting, made by
// tools/make-fitting-fixtures.py): a replacement keeps to its table cell,
// and its words to their own boxes, as pdftotext -bbox reads them.
namespace {

constexpr double kCellTolerance = 0.05;

bool HaveCellOracles() { return HaveTool("qpdf") && HaveTool("pdftotext") && HaveTool("pdftoppm"); }

std::string CellFixture(const std::string& name) { return SourcePath("tests/fixtures/fitting/" + name); }

struct CellOutcome {
    PdfFindReplaceResult result;
    std::vector<WordBox> before, after;
};

CellOutcome ReplaceInFixture(const std::string& fixture, const std::u16string& search, const std::u16string& replace,
            TextFittingMode mode, const std::string& tag) {
    CellOutcome run;
    const std::string in = CellFixture(fixture);
    const std::string out = TempDir() + "/" + tag + "-" + fixture;
    PdfFindReplaceOptions options;
    options.TextFitting = mode;
    run.result = PdfFindReplacer::ReplaceText(in, out, search, replace, options);
    ExpectSoundFile(out, fixture);
    run.before = WordBoxes(in);
    run.after = WordBoxes(out);
    return run;
}

std::optional<WordBox> FindWord(const std::vector<WordBox>& words, const std::string& text, double top = -1) {
    for (const WordBox& w : words)
        if (w.text == text && (top < 0 || std::abs(w.y0 - top) < 2)) return w;
    return std::nullopt;
}

// The words of `text` in order on one line (by the first word's top).
std::vector<WordBox> WordsOf(const std::vector<WordBox>& words, const std::u16string& text) {
    std::vector<std::string> parts;
    std::string all = Text::Utf8Encode(text);
    for (size_t at = 0; at <= all.size();) {
        const size_t blank = std::min(all.find(' ', at), all.size());
        if (blank > at) parts.push_back(all.substr(at, blank - at));
        at = blank + 1;
    }
    std::vector<WordBox> found;
    const auto first = FindWord(words, parts.front());
    if (!first) return found;
    for (const std::string& p : parts) {
        const auto w = FindWord(words, p, first->y0);
        if (!w) return {};
        found.push_back(*w);
    }
    return found;
}

// Every word of the page but those named keeps its box.
void ExpectOthersInPlace(const CellOutcome& run, const std::vector<std::string>& replaced) {
    for (const WordBox& b : run.before) {
        if (std::find(replaced.begin(), replaced.end(), b.text) != replaced.end()) continue;
        const auto a = FindWord(run.after, b.text, b.y0);
        ASSERT_TRUE(a) << b.text;
        EXPECT_NEAR(a->x0, b.x0, kCellTolerance) << b.text;
        EXPECT_NEAR(a->x1, b.x1, kCellTolerance) << b.text;
    }
}

// Words in order (pdftotext read them as separate words), none
// overlapping the next.
void ExpectSeparateWords(const std::vector<WordBox>& words) {
    for (size_t i = 1; i < words.size(); ++i)
        EXPECT_GT(words[i].x0, words[i - 1].x1) << words[i - 1].text << " / " << words[i].text;
}

}  // namespace

// A longer item name in a table row (Adaptive): the other cells of the row
// stay in their columns, the new words stay inside the first cell, apart.
TEST(ReplaceCellFittingOracle, AdaptiveKeepsTheRowInItsColumns) {
    if (!HaveCellOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    struct Case {
        const char* label;
        const char* fixture;
        double cellEnd;  // the vertical rule after the item column
        const char16_t* replace;
    } cases[] = {
        {"LibreOffice Writer table", "writer-invoice.pdf", 254.3, u"Strategic consulting and advisory"},
        {"reportlab table", "reportlab-table.pdf", 262.64, u"Strategic consulting and advisory"},
        {"Writer, wider than the cell: squeezed into it", "writer-invoice.pdf", 254.3,
         u"Strategic consulting and advisory for the year"},
        {"reportlab, wider than the cell: squeezed into it", "reportlab-table.pdf", 262.64,
         u"Strategic consulting and advisory for the year"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const CellOutcome run = ReplaceInFixture(c.fixture, u"Consulting", c.replace, TextFittingMode::Adaptive, "cell");
        EXPECT_EQ(run.result.TotalReplacements, 1);
        EXPECT_TRUE(run.result.Warnings.empty());
        ExpectOthersInPlace(run, {"Consulting"});
        const std::vector<WordBox> words = WordsOf(run.after, c.replace);
        ASSERT_FALSE(words.empty()) << "the new words are not read as words";
        const auto old = FindWord(run.before, "Consulting");
        ASSERT_TRUE(old);
        EXPECT_NEAR(words.front().x0, old->x0, kCellTolerance);
        EXPECT_LT(words.back().x1, c.cellEnd);
        ExpectSeparateWords(words);
    }
}

// A number inside a line grows, with a note far to its right (Adaptive):
// the cut between unchanged and changed text is between words, so the
// number is drawn whole at one size; the fit uses the room before the note.
TEST(ReplaceCellFittingOracle, AdaptiveChangedWordsUseTheRoomBeforeTheNextText) {
    if (!HaveCellOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    struct Case {
        const char* label;
        const char16_t* replace;
        bool squeezed;
    } cases[] = {
        {"fits the room at full width", u"1,234,567,890.00 EUR net of all taxes", false},
        {"needs part of the room's squeeze", u"1,234,567,890.00 EUR net of all taxes and duties payable", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const CellOutcome run = ReplaceInFixture("reportlab-total.pdf", u"100 EUR", c.replace, TextFittingMode::Adaptive, "total");
        EXPECT_EQ(run.result.TotalReplacements, 1);
        ExpectOthersInPlace(run, {"100", "EUR"});
        const auto total = FindWord(run.after, "total:");
        const auto paid = FindWord(run.after, "Paid");
        ASSERT_TRUE(total);
        ASSERT_TRUE(paid);
        const std::vector<WordBox> words = WordsOf(run.after, c.replace);
        ASSERT_FALSE(words.empty()) << "the new words are not read as words";
        ExpectSeparateWords(words);
        // The number at the line's size, not its first digit alone.
        EXPECT_NEAR(words.front().y1 - words.front().y0, total->y1 - total->y0, kCellTolerance);
        EXPECT_LT(words.back().x1, paid->x0);
        if (c.squeezed) {
            // Narrowed to the room, not to a share of the old width.
            EXPECT_GT(words.back().x1, paid->x0 - 20);
        }
    }
}

// PreserveWidth never goes below the minimum scale and size: a replacement
// three times as wide stays readable, runs on into its cell and is warned
// of with the page and the text; one that fits says nothing.
TEST(ReplaceCellFittingOracle, PreserveWidthStopsAtTheFloorAndWarns) {
    if (!HaveCellOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    const std::u16string longer = u"Strategic consulting and advisory";
    const CellOutcome natural = ReplaceInFixture("reportlab-table.pdf", u"Consulting", longer, TextFittingMode::None, "natural");
    const std::vector<WordBox> full = WordsOf(natural.after, longer);
    ASSERT_FALSE(full.empty());
    const double fullWidth = full.back().x1 - full.front().x0;

    const CellOutcome run = ReplaceInFixture("reportlab-table.pdf", u"Consulting", longer, TextFittingMode::PreserveWidth, "floor");
    EXPECT_EQ(run.result.TotalReplacements, 1);
    ASSERT_EQ(run.result.Warnings.size(), 1u);
    const std::string warning = Text::Utf8Encode(run.result.Warnings.front());
    EXPECT_EQ(warning.rfind("Page 1: 'Strategic consulting and advisory' does not fit", 0), 0u) << warning;
    ExpectOthersInPlace(run, {"Consulting"});
    const std::vector<WordBox> words = WordsOf(run.after, longer);
    ASSERT_FALSE(words.empty());
    ExpectSeparateWords(words);
    // Tz 70 at a size 1.5 pt smaller (8.5 of 10).
    EXPECT_NEAR(words.back().x1 - words.front().x0, fullWidth * 0.70 * 0.85, 0.5);
    EXPECT_LT(words.back().x1, 262.64);

    const CellOutcome fits = ReplaceInFixture("reportlab-table.pdf", u"Consulting", u"Consultancy", TextFittingMode::PreserveWidth,
                             "fits");
    EXPECT_TRUE(fits.result.Warnings.empty());
    const auto old = FindWord(fits.before, "Consulting");
    const auto now = FindWord(fits.after, "Consultancy");
    ASSERT_TRUE(old);
    ASSERT_TRUE(now);
    EXPECT_NEAR(now->x1 - now->x0, old->x1 - old->x0, 0.3);
}
