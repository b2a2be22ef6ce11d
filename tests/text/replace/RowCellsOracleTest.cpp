// Amounts of a table row replaced by a longer amount, each cell a yen sign
// and a right-aligned amount (tests/fixtures/rows): judged by poppler alone.
// Every sign and every word that is no amount keeps its box, no word runs
// into another, each amount reads as replaced or is named in a warning, and
// an amount that cannot be written takes no other amount down with it.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/support/Text.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"
#include "text/driver/PdfFindReplacer.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace row_cells {

const char* const kAmounts = "\\d{1,3}(?:,\\d{3})+";

bool IsAmount(const std::string& word) { return std::regex_search(word, std::regex("[0-9],[0-9]{3}")); }

bool Overlap(const WordBox& a, const WordBox& b) {
    const double w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
    const double h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
    return a.page == b.page && w > 0.5 && h > 0.3 * std::min(a.y1 - a.y0, b.y1 - b.y0);
}

bool SameBox(const WordBox& a, const WordBox& b) {
    return a.page == b.page && a.text == b.text && std::abs(a.x0 - b.x0) < 0.1 && std::abs(a.x1 - b.x1) < 0.1 &&
           std::abs(a.y0 - b.y0) < 0.1;
}

struct Outcome {
    PdfFindReplaceResult result;
    std::vector<WordBox> before, after;
    std::string warnings;
};

Outcome Replace(const char* fixture, TextFittingMode mode, const std::string& label) {
    Outcome o;
    const std::string in = SourcePath(std::string("tests/fixtures/rows/") + fixture);
    const std::string out = TempDir() + "/rows-" + label + "-" + fixture;
    std::filesystem::remove(out);
    PdfFindReplaceOptions options;
    options.TextFitting = mode;
    o.result = PdfFindReplacer::ReplaceText(
        in, out, std::vector<FindReplacePair>{{Text::Utf8Decode(kAmounts), u"335,122", true}}, options);
    for (const std::u16string& w : o.result.Warnings) o.warnings += Text::Utf8Encode(w) + "\n";
    const std::string written = std::filesystem::exists(out) ? out : in;
    const CommandResult check = QpdfCheck(written);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    o.before = WordBoxes(in);
    o.after = WordBoxes(written);
    return o;
}

// Every word of the page before that is no amount, where it was; no two
// words after that overlap.
void ExpectKeptInPlace(const Outcome& o) {
    for (const WordBox& was : o.before) {
        if (IsAmount(was.text)) continue;
        bool kept = false;
        for (const WordBox& now : o.after) kept = kept || SameBox(was, now);
        EXPECT_TRUE(kept) << "'" << was.text << "' at " << was.x0 << ", " << was.y0 << " moved or went";
    }
    for (size_t i = 0; i < o.after.size(); ++i)
        for (size_t j = i + 1; j < o.after.size(); ++j)
            EXPECT_FALSE(Overlap(o.after[i], o.after[j]))
                << "'" << o.after[i].text << "' and '" << o.after[j].text << "' overlap";
}

// The amounts read after: each replaced, or left as it was and named.
std::vector<std::string> AmountsAfter(const Outcome& o) {
    std::vector<std::string> amounts;
    for (const WordBox& w : o.after)
        if (IsAmount(w.text)) amounts.push_back(w.text);
    return amounts;
}

const char* RowModeName(TextFittingMode m) {
    switch (m) {
    case TextFittingMode::None: return "None";
    case TextFittingMode::PreserveWidth: return "PreserveWidth";
    case TextFittingMode::Adaptive: return "Adaptive";
    case TextFittingMode::FitToPage: return "FitToPage";
    }
    return "?";
}

}  // namespace row_cells

using row_cells::AmountsAfter;
using row_cells::ExpectKeptInPlace;
using row_cells::RowModeName;

// Rows drawn as one TJ each: the amount in the third cell grows by more
// than the gap to the next sign. It moves left into its right-aligned cell;
// the sign after it and the amount of the last cell stay where they were.
TEST(RowCells, ALongerAmountInARowOfOneTextLeavesTheCellsAfterItInPlace) {
    if (!HaveTool("pdftotext") || !HaveTool("qpdf")) GTEST_SKIP() << "poppler-utils and qpdf needed";
    for (const TextFittingMode mode : {TextFittingMode::Adaptive, TextFittingMode::FitToPage}) {
        SCOPED_TRACE(RowModeName(mode));
        const row_cells::Outcome o = row_cells::Replace("yen-row-tj.pdf", mode, RowModeName(mode));
        EXPECT_EQ(o.result.TotalReplacements, 11) << o.warnings;
        const std::string n = "335,122", p = "(335,122)";
        EXPECT_EQ(AmountsAfter(o), (std::vector<std::string>{n, n, p, n, n, n, p, n, p, p, n}));
        ExpectKeptInPlace(o);
    }
}

// Cells of a row in text objects of their own, one cell too narrow for the
// longer amount on either side: that amount alone is left and named; the
// amounts beside it on its row are replaced.
TEST(RowCells, TheAmountThatCannotBeWrittenIsLeftAloneWithoutItsRow) {
    if (!HaveTool("pdftotext") || !HaveTool("qpdf")) GTEST_SKIP() << "poppler-utils and qpdf needed";
    for (const TextFittingMode mode : {TextFittingMode::None, TextFittingMode::FitToPage}) {
        SCOPED_TRACE(RowModeName(mode));
        const row_cells::Outcome o = row_cells::Replace("yen-row-cells.pdf", mode, RowModeName(mode));
        EXPECT_EQ(o.result.TotalReplacements, 3) << o.warnings;
        EXPECT_EQ(AmountsAfter(o), (std::vector<std::string>{"335,122", "335,122", "(2,595)", "335,122"}));
        EXPECT_NE(o.warnings.find("'2,595' \u2192 '335,122'"), std::string::npos) << o.warnings;
        for (const char* other : {"'175,820'", "'202,777'", "'2,754,293'"})
            EXPECT_EQ(o.warnings.find(other), std::string::npos) << other << " named:\n" << o.warnings;
        ExpectKeptInPlace(o);
    }
}
