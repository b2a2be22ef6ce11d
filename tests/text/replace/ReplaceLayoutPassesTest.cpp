#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReplaceTestSupport.h"
#include "text/replace/LayoutPostPasses.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Engine::ReplaceTesting;
using namespace Vorn::Pagewright::Engine::TextReplacer;

namespace {

// The nth (from 0) text-showing operator of the list.
ContentOperatorPtr NthTextOperator(const ContentOperatorList& ops, int n) {
    for (const ContentOperatorPtr& op : ops)
        if (op && IsTextShowOperator(op->Operator) && n-- == 0) return op;
    return nullptr;
}

// Operand `operand` of every operator with this keyword, in order.
std::vector<double> OperandsOf(const ContentOperatorList& ops, const std::string& keyword, size_t operand) {
    std::vector<double> values;
    for (const ContentOperatorPtr& op : ops)
        if (op && op->Operator == keyword && op->Operands.size() > operand)
            values.push_back(ToNumber(op->Operands[operand], -1));
    return values;
}

bool AnyOperatorModified(const ContentOperatorList& ops) {
    for (const ContentOperatorPtr& op : ops)
        if (op && op->Modified) return true;
    return false;
}

// A width change as the rewriters record it: on the nth text operator the
// old width and the change, and the end of the span on text operator `end`
// (-1: the same one).
struct WidthMark {
    int Text = 0;
    int32_t OriginalWidth = 0;
    int32_t Delta = 0;
    int End = -1;
};

void MarkWidth(OperatorMarkTable& marks, const ContentOperatorList& ops, const WidthMark& w) {
    OperatorMarks& m = marks.For(NthTextOperator(ops, w.Text));
    m.OriginalWidth = w.OriginalWidth;
    m.WidthDelta = w.Delta;
    marks.For(NthTextOperator(ops, w.End < 0 ? w.Text : w.End)).WidthChangeEnd = true;
}

// Adaptive narrowing of the nth text operator from old to new width.
void MarkNarrowed(OperatorMarkTable& marks, const ContentOperatorList& ops, int text, int32_t oldWidth,
                  int32_t newWidth) {
    OperatorMarks& m = marks.For(NthTextOperator(ops, text));
    m.AdaptiveOldWidth = oldWidth;
    m.AdaptiveNewWidth = newWidth;
}

// The test font at 10 pt: A 7, b c d 5, space 2.5 points.
const char* const kCells =
    "0.9 g 80 697 20 14 re f 60 697 10 14 re f 80 690 20 20 re f 80 697 20 14 re S 80 600 20 14 re f "
    "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Ab) Tj (cd) Tj ET 100 697 20 14 re f";

}  // namespace

// Rectangles filled behind a line follow the text after a width change:
// behind the text after the change, at the line's height, before or after
// the block; not before the change, not taller than 1.6 em, not stroked,
// not far from the baselines.
TEST(ReplaceLayoutPasses, BackgroundRectangles) {
    const auto fonts = TestFonts();
    struct Case {
        const char* label;
        std::string content;
        std::vector<WidthMark> marks;
        std::vector<double> rectXs;
    } cases[] = {
        // 'Ab' (12 pt) replaced a 2 pt text: what follows moved 10 pt.
        {"grown", kCells, {{0, 200, 1000}}, {90, 60, 80, 80, 80, 110}},
        // 'Ab' replaced a 22 pt text: from 94 on, text moved 10 pt left.
        {"narrowed", kCells, {{0, 2200, -1000}}, {80, 60, 80, 80, 80, 90}},
        // 'Abcd' (22 pt) replaced a 12 pt text: from 84 on, 10 pt right.
        {"span over two operators", kCells, {{0, 1200, 1000, 1}}, {80, 60, 80, 80, 80, 110}},
        // 7 - 6.96 and 7 - 6.94 pt ('A' shown).
        {"shift 0.04", "80 697 20 14 re f BT /F1 10 Tf 1 0 0 1 72 700 Tm (A) Tj ET", {{0, 696, 4}}, {80}},
        {"shift 0.06", "80 697 20 14 re f BT /F1 10 Tf 1 0 0 1 72 700 Tm (A) Tj ET", {{0, 694, 6}}, {80.06}},
        // A Td ends the displacement: the next cell's text did not move.
        {"cell placed with Td",
         "80 697 5 14 re f 95 697 20 14 re f BT /F1 10 Tf 1 0 0 1 72 700 Tm (Ab) Tj 20 0 Td (cd) Tj ET",
         {{0, 200, 1000}},
         {90, 95}},
        // Word spacing counts: 'A A' is 16.5 + 2 pt wide.
        {"word spacing",
         "80 697 20 14 re f BT /F1 10 Tf 2 Tw 1 0 0 1 72 700 Tm (A A) Tj ET",
         {{0, 850, 1000}},
         {90}},
        // A fallback font the resources do not hold yet: Helvetica widths
        // (A 667, b 556).
        {"fallback font", "80 697 20 14 re f BT /__FB 10 Tf 1 0 0 1 72 700 Tm (Ab) Tj ET", {{0, 223, 1000}}, {90}},
        {"no width change", kCells, {}, {80, 60, 80, 80, 80, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ContentOperatorList ops = Parse(c.content);
        OperatorMarkTable marks;
        for (const WidthMark& w : c.marks) MarkWidth(marks, ops, w);
        ReflowBackgroundRects(ops, fonts, marks);
        const std::vector<double> xs = OperandsOf(ops, "re", 0);
        ASSERT_EQ(xs.size(), c.rectXs.size());
        for (size_t k = 0; k < xs.size(); ++k) EXPECT_DOUBLE_EQ(xs[k], c.rectXs[k]) << "rectangle " << k;
        if (c.marks.empty()) {
            EXPECT_FALSE(AnyOperatorModified(ops));
        }
    }
}

TEST(ReplaceLayoutPasses, MatchFlowBlock) {
    FlowBlockInfo block;
    block.FontSize = 10;
    block.BaselineYs = {700, 650};
    block.Finish();
    struct Case {
        double y, height;
        bool matches;
    } cases[] = {{697, 14, true}, {680, 16, true}, {679.9, 14, false}, {697, 16.1, false}, {630, 5, true},
                 {600, 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "y " << c.y << " height " << c.height);
        EXPECT_EQ(MatchFlowBlock(&block, c.y, c.height) != nullptr, c.matches);
    }
    EXPECT_EQ(MatchFlowBlock(nullptr, 700, 1), nullptr);
}

// The last breakpoint in list order at or before x applies, not the one
// with the largest x.
TEST(ReplaceLayoutPasses, BreakpointsInListOrder) {
    FlowBlockInfo block;
    block.Breakpoints.push_back({100, 5});
    block.Breakpoints.push_back({50, 0});
    block.Breakpoints.push_back({120, 7});
    block.Finish();
    struct Case {
        double x, shift;
    } cases[] = {{10, 0}, {60, 0}, {110, 0}, {120, 7}, {1e9, 7}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(block.ShiftAt(c.x), c.shift) << "x " << c.x;
}

// Text after a narrowed replacement (6 pt) on its line: a chunk within
// 1.2 em of the old end moves left by the narrowing, a farther one stays.
TEST(ReplaceLayoutPasses, ColumnGapsClosed) {
    const auto fonts = TestFonts();
    struct Case {
        const char* label;
        std::string content;
        int32_t newWidth;
        std::string keyword;
        size_t operand;
        // Which operator with the keyword.
        size_t nth;
        double expected;
    } cases[] = {
        // Old end 90; the chunk starts at 102, 12 pt (1.2 em) after it.
        {"Td within 1.2 em", "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Ab) Tj 30 0 Td (Cd) Tj ET", 1200, "Td", 0, 0, 24},
        {"Td beyond 1.2 em", "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Ab) Tj 31 0 Td (Cd) Tj ET", 1200, "Td", 0, 0, 31},
        // a = 2: the narrowing is 12 line units, tx falls by 12 / 2.
        {"scaled matrix", "BT /F1 10 Tf 2 0 0 2 72 700 Tm (Ab) Tj 20 0 Td (Cd) Tj ET", 1200, "Td", 0, 0, 14},
        {"Tm chunk", "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Ab) Tj 1 0 0 1 95 700 Tm (Cd) Tj ET", 1200, "Tm", 4, 1, 89},
        // A chunk in a text object of its own.
        {"next block", "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Ab) Tj ET BT 1 0 0 1 95 700 Tm (Cd) Tj ET", 1200, "Tm", 4, 1,
         89},
        {"other line", "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Ab) Tj 30 -20 Td (Cd) Tj ET", 1200, "Td", 0, 0, 30},
        {"narrowing 0.7", "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Ab) Tj 30 0 Td (Cd) Tj ET", 1730, "Td", 0, 0, 30},
        // Relative moves after the shifted one keep their operands: they
        // start from the origin that already moved.
        {"second Td", "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Ab) Tj 30 0 Td (Cd) Tj 20 0 Td (x) Tj ET", 1200, "Td", 0, 0,
         24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ContentOperatorList ops = Parse(c.content);
        OperatorMarkTable marks;
        MarkNarrowed(marks, ops, 0, 1800, c.newWidth);
        AlignColumnGaps(ops, fonts, marks);
        const std::vector<double> values = OperandsOf(ops, c.keyword, c.operand);
        ASSERT_GT(values.size(), c.nth);
        EXPECT_DOUBLE_EQ(values[c.nth], c.expected);
        // Later relative moves are left as they are.
        for (size_t k = c.nth + 1; k < values.size(); ++k) EXPECT_DOUBLE_EQ(values[k], 20);
    }
}

// A narrowed line among two body lines (72..492 and 72..272) of one
// coordinate system: centred it moves right by half the narrowing, right
// aligned by all of it, left aligned not at all; a block with T*, two
// baselines or a separate column left in place is never re-aligned.
TEST(ReplaceLayoutPasses, AlignedLinesKeepTheirAlignment) {
    const auto fonts = TestFonts();
    const std::string body = "BT /F1 10 Tf 1 0 0 1 72 690 Tm (" + std::string(60, 'A') + ") Tj ET " +
                             "BT 1 0 0 1 72 676 Tm (" + std::string(40, 'a') + ") Tj ET ";
    // The right-aligned case's second line ending at 492.
    const std::string due = "BT 1 0 0 1 471 640 Tm (AAA) Tj ET ";
    struct Case {
        const char* label;
        std::string line;
        std::string keyword;
        size_t operand;
        double expected;
    } cases[] = {
        // The old 18 pt title centred on 282.
        {"centred", "BT 1 0 0 1 273 720 Tm (Ab) Tj ET", "Tm", 4, 276},
        {"right aligned", due + "BT 1 0 0 1 474 720 Tm (Ab) Tj ET", "Tm", 4, 480},
        {"right aligned with Td", due + "BT 474 720 Td (Ab) Tj ET", "Td", 0, 480},
        {"left aligned", "BT 1 0 0 1 72 720 Tm (Ab) Tj ET", "Tm", 4, 72},
        {"T* in the block", "BT 1 0 0 1 273 720 Tm (Ab) Tj T* ET", "Tm", 4, 273},
        {"two baselines", "BT 1 0 0 1 273 720 Tm (Ab) Tj 0 -12 Td (b) Tj ET", "Tm", 4, 273},
        // 225..339 is centred, but its second chunk lies 82 pt after the
        // narrowed text.
        {"separate column", "BT 1 0 0 1 225 720 Tm (Ab) Tj 100 0 Td (AA) Tj ET", "Tm", 4, 225},
        // In a coordinate system of its own: no line to align with.
        {"another system", "q 1 0 0 1 0 0 cm BT 1 0 0 1 273 720 Tm (Ab) Tj ET Q", "Tm", 4, 273},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ContentOperatorList ops = Parse(body + c.line);
        OperatorMarkTable marks;
        // The body lines are texts 0 and 1, the due line 2 when present.
        const bool withDue = c.line.starts_with(due);
        MarkNarrowed(marks, ops, withDue ? 3 : 2, 1800, 1200);
        AlignColumnGaps(ops, fonts, marks);
        const std::vector<double> values = OperandsOf(ops, c.keyword, c.operand);
        ASSERT_FALSE(values.empty());
        EXPECT_DOUBLE_EQ(values.back(), c.expected);
    }
}

TEST(ReplaceLayoutPasses, LineAlignmentClasses) {
    auto line = [](double minX, double maxX, int64_t group = 0) {
        GapLine l;
        l.MinX = minX;
        l.MaxX = maxX;
        l.Group = group;
        return l;
    };
    struct Case {
        const char* label;
        std::vector<GapLine> lines;
        LineAlignment expected;
    } cases[] = {
        {"centred", {line(273, 291), line(72, 492), line(72, 272)}, LineAlignment::Centred},
        {"right", {line(474, 492), line(72, 492), line(471, 492)}, LineAlignment::Right},
        {"left", {line(72, 90), line(72, 492), line(72, 272)}, LineAlignment::None},
        // The line's own right edge does not count: one other line ends there.
        {"one other right edge", {line(474, 492), line(72, 492), line(72, 272)}, LineAlignment::None},
        {"one other line", {line(273, 291), line(72, 492)}, LineAlignment::None},
        // Lines narrower than 20 do not count.
        {"narrow others", {line(273, 291), line(72, 492), line(100, 119)}, LineAlignment::None},
        {"other group", {line(273, 291), line(72, 492), line(72, 272, 1)}, LineAlignment::None},
        {"empty extent", {line(291, 291), line(72, 492), line(72, 272)}, LineAlignment::None},
        // Centred within 8 pt of the middle, margins of 25 at least.
        {"off centre", {line(282, 300), line(72, 492), line(72, 272)}, LineAlignment::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ClassifyLineAlignment(c.lines.front(), c.lines), c.expected);
    }
    // Thresholds are divided by the line's scale: at scale 4 a line 10 units
    // wide counts (20 / 4 = 5).
    std::vector<GapLine> scaled = {line(68.25, 72.75), line(30, 40), line(30, 111)};
    for (GapLine& l : scaled) l.Scale = 4;
    EXPECT_EQ(ClassifyLineAlignment(scaled.front(), scaled), LineAlignment::Centred);
}

TEST(ReplaceLayoutPasses, GapTableLookup) {
    GapTable<GapLine> table;
    table.FindOrAdd(0, 700.4).MinX = 1;
    table.FindOrAdd(3, 700.4).MinX = 2;
    struct Case {
        int64_t group;
        double y;
        double found;  // MinX of the record, 0 for none
    } cases[] = {{0, 700.4, 1}, {0, 700.6, 1}, {0, 699.95, 1}, {3, 700.8, 2}, {0, 701.0, 0}, {1, 700.4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "group " << c.group << " y " << c.y);
        const GapLine* line = table.Find(c.group, c.y);
        EXPECT_EQ(line ? line->MinX : 0, c.found);
    }
    table.Remove(table.Find(0, 700.4));
    EXPECT_EQ(table.Find(0, 700.4), nullptr);
    EXPECT_EQ(table.FindOrAdd(0, 700.4).MinX, std::numeric_limits<double>::max());
    EXPECT_EQ(GapKey(1, 10.3), 20 ^ (int64_t{1} << 21));
    EXPECT_EQ(GapKey(0, -0.2), -1);
}

TEST(ReplaceLayoutPasses, ShiftPositionOperand) {
    struct Case {
        const char* content;
        double delta, scale;
        size_t operand;
        double expected;
        bool modified;
    } cases[] = {
        {"30 0 Td", 6, 2, 0, 27, true},
        {"30 0 TD", -6, 1, 0, 36, true},
        {"30 0 Td", 6, 0, 0, 24, true},
        {"10 0 Td", 1, 3, 0, 9.6667, true},
        {"2 0 0 2 100 700 Tm", 6, 2, 4, 94, true},
        {"30 Td", 6, 1, 0, 30, false},
        {"1 0 0 1 100 700 cm", 6, 1, 4, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        ContentOperatorList ops = Parse(c.content);
        ASSERT_EQ(ops.size(), 1u);
        ShiftPositionOperand(*ops[0], c.delta, c.scale);
        EXPECT_DOUBLE_EQ(ToNumber(ops[0]->Operands[c.operand], -1), c.expected);
        EXPECT_EQ(ops[0]->Modified, c.modified);
    }
}

// Damaged and extreme operands: nothing breaks, and no position that is not
// finite is written.
TEST(ReplaceLayoutPasses, HostileOperands) {
    const auto fonts = TestFonts();
    // Past the largest double (read as infinity) and close to it.
    const std::string inf = "1" + std::string(400, '0') + ".5";
    const std::string huge = "1" + std::string(307, '0') + ".5";
    const std::string contents[] = {
        "Q Q ET 1 2 cm BT /F1 " + inf + " Tf 1 0 0 1 " + huge + " " + huge + " Tm (Ab) Tj " + huge +
            " 0 Td (Cd) Tj ET " + huge + " 697 20 14 re f",
        "BT /F1 10 Tf 0 0 0 0 -" + inf + " " + inf + " Tm (Ab) Tj /x /y Td (Cd) Tj 0 " + inf + " Td (x) Tj ET 80 1 re f",
        "BT /Missing 10 Tf " + inf + " Tz " + inf + " Tc " + inf + " Tw (A A) Tj 0 -" + inf +
            " Td (b) Tj BT (c) Tj ET ET 80 697 20 14 re F",
    };
    for (const std::string& content : contents) {
        SCOPED_TRACE(content);
        ContentOperatorList ops = Parse(content);
        OperatorMarkTable marks;
        MarkWidth(marks, ops, {0, 200, 1000});
        MarkNarrowed(marks, ops, 0, 1800, 1200);
        MarkNarrowed(marks, ops, 1, 1800, 0);
        RunLayoutPostPasses(ops, fonts, marks, TextFittingMode::Adaptive);
        for (const ContentOperatorPtr& op : ops) {
            if (!op || !op->Modified) continue;
            for (const PdfObjPtr& operand : op->Operands) {
                const auto real = As<PdfReal>(operand);
                if (real) {
                    EXPECT_TRUE(std::isfinite(real->Value)) << op->Operator;
                }
            }
        }
    }
}

// One line of many narrowed texts (6 pt each), each followed by a chunk
// 11 pt after its old end, which closes the gap, then by a column 38 pt
// away, which stays where it was: its move undoes the shift of the origin.
// (The last text is narrowed too.)
TEST(ReplaceLayoutPasses, RepeatedColumnsOnOneLine) {
    const auto fonts = TestFonts();
    constexpr int kUnits = 3000;
    std::string content = "BT /F1 10 Tf 1 0 0 1 72 700 Tm ";
    for (int k = 0; k < kUnits; ++k) content += "(Ab) Tj 29 0 Td (Cd) Tj 50 0 Td ";
    content += "(Ef) Tj ET";
    ContentOperatorList ops = Parse(content);
    OperatorMarkTable marks;
    int texts = 0;
    for (const ContentOperatorPtr& op : ops) {
        if (op->Operator != "Tj" || texts++ % 2 != 0) continue;
        marks.For(op).AdaptiveOldWidth = 1800;
        marks.For(op).AdaptiveNewWidth = 1200;
    }
    AlignColumnGaps(ops, fonts, marks);
    const std::vector<double> tx = OperandsOf(ops, "Td", 0);
    ASSERT_EQ(tx.size(), 2u * kUnits);
    int wrong = 0;
    for (size_t k = 0; k < tx.size(); ++k)
        if (tx[k] != (k % 2 == 0 ? 23 : 56)) ++wrong;
    EXPECT_EQ(wrong, 0) << "first " << tx[0] << " " << tx[1] << ", last " << tx[tx.size() - 2] << " " << tx.back();
    EXPECT_DOUBLE_EQ(OperandsOf(ops, "Tm", 4).front(), 72);
}
