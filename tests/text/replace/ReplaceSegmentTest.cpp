/*
 * Exercises the replacement of only the changed part of a text operator: the operator is split
 * into prefix, middle and suffix, and only the middle is squeezed when room is short. The stream
 * tests parse a short content stream, take the text state, register the drawn page, call
 * ChangedSegmentFitting, then apply the edits and compare the rendered operators. Font widths are
 * in thousandths of the font size, while positions in the streams are in points. The returned
 * count is the net number of operators added, or -1 when the replacement is declined and the
 * stream stays as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "ReplaceTestSupport.h"
#include "text/replace/ChangedSegmentFitting.h"
#include "text/replace/TextStyling.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Engine::ReplaceTesting;
using namespace Vorn::Pagewright::Engine::TextReplacer;

namespace {

// A composite font whose codes 1..3 show a, b, c and 6 shows "fi".
FontInfoPtr SegmentComposite() {
    auto f = std::make_shared<FontInfo>();
    f->Subtype = "Type0";
    // Makes the font composite, so strings are read two bytes at a time: <00010002> is code 1
    // followed by code 2.
    f->IsType0 = true;
    f->HasToUnicode = true;
    f->HasWidths = true;
    f->DefaultWidth = 500;
    const std::pair<int, const char16_t*> codes[] = {{1, u"a"}, {2, u"b"}, {3, u"c"}, {6, u"fi"}};
    for (const auto& [code, text] : codes) {
        f->ToUnicodeMap.Set(code, text);
        // Only codes that show a single character get a way back from text to code. Code 6 shows
        // "fi", so it decodes to two characters but can't be found from either of them.
        if (std::u16string(text).size() == 1) f->ReverseToUnicodeMap.TryAdd(text[0], code);
    }
    return f;
}

// Dereferences the array without a check, so call it only for parts of a split that succeeded.
std::string ArrayText(const std::shared_ptr<PdfArray>& array) { return array->ToPdfString(); }

// Sets the fitting mode alone and leaves every other option at its default; tests that need a
// particular font size reduction set it afterwards.
PdfFindReplaceOptions Mode(TextFittingMode mode) {
    PdfFindReplaceOptions o;
    o.TextFitting = mode;
    return o;
}

}  // namespace

// A number in a TJ array stays with the string before it, because it moves the position reached
// after that string. That is why kerning on the start boundary lands in the prefix and kerning on
// the end boundary in the middle.
TEST(ReplaceSegment, SplitTjArray) {
    const FontInfoPtr simple = MakeTestFont();
    const FontInfoPtr composite = SegmentComposite();
    struct Case {
        const char* label;
        // A borrowed pointer: the two font variables above own the fonts and must live as long as
        // the table.
        FontInfo* font;
        std::string array;
        // Character offsets into the decoded text, end excluded; kerning numbers take up no
        // offset. In [(AB) -120 (CD)] the range 1 to 3 takes B and C, so the -120 between them
        // falls into the middle.
        int32_t start, end;
        // False where no clean cut exists: an empty range, three bytes in a two-byte font, or a
        // code that shows two characters. The last one fails even though the range 0 to 1 covers
        // only the code before it.
        bool ok;
        std::string prefix, middle, suffix;
    } cases[] = {
        {"kerning inside the middle", simple.get(), "[(AB) -120 (CD)]", 1, 3, true, "[(A)]", "[(B) -120 (C)]", "[(D)]"},
        {"kerning at the start goes to the prefix", simple.get(), "[(AB) -50 (CD)]", 2, 3, true, "[(AB) -50]",
         "[(C)]", "[(D)]"},
        {"kerning at the end goes to the middle", simple.get(), "[(AB) -50 (CD)]", 1, 2, true, "[(A)]",
         "[(B) -50]", "[(CD)]"},
        {"hexadecimal pieces", simple.get(), "[<414243>]", 1, 2, true, "[<41>]", "[<42>]", "[<43>]"},
        {"empty strings are skipped", simple.get(), "[() (AB)]", 0, 1, true, "[]", "[(A)]", "[(B)]"},
        {"an empty middle fails", simple.get(), "[(AB)]", 1, 1, false, "", "", ""},
        {"two-byte codes", composite.get(), "[<00010002> 30 <0003>]", 1, 2, true, "[<0001>]", "[<0002> 30]",
         "[<0003>]"},
        {"a code that shows two characters", composite.get(), "[<00010006>]", 0, 1, false, "", "", ""},
        {"an odd byte count", composite.get(), "[<000102>]", 0, 1, false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Adding TJ turns the array into the operand of a real operator, so it goes through the
        // same parser as page content.
        const ContentOperatorList ops = Parse(c.array + " TJ");
        const auto array = As<PdfArray>(ops[0]->Operands.back());
        ASSERT_TRUE(array);
        SplitArrays parts;
        ASSERT_EQ(ChangedSegmentFitting::SplitTjArray(c.font, *array, c.start, c.end, parts), c.ok);
        // After a failed split the parts are not looked at, so nothing here relies on what they
        // hold.
        if (!c.ok) continue;
        EXPECT_EQ(ArrayText(parts.Prefix), c.prefix);
        EXPECT_EQ(ArrayText(parts.Middle), c.middle);
        EXPECT_EQ(ArrayText(parts.Suffix), c.suffix);
    }
}

TEST(ReplaceSegment, Measures) {
    const FontInfoPtr font = MakeTestFont();
    EXPECT_EQ(ChangedSegmentFitting::MeasureEncodedWidth(font.get(), u"ab", false, nullptr), 1000);
    // Empty text measures 0, while a missing font gives -1. Callers have to tell the two apart,
    // since 0 is a valid width.
    EXPECT_EQ(ChangedSegmentFitting::MeasureEncodedWidth(font.get(), u"", false, nullptr), 0);
    EXPECT_EQ(ChangedSegmentFitting::MeasureEncodedWidth(nullptr, u"ab", false, nullptr), -1);
    // The width 2000 at size 10 gives 20 pt. Three characters add 3 * 0.5 and one space adds 1,
    // which makes 22.5, and the horizontal scale of 50% halves that to 11.25.
    TextFittingResult fit;
    fit.CharSpacing = 0.5;
    fit.WordSpacing = 1;
    fit.HorizontalScale = 50;
    fit.FontSize = 10;
    // The scale multiplies the 11.25 by its absolute value, so -2 and 2 both give 22.5. A scale of
    // 0 counts as 1 instead of collapsing the width to nothing.
    struct Case {
        double scale, expected;
    } cases[] = {{-2, 22.5}, {2, 22.5}, {0, 11.25}, {1, 11.25}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ChangedSegmentFitting::MeasureFittedWidth(fit, 2000, u"a b", c.scale), c.expected)
            << "scale " << c.scale;
}

// Old 'Invoice total: 100 EUR' and new 'Invoice total: 2500 EUR': the common
// prefix 15 and suffix 6 ("00 EUR") are cut back to word boundaries: suffix
// " EUR", old middle '100', new middle '2500'.
TEST(ReplaceSegment, EmitFittedReplacement) {
    const auto fonts = TestFonts();
    const std::u16string oldText = u"Invoice total: 100 EUR";
    const std::u16string newText = u"Invoice total: 2500 EUR";
    struct Case {
        const char* label;
        TextFittingMode mode;
        std::string content;
        // Position of the text operator in the parsed list, counted from BT at 0. Operands don't
        // count, so the quote after BT, Tf and TL is also at 3.
        int32_t index;
        // Lengths of the common prefix and suffix as found character by character, before the cut
        // to whole words. The suffix passed as 6 comes out as the four characters " EUR".
        int32_t p, s;
        bool preserve;
        // Net growth of the list. One Tj split in three gives 2, and a Tz before and after the
        // middle makes it 4. The double quote becomes Tw, Tc, T* and three Tj, six operators for
        // one, hence 5.
        int32_t grown;
        std::string expected;
    } cases[] = {
        // Nothing else on the line: the room runs to the margin and the
        // suffix moves on, the middle keeps its natural width.
        {"Adaptive, the suffix follows on a free line: natural width", TextFittingMode::Adaptive,
         "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Invoice total: 100 EUR) Tj ET", 3, 15, 6, true, 2,
         "BT\n/F1 10 Tf\n1 0 0 1 72 700 Tm\n(Invoice total: ) Tj\n(2500) Tj\n( EUR) Tj\nET\n"},
        {"Adaptive, the next cell far away: its room holds the middle", TextFittingMode::Adaptive,
         "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Invoice total: 100 EUR) Tj 300 0 Td (Due) Tj ET", 3, 15, 6, true, 2,
         "BT\n/F1 10 Tf\n1 0 0 1 72 700 Tm\n(Invoice total: ) Tj\n(2500) Tj\n( EUR) Tj\n300 0 Td\n(Due) Tj\nET\n"},
        {"Adaptive at a free line end: natural width", TextFittingMode::Adaptive,
         "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Invoice total: 100 EUR) Tj ET", 3, 15, 6, false, 2,
         "BT\n/F1 10 Tf\n1 0 0 1 72 700 Tm\n(Invoice total: ) Tj\n(2500) Tj\n( EUR) Tj\nET\n"},
        // Middle room: 576 - 470 - 70 - 34.62 = 1.38 for 11.12 pt: 12.41%,
        // bounded by the floor 70.
        {"FitToPage near the margin: the middle is scaled", TextFittingMode::FitToPage,
         "BT /F1 10 Tf 1 0 0 1 470 700 Tm (Invoice total: 100 EUR) Tj ET", 3, 15, 6, true, 4,
         "BT\n/F1 10 Tf\n1 0 0 1 470 700 Tm\n(Invoice total: ) Tj\n70.0 Tz\n(2500) Tj\n100.0 Tz\n( EUR) Tj\nET\n"},
        {"a quote keeps its line move", TextFittingMode::FitToPage,
         "BT /F1 10 Tf 12 TL (Invoice total: 100 EUR) ' ET", 3, 15, 6, true, 3,
         "BT\n/F1 10 Tf\n12 TL\nT*\n(Invoice total: ) Tj\n(2500) Tj\n( EUR) Tj\nET\n"},
        {"a double quote keeps its spacing", TextFittingMode::FitToPage,
         "BT /F1 10 Tf 12 TL 1 2 (Invoice total: 100 EUR) \" ET", 3, 15, 6, true, 5,
         "BT\n/F1 10 Tf\n12 TL\n1 Tw\n2 Tc\nT*\n(Invoice total: ) Tj\n(2500) Tj\n( EUR) Tj\nET\n"},
        {"no prefix and no suffix: the middle alone", TextFittingMode::FitToPage,
         "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Invoice total: 100 EUR) Tj ET", 3, 0, 0, true, 0,
         "BT\n/F1 10 Tf\n1 0 0 1 72 700 Tm\n(Invoice total: 2500 EUR) Tj\nET\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Parsed anew for each case, because the call rewrites the list in place.
        ContentOperatorList ops = Parse(c.content);
        TestStream t(Mode(c.mode), 612, fonts);
        const auto state = StateAt(ops, fonts, c.index + 1);
        // Runs while the operators are still as parsed, before the split. The outcome depends on
        // what else is drawn on the line, such as the "Due" cell.
        GiveDrawnPage(t.stream, ops, fonts);
        const int32_t grown = ChangedSegmentFitting(t.stream).EmitFittedReplacement(
            ops, c.index, oldText, newText, c.p, c.s, state.Font.get(), FittingState::Of(state), false, c.preserve);
        EXPECT_EQ(grown, c.grown);
        // The rendered text is compared only after this step, once the edits held by the stream
        // are in the list.
        t.Apply(ops);
        EXPECT_EQ(ReplaceTesting::Render(ops), c.expected);
    }
}

// The string operand already holds the new text, as the in-place rewrite
// leaves it. "Total: 1 EUR" (6156) becomes "Total: 25 EUR" (6712): prefix
// "Total: " (3250), old middle '1', new middle '25', suffix " EUR".
TEST(ReplaceSegment, ReplaceChangedSegment) {
    const auto fonts = TestFonts();
    struct Case {
        const char* label;
        std::string content;
        std::u16string oldText, newText;
        // Counted as in the test above, with -1 for a declined replacement. In the first row nine
        // operators stand for one: prefix, three settings, middle, three restores and suffix,
        // hence 8.
        int32_t grown;
        std::string expected;
        // Both are in thousandths of the font size and are recorded together on the original
        // operator. They stay 0 when the replacement is declined or the change needs no recorded
        // overflow. For the inserted word "11 " the delta is 2 * 556 + 250 = 1362, and 14.45 +
        // 13.62 gives the 28.07 in the moved Td.
        int32_t widthDelta, originalWidth;
        // Points the font size may lose. With 1.5 the size 10 drops to 8.5, so '25' takes (11.12 *
        // 0.85 - 2 * 0.5) * 0.7 = 5.9164 pt. With 0 no Tf is written and only spacing and scale
        // can narrow the middle.
        double maxReduction = 1.5;
    } cases[] = {
        // Fitted middle 5.9164 pt against 5.56: 35.64, so 36 thousandths,
        // 0.36 pt, move the next text.
        {"overflow above 20: the rest of the line moves",
         "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Total: 25 EUR) Tj 64 0 Td (Amount) Tj ET", u"Total: 1 EUR",
         u"Total: 25 EUR", 8,
         "BT\n/F1 10 Tf\n1 0 0 1 72 700 Tm\n(Total: ) Tj\n/F1 8.5 Tf\n-0.5 Tc\n70.0 Tz\n(25) Tj\n100.0 Tz\n0.0 Tc\n"
         "/F1 10.0 Tf\n( EUR) Tj\n64.36 0 Td\n(Amount) Tj\nET\n",
         36, 6156},
        {"a TJ array: split with its kerning, the middle fitted",
         "BT /F1 10 Tf 1 0 0 1 72 700 Tm [(Total: 2) -20 (5 EUR)] TJ 64 0 Td (Amount) Tj ET", u"Total: 1 EUR",
         u"Total: 25 EUR", 8,
         "BT\n/F1 10 Tf\n1 0 0 1 72 700 Tm\n[(Total: )] TJ\n/F1 8.5 Tf\n-0.5 Tc\n70.0 Tz\n[(2) -20 (5)] TJ\n100.0 Tz\n"
         "0.0 Tc\n/F1 10.0 Tf\n[( EUR)] TJ\n64.36 0 Td\n(Amount) Tj\nET\n",
         36, 6156},
        {"no prefix: the fitting restores come before the suffix; the room before the next text holds the rest",
         "BT /F1 10 Tf (25 EUR) Tj 34 0 Td (Amount) Tj ET", u"1 EUR", u"25 EUR", 7,
         "BT\n/F1 10 Tf\n/F1 8.5 Tf\n-0.5 Tc\n70.0 Tz\n(25) Tj\n100.0 Tz\n0.0 Tc\n/F1 10.0 Tf\n( EUR) Tj\n"
         "34 0 Td\n(Amount) Tj\nET\n",
         0, 0},
        {"the shift would pass the margin: the narrower trials, then declined",
         "BT /F1 10 Tf 1 0 0 1 470 700 Tm (Total: 25 EUR) Tj 64 0 Td (Amount due) Tj ET", u"Total: 1 EUR",
         u"Total: 25 EUR", -1,
         "BT\n/F1 10 Tf\n1 0 0 1 470 700 Tm\n(Total: 25 EUR) Tj\n64 0 Td\n(Amount due) Tj\nET\n", 0, 0},
        // "Amount" is the next cell (more than 3 em away): it never moves,
        // and the room before it holds the middle at its natural width.
        {"the next text in another cell: the room holds the middle, nothing moves",
         "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Total: 25 EUR) Tj 470 0 Td (Amount) Tj ET", u"Total: 1 EUR",
         u"Total: 25 EUR", 2,
         "BT\n/F1 10 Tf\n1 0 0 1 72 700 Tm\n(Total: ) Tj\n(25) Tj\n( EUR) Tj\n470 0 Td\n(Amount) Tj\nET\n", 0, 0},
        {"no affixes: declined", "BT /F1 10 Tf (XYZ) Tj ET", u"ab", u"XYZ", -1, "BT\n/F1 10 Tf\n(XYZ) Tj\nET\n", 0, 0},
        {"a middle that is not wider: declined", "BT /F1 10 Tf (Tab) Tj ET", u"TXb", u"Tab", -1,
         "BT\n/F1 10 Tf\n(Tab) Tj\nET\n", 0, 0},
        {"prefix and suffix cover the new text: declined", "BT /F1 10 Tf (ab) Tj ET", u"abab", u"ab", -1,
         "BT\n/F1 10 Tf\n(ab) Tj\nET\n", 0, 0},
        {"a middle inside a word: declined", "BT /F1 10 Tf (T1b) Tj 100 0 Td (x) Tj ET", u"Tb", u"T1b", -1,
         "BT\n/F1 10 Tf\n(T1b) Tj\n100 0 Td\n(x) Tj\nET\n", 0, 0},
        {"an inserted word: the rest of the line moves by its width", "BT /F1 10 Tf (T 11 b) Tj 14.45 0 Td (x) Tj ET",
         u"T b", u"T 11 b", 2, "BT\n/F1 10 Tf\n(T ) Tj\n(11 ) Tj\n(b) Tj\n28.07 0 Td\n(x) Tj\nET\n", 1362, 1450},
        // 'a' for '.' (3 pt): -0.5 Tc and 70% give 3.15 pt, 15 thousandths
        // over: recorded, nothing moves.
        {"an overflow of 15: recorded, no shift", "BT /F1 10 Tf (T a X) Tj 21.11 0 Td (x) Tj ET", u"T . X", u"T a X", 6,
         "BT\n/F1 10 Tf\n(T ) Tj\n-0.5 Tc\n70.0 Tz\n(a) Tj\n100.0 Tz\n0.0 Tc\n( X) Tj\n21.11 0 Td\n(x) Tj\nET\n", 15,
         2200, 0},
        {"no overflow", "BT /F1 10 Tf (T a X) Tj 21.11 0 Td (x) Tj ET", u"T . X", u"T a X", 8,
         "BT\n/F1 10 Tf\n(T ) Tj\n/F1 8.5 Tf\n-0.5 Tc\n70.0 Tz\n(a) Tj\n100.0 Tz\n0.0 Tc\n/F1 10.0 Tf\n( X) Tj\n"
         "21.11 0 Td\n(x) Tj\nET\n",
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ContentOperatorList ops = Parse(c.content);
        // Copies the list but shares the operators in it, so a later comparison shows whether
        // operators were added, removed or swapped, not whether one was edited.
        const ContentOperatorList original = ops;
        PdfFindReplaceOptions options = Mode(TextFittingMode::Adaptive);
        options.MaxFontSizeReduction = c.maxReduction;
        TestStream t(options, 612, fonts);
        // The text operator follows BT, Tf and Tm at index 3, or sits at 2 in the rows without a
        // Tm.
        const int32_t index = 3 - (c.content.find("Tm") == std::string::npos ? 1 : 0);
        const auto state = StateAt(ops, fonts, index + 1);
        // Holds on to the operator itself, because inserted operators shift the indexes and the
        // marks are looked up by its address.
        const ContentOperatorPtr text = ops[index];
        GiveDrawnPage(t.stream, ops, fonts);
        // The old width has to be measured from the old text, since the operand already holds the
        // new one. The encoding result is dereferenced unchecked, so every old text in the table
        // must be encodable in the font.
        const int32_t oldWidth = FontDecoder::GetStringWidth(
            state.Font.get(), *ChangedSegmentFitting::EncodeSegment(state.Font.get(), c.oldText, false, nullptr));
        const int32_t grown = ChangedSegmentFitting(t.stream).ReplaceChangedSegment(
            ops, index, As<PdfArray>(text->Operands.back()), false, text->Operands.size() - 1, c.oldText, c.newText,
            state, oldWidth);
        EXPECT_EQ(grown, c.grown);
        t.Apply(ops);
        EXPECT_EQ(ReplaceTesting::Render(ops), c.expected);
        // The marks tell later steps how much the line grew. They are read from the original
        // operator, wherever it now stands in the list.
        const OperatorMarks& marks = t.stream.Marks.Of(text.get());
        EXPECT_EQ(marks.WidthDelta, c.widthDelta);
        EXPECT_EQ(marks.OriginalWidth, c.originalWidth);
        // A declined replacement must leave no trace: the same operators in the same order, and
        // the text operator not flagged as modified.
        if (grown < 0) {
            EXPECT_FALSE(text->Modified);
            EXPECT_EQ(ops, original);
        } else {
            EXPECT_TRUE(text->Modified);
            // The suffix operator ends the width-changed span.
            EXPECT_FALSE(marks.WidthChangeEnd);
            // Every row that succeeds has a single Td, placed right after the replaced text, so
            // the operator before it is the suffix.
            const auto suffix = std::find_if(ops.begin(), ops.end(), [](const ContentOperatorPtr& op) {
                return op->Operator == "Td";
            });
            // Guards the step back by one below, which would otherwise leave the list.
            ASSERT_NE(suffix, ops.begin());
            EXPECT_TRUE(t.stream.Marks.Of((suffix - 1)->get()).WidthChangeEnd);
        }
    }
}

// Text state values that are not finite give no fit and no shift.
TEST(ReplaceSegment, NonFiniteStateDeclines) {
    const auto fonts = TestFonts();
    const double values[] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (double value : values) {
        // Puts the bad value into one member at a time: 0 is the font size, 1 the first text
        // matrix entry, 2 the horizontal scale. With two values that makes six runs.
        for (int member = 0; member < 3; ++member) {
            SCOPED_TRACE(testing::Message() << "value " << value << ", member " << member);
            ContentOperatorList ops = Parse("BT /F1 10 Tf 1 0 0 1 72 700 Tm (Total: 25 EUR) Tj 64 0 Td (Amount) Tj ET");
            const ContentOperatorList original = ops;
            // The list copy shares its operators, so an edited operand would go unnoticed there;
            // the rendered text catches it.
            const std::string before = ReplaceTesting::Render(ops);
            TestStream t(Mode(TextFittingMode::Adaptive), 612, fonts);
            auto state = StateAt(ops, fonts, 4);
            (member == 0 ? state.FontSize : member == 1 ? state.TextMatrixA : state.HorizontalScale) = value;
            // The array is null because the operand of this Tj is a plain string. The old width
            // 6156 is given as a number, so no measuring happens before the call.
            EXPECT_EQ(ChangedSegmentFitting(t.stream).ReplaceChangedSegment(ops, 3, nullptr, false, 0, u"Total: 1 EUR",
                                                                            u"Total: 25 EUR", state, 6156),
                      -1);
            t.Apply(ops);
            EXPECT_EQ(ops, original);
            EXPECT_EQ(ReplaceTesting::Render(ops), before);
        }
    }
}

// With styling, the fitted middle and what the replaced ranges cover of the
// prefix and suffix are styled as one text from the end of the plain prefix;
// the fit is the one without styling.
TEST(ReplaceSegment, ReplaceChangedSegmentStylesTheMiddle) {
    const auto fonts = TestFonts();
    struct Case {
        const char* label;
        PdfFindReplaceOptions options;
        std::string content;
        std::u16string oldText, newText;
        // Start and length in the new text: {7, 2} is the '25' after the seven characters of
        // "Total: ". The ranges decide what is styled, while the split decides what is fitted.
        std::vector<TextRange> ranges;
        // Includes the styling operators. The underline adds q, rg, re, f and Q to the 8 of the
        // plain fit, which gives 13.
        int32_t grown;
        // The underline is drawn before its text, 1.5 pt below the baseline, and the strikethrough
        // after it, 3 pt above. Their length is the fitted width: '2500' takes (22.24 - 4 * 0.5) *
        // 0.7005 = 14.18 pt. That is less than the 16.68 pt of the old '100', so the Td of 75
        // stays.
        std::string expected;
    } cases[] = {
        // Prefix "Total: " 3250: x 72 + 32.5; the fitted '25' 5.9164 pt.
        {"underline from the end of the prefix", StylingOptions(false, false, true, false, false),
         "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Total: 25 EUR) Tj 64 0 Td (Amount) Tj ET", u"Total: 1 EUR",
         u"Total: 25 EUR", {{7, 2}}, 13,
         "BT\n/F1 10 Tf\n1 0 0 1 72 700 Tm\n(Total: ) Tj\nq\n0.0 0.0 0.0 rg\n104.5 698.5 5.92 0.5 re\nf\nQ\n"
         "/F1 8.5 Tf\n-0.5 Tc\n70.0 Tz\n(25) Tj\n100.0 Tz\n0.0 Tc\n/F1 10.0 Tf\n( EUR) Tj\n64.36 0 Td\n(Amount) Tj\n"
         "ET\n"},
        // The middle is the whole word '2500' (the cut ends between words).
        {"the whole replacement, not only the characters that differ",
         StylingOptions(true, false, false, false, false),
         "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Total: 2500 EUR) Tj 75 0 Td (Amount) Tj ET", u"Total: 100 EUR",
         u"Total: 2500 EUR", {{7, 4}}, 8,
         "BT\n/F1 10 Tf\n1 0 0 1 72 700 Tm\n(Total: ) Tj\n1.0 0.0 0.0 rg\n-0.5 Tc\n70.05 Tz\n(2500) Tj\n100.0 Tz\n"
         "0.0 Tc\n0.0 0.0 0.0 rg\n( EUR) Tj\n75 0 Td\n(Amount) Tj\nET\n"},
        {"a TJ: the middle word keeps its kerning", StylingOptions(false, false, false, true, false),
         "BT /F1 10 Tf 1 0 0 1 72 700 Tm [(Total: 25) -20 (00 EUR)] TJ 75 0 Td (Amount) Tj ET", u"Total: 100 EUR",
         u"Total: 2500 EUR", {{7, 4}}, 11,
         "BT\n/F1 10 Tf\n1 0 0 1 72 700 Tm\n[(Total: )] TJ\n-0.5 Tc\n70.05 Tz\n[(25) -20 (00)] TJ\n100.0 Tz\n"
         "0.0 Tc\nq\n0.0 0.0 0.0 rg\n104.5 703.0 14.18 0.5 re\nf\nQ\n[( EUR)] TJ\n75 0 Td\n(Amount) Tj\nET\n"},
        {"no prefix: fitting and styling end before the suffix", StylingOptions(true, false, false, true, false),
         "BT /F1 10 Tf 1 0 0 1 72 700 Tm (25 EUR) Tj 34 0 Td (Amount) Tj ET", u"1 EUR", u"25 EUR", {{0, 2}}, 14,
         "BT\n/F1 10 Tf\n1 0 0 1 72 700 Tm\n1.0 0.0 0.0 rg\n/F1 8.5 Tf\n-0.5 Tc\n70.0 Tz\n(25) Tj\n100.0 Tz\n0.0 Tc\n"
         "/F1 10.0 Tf\n0.0 0.0 0.0 rg\nq\n1.0 0.0 0.0 rg\n72.0 703.0 5.92 0.5 re\nf\nQ\n( EUR) Tj\n34 0 Td\n"
         "(Amount) Tj\nET\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ContentOperatorList ops = Parse(c.content);
        PdfFindReplaceOptions options = c.options;
        options.TextFitting = TextFittingMode::Adaptive;
        // Same reduction as the default of the unstyled table, so '25' again ends up at 8.5 and
        // 5.92 pt wide.
        options.MaxFontSizeReduction = 1.5;
        TestStream t(options, 612, fonts);
        const auto state = StateAt(ops, fonts, 4);
        const ContentOperatorPtr text = ops[3];
        GiveDrawnPage(t.stream, ops, fonts);
        const int32_t oldWidth = FontDecoder::GetStringWidth(
            state.Font.get(), *ChangedSegmentFitting::EncodeSegment(state.Font.get(), c.oldText, false, nullptr));
        // Passing the ranges is what asks for styling here; the unstyled test makes the same call
        // without them.
        const int32_t grown = ChangedSegmentFitting(t.stream).ReplaceChangedSegment(
            ops, 3, As<PdfArray>(text->Operands.back()), false, 0, c.oldText, c.newText, state, oldWidth, &c.ranges);
        EXPECT_EQ(grown, c.grown);
        t.Apply(ops);
        EXPECT_EQ(ReplaceTesting::Render(ops), c.expected);
    }
}

// The long-text path styles the replacement the same way: the changed word
// '2500', at its natural 22.24 pt on a line with nothing after it, as one
// text.
TEST(ReplaceSegment, EmitFittedReplacementStylesTheMiddle) {
    const auto fonts = TestFonts();
    ContentOperatorList ops = Parse("BT /F1 10 Tf 1 0 0 1 72 700 Tm (Invoice total: 100 EUR) Tj ET");
    // Text colour and underline together: the line is drawn in the text colour, and the fill
    // colour goes back to black before the suffix so that " EUR" keeps its look.
    PdfFindReplaceOptions options = StylingOptions(true, false, true, false, false);
    options.TextFitting = TextFittingMode::Adaptive;
    TestStream t(options, 612, fonts);
    const auto state = StateAt(ops, fonts, 4);
    // This path takes the styling and the fitting state as separate arguments, both derived from
    // the same text state, where ReplaceChangedSegment receives the whole state. The styling is
    // passed by pointer and must stay alive during the call.
    const StylingState styling = StylingState::Of(state);
    // Covers all of '2500', which begins after the 15 characters of the prefix.
    const std::vector<TextRange> ranges = {{15, 4}};
    GiveDrawnPage(t.stream, ops, fonts);
    // The suffix of 6 again includes the "00" shared by both numbers; the cut to whole words gives
    // it back to the middle, so the styled range and the middle coincide.
    const int32_t grown = ChangedSegmentFitting(t.stream).EmitFittedReplacement(
        ops, 3, u"Invoice total: 100 EUR", u"Invoice total: 2500 EUR", 15, 6, state.Font.get(),
        FittingState::Of(state), false, true, &styling, &ranges);
    // Prefix "Invoice total: " 7000: x 72 + 70; '2500' 2224 at 10 pt.
    EXPECT_EQ(grown, 9);
    t.Apply(ops);
    EXPECT_EQ(ReplaceTesting::Render(ops),
              "BT\n/F1 10 Tf\n1 0 0 1 72 700 Tm\n(Invoice total: ) Tj\nq\n1.0 0.0 0.0 rg\n142.0 698.5 22.24 0.5 re\nf\n"
              "Q\n1.0 0.0 0.0 rg\n(2500) Tj\n0.0 0.0 0.0 rg\n( EUR) Tj\nET\n");
}
