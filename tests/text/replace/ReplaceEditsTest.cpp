/*
 * Edits recorded against content operators are turned into a new operator list here, and marks
 * kept per operator are read back. Both work by operator identity rather than list position: a
 * test parses a short content stream, then uses the pointers in the resulting list as anchors or
 * keys. Recording an edit changes nothing by itself. Apply walks the list afterwards and returns
 * the edited copy, so all edits have to be recorded before it is called. Results are compared as
 * keyword strings, as sizes or by pointer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ReplaceTestSupport.h"
#include "support/CpuClock.h"
#include "text/replace/OperatorEdits.h"
#include "text/replace/OperatorMarks.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Engine::ReplaceTesting;
using TextReplacer::OperatorEdits;

namespace {

// Each call allocates a new operator, so two with the same keyword are still separate anchors.
// Only the keyword and the Modified flag are set.
ContentOperatorPtr ModifiedOp(const std::string& keyword) {
    auto op = std::make_shared<ContentOperator>();
    op->Operator = keyword;
    op->Modified = true;
    return op;
}

// Operands are left out, so "(a) Tj" reads as "Tj". An empty list gives an empty string, and every
// entry must be non-null.
std::string Keywords(const ContentOperatorList& ops) {
    std::string out;
    for (const auto& op : ops) out += (out.empty() ? "" : " ") + op->Operator;
    return out;
}

}  // namespace

TEST(ReplaceEdits, ApplyTable) {
    // Each case records edits on the operators of "BT Tj ET" (a, b, c) and
    // on operators inserted by earlier edits.
    struct Case {
        const char* label;
        // A plain function pointer takes these lambdas because they capture nothing; a case can
        // work only on the collector and list handed to it.
        void (*record)(OperatorEdits&, const ContentOperatorList&);
        std::string expected;
    } cases[] = {
        {"no edits", [](OperatorEdits&, const ContentOperatorList&) {}, "BT Tj ET"},
        {"before and after keep their order",
         [](OperatorEdits& e, const ContentOperatorList& o) {
             e.InsertBefore(o[1], ModifiedOp("b1"));
             e.InsertAfter(o[1], ModifiedOp("a1"));
             e.InsertBefore(o[1], ModifiedOp("b2"));
             e.InsertAfter(o[1], ModifiedOp("a2"));
         },
         "BT b1 b2 Tj a1 a2 ET"},
        {"first and last operators",
         [](OperatorEdits& e, const ContentOperatorList& o) {
             e.InsertBefore(o[0], ModifiedOp("x"));
             e.InsertAfter(o[2], ModifiedOp("y"));
         },
         "x BT Tj ET y"},
        {"replacement keeps what is inserted around it",
         [](OperatorEdits& e, const ContentOperatorList& o) {
             e.InsertBefore(o[1], ModifiedOp("b"));
             // The replaced operator stays usable as an anchor although it no longer appears in
             // the output: "b" was recorded before the replacement and "a" after it, and both
             // survive around r1 r2.
             e.Replace(o[1], {ModifiedOp("r1"), ModifiedOp("r2")});
             e.InsertAfter(o[1], ModifiedOp("a"));
         },
         "BT b r1 r2 a ET"},
        {"removal", [](OperatorEdits& e, const ContentOperatorList& o) { e.Replace(o[1], {}); }, "BT ET"},
        {"a later replacement wins",
         [](OperatorEdits& e, const ContentOperatorList& o) {
             e.Replace(o[1], {ModifiedOp("r1")});
             // Replacements of one anchor do not add up. The second drops r1 altogether, so the
             // result is "BT r2 ET" and not "BT r1 r2 ET".
             e.Replace(o[1], {ModifiedOp("r2")});
         },
         "BT r2 ET"},
        {"edits anchored on inserted operators nest",
         [](OperatorEdits& e, const ContentOperatorList& o) {
             auto tz = ModifiedOp("Tz");
             e.InsertBefore(o[1], tz);
             // The anchor here is itself an insertion and is not in the parsed list. Tz goes
             // before Tj and q before Tz, which gives "q Tz Tj"; in the same way Q follows r,
             // which stands in for ET.
             e.InsertBefore(tz, ModifiedOp("q"));
             auto r = ModifiedOp("r");
             e.Replace(o[2], {r});
             e.InsertAfter(r, ModifiedOp("Q"));
         },
         "BT q Tz Tj r Q"},
        {"an operator inserted around itself is written once",
         [](OperatorEdits& e, const ContentOperatorList& o) {
             auto x = ModifiedOp("x");
             e.InsertAfter(o[1], x);
             e.InsertAfter(x, x);
             // This closes a loop: x hangs after Tj, and Tj is now also asked for before x. Apply
             // must still end and write each of the two once.
             e.InsertBefore(x, o[1]);
         },
         "BT Tj x ET"},
        {"null anchors and operators are ignored",
         [](OperatorEdits& e, const ContentOperatorList& o) {
             e.InsertBefore(nullptr, ModifiedOp("x"));
             e.InsertAfter(o[1], nullptr);
             e.Replace(nullptr, {ModifiedOp("y")});
         },
         "BT Tj ET"},
        {"an anchor outside the list has no effect",
         [](OperatorEdits& e, const ContentOperatorList&) { e.InsertBefore(ModifiedOp("elsewhere"), ModifiedOp("x")); },
         "BT Tj ET"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i << " (" << cases[i].label << ")");
        // Parsed afresh for each case, giving o[0] = BT, o[1] = Tj and o[2] = ET; the string (a)
        // is Tj's operand and has no entry of its own.
        const ContentOperatorList ops = Parse("BT (a) Tj ET");
        OperatorEdits edits;
        cases[i].record(edits, ops);
        const ContentOperatorList out = edits.Apply(ops);
        EXPECT_EQ(Keywords(out), cases[i].expected);
        EXPECT_EQ(Keywords(ops), "BT Tj ET");  // the list given is not changed
    }
}

TEST(ReplaceEdits, OperatorCount) {
    const ContentOperatorList ops = Parse("BT (a) Tj ET");
    OperatorEdits edits;
    EXPECT_TRUE(edits.Empty());
    edits.InsertBefore(ops[1], ModifiedOp("x"));
    edits.Replace(ops[1], {ModifiedOp("r1"), ModifiedOp("r2")});
    edits.Replace(ops[1], {ModifiedOp("r3")});
    EXPECT_FALSE(edits.Empty());
    // Counts x and r3. The overridden r1 and r2 are no longer included, and the operator being
    // replaced is not subtracted.
    EXPECT_EQ(edits.OperatorCount(), 2u);
    // BT, x, r3 and ET.
    EXPECT_EQ(edits.Apply(ops).size(), 4u);
}

// A pair of operators around each of many operators is one pass over the
// list: inserting them one by one into the list would take minutes here.
// The bound is on CPU time, which a loaded machine does not stretch.
TEST(ReplaceEdits, ApplyOnLargeLists) {
    const size_t n = 300000;
    ContentOperatorList ops;
    // Every entry is a distinct object, so there are 300000 different anchors even though all the
    // keywords match.
    for (size_t i = 0; i < n; ++i) ops.push_back(ModifiedOp("Tj"));
    const auto start = Testing::CpuClock::now();
    OperatorEdits edits;
    for (const auto& op : ops) {
        edits.InsertBefore(op, ModifiedOp("Tz"));
        edits.InsertAfter(op, ModifiedOp("Tz"));
    }
    const ContentOperatorList out = edits.Apply(ops);
    const double seconds = std::chrono::duration<double>(Testing::CpuClock::now() - start).count();
    ASSERT_EQ(out.size(), 3 * n);
    EXPECT_EQ(out[0]->Operator, "Tz");
    // Each Tj becomes Tz Tj Tz, so the operator at index i lands at 3i + 1: the first at 1 and the
    // last at 3(n - 1) + 1 = 3n - 2. Comparing pointers shows that the original objects are
    // carried over, not copied.
    EXPECT_EQ(out[1], ops[0]);
    EXPECT_EQ(out[3 * n - 2], ops[n - 1]);
    EXPECT_LT(seconds, 15.0);
}

TEST(ReplaceMarks, UnmarkedOperatorReadsTheDefaults) {
    const ContentOperatorList ops = Parse("BT (a) Tj ET");
    TextReplacer::OperatorMarkTable table;
    for (const auto& op : ops) {
        // Asked before Of, so a missing entry is seen as missing and Of then has to supply the
        // defaults for it.
        EXPECT_FALSE(table.Contains(op.get()));
        const TextReplacer::OperatorMarks& marks = table.Of(op.get());
        EXPECT_FALSE(marks.PlacementTag);
        EXPECT_FALSE(marks.ReplacedText);
        EXPECT_EQ(marks.OriginalRunWidth, -1);
        EXPECT_EQ(marks.AdaptiveOldWidth, -1);
        EXPECT_EQ(marks.AdaptiveNewWidth, -1);
        EXPECT_EQ(marks.WidthDelta, 0);
        EXPECT_EQ(marks.OriginalWidth, 0);
        EXPECT_FALSE(marks.HoldsMergedRun);
        EXPECT_FALSE(marks.WidthChangeEnd);
    }
    // For creates the entry on first use. Setting one field leaves the others of that operator at
    // their defaults, and other operators are unaffected.
    table.For(ops[1]).WidthDelta = 5;
    EXPECT_TRUE(table.Contains(ops[1].get()));
    EXPECT_EQ(table.Of(ops[1].get()).WidthDelta, 5);
    EXPECT_EQ(table.Of(ops[1].get()).OriginalRunWidth, -1);
    EXPECT_EQ(table.Of(ops[0].get()).WidthDelta, 0);
    // The marks belong to the operator, not to its place in a list.
    const ContentOperatorList copy = {ops[2], ops[1]};
    EXPECT_EQ(table.Of(copy[1].get()).WidthDelta, 5);
}
