// Matching and rewriting over text placed as real producers place it: word
// gaps read as spaces, table cells and columns end a run, the text after a
// rewritten span keeps its place, and the count is of occurrences. Checked
// with pdftotext and pdftotext -bbox on the fixtures of
// tests/fixtures/glyphs/make_glyph_fixtures.py (groff, pdflatex).

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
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

std::string GlyphFixture(const std::string& name) { return SourcePath("tests/fixtures/glyphs/" + name); }

// The n-th (from 0) word box with exactly this text; null when absent.
const WordBox* NthWord(const std::vector<WordBox>& words, const std::string& text, int n = 0) {
    for (const WordBox& w : words)
        if (w.text == text && n-- == 0) return &w;
    return nullptr;
}

PdfFindReplaceOptions RegexOptions() {
    PdfFindReplaceOptions o;
    o.UseRegex = true;
    return o;
}

PdfFindReplaceOptions WholeWordOptions() {
    PdfFindReplaceOptions o;
    o.WholeWordOnly = true;
    return o;
}

// Each word keeps its box (within 0.05 pt).
void ExpectWordsStay(const std::vector<WordBox>& before, const std::vector<WordBox>& after,
                     const std::vector<std::pair<std::string, int>>& words, const std::string& label) {
    for (const auto& [text, n] : words) {
        const WordBox* b = NthWord(before, text, n);
        const WordBox* a = NthWord(after, text, n);
        ASSERT_NE(b, nullptr) << label << ": " << text;
        ASSERT_NE(a, nullptr) << label << ": " << text << " is gone";
        EXPECT_NEAR(a->x0, b->x0, 0.05) << label << ": " << text;
        EXPECT_NEAR(a->x1, b->x1, 0.05) << label << ": " << text;
        EXPECT_NEAR(a->y0, b->y0, 0.05) << label << ": " << text;
    }
}

// Each word keeps its width and baseline and the gap to the word before it
// (within 0.05 pt): it follows a replacement of another width.
void ExpectWordsFollow(const std::vector<WordBox>& before, const std::vector<WordBox>& after,
                       const std::vector<std::pair<std::string, int>>& words, const std::string& label) {
    for (const auto& [text, n] : words) {
        const WordBox* b = NthWord(before, text, n);
        const WordBox* a = NthWord(after, text, n);
        ASSERT_NE(b, nullptr) << label << ": " << text;
        ASSERT_NE(a, nullptr) << label << ": " << text << " is gone";
        ASSERT_TRUE(b != &before.front() && a != &after.front()) << label << ": " << text;
        EXPECT_NEAR(a->x0 - (a - 1)->x1, b->x0 - (b - 1)->x1, 0.05) << label << ": " << text;
        EXPECT_NEAR(a->x1 - a->x0, b->x1 - b->x0, 0.05) << label << ": " << text;
        EXPECT_NEAR(a->y0, b->y0, 0.05) << label << ": " << text;
    }
}

}  // namespace

TEST(GlyphRunsOracle, CellsAndWordGapsBoundMatches) {
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils needed";
    const std::string out = TempDir() + "/glyph-runs-out.pdf";
    struct Case {
        const char* label;
        const char* fixture;
        std::u16string search, replace;
        PdfFindReplaceOptions options;
        int count;
        const char* newText;
        std::vector<std::pair<std::string, int>> kept;
        // Words after the replacement on its line, which follow it.
        std::vector<std::pair<std::string, int>> following = {};
    } cases[] = {
        // groff tbl: the cells of a row are one TJ, "Total" is "T" Td "otal".
        // (The rewritten TJ of a row loses its cell gaps, so only the count
        // and the text are checked here.)
        {"amounts touch only their cells", "groff-invoice.pdf", u"\\d+\\.\\d\\d", u"999.99", RegexOptions(), 5,
         "999.99", {{"Qty", 0}}},
        {"Total beside its amount is a whole word", "groff-invoice.pdf", u"Total", u"Sum", WholeWordOptions(), 1,
         "Sum", {{"1774.20", 0}}},
        // "Sum" is narrower: the amount after it closes up.
        {"Total in a letter", "groff-letter.pdf", u"Total", u"Sum", WholeWordOptions(), 1, "Sum", {{"1774.20", 0}},
         {{"1774.20", 1}}},
        // pdflatex: a bold word, a move, a regular word.
        // Each word is rewritten in its own operator; the regular one's TJ
        // grows by the longer word, so the rest of it follows on.
        {"a phrase across a font change and a move", "tex-invoice.pdf", u"Northwind Traders", u"Southwind Partners",
         {}, 1, "Southwind Partners Ltd.,", {}},
        // pdflatex draws "ffi" as one glyph whose ToUnicode text is "ffi".
        {"a word drawn with a ligature", "tex-invoice.pdf", u"office", u"bureau", {}, 2, "efficient bureau staff", {}},
        {"a phrase is not found across table cells", "groff-invoice.pdf", u"12 95.00", u"x", {}, 0, nullptr, {}},
    };
    for (const Case& c : cases) {
        const std::string in = GlyphFixture(c.fixture);
        const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, c.search, c.replace, c.options);
        EXPECT_EQ(r.TotalReplacements, c.count) << c.label;
        if (!c.newText) continue;
        CommandResult text = Pdftotext(out, "-q");
        ASSERT_EQ(text.exitCode, 0) << c.label;
        std::string flat;
        for (char ch : text.out) flat += ch == '\n' ? ' ' : ch;
        EXPECT_NE(flat.find(c.newText), std::string::npos) << c.label << "\n" << text.out;
        ExpectWordsStay(WordBoxes(in), WordBoxes(out), c.kept, c.label);
        ExpectWordsFollow(WordBoxes(in), WordBoxes(out), c.following, c.label);
    }
}

TEST(GlyphRunsOracle, TextAfterASpanKeepsItsPlace) {
    // groff writes "Payment" as "...your P" TJ, a Td, "ayment of ..." TJ; the
    // words after the rewritten operators on the line follow the narrower
    // "Deposit" with their gaps (none is lost or drawn over), the other
    // lines stay where they were.
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils needed";
    const std::string in = GlyphFixture("groff-letter.pdf"), out = TempDir() + "/glyph-span-out.pdf";
    const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, u"Payment", u"Deposit", std::nullopt);
    EXPECT_EQ(r.TotalReplacements, 1);
    ExpectSoundFile(out, "span");
    const std::string text = PlainText(out);
    EXPECT_NE(text.find("your Deposit of 1774.20 received on"), std::string::npos) << text;
    ExpectWordsFollow(WordBoxes(in), WordBoxes(out),
                      {{"of", 0}, {"1774.20", 0}, {"received", 0}, {"The", 0}, {"Customer", 0}, {"make", 0}},
                      "Payment");
    ExpectWordsStay(WordBoxes(in), WordBoxes(out), {{"Dear", 0}, {"before", 0}, {"Total", 0}}, "Payment");
}

TEST(GlyphRunsOracle, CountIsOfOccurrences) {
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils needed";
    const std::string in = SourcePath("examples/sample.pdf"), out = TempDir() + "/glyph-count-out.pdf";
    const std::string before = PlainText(in);
    size_t years = 0;
    for (size_t i = 0; i + 4 <= before.size(); ++i)
        if (before.compare(i, 2, "20") == 0 && std::isdigit(static_cast<unsigned char>(before[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(before[i + 3])))
            ++years, i += 3;
    ASSERT_GE(years, 3u);
    const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, u"20\\d\\d", u"2025", RegexOptions());
    EXPECT_EQ(r.TotalReplacements, static_cast<int32_t>(years));
    // One detail per operator and pair, as before: fewer than the occurrences
    // when a line holds two dates.
    EXPECT_LT(r.Details.size(), years);
    const std::string after = PlainText(out);
    size_t written = 0;
    for (size_t at = after.find("2025"); at != std::string::npos; at = after.find("2025", at + 4)) ++written;
    EXPECT_EQ(written, years);
}

// A ruled table through PostScript: "12 Consulting" is one string whose word
// spacing opens the gap between the Qty and Description cells, and the rule
// after the Description cell bounds it. A wider Description keeps the Qty
// cell and its own start where they were (the row is not narrowed as a
// whole) and stays left of the next column; one that would reach that
// column even at the minimum scale and size is left unchanged, and said so.
TEST(GlyphRunsOracle, WiderCellOfARuledRowKeepsTheRowInPlace) {
    if (!HaveTool("pdftotext") || !HaveTool("qpdf")) GTEST_SKIP() << "qpdf and poppler-utils needed";
    const std::string in = GlyphFixture("groff-ruled-invoice.pdf");
    const std::vector<WordBox> before = WordBoxes(in);
    const WordBox* price = NthWord(before, "95.00");
    ASSERT_NE(price, nullptr);
    const struct {
        const char* label;
        const char16_t* replace;
        bool written;
        const char* warning;
    } cases[] = {
        {"a word added", u"Consulting services", true, "Page 1: 'Consulting services' does not fit its cell"},
        {"three times as wide", u"Strategic consulting and advisory", false,
         "Page 1: 'Strategic consulting and advisory' does not fit before the next text on its line at the minimum "
         "horizontal scale and size; 'Consulting' was left unchanged."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string out = TempDir() + "/glyph-ruled-out.pdf";
        PdfFindReplaceOptions options;
        options.TextFitting = TextFittingMode::Adaptive;
        const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, u"Consulting", c.replace, options);
        EXPECT_EQ(r.TotalReplacements, c.written ? 1 : 0);
        ASSERT_EQ(r.Warnings.size(), 1u);
        EXPECT_EQ(Text::Utf8Encode(r.Warnings[0]).rfind(c.warning, 0), 0u) << Text::Utf8Encode(r.Warnings[0]);
        ExpectSoundFile(out, c.label);
        const std::vector<WordBox> after = WordBoxes(out);
        ExpectWordsStay(before, after, {{"12", 0}, {"95.00", 0}, {"1140.00", 0}, {"3", 0}, {"Travel", 0}}, c.label);
        const WordBox* was = NthWord(before, "Consulting");
        const WordBox* now = NthWord(after, "Consulting");
        ASSERT_TRUE(was && now);
        EXPECT_NEAR(now->x0, was->x0, 0.05);
        if (!c.written) {
            EXPECT_EQ(PlainText(out), PlainText(in));
            continue;
        }
        const WordBox* added = NthWord(after, "services");
        ASSERT_NE(added, nullptr);
        EXPECT_GT(added->x0, now->x1);
        EXPECT_LT(added->x1, price->x0 - 0.5 * (price->y1 - price->y0));
    }
}
