/*
 * Checks the line measurements that text replacement relies on when new text is wider or narrower
 * than the old. Small content streams are parsed into operator lists, and tables of cases compare
 * the results with positions worked out by hand. The tests cover how far a line may reach, what
 * text lies ahead on it, which operands must change to move the tail, and the writing of those
 * changes. One further test holds an index of block starts against plain backward scans. Cases
 * name operators by their zero-based place in the parsed list, so adding an operator to a content
 * string shifts the expected indices.
 */
#include <gtest/gtest.h>

#include <limits>

#include "ReplaceTestSupport.h"
#include "core/document/PdfDocument.h"
#include "text/replace/CellRoom.h"
#include "text/replace/LineGeometry.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Engine::ReplaceTesting;
using namespace Vorn::Pagewright::Engine::TextReplacer;

namespace {

// "n" operators that the line scans pass over.
std::string Filler(int count) {
    // Each "0 g" parses to one operator, so count is also the number of list positions added. The
    // window and index cases depend on that.
    std::string s;
    for (int i = 0; i < count; ++i) s += "0 g ";
    return s;
}

// One operand expected to move, named by list position because the operators exist only once the
// case is parsed. OperandIndex 0 is the x of a Td and 4 the x of a Tm. Factor multiplies the
// shift, so -1 takes it back.
struct ExpectedTarget {
    int32_t OperatorIndex;
    int32_t OperandIndex;
    double Factor;
};

}  // namespace

// The limit is given in the line's own coordinates, so the page margin has to be taken back
// through the CTM. On the 612 pt page the margin stands at 576. With "2 0 0 2 100 0 cm" that
// becomes (576 - 100) / 2 = 238.
TEST(ReplaceLineGeometry, PageLimitOnLine) {
    const auto fonts = TestFonts();
    // 20 pt of text from x 100 of the line: it ends at 120.
    const std::string line = " BT /F1 10 Tf 1 0 0 1 100 700 Tm (ab) Tj (cd) Tj ET";
    // An expected value of -1 means no limit. Moving the origin to 600 puts it past the margin at
    // 576, so only drawn text can still give a bound, here its own end at 120. The mirrored CTM
    // yields none even with the text drawn.
    struct Case {
        const char* label;
        std::string cm;
        bool drawn;
        double expected;
    } cases[] = {
        {"margin through the CTM", "2 0 0 2 100 0 cm", false, 238},
        {"the same with the page as drawn", "2 0 0 2 100 0 cm", true, 238},
        {"scale 0.04: no margin limit, nothing drawn", "0.04 0 0 1 0 0 cm", false, -1},
        {"scale 25: no margin limit, nothing drawn", "25 0 0 1 0 0 cm", false, -1},
        {"scale 0.04: the stream's own text bounds it", "0.04 0 0 1 0 0 cm", true, 120},
        {"scale 25: the stream's own text bounds it", "25 0 0 1 0 0 cm", true, 120},
        {"a margin past the page", "1 0 0 1 600 0 cm", false, -1},
        {"a margin past the page, the text drawn", "1 0 0 1 600 0 cm", true, 120},
        {"a mirrored CTM", "-1 0 0 1 600 0 cm", true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestStream t({}, 612, fonts);
        const ContentOperatorList ops = Parse(c.cm + line);
        // The drawn page has to be in place before the limit is asked for, since the fallback to
        // the end of the stream's own text depends on it.
        if (c.drawn) GiveDrawnPage(t.stream, ops, t.fonts);
        EXPECT_NEAR(PageLimitOnLine(t.stream, StateAt(ops, t.fonts)), c.expected, 1e-9);
    }
    // The document's page gives the width.
    PdfDocument narrow{Bytes{}};
    narrow.Pages.push_back(PdfPage{});
    narrow.Pages.back().Width = 400;
    TextReplacerResult result;
    RunContext run({}, PdfFindReplaceOptions{}, result);
    const StreamContext page = StreamContext::PageContent(run, narrow, 1, 400, fonts);
    const ContentOperatorList ops = Parse(line);
    // No cm here, so line and page coordinates agree: 400 - 36 = 364.
    EXPECT_DOUBLE_EQ(PageLimitOnLine(page, StateAt(ops, fonts)), 364);
}

// Start and Next are measured along the writing direction in page space, so a CTM of scale 2 turns
// x 50 into 100. Room is the distance between them less the gap asked for: 150 - 100 - 2 = 48. It
// is 0 when nothing follows or the text is turned.
TEST(ReplaceTextAhead, NextTextOnTheLineAsDrawn) {
    const auto fonts = TestFonts();
    const std::string head = "BT /F1 10 Tf 1 0 0 1 100 700 Tm (a) Tj ";  // "a" is operator 3
    constexpr double kNone = TextRoom::kNone;
    struct Case {
        const char* label;
        std::string content;
        int32_t index;
        // The three flags are separate answers. Turned text is found and knows that text follows,
        // yet is not upright and so reports no room. An operator that shows nothing is not found,
        // but still counts as followed.
        bool found, upright, follows;
        double start, next, room;
    } cases[] = {
        {"a Td on the line", head + "50 0 Td (b) Tj ET", 3, true, true, true, 100, 150, 48},
        {"a small drop stays on the line", head + "50 -0.5 Td (b) Tj ET", 3, true, true, true, 100, 150, 48},
        {"the next line", head + "0 -12 Td (b) Tj ET", 3, true, true, false, 100, kNone, 0},
        {"T* to the next line", head + "12 TL T* (b) Tj ET", 3, true, true, false, 100, kNone, 0},
        {"past a cm and another text object",
         head + "ET q 1 0 0 1 0 0 cm BT /F1 10 Tf 1 0 0 1 300 700 Tm (b) Tj ET Q", 3, true, true, true, 100, 300,
         198},
        {"blank text is passed over", head + "50 0 Td ( ) Tj ET", 3, true, true, false, 100, kNone, 0},
        {"blank, then text", head + "50 0 Td ( ) Tj 50 0 Td (b) Tj ET", 3, true, true, true, 100, 200, 98},
        {"text behind is not ahead", "BT /F1 10 Tf 1 0 0 1 50 700 Tm (b) Tj 1 0 0 1 100 700 Tm (a) Tj ET", 5, true,
         true, false, 100, kNone, 0},
        {"page space through the CTM", "2 0 0 2 0 0 cm BT /F1 10 Tf 1 0 0 1 50 350 Tm (a) Tj 50 0 Td (b) Tj ET", 4,
         true, true, true, 100, 200, 98},
        {"turned text knows what follows but not how far",
         "0 1 -1 0 500 0 cm " + head + "50 0 Td (b) Tj ET", 4, true, false, true, 100, 150, 0},
        {"an operator that shows nothing", head + "50 0 Td (b) Tj ET", 2, false, false, true, 0, kNone, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestStream t({}, 612, fonts);
        const ContentOperatorList ops = Parse(c.content);
        GiveDrawnPage(t.stream, ops, t.fonts);
        const TextAhead ahead = TextAheadOf(t.stream, c.index);
        EXPECT_EQ(ahead.Found, c.found);
        EXPECT_EQ(ahead.Upright, c.upright);
        EXPECT_EQ(ahead.Follows(), c.follows);
        if (c.found) {
            EXPECT_NEAR(ahead.Start, c.start, 1e-9);
        }
        // kNone lies above every real position in the table, so it marks the cases with nothing
        // ahead. It is compared exactly because it is a marker and not a measured value.
        if (c.next < kNone) {
            EXPECT_NEAR(ahead.Next, c.next, 1e-9);
        } else {
            EXPECT_EQ(ahead.Next, kNone);
        }
        EXPECT_NEAR(ahead.RoomToNext(2), c.room, 1e-9);
    }
    // A text that several operators drew, now held by the first: what
    // follows it starts past its old width.
    {
        TestStream t({}, 612, fonts);
        const ContentOperatorList ops = Parse(head + "(b) Tj 30 0 Td (c) Tj ET");
        GiveDrawnPage(t.stream, ops, t.fonts);
        // (a) is 5 pt wide, so (b) starts at 105, and the Td counts from the line start and puts
        // (c) at 130. An old width of 10 sets the search past 110 and skips (b). A width of 40
        // reaches 140 and leaves nothing ahead.
        EXPECT_NEAR(TextAheadOf(t.stream, 3).Next, 105, 1e-9);
        EXPECT_NEAR(TextAheadOf(t.stream, 3, 10.0).Next, 130, 1e-9);
        EXPECT_EQ(TextAheadOf(t.stream, 3, 40.0).Next, TextRoom::kNone);
    }
    // Without the stream as drawn nothing is known: text is taken to follow.
    TestStream bare({}, 612, fonts);
    EXPECT_FALSE(TextAheadOf(bare.stream, 3).Found);
    EXPECT_TRUE(TextAheadOf(bare.stream, 3).Follows());
}

// Widths are in thousandths of the font size, so going from 1000 to 2000 at size 10 moves the tail
// by 10. A Td is relative: one target carries along the later Tds on the line, and the Td to the
// next line needs factor -1 or that line would move too. A Tm is absolute and needs a target of
// its own.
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
        // The right end is that of the last text measured on the line, after the move. In the
        // first case (gh) runs from 300 to 310 and ends at 320. In the case with a next line, (cd)
        // moves from 150-160 to 160-170.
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
    // The two window cases mark the edge of the forward scan. With 119 fillers and ET, the list
    // ends 120 operators after the run and an answer is given. With 120 fillers and a Tj, one
    // operator is left over, and the result is a refusal, not a guess.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ContentOperatorList ops = Parse(c.content);
        double shift = -1, rightEnd = -1, gap = -1;
        const auto targets =
            ComputeTailShiftTargets(ops, fonts, f1, c.first, c.last, 1000, 2000, shift, rightEnd, gap, c.implicitAllowed);
        ASSERT_EQ(targets.has_value(), c.present);
        // Checked before the skip below, so a refused call must also have replaced the -1 with "no
        // gap". The shift, right end and targets of a refused case are not compared, and their
        // table values carry no meaning.
        EXPECT_DOUBLE_EQ(gap, c.gap);
        if (!c.present) continue;
        EXPECT_DOUBLE_EQ(shift, 10);
        EXPECT_DOUBLE_EQ(rightEnd, c.rightEnd);
        ASSERT_EQ(targets->size(), c.targets.size());
        for (size_t k = 0; k < c.targets.size(); ++k) {
            // Compares the operator object itself, since a target must refer to the operator in
            // this very list for a later change to reach it.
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
    // Three operators of the first text object, the fillers, then BT and Tm come before the run,
    // which puts it at 17. The Tf at 1 is 16 operators back.
    const int32_t run = 3 + 12 + 2;
    struct Case {
        double size, shift, rightEnd;
    } cases[] = {{20, 20, 140}, {0, 12, 124}};
    // Size 20 gives a shift of 20 and an end at 100 + 40 = 140. Size 0 leaves the size to the
    // scan, which misses the Tf and works with 12: a shift of 12 and an end at 124.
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
    // Each call spoils one argument and keeps the others valid, so each refusal is tested alone:
    // no font, an old width of zero, a negative new width, a last operator before the first. The
    // call after them has a font size of zero in the stream.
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
    // 20 thousandths at size 10 is 0.2.
    EXPECT_DOUBLE_EQ(shift, 0.2);

    // Runs: the run's positions and the font at the first one, no implicit
    // continuation.
    TextRun run;
    run.Font = f1;
    run.OperatorIndices = {2, 4};
    run.Fonts = {f1, f1};
    // The two zeros are positions within the run, not operator indices: position 0 stands for
    // operator 2, so the Td at 3 is the target. Position 2, tried below, is past the run's two
    // entries and is refused.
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
    // Each target adds the shift times its factor, and the result is written with four decimals:
    // 100 + 3.14159 gives 103.1416, and 50 + 0.5 * 3.14159 gives 51.5708. A Td has no operand 7,
    // and the last target has no operator, so both must be passed over without harm to the rest.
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
    // The long fillers put text far from its BT: (f) at 331 is 325 operators after the one at 6,
    // and (g) at 4435 is 4101 after the one at 334. An index that reached further back than the
    // scans do would show up there.
    const std::string content = "q BT (a) Tj T* (b) Tj ET BT 12 TL (c) ' 1 2 (d) \" (e) Tj " + Filler(320) +
                                "(f) Tj ET 0 g BT " + Filler(4100) + "(g) Tj ET";
    const ContentOperatorList ops = Parse(content);
    const TextReplacer::BlockStarts starts(ops);
    ASSERT_TRUE(starts.Covers(ops));
    const int32_t count = static_cast<int32_t>(ops.size());
    // Runs two places past either end, so indices outside the list must also give the same answer
    // both ways. The assertions stop at the first mismatch, which keeps one error from being
    // reported thousands of times.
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
