#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "support/Oracles.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "text/driver/PdfFindReplacer.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

constexpr double kTolerance = 0.05;

std::string LineFixture(const std::string& name) { return SourcePath("tests/fixtures/replace/" + name); }

// The word with this text whose baseline box lies within 1 pt of top.
std::optional<WordBox> WordNear(const std::vector<WordBox>& words, const std::string& text, double top) {
    for (const WordBox& w : words)
        if (w.text == text && std::abs(w.y0 - top) < 1) return w;
    return std::nullopt;
}

// Replaces in `fixture` and returns the output's word boxes; the input's go
// to `before`.
std::vector<WordBox> ReplacedWords(const std::string& fixture, const std::u16string& search,
                                   const std::u16string& replace, TextFittingMode mode, int expectedCount,
                                   std::vector<WordBox>& before, std::string& out) {
    const std::string in = LineFixture(fixture);
    out = TempDir() + "/" + fixture;
    PdfFindReplaceOptions options;
    options.TextFitting = mode;
    const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, search, replace, options);
    EXPECT_EQ(r.TotalReplacements, expectedCount) << fixture;
    EXPECT_TRUE(r.Warnings.empty()) << fixture;
    ExpectSoundFile(out, fixture);
    before = WordBoxes(in);
    return WordBoxes(out);
}

void ExpectSameBox(const std::vector<WordBox>& before, const std::vector<WordBox>& after, const std::string& text,
                   double top) {
    const auto b = WordNear(before, text, top);
    const auto a = WordNear(after, text, top);
    ASSERT_TRUE(b) << text << " before, at " << top;
    ASSERT_TRUE(a) << text << " after, at " << top;
    EXPECT_NEAR(a->x0, b->x0, kTolerance) << text << " at " << top;
    EXPECT_NEAR(a->x1, b->x1, kTolerance) << text << " at " << top;
}

bool HaveLineOracles() { return HaveTool("qpdf") && HaveTool("pdftotext") && HaveTool("pdftoppm"); }

}  // namespace

// 'Invoice total: 100 EUR' to '2500 EUR' in Adaptive mode, on three lines:
// with the next cell in the same text object, in its own, and alone.
TEST(ReplaceLineOracle, AdaptiveInvoiceCells) {
    if (!HaveLineOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    std::vector<WordBox> before;
    std::string out;
    const auto after = ReplacedWords("invoice-cells.pdf", u"100", u"2500", TextFittingMode::Adaptive, 3, before, out);
    ASSERT_FALSE(before.empty());
    std::vector<double> lines;
    for (const WordBox& w : before)
        if (w.text == "Invoice") lines.push_back(w.y0);
    ASSERT_EQ(lines.size(), 3u);
    const double eurWidth = WordNear(before, "EUR", lines[0])->x1 - WordNear(before, "EUR", lines[0])->x0;
    for (size_t k = 0; k < lines.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "line " << k);
        const double top = lines[k];
        // The unchanged start and end keep their full width.
        ExpectSameBox(before, after, "Invoice", top);
        ExpectSameBox(before, after, "total:", top);
        const auto eur = WordNear(after, "EUR", top);
        ASSERT_TRUE(eur);
        EXPECT_NEAR(eur->x1 - eur->x0, eurWidth, kTolerance);
        const auto oldEur = WordNear(before, "EUR", top);
        if (k < 2) {
            // The next cell stays where it was and is not overrun.
            const std::string next = k == 0 ? "Paid" : "Open";
            ExpectSameBox(before, after, next, top);
            EXPECT_LT(eur->x1, WordNear(after, next, top)->x0);
        }
        // The room before the next cell holds the new text at its natural
        // width (2500 for 100: 6.672 pt wider).
        EXPECT_NEAR(eur->x1 - oldEur->x1, 6.672, kTolerance);
    }
    const std::string text = PlainText(out);
    EXPECT_EQ(text.find("100"), std::string::npos) << text;

    // mutool: nothing is drawn with another matrix than the font's 12 0 0 12
    // (no squeezed middle).
    if (!HaveTool("mutool")) return;
    std::vector<std::string> other;
    for (const TraceSpan& span : MutoolTraceSpans(out))
        if (span.trm != "12 0 0 12") other.push_back(span.text);
    EXPECT_EQ(other, std::vector<std::string>{});
}

// FitToPage keeps the right edge inside the 36 pt margin.
TEST(ReplaceLineOracle, FitToPageRightMargin) {
    if (!HaveLineOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    std::vector<WordBox> before;
    std::string out;
    const auto after = ReplacedWords("fit-margin.pdf", u"100", u"2500", TextFittingMode::FitToPage, 1, before, out);
    ASSERT_FALSE(before.empty());
    const double top = before.front().y0;
    ExpectSameBox(before, after, "Invoice", top);
    ExpectSameBox(before, after, "total:", top);
    const auto eur = WordNear(after, "EUR", top);
    ASSERT_TRUE(eur);
    EXPECT_LE(eur->x1, 612 - 36 + kTolerance);
    // Without fitting the line would have ended 3.67 pt past the margin.
    EXPECT_GT(eur->x1, 576 - 1);
}

// Rows chained by relative moves: the widened first cell keeps to its room,
// its row's next cell (far beyond it) and the later rows keep their places.
TEST(ReplaceLineOracle, TdChainedRowsStayInPlace) {
    if (!HaveLineOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    std::vector<WordBox> before;
    std::string out;
    const auto after =
        ReplacedWords("td-rows.pdf", u"Name: A", u"Name: Andromeda", TextFittingMode::Adaptive, 1, before, out);
    const auto alpha = WordNear(before, "Alpha", before.front().y0);
    const auto beta = std::find_if(before.begin(), before.end(), [](const WordBox& w) { return w.text == "Beta"; });
    ASSERT_TRUE(alpha);
    ASSERT_NE(beta, before.end());
    const double row1 = alpha->y0;
    const double row2 = beta->y0;
    ExpectSameBox(before, after, "Name:", row1);
    ExpectSameBox(before, after, "Alpha", row1);
    ExpectSameBox(before, after, "Name:", row2);
    ExpectSameBox(before, after, "B", row2);
    ExpectSameBox(before, after, "Beta", row2);
    // "Andromeda" at Helvetica 12, unsqueezed: 62.028 pt.
    const auto andromeda = WordNear(after, "Andromeda", row1);
    ASSERT_TRUE(andromeda);
    EXPECT_NEAR(andromeda->x1 - andromeda->x0, 62.028, kTolerance);
    EXPECT_LT(andromeda->x1, alpha->x0);
}

// A line whose word spacing (Tw 10 at 12 pt) widens every space: a phrase
// over one of those spaces, rewritten, is spaced as it was, and the words
// after it keep their place.
TEST(ReplaceLineOracle, PhraseOverWideWordSpacesKeepsTheirWidth) {
    if (!HaveLineOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    Testing::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                "/Resources << /Font << /F1 5 0 R >> >> >>");
    b.Stream(4, "", "BT /F1 12 Tf 10 Tw 1 0 0 1 24 700 Tm (abc defghijklmno pqrstuvw xyz) Tj ET");
    b.Object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const std::string in = TempDir() + "/wide-word-spaces.pdf";
    WriteFile(in, b.FinishClassic("/Root 1 0 R"));
    const std::vector<WordBox> before = WordBoxes(in);
    ASSERT_FALSE(before.empty());
    const double top = before.front().y0;
    const auto de = WordNear(before, "defghijklmno", top), pq = WordNear(before, "pqrstuvw", top);
    ASSERT_TRUE(de && pq);
    for (TextFittingMode mode : {TextFittingMode::None, TextFittingMode::Adaptive}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const std::string out = TempDir() + "/wide-word-spaces-" + std::to_string(static_cast<int>(mode)) + ".pdf";
        PdfFindReplaceOptions options;
        options.TextFitting = mode;
        const PdfFindReplaceResult r =
            PdfFindReplacer::ReplaceText(in, out, u"defghijklmno pqrstuvw", u"pqrstuvw defghijklmno", options);
        EXPECT_EQ(r.TotalReplacements, 1);
        EXPECT_TRUE(r.Warnings.empty());
        ExpectSoundFile(out, "wide-word-spaces.pdf");
        const std::vector<WordBox> after = WordBoxes(out);
        ExpectSameBox(before, after, "abc", top);
        ExpectSameBox(before, after, "xyz", top);
        const auto newPq = WordNear(after, "pqrstuvw", top), newDe = WordNear(after, "defghijklmno", top);
        ASSERT_TRUE(newPq && newDe);
        EXPECT_NEAR(newPq->x0, de->x0, kTolerance);
        // The space between the new words is as wide as the old one.
        EXPECT_NEAR(newDe->x0 - newPq->x1, pq->x0 - de->x1, kTolerance);
    }
}
