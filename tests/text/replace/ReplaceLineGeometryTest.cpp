#include <gtest/gtest.h>

#include <limits>

#include "ReplaceTestSupport.h"
#include "core/document/PdfDocument.h"
#include "text/replace/LineGeometry.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Engine::ReplaceTesting;
using namespace Vorn::Pagewright::Engine::TextReplacer;

namespace {

// "n" operators that the line scans pass over.
std::string Filler(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += "0 g ";
    return s;
}

struct ExpectedTarget {
    int32_t OperatorIndex;
    int32_t OperandIndex;
    double Factor;
};

}  // namespace

TEST(ReplaceLineGeometry, CtmScaleAndTranslation) {
    const ContentOperatorList ops = Parse("q 2 0 0 2 100 0 cm Q 3 0 0 1 10 0 cm 2 0 0 1 5 0 cm BT ET");
    struct Case {
        int32_t index;
        double scale, translation;
    } cases[] = {{0, 1, 0}, {2, 2, 100}, {3, 1, 0}, {4, 3, 10}, {5, 6, 25}, {99, 6, 25}};
    CtmXMemo memo;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index);
        const CtmX plain = GetCtmXScale(ops, c.index);
        EXPECT_DOUBLE_EQ(plain.Scale, c.scale);
        EXPECT_DOUBLE_EQ(plain.Translation, c.translation);
        // The memo continues from the previous, lower index.
        const CtmX memoised = GetCtmXScale(ops, c.index, &memo);
        EXPECT_DOUBLE_EQ(memoised.Scale, c.scale);
        EXPECT_DOUBLE_EQ(memoised.Translation, c.translation);
    }
    // A lower index than the memo's starts again.
    const CtmX back = GetCtmXScale(ops, 2, &memo);
    EXPECT_DOUBLE_EQ(back.Scale, 2);
    EXPECT_DOUBLE_EQ(back.Translation, 100);
}

TEST(ReplaceLineGeometry, AvailableWidth) {
    const auto fonts = TestFonts();
    const std::string line = " BT /F1 10 Tf 1 0 0 1 100 700 Tm (ab) Tj (cd) Tj ET";
    TextRun run;
    run.Font = fonts.Find("F1") ? *fonts.Find("F1") : nullptr;
    run.OperatorIndices = {4, 5};
    run.Fonts = {run.Font, run.Font};
    const std::vector<TextRun> runs{run};
    PdfDocument narrow{Bytes{}};
    narrow.Pages.push_back(PdfPage{});
    narrow.Pages.back().Width = 400;
    struct Case {
        const char* label;
        std::string cm;
        bool withRuns;
        PdfDocument* doc;
        std::optional<CtmX> known;
        double expected;
    } cases[] = {
        {"margin through the CTM", "2 0 0 2 100 0 cm", false, nullptr, std::nullopt, 238},
        {"scale 0.04: no margin limit, no runs", "0.04 0 0 1 0 0 cm", false, nullptr, std::nullopt, -1},
        {"scale 25: no margin limit, no runs", "25 0 0 1 0 0 cm", false, nullptr, std::nullopt, -1},
        // The window opens at the run's first operator: 20 pt of text.
        {"scale 0.04: the line extent", "0.04 0 0 1 0 0 cm", true, nullptr, std::nullopt, 20 * 1.02 + 8},
        {"the document's page width", "1 0 0 1 0 0 cm", false, &narrow, std::nullopt, 364},
        {"a known CTM wins", "1 0 0 1 0 0 cm", false, nullptr, CtmX{2, 100}, 238},
        {"a margin past the page", "1 0 0 1 600 0 cm", false, nullptr, std::nullopt, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ContentOperatorList ops = Parse(c.cm + line);
        EXPECT_DOUBLE_EQ(
            GetAvailableWidth(ops, c.withRuns ? &runs : nullptr, fonts, 4, c.doc, 1, nullptr, c.known), c.expected);
    }
    EXPECT_DOUBLE_EQ(EstimateLineExtent(Parse(line), {}, fonts, 3), -1);
}

TEST(ReplaceLineGeometry, NextTextOnLine) {
    const auto fonts = TestFonts();
    const FontInfoPtr f1 = *fonts.Find("F1");
    const std::string head = "BT /F1 10 Tf 1 0 0 1 100 700 Tm (a) Tj ";
    struct Case {
        const char* label;
        std::string content;
        bool follows;
        double nextX;
    } cases[] = {
        {"a Td on the line", head + "50 0 Td (b) Tj ET", true, 150},
        {"0.5 lower", head + "0 -0.5 Td (b) Tj ET", false, -1},
        {"0.4 lower", head + "0 -0.4 Td (b) Tj ET", true, 100},
        {"T* first", head + "T* (b) Tj ET", true, -1},
        {"cm first", head + "ET 1 0 0 1 0 0 cm BT 1 0 0 1 300 700 Tm (b) Tj ET", false, -1},
        {"a separate text object", head + "ET BT /F1 10 Tf 1 0 0 1 300 700 Tm (b) Tj ET", true, 300},
        {"blank text is passed over", head + "50 0 Td ( ) Tj ET", false, -1},
        {"blank, then text", head + "50 0 Td ( ) Tj 50 0 Td (b) Tj ET", true, 200},
        {"no font in force", head + "/F9 10 Tf 50 0 Td (b) Tj ET", true, -1},
        {"window ends with operators left", head + Filler(120) + "(b) Tj", true, -1},
        {"window reaches the end", head + Filler(119) + "(b) Tj", true, 100},
        {"end of the list", head + Filler(119), false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ContentOperatorList ops = Parse(c.content);
        double nextX = 0, origin = 0;
        EXPECT_EQ(FindNextTextOnLine(ops, 3, fonts, f1, 1, 0, nextX, origin), c.follows);
        EXPECT_DOUBLE_EQ(nextX, c.nextX);
        EXPECT_DOUBLE_EQ(origin, 100);
        EXPECT_EQ(HasTextFollowingOnLine(ops, 3, fonts, f1), c.follows);
    }
    // Page space through a scale and an offset.
    double nextX = 0, origin = 0;
    EXPECT_TRUE(FindNextTextOnLine(Parse(head + "50 0 Td (b) Tj ET"), 3, fonts, f1, 2, 10, nextX, origin));
    EXPECT_DOUBLE_EQ(nextX, 310);
    EXPECT_DOUBLE_EQ(origin, 210);
}

TEST(ReplaceLineGeometry, RoomBeforeNextText) {
    struct Case {
        double next, end, room;
    } cases[] = {{150, 100, 48}, {-1, 0, 0}, {101, 100, 0}, {102.5, 100, 0.5}, {0, -10, 8}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(RoomBeforeNextText(c.next, c.end), c.room) << c.next << " " << c.end;
}

TEST(ReplaceLineGeometry, TailShiftTargets) {
    const auto fonts = TestFonts();
    const FontInfoPtr f1 = *fonts.Find("F1");
    const std::string head = "BT /F1 10 Tf 1 0 0 1 100 700 Tm (ab) Tj ";  // the run is operator 3
    constexpr double kNoGap = std::numeric_limits<double>::max();
    struct Case {
        const char* label;
        std::string content;
        int32_t first, last;
        bool implicitAllowed;
        bool present;
        std::vector<ExpectedTarget> targets;
        double rightEnd, gap;
    } cases[] = {
        // Old width 1000, new 2000 at size 10: shift 10, the run ends at 120.
        {"Td and Tj get one target; the next Td moves with it; a later Tm gets its own",
         head + "50 0 Td (cd) Tj 30 0 Td (ef) Tj 1 0 0 1 300 700 Tm (gh) Tj ET", 3, 3, true, true,
         {{4, 0, 1}, {8, 4, 1}}, 320, kNoGap},
        {"text right after the run moves by itself; a Tm before the end gets a target, one after it stops",
         head + "(cd) Tj 1 0 0 1 125 700 Tm (ef) Tj 1 0 0 1 400 700 Tm (gh) Tj ET", 3, 3, true, true,
         {{5, 4, 1}}, 145, 5},
        {"implicit text not allowed", head + "(cd) Tj ET", 3, 3, false, false, {}, 120, kNoGap},
        {"a free line end: nothing to move", head + "ET", 3, 3, true, true, {}, 120, kNoGap},
        {"T* in the run", "BT /F1 10 Tf 12 TL (ab) Tj T* (cd) Tj ET", 3, 5, true, false, {}, 0, kNoGap},
        {"run over two lines", "BT /F1 10 Tf (ab) Tj 0 -12 Td (cd) Tj ET", 2, 4, true, false, {}, 0, kNoGap},
        {"T* after the run", head + "T* (cd) Tj ET", 3, 3, true, false, {}, 120, kNoGap},
        {"cm after the run stops the scan", head + "ET 1 0 0 1 0 0 cm BT (cd) Tj ET", 3, 3, true, true, {}, 120,
         kNoGap},
        {"the next line is not moved", head + "50 0 Td (cd) Tj 0 -14 Td (ef) Tj ET", 3, 3, true, true,
         {{4, 0, 1}, {6, 0, -1}}, 170, kNoGap},
        {"a line change before any target needs nothing", head + "0 -14 Td (cd) Tj ET", 3, 3, true, true, {}, 120,
         kNoGap},
        {"window runs out", head + Filler(120) + "(cd) Tj", 3, 3, true, false, {}, 120, kNoGap},
        {"window reaches the end", head + Filler(119) + "ET", 3, 3, true, true, {}, 120, kNoGap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ContentOperatorList ops = Parse(c.content);
        double shift = -1, rightEnd = -1, gap = -1;
        const auto targets =
            ComputeTailShiftTargets(ops, fonts, f1, c.first, c.last, 1000, 2000, shift, rightEnd, gap, c.implicitAllowed);
        ASSERT_EQ(targets.has_value(), c.present);
        EXPECT_DOUBLE_EQ(gap, c.gap);
        if (!c.present) continue;
        EXPECT_DOUBLE_EQ(shift, 10);
        EXPECT_DOUBLE_EQ(rightEnd, c.rightEnd);
        ASSERT_EQ(targets->size(), c.targets.size());
        for (size_t k = 0; k < c.targets.size(); ++k) {
            EXPECT_EQ((*targets)[k].TargetOperator, ops[c.targets[k].OperatorIndex]) << "target " << k;
            EXPECT_EQ((*targets)[k].OperandIndex, c.targets[k].OperandIndex) << "target " << k;
            EXPECT_DOUBLE_EQ((*targets)[k].Factor, c.targets[k].Factor) << "target " << k;
        }
    }
}

// The size of a Tf far before the run (another text object, the run drawn
// in a cell of its own) is the caller's to give: the scan back for one sees
// only the last few operators.
TEST(ReplaceLineGeometry, TailShiftAtTheCallersSize) {
    const auto fonts = TestFonts();
    const FontInfoPtr f1 = *fonts.Find("F1");
    const ContentOperatorList ops = Parse("BT /F1 20 Tf ET " + Filler(12) + "BT 1 0 0 1 100 700 Tm (ab) Tj ET");
    const int32_t run = 3 + 12 + 2;
    struct Case {
        double size, shift, rightEnd;
    } cases[] = {{20, 20, 140}, {0, 12, 124}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size);
        double shift = -1, rightEnd = -1, gap = -1;
        const auto targets =
            ComputeTailShiftTargets(ops, fonts, f1, run, run, 1000, 2000, shift, rightEnd, gap, true, nullptr, c.size);
        ASSERT_TRUE(targets);
        EXPECT_TRUE(targets->empty());
        EXPECT_DOUBLE_EQ(shift, c.shift);
        EXPECT_DOUBLE_EQ(rightEnd, c.rightEnd);
    }
}

TEST(ReplaceLineGeometry, TailShiftRefusals) {
    const auto fonts = TestFonts();
    const FontInfoPtr f1 = *fonts.Find("F1");
    const ContentOperatorList ops = Parse("BT /F1 10 Tf (ab) Tj 50 0 Td (cd) Tj ET");
    double shift = 0, rightEnd = 0, gap = 0;
    EXPECT_FALSE(ComputeTailShiftTargets(ops, fonts, nullptr, 2, 2, 1000, 2000, shift, rightEnd, gap, true));
    EXPECT_FALSE(ComputeTailShiftTargets(ops, fonts, f1, 2, 2, 0, 2000, shift, rightEnd, gap, true));
    EXPECT_FALSE(ComputeTailShiftTargets(ops, fonts, f1, 2, 2, 1000, -1, shift, rightEnd, gap, true));
    EXPECT_FALSE(ComputeTailShiftTargets(ops, fonts, f1, 2, 1, 1000, 2000, shift, rightEnd, gap, true));
    EXPECT_FALSE(ComputeTailShiftTargets(Parse("BT /F1 0 Tf (ab) Tj ET"), fonts, f1, 2, 2, 1000, 2000, shift,
                                         rightEnd, gap, true));
    // Text after the run that cannot be measured: refused only for a shift
    // above 0.25.
    const ContentOperatorList unknown = Parse("BT /F1 10 Tf (ab) Tj /F9 10 Tf 50 0 Td (cd) Tj ET");
    EXPECT_FALSE(ComputeTailShiftTargets(unknown, fonts, f1, 2, 2, 1000, 2000, shift, rightEnd, gap, true));
    EXPECT_TRUE(ComputeTailShiftTargets(unknown, fonts, f1, 2, 2, 1000, 1020, shift, rightEnd, gap, true));
    EXPECT_DOUBLE_EQ(shift, 0.2);

    // Runs: the run's positions and the font at the first one, no implicit
    // continuation.
    TextRun run;
    run.Font = f1;
    run.OperatorIndices = {2, 4};
    run.Fonts = {f1, f1};
    const auto forRun = ComputeTailShiftTargetsForRuns(ops, run, fonts, 0, 0, 1000, 2000, shift, rightEnd);
    ASSERT_TRUE(forRun);
    ASSERT_EQ(forRun->size(), 1u);
    EXPECT_EQ(forRun->front().TargetOperator, ops[3]);
    EXPECT_FALSE(ComputeTailShiftTargetsForRuns(ops, run, fonts, 0, 2, 1000, 2000, shift, rightEnd));
    EXPECT_FALSE(ComputeTailShiftTargetsForRuns(Parse("BT /F1 10 Tf (ab) Tj (cd) Tj ET"), run, fonts, 0, 0, 1000,
                                                2000, shift, rightEnd));
}

TEST(ReplaceLineGeometry, ApplyTailShift) {
    ContentOperatorList ops = Parse("BT 1 0 0 1 100 700 Tm 2 0 0 2 0 0 Tm 50 0 Td (x) Tj ET");
    ApplyTailShift({{ops[1], 4, 1}, {ops[3], 0, 0.5}, {ops[3], 7, 1}, {nullptr, 0, 1}}, 3.14159);
    EXPECT_EQ(ReplaceTesting::Render(ops), "BT\n1 0 0 1 103.1416 700 Tm\n2 0 0 2 0 0 Tm\n51.5708 0 Td\n(x) Tj\nET\n");
    EXPECT_TRUE(ops[1]->Modified);
    EXPECT_FALSE(ops[2]->Modified);
    // A value that is not finite is not written.
    ApplyTailShift({{ops[1], 4, 1}}, std::numeric_limits<double>::infinity());
    EXPECT_EQ(ReplaceTesting::Render(ops), "BT\n1 0 0 1 103.1416 700 Tm\n2 0 0 2 0 0 Tm\n51.5708 0 Td\n(x) Tj\nET\n");
}

// The block-start index gives what the backward scans give, at every index.
TEST(ReplaceLineGeometry, BlockStartsAgreeWithTheScans) {
    const std::string content = "q BT (a) Tj T* (b) Tj ET BT 12 TL (c) ' 1 2 (d) \" (e) Tj " + Filler(320) +
                                "(f) Tj ET 0 g BT " + Filler(4100) + "(g) Tj ET";
    const ContentOperatorList ops = Parse(content);
    const TextReplacer::BlockStarts starts(ops);
    ASSERT_TRUE(starts.Covers(ops));
    const int32_t count = static_cast<int32_t>(ops.size());
    for (int32_t i = -2; i <= count + 2; ++i) {
        ASSERT_EQ(FindLineStart(ops, i, &starts), FindLineStart(ops, i)) << "line start at " << i;
        ASSERT_EQ(FindTextObjectStart(ops, i, &starts), FindTextObjectStart(ops, i)) << "object start at " << i;
    }
    EXPECT_EQ(FindLineStart(ops, 3), 1);
    EXPECT_EQ(FindLineStart(ops, 5), 0);  // after T*: five back
    EXPECT_EQ(FindTextObjectStart(ops, 5), 1);
    // Another list of the same length is not covered.
    const ContentOperatorList copy = ops;
    EXPECT_FALSE(starts.Covers(copy));
}
