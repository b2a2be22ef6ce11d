/*
 * Checks the graphics and text state that the replacer tracks while it walks a page's content
 * operators. Most tests are tables: a row holds a short piece of PDF content and a check, and the
 * content is parsed, run through the state tracker and handed to the check as the resulting state.
 * The rows cover the matrices and line position, the text and colour settings, and what q and Q
 * save and restore. Expected values are compared exactly, so the arithmetic behind them matters.
 * The last tests call the state's scale and the operand helpers directly.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "ReplaceTestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Engine::ReplaceTesting;

namespace {

using State = TextReplacer::TextGraphicsState;

struct StateCase {
    const char* label;
    const char* content;
    // Returns void because the ASSERT macros need that. A failed ASSERT leaves only this check, so
    // the rows after it still run.
    std::function<void(const State&)> check;
};

void RunCases(const std::vector<StateCase>& cases) {
    // One font set serves the whole table and outlives each check, since checks read through the
    // state's Font.
    const auto fonts = TestFonts();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i << " (" << cases[i].label << ")");
        // Every row is parsed and tracked from the start values, so no row depends on the one
        // before it.
        cases[i].check(StateAt(Parse(cases[i].content), fonts));
    }
}

}  // namespace

TEST(ReplaceState, StartValues) {
    const State s;
    EXPECT_EQ(s.CtmXScale, 1);
    EXPECT_EQ(s.CtmXTranslation, 0);
    EXPECT_EQ(s.Font, nullptr);
    // Testable as a flag and comparable to a string: no font name yet is a state of its own, not
    // an empty name.
    EXPECT_FALSE(s.FontName);
    // Content that names a font without a size keeps this 12, which the row for Tf without size
    // relies on.
    EXPECT_EQ(s.FontSize, 12);
    // A percentage, so 100 means unscaled.
    EXPECT_EQ(s.HorizontalScale, 100);
    EXPECT_EQ(s.CharSpacing, 0);
    EXPECT_EQ(s.WordSpacing, 0);
    EXPECT_EQ(s.Leading, 0);
    EXPECT_EQ(s.RenderMode, 0);
    EXPECT_EQ(s.TextMatrixA, 1);
    EXPECT_EQ(s.TextMatrixD, 1);
    EXPECT_EQ(s.LineX, 0);
    EXPECT_EQ(s.LineY, 0);
    EXPECT_EQ(s.CurrentX, 0);
    EXPECT_TRUE(s.SavedStates.empty());
}

TEST(ReplaceState, MatrixAndPositionTable) {
    RunCases({
        {"cm then Tm", "2 0 0 2 100 0 cm BT 1 0 0 1 50 700 Tm",
         [](const State& s) {
             // CurrentX is in page space and takes in the CTM: 50 * 2 + 100 = 200. LineX and LineY
             // below stay in text space, as Tm gave them.
             EXPECT_EQ(s.CurrentX, 200);
             EXPECT_EQ(s.CtmXScale, 2);
             EXPECT_EQ(s.CtmXTranslation, 100);
             EXPECT_EQ(s.LineX, 50);
             EXPECT_EQ(s.LineY, 700);
         }},
        {"second cm translates with the old scale", "2 0 0 2 10 0 cm 3 0 0 3 5 0 cm",
         [](const State& s) {
             // The new translation is scaled by the matrix already in force: 10 + 5 * 2 = 20.
             // Multiplying the scales first would give 10 + 5 * 6 = 40.
             EXPECT_EQ(s.CtmXTranslation, 20);
             EXPECT_EQ(s.CtmXScale, 6);
         }},
        {"cm with non-number a and e", "/X 0 0 1 /Y 0 cm",
         [](const State& s) {
             // A scale that is not a number counts as 1 and a translation as 0, so the operator
             // acts as the identity here.
             EXPECT_EQ(s.CtmXScale, 1);
             EXPECT_EQ(s.CtmXTranslation, 0);
         }},
        {"cm with five operands", "2 0 0 2 100 cm",
         [](const State& s) {
             // With an operand short the whole cm is skipped; the 2 and the 100 that are present
             // are not used.
             EXPECT_EQ(s.CtmXScale, 1);
             EXPECT_EQ(s.CtmXTranslation, 0);
         }},
        {"Td after BT ignores the CTM translation", "2 0 0 1 100 0 cm BT 10 0 Td",
         [](const State& s) {
             // 10 * 2 = 20, not 120: after BT the position starts at 0, and Td adds only the
             // scaled move. Tm is what brings the CTM translation in.
             EXPECT_EQ(s.CurrentX, 20);
             EXPECT_EQ(s.LineX, 10);
         }},
        {"Td goes through the text matrix", "3 0 0 1 0 0 cm BT 2 0 0 4 10 20 Tm 5 6 Td",
         [](const State& s) {
             // The move is multiplied by the text matrix before it is added: 10 + 5 * 2 = 20
             // across and 20 + 6 * 4 = 44 up. CurrentX then has the CTM scale as well, 20 * 3 =
             // 60.
             EXPECT_EQ(s.LineX, 20);
             EXPECT_EQ(s.LineY, 44);
             EXPECT_EQ(s.CurrentX, 60);
         }},
        {"Tm a and d of 0 become 1", "BT 0 0 0 0 7 8 Tm",
         [](const State& s) {
             // A zero scale would make every later Td move and width vanish, so it is replaced by
             // 1; the position is still taken.
             EXPECT_EQ(s.TextMatrixA, 1);
             EXPECT_EQ(s.TextMatrixD, 1);
             EXPECT_EQ(s.LineX, 7);
             EXPECT_EQ(s.LineY, 8);
         }},
        {"Tm with names keeps a and d, e and f become 0", "BT 2 0 0 3 1 1 Tm /A 0 0 /D /E /F Tm",
         [](const State& s) {
             // The fallbacks differ by operand: a and d keep the 2 and 3 of the earlier Tm, while
             // e and f drop to 0 instead of keeping 1.
             EXPECT_EQ(s.TextMatrixA, 2);
             EXPECT_EQ(s.TextMatrixD, 3);
             EXPECT_EQ(s.LineX, 0);
             EXPECT_EQ(s.LineY, 0);
             EXPECT_EQ(s.CurrentX, 0);
         }},
        {"BT resets the line but not the CTM", "2 0 0 1 30 0 cm BT 2 0 0 2 40 50 Tm ET BT",
         [](const State& s) {
             // The second BT clears what the Tm in the first text object set. CurrentX goes to 0
             // and not to the CTM translation of 30.
             EXPECT_EQ(s.LineX, 0);
             EXPECT_EQ(s.LineY, 0);
             EXPECT_EQ(s.TextMatrixA, 1);
             EXPECT_EQ(s.TextMatrixD, 1);
             EXPECT_EQ(s.CurrentX, 0);
             EXPECT_EQ(s.CtmXScale, 2);
             EXPECT_EQ(s.CtmXTranslation, 30);
         }},
        {"Td with one operand", "BT 5 Td",
         [](const State& s) {
             EXPECT_EQ(s.LineX, 0);
             EXPECT_EQ(s.CurrentX, 0);
         }},
        {"TD sets the leading, T* uses it", "BT 1 0 0 2 0 100 Tm 0 -7 TD T*",
         [](const State& s) {
             // TD stores the negated vertical operand, unscaled. The text matrix's 2 is applied at
             // each move, so TD and T* go down 7 * 2 = 14 each.
             EXPECT_EQ(s.Leading, 7);
             EXPECT_EQ(s.LineY, 100 - 14 - 14);
         }},
        {"TL and T* with Tf", "BT /F1 9 Tf 12 TL T*",
         [](const State& s) {
             EXPECT_EQ(s.LineY, -12);
             EXPECT_EQ(s.FontSize, 9);
         }},
        {"TL with a name keeps the leading", "5 TL /X TL",
         [](const State& s) { EXPECT_EQ(s.Leading, 5); }},
        {"quote moves to the next line", "BT 10 TL (a) '",
         [](const State& s) {
             // The quote operator does the work of T* before its text, so the line drops by the
             // leading.
             EXPECT_EQ(s.LineY, -10);
             EXPECT_EQ(s.WordSpacing, 0);
         }},
        {"double quote sets Tw and Tc", "BT 10 TL 1.5 0.25 (a) \"",
         [](const State& s) {
             EXPECT_EQ(s.LineY, -10);
             // The operands come as word spacing, then character spacing, then the string;
             // swapping the first two would still parse.
             EXPECT_EQ(s.WordSpacing, 1.5);
             EXPECT_EQ(s.CharSpacing, 0.25);
         }},
        {"double quote with two operands only moves", "BT 10 TL 3 Tw 1.5 0.25 \"",
         [](const State& s) {
             // Without its third operand the operator still moves the line, but neither spacing is
             // taken: Tw stays 3, and the 1.5 and 0.25 are dropped.
             EXPECT_EQ(s.LineY, -10);
             EXPECT_EQ(s.WordSpacing, 3);
             EXPECT_EQ(s.CharSpacing, 0);
         }},
        {"quote without operands", "BT 10 TL '",
         [](const State& s) { EXPECT_EQ(s.LineY, 0); }},
    });
}

TEST(ReplaceState, TextStateAndColourTable) {
    RunCases({
        {"Tf with a known font", "/F1 9 Tf",
         [](const State& s) {
             // The test fonts hold F1 but not F9, which the next row uses.
             ASSERT_NE(s.Font, nullptr);
             EXPECT_EQ(s.Font->Name, "F1");
             EXPECT_EQ(s.FontName, "F1");
             EXPECT_EQ(s.FontSize, 9);
         }},
        {"Tf with a font the resources lack", "/F1 9 Tf /F9 10 Tf",
         [](const State& s) {
             // The old font must not linger: the pointer is cleared, while the name and size still
             // follow the operator.
             EXPECT_EQ(s.Font, nullptr);
             EXPECT_EQ(s.FontName, "F9");
             EXPECT_EQ(s.FontSize, 10);
         }},
        {"Tf whose name is not a name", "/F1 9 Tf 5 11 Tf",
         [](const State& s) {
             // The two operands are judged apart. The 5 is no font name, so F1 stays, yet the size
             // 11 is taken.
             EXPECT_NE(s.Font, nullptr);
             EXPECT_EQ(s.FontName, "F1");
             EXPECT_EQ(s.FontSize, 11);
         }},
        {"Tf without size", "/F1 Tf", [](const State& s) {
             EXPECT_EQ(s.FontName, "F1");
             EXPECT_EQ(s.FontSize, 12);
         }},
        {"Tz Tc Tw, names ignored", "80 Tz 0.5 Tc 2 Tw /X Tz /Y Tc /Z Tw",
         [](const State& s) {
             // A name in place of the number leaves each setting at its earlier value, not at its
             // start value.
             EXPECT_EQ(s.HorizontalScale, 80);
             EXPECT_EQ(s.CharSpacing, 0.5);
             EXPECT_EQ(s.WordSpacing, 2);
         }},
        {"Tr real truncates", "2.7 Tr", [](const State& s) { EXPECT_EQ(s.RenderMode, 2); }},
        {"Tr negative real truncates toward zero", "-2.7 Tr", [](const State& s) { EXPECT_EQ(s.RenderMode, -2); }},
        {"Tr huge real saturates", "99999999999.5 Tr", [](const State& s) { EXPECT_EQ(s.RenderMode, INT32_MAX); }},
        {"Tr huge integer saturates", "-99999999999 Tr", [](const State& s) { EXPECT_EQ(s.RenderMode, INT32_MIN); }},
        {"Tr with a name keeps", "3 Tr /X Tr", [](const State& s) { EXPECT_EQ(s.RenderMode, 3); }},
        {"rg keeps non-number components", "0.1 0.2 0.3 rg 0.4 /X 0.6 rg",
         [](const State& s) {
             // Each component is judged alone: the first and third are replaced, and the name in
             // the middle leaves the earlier 0.2.
             EXPECT_EQ(s.FillR, 0.4);
             EXPECT_EQ(s.FillG, 0.2);
             EXPECT_EQ(s.FillB, 0.6);
         }},
        {"rg with two operands", "0.1 0.2 rg", [](const State& s) { EXPECT_EQ(s.FillR, 0); }},
        {"g with a name is black", "0.5 g /X g",
         [](const State& s) {
             // Unlike rg, g does not keep the old value: an operand that is not a number counts as
             // 0 for all three components.
             EXPECT_EQ(s.FillR, 0);
             EXPECT_EQ(s.FillG, 0);
             EXPECT_EQ(s.FillB, 0);
         }},
        {"RG keeps non-number components", "0.1 0.2 0.3 RG /X 0.7 (s) RG",
         [](const State& s) {
             // The name and the string both leave their components as they were; only the green
             // one changes, from 0.2 to 0.7.
             EXPECT_EQ(s.StrokeR, 0.1);
             EXPECT_EQ(s.StrokeG, 0.7);
             EXPECT_EQ(s.StrokeB, 0.3);
         }},
        {"G with a name is black", "0.5 G /X G", [](const State& s) { EXPECT_EQ(s.StrokeG, 0); }},
        {"G sets all three", "0.25 G",
         [](const State& s) {
             EXPECT_EQ(s.StrokeR, 0.25);
             EXPECT_EQ(s.StrokeB, 0.25);
         }},
        {"untracked operators", "BT 3 Ts 1 0 0 sc 10 10 m 20 20 l S /Im1 Do ET",
         [](const State& s) {
             // sc with red operands leaves the tracked fill black, and the path's points do not
             // move the text line.
             EXPECT_EQ(s.FillR, 0);
             EXPECT_EQ(s.LineX, 0);
         }},
    });
}

TEST(ReplaceState, SaveRestoreTable) {
    RunCases({
        {"Q restores the CTM", "q 1 0 0 1 30 0 cm Q",
         [](const State& s) {
             // Q must both put the translation back and take its entry off the stack.
             EXPECT_EQ(s.CtmXTranslation, 0);
             EXPECT_TRUE(s.SavedStates.empty());
         }},
        {"Q restores the fill colour", "0.5 g q 1 0 0 rg Q",
         [](const State& s) {
             EXPECT_EQ(s.FillR, 0.5);
             EXPECT_EQ(s.FillG, 0.5);
             EXPECT_EQ(s.FillB, 0.5);
         }},
        {"Q restores the snapshot members",
         "/F1 9 Tf 0.1 0.2 0.3 RG q 2 0 0 1 5 0 cm /F9 20 Tf 50 Tz 1 Tc 2 Tw 7 Tr 1 1 1 rg 0 G Q",
         [](const State& s) {
             // The content between q and Q changes each member checked here, so one left out of
             // the snapshot shows its later value, such as 50 for the horizontal scale.
             EXPECT_EQ(s.CtmXScale, 1);
             EXPECT_EQ(s.CtmXTranslation, 0);
             ASSERT_NE(s.Font, nullptr);
             EXPECT_EQ(s.Font->Name, "F1");
             EXPECT_EQ(s.FontName, "F1");
             EXPECT_EQ(s.FontSize, 9);
             EXPECT_EQ(s.HorizontalScale, 100);
             EXPECT_EQ(s.CharSpacing, 0);
             EXPECT_EQ(s.WordSpacing, 0);
             EXPECT_EQ(s.RenderMode, 0);
             EXPECT_EQ(s.FillR, 0);
             EXPECT_EQ(s.StrokeR, 0.1);
             EXPECT_EQ(s.StrokeG, 0.2);
             EXPECT_EQ(s.StrokeB, 0.3);
         }},
        {"Q keeps leading, text matrix, line and current x",
         "q 2 0 0 1 10 0 cm BT 8 TL 3 0 0 2 20 30 Tm T* Q",
         [](const State& s) {
             // These are outside the snapshot and keep their values from inside the q. The line is
             // 30 - 8 * 2 = 14, and CurrentX is still 20 * 2 + 10 = 50 although the CTM scale is
             // back at 1.
             EXPECT_EQ(s.Leading, 8);
             EXPECT_EQ(s.TextMatrixA, 3);
             EXPECT_EQ(s.TextMatrixD, 2);
             EXPECT_EQ(s.LineX, 20);
             EXPECT_EQ(s.LineY, 14);
             EXPECT_EQ(s.CurrentX, 50);
             EXPECT_EQ(s.CtmXScale, 1);
         }},
        {"Q without q changes nothing", "/F1 9 Tf 0.5 g 80 Tz Q",
         [](const State& s) {
             // With an empty stack Q is a no-op; it must not fall back to the start values.
             EXPECT_EQ(s.FontSize, 9);
             EXPECT_EQ(s.FillR, 0.5);
             EXPECT_EQ(s.HorizontalScale, 80);
             EXPECT_NE(s.Font, nullptr);
         }},
        {"nested q Q", "q 2 0 0 1 0 0 cm q 3 0 0 1 0 0 cm Q",
         [](const State& s) {
             // Inside the second q the scale is 2 * 3 = 6. The one Q undoes only that level and
             // leaves the outer entry saved.
             EXPECT_EQ(s.CtmXScale, 2);
             EXPECT_EQ(s.SavedStates.size(), 1u);
         }},
        {"unbalanced q", "q q q", [](const State& s) { EXPECT_EQ(s.SavedStates.size(), 3u); }},
    });
}

TEST(ReplaceState, EffectiveXScale) {
    const auto s = StateAt(Parse("1.5 0 0 1 0 0 cm BT 4 0 0 1 0 0 Tm"), TestFonts());
    // The CTM scale times the text matrix's a: 1.5 * 4 = 6.
    EXPECT_EQ(s.EffectiveXScale(), 6);
}

TEST(ReplaceState, OperandHelpers) {
    // The second argument is the fallback, returned for a null operand or one that is neither an
    // integer nor a real.
    EXPECT_EQ(TextReplacer::ToNumber(MakeObj<PdfInt>(7), 1), 7);
    EXPECT_EQ(TextReplacer::ToNumber(MakeObj<PdfReal>(2.5), 1), 2.5);
    EXPECT_EQ(TextReplacer::ToNumber(MakeObj<PdfName>("x"), 1), 1);
    EXPECT_EQ(TextReplacer::ToNumber(nullptr, -3), -3);

    const auto ops = Parse("BT (a) Tj [(b)] TJ 1 2 (c) \" 1 (d) \" (e) ' 5 Tj ET");
    // One entry per operator of the line above. The double quote with two operands and the Tj with
    // a number have no string operand, so they expect null just as BT and ET do.
    const char* expected[] = {nullptr, "(a)", "[(b)]", "(c)", nullptr, "(e)", nullptr, nullptr};
    ASSERT_EQ(ops.size(), std::size(expected));
    for (size_t i = 0; i < ops.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i);
        const PdfObjPtr operand = TextReplacer::GetStringOperand(*ops[i]);
        if (!expected[i]) {
            EXPECT_EQ(operand, nullptr);
        } else {
            ASSERT_NE(operand, nullptr);
            EXPECT_EQ(operand->ToPdfString(), expected[i]);
        }
    }

    EXPECT_TRUE(TextReplacer::IsHexOperand(MakeObj<PdfStr>("41", true)));
    EXPECT_FALSE(TextReplacer::IsHexOperand(MakeObj<PdfStr>("A", false)));
    // In an array the first string decides: the 5 is passed over to reach <41>, a later <42> does
    // not count, and an array without strings is not hex.
    const auto tj = Parse("[5 <41> (B)] TJ [(A) <42>] TJ [1 2] TJ");
    EXPECT_TRUE(TextReplacer::IsHexOperand(tj[0]->Operands[0]));
    EXPECT_FALSE(TextReplacer::IsHexOperand(tj[1]->Operands[0]));
    EXPECT_FALSE(TextReplacer::IsHexOperand(tj[2]->Operands[0]));

    // The last argument is only a hint where to look. A hint past the operator, before the list or
    // short of the operator must all find it.
    EXPECT_EQ(TextReplacer::IndexOfOperator(ops, ops[3].get(), 5), 3);
    EXPECT_EQ(TextReplacer::IndexOfOperator(ops, ops[3].get(), -1), 3);
    EXPECT_EQ(TextReplacer::IndexOfOperator(ops, ops[6].get(), 2), 6);
    ContentOperator other;
    // An operator that is not in the list gives -1, so callers must test the result before
    // indexing with it.
    EXPECT_EQ(TextReplacer::IndexOfOperator(ops, &other, 0), -1);
}
