#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/support/Numbers.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"
#include "text/driver/PdfFindReplacer.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

constexpr double kLayoutTolerance = 0.05;

std::string LayoutFixture(const std::string& name) { return SourcePath("tests/fixtures/replace/" + name); }

bool HaveLayoutOracles() { return HaveTool("qpdf") && HaveTool("pdftotext") && HaveTool("pdftoppm"); }

// A path mutool trace reports: filled or stroked, and its first point.
struct TracedPath {
    bool filled = false;
    double x = 0, y = 0;
};

double NumberAttr(const std::string& element, const std::string& name) {
    const std::string key = " " + name + "=\"";
    const size_t at = element.find(key);
    if (at == std::string::npos) return NAN;
    const size_t start = at + key.size();
    const size_t end = element.find('"', start);
    double value = NAN;
    if (end == std::string::npos || !Numbers::TryParseDouble(element.substr(start, end - start), value)) return NAN;
    return value;
}

// Every fill_path and stroke_path of the file, in drawing order.
std::vector<TracedPath> TracedPaths(const std::string& pdf) {
    std::vector<TracedPath> paths;
    const CommandResult r = RunCommand("mutool trace " + ShellQuote(pdf) + " 2>/dev/null");
    EXPECT_EQ(r.exitCode, 0);
    for (size_t pos = 0;;) {
        const size_t fill = r.out.find("<fill_path ", pos);
        const size_t stroke = r.out.find("<stroke_path ", pos);
        const size_t at = std::min(fill, stroke);
        if (at == std::string::npos) break;
        const size_t move = r.out.find("<moveto ", at);
        if (move == std::string::npos) break;
        const std::string element = r.out.substr(move, r.out.find('>', move) - move);
        paths.push_back(TracedPath{at == fill, NumberAttr(element, "x"), NumberAttr(element, "y")});
        pos = move;
    }
    return paths;
}

// The word with this text on the line whose box top lies within 1 pt of
// top; the first on the page when top is negative.
std::optional<WordBox> WordOn(const std::vector<WordBox>& words, const std::string& text, double top = -1) {
    for (const WordBox& w : words)
        if (w.text == text && (top < 0 || std::abs(w.y0 - top) < 1)) return w;
    return std::nullopt;
}

// Replaces in the fixture and checks the count, the warnings and the file.
std::string ReplaceInFixture(const std::string& fixture, const std::u16string& search, const std::u16string& replace,
                    TextFittingMode mode, int expectedCount) {
    const std::string out = TempDir() + "/" + fixture;
    PdfFindReplaceOptions options;
    options.TextFitting = mode;
    const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(LayoutFixture(fixture), out, search, replace, options);
    EXPECT_EQ(r.TotalReplacements, expectedCount) << fixture;
    EXPECT_TRUE(r.Warnings.empty()) << fixture;
    ExpectSoundFile(out, fixture);
    return out;
}

}  // namespace

// 'Total: 100' grows to 'Total: 10000' before ' EUR due': the background
// behind ' EUR due' moves with it; the one behind 'Total:', the tall one and
// the stroked frame stay.
TEST(ReplaceLayoutOracle, CellBackgroundFollowsGrownText) {
    if (!HaveLayoutOracles() || !HaveTool("mutool")) GTEST_SKIP() << "qpdf, poppler-utils and mutool needed";
    const std::string in = LayoutFixture("cell-backgrounds.pdf");
    const std::string out = ReplaceInFixture("cell-backgrounds.pdf", u"100", u"10000", TextFittingMode::None, 1);
    const auto eurBefore = WordOn(WordBoxes(in), "EUR");
    const auto eurAfter = WordOn(WordBoxes(out), "EUR");
    ASSERT_TRUE(eurBefore && eurAfter);
    const double moved = eurAfter->x0 - eurBefore->x0;
    // Two digits more of Helvetica 12.
    EXPECT_NEAR(moved, 13.344, kLayoutTolerance);

    const std::vector<TracedPath> before = TracedPaths(in);
    const std::vector<TracedPath> after = TracedPaths(out);
    ASSERT_EQ(before.size(), 4u);
    ASSERT_EQ(after.size(), 4u);
    const double expected[] = {moved, 0, 0, 0};
    for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(testing::Message() << "path " << k);
        EXPECT_EQ(after[k].filled, before[k].filled);
        EXPECT_NEAR(after[k].x - before[k].x, expected[k], kLayoutTolerance);
        EXPECT_DOUBLE_EQ(after[k].y, before[k].y);
    }
}

// 'Status: Approved' narrowed to 'Status: OK' in Adaptive mode: the chunk
// 6 pt after it keeps its 6 pt distance, the cell 200 pt away stays.
TEST(ReplaceLayoutOracle, AdaptiveNarrowingClosesTheGap) {
    if (!HaveLayoutOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    const std::string in = LayoutFixture("column-gaps.pdf");
    const std::string out = ReplaceInFixture("column-gaps.pdf", u"Approved", u"OK", TextFittingMode::Adaptive, 2);
    const std::vector<WordBox> before = WordBoxes(in);
    const std::vector<WordBox> after = WordBoxes(out);
    const auto ref = WordOn(before, "ref");
    const auto paid = WordOn(before, "Paid");
    ASSERT_TRUE(ref && paid);
    const auto approved = WordOn(before, "Approved", ref->y0);
    const auto ok = WordOn(after, "OK", ref->y0);
    const auto refAfter = WordOn(after, "ref", ref->y0);
    ASSERT_TRUE(approved && ok && refAfter);
    EXPECT_NEAR(refAfter->x0 - ok->x1, ref->x0 - approved->x1, kLayoutTolerance);
    EXPECT_LT(refAfter->x0, ref->x0 - 10);
    const auto paidAfter = WordOn(after, "Paid", paid->y0);
    ASSERT_TRUE(paidAfter);
    EXPECT_NEAR(paidAfter->x0, paid->x0, kLayoutTolerance);
}

// Narrowed lines keep their alignment: the centred title stays centred,
// the right-aligned line right-aligned, the left-aligned line in place.
TEST(ReplaceLayoutOracle, AlignedLinesStayAligned) {
    if (!HaveLayoutOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    const std::string in = LayoutFixture("aligned-lines.pdf");
    const std::string out = ReplaceInFixture("aligned-lines.pdf", u"Approved", u"OK", TextFittingMode::Adaptive, 3);
    const std::vector<WordBox> before = WordBoxes(in);
    const std::vector<WordBox> after = WordBoxes(out);
    const auto report = WordOn(before, "Report");
    const auto status = WordOn(before, "Status:");
    const auto note = WordOn(before, "Note:");
    ASSERT_TRUE(report && status && note);
    enum class Kept { Middle, RightEdge, LeftEdge };
    struct Line {
        const char* label;
        std::string first;
        double top;
        Kept kept;
    } lines[] = {{"title", "Report", report->y0, Kept::Middle},
                 {"right", "Status:", status->y0, Kept::RightEdge},
                 {"left", "Note:", note->y0, Kept::LeftEdge}};
    for (const Line& line : lines) {
        SCOPED_TRACE(line.label);
        const auto b0 = WordOn(before, line.first, line.top);
        const auto b1 = WordOn(before, "Approved", line.top);
        const auto a0 = WordOn(after, line.first, line.top);
        const auto a1 = WordOn(after, "OK", line.top);
        ASSERT_TRUE(b0 && b1 && a0 && a1);
        switch (line.kept) {
            case Kept::Middle:
                EXPECT_NEAR((a0->x0 + a1->x1) / 2, (b0->x0 + b1->x1) / 2, 0.5);
                break;
            case Kept::RightEdge:
                EXPECT_NEAR(a1->x1, b1->x1, 0.5);
                break;
            case Kept::LeftEdge:
                EXPECT_NEAR(a0->x0, b0->x0, kLayoutTolerance);
                break;
        }
        // Each line was narrowed by more than 30 pt.
        EXPECT_LT(a1->x1 - a0->x0, b1->x1 - b0->x0 - 30);
    }
}
