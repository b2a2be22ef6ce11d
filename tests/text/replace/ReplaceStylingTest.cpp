/*
 * Checks how replaced text gets its colour, bold, underline, strikethrough and highlight as extra
 * content operators. A styling state taken from the tracked graphics state gives the metrics, from
 * which the operators before and after the text are built. Tests that edit a list queue the
 * changes in a test stream, and the list itself changes only when Apply is called. Hoisting comes
 * last, because it finds the groups to move out of the text object by marks set earlier. Expected
 * operators are compared as keywords for their order and as rendered text for their numbers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReplaceTestSupport.h"
#include "text/replace/StyleHoisting.h"
#include "text/replace/TextFitting.h"
#include "text/replace/TextStyling.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Engine::ReplaceTesting;
using TextReplacer::StyleMetrics;
using TextReplacer::StylingState;

namespace {

// A state with only the geometry set. The paint, render mode and line width keep their defaults,
// which the tests see restored as black and a width of 1. Tz is a percentage.
StylingState At(double size, double a, double d, double x = 0, double y = 0, double tz = 100) {
    StylingState s;
    s.FontSize = size;
    s.A = a;
    s.D = d;
    s.X = x;
    s.BaselineY = y;
    s.Tz = tz;
    return s;
}

// Keywords joined by single spaces, without operands; an empty list gives an empty string.
std::string StyleKeywords(const ContentOperatorList& ops) {
    std::string out;
    for (const ContentOperatorPtr& op : ops) out += (out.empty() ? "" : " ") + op->Operator;
    return out;
}

// One operator of the list, rendered.
std::string RenderedAt(const ContentOperatorList& ops, size_t index) {
    return ReplaceTesting::Render({ops.at(index)});
}

}  // namespace

TEST(ReplaceStyling, Metrics) {
    struct Case {
        const char* name;
        StylingState state;
        // The width is in thousandths of the font size; 0 means not measured, and only then does
        // the character count matter.
        int32_t length, width;
        // For size 10: width 2000 / 1000 * 10 = 20, thickness 0.05, underline -0.15 and strike 0.3
        // of the height. Unmeasured, 4 characters at half an em and scale 2 give 4 * 5 * 2 = 40.
        // Mirrored, the height is -10, so the underline lands at 100 + 1.5 and the strike at 100 -
        // 3, but the thickness stays positive.
        double w, h, t, under, strike, bold;
    } cases[] = {
        {"measured", At(10, 1, 1), 2, 2000, 20, 10, 0.5, -1.5, 3, 0.25},
        {"unmeasured: half an em a character, no Tz", At(10, 2, 1, 0, 0, 50), 4, 0, 40, 10, 0.5, -1.5, 3, 0.25},
        {"Tz and a scale", At(10, 2, 1, 0, 0, 50), 1, 1000, 10, 10, 0.5, -1.5, 3, 0.25},
        {"mirrored: underline above the baseline", At(10, 1, -1, 0, 100), 1, 1000, 10, -10, 0.5, 101.5, 97, 0.25},
        {"bold width floor", At(4, 1, 1), 1, 1000, 4, 4, 0.2, -0.6, 1.2, 0.2},
        {"scales below 0.001 count as 1", At(10, 0.0001, 0), 1, 1000, 10, 10, 0.5, -1.5, 3, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StyleMetrics m = StyleMetrics::Of(c.state, c.length, c.width);
        EXPECT_DOUBLE_EQ(m.Width, c.w);
        EXPECT_DOUBLE_EQ(m.Height, c.h);
        EXPECT_DOUBLE_EQ(m.Thickness, c.t);
        EXPECT_DOUBLE_EQ(m.UnderlineY, c.under);
        EXPECT_DOUBLE_EQ(m.StrikeY, c.strike);
        // 0.025 of the size, but at least 0.2: size 4 would give 0.1. In the last row the fallback
        // scale of 1 does not reach this value, so it ends at the floor and not at 0.25.
        EXPECT_DOUBLE_EQ(m.BoldWidth, c.bold);
    }
}

TEST(ReplaceStyling, WholeOperatorOrderAndCounts) {
    struct Case {
        const char* name;
        PdfFindReplaceOptions options;
        // Highlight and underline add 5 each, bold 3 and colour 1, so everything together is 14.
        // Strikethrough adds none, since it is painted after the text to lie over the glyphs.
        int32_t before;
        const char* keywords;  // before, then "|" for the text, then after
    } cases[] = {
        {"colour", StylingOptions(true, false, false, false, false), 1, "rg | rg"},
        {"bold restores Tr, the line width and the stroke colour", StylingOptions(false, true, false, false, false), 3,
         "w RG Tr | Tr w RG"},
        {"underline", StylingOptions(false, false, true, false, false), 5, "q rg re f Q |"},
        {"strikethrough", StylingOptions(false, false, false, true, false), 0, "| q rg re f Q"},
        {"highlight", StylingOptions(false, false, false, false, true), 5, "q rg re f Q |"},
        {"everything", StylingOptions(true, true, true, true, true), 14,
         "q rg re f Q q rg re f Q w RG Tr rg | rg Tr w RG q rg re f Q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count is worked out from the options alone and must agree with what the builder
        // really puts before the text, checked two lines below.
        EXPECT_EQ(TextReplacer::CountStyleOperatorsBefore(c.options), c.before);
        const auto ops = TextReplacer::BuildStyleOperators(c.options, 4, 2000, At(10, 1, 1, 72, 700));
        EXPECT_EQ(static_cast<int32_t>(ops.Before.size()), c.before);
        std::string all = StyleKeywords(ops.Before);
        // The spaces depend on which side is empty, so that a lone underline reads with the bar at
        // the end and a lone strikethrough with it at the start.
        all += (all.empty() ? "|" : " |") + std::string(ops.After.empty() ? "" : " ") + StyleKeywords(ops.After);
        EXPECT_EQ(all, c.keywords);
        for (const auto& op : ops.Before) EXPECT_TRUE(op->Modified);
    }
}

TEST(ReplaceStyling, OperandsOfEveryOption) {
    // The third decimal of x is there to show the rounding to 72.12 in the rectangles. The fill
    // and render mode set next differ from the defaults, so the restores have something to prove.
    StylingState s = At(10, 1, 1, 72.123, 700);
    s.FillR = 0.25;
    s.RenderMode = 1;
    const auto ops = TextReplacer::BuildStyleOperators(StylingOptions(true, true, true, true, true), 4, 2000, s);
    // Highlight: x, underline y, W, 1.2 H; underline: thickness 0.5.
    EXPECT_EQ(RenderedAt(ops.Before, 1), "1.0 1.0 0.0 rg\n");
    // The highlight starts at the underline, 700 - 1.5 = 698.5, and is 1.2 * 10 = 12 high, so it
    // reaches below the baseline as well as over the glyphs.
    EXPECT_EQ(RenderedAt(ops.Before, 2), "72.12 698.5 20.0 12.0 re\n");
    EXPECT_EQ(RenderedAt(ops.Before, 7), "72.12 698.5 20.0 0.5 re\n");
    EXPECT_EQ(RenderedAt(ops.Before, 10), "0.25 w\n");
    EXPECT_EQ(RenderedAt(ops.Before, 11), "1.0 0.0 0.0 RG\n");
    // Bold is drawn by filling and stroking. The stroke takes the new text colour, otherwise the
    // outline would show in another colour.
    EXPECT_EQ(RenderedAt(ops.Before, 12), "2 Tr\n");
    EXPECT_EQ(RenderedAt(ops.After, 0), "0.25 0.0 0.0 rg\n");
    // The text's own mode 1 must come back, not the default 0.
    EXPECT_EQ(RenderedAt(ops.After, 1), "1 Tr\n");
    EXPECT_EQ(RenderedAt(ops.After, 2), "1 w\n");
    EXPECT_EQ(RenderedAt(ops.After, 3), "0.0 0.0 0.0 RG\n");
    EXPECT_EQ(RenderedAt(ops.After, 6), "72.12 703.0 20.0 0.5 re\n");
    // The tags: highlight before the BT, bars after the ET.
    ASSERT_EQ(ops.Tags.size(), 3u);
    // One tag for each q group. The underline is built before the text, but its tag sends it
    // behind the ET like the strikethrough.
    EXPECT_EQ(ops.Tags[0].second, "BeforeBt");
    EXPECT_EQ(ops.Tags[1].second, "AfterEt");
    EXPECT_EQ(ops.Tags[2].second, "AfterEt");
}

TEST(ReplaceStyling, RestoresPaintAsItWasSet) {
    // A CMYK fill, a pattern-space stroke and a line width: the restores copy
    // those operators, and bold without a text colour strokes in the fill.
    const ContentOperatorList content = Parse("0.1 0.2 0.3 0.4 k /CS0 CS 0.5 SCN 3 w q 9 w Q BT");
    const auto fonts = TestFonts();
    const TextReplacer::TextGraphicsState state = StateAt(content, fonts);
    const StylingState s = StylingState::Of(state);
    const auto bold = TextReplacer::BuildStyleOperators(StylingOptions(false, true, false, false, false), 1, 500, s);
    // The font size is the start value 12, as the content has no Tf: 12 * 0.025 = 0.3. The CMYK
    // fill is repeated as a stroke with K, without a conversion to RGB.
    EXPECT_EQ(ReplaceTesting::Render(bold.Before), "0.3 w\n0.1 0.2 0.3 0.4 K\n2 Tr\n");
    // The width restored is 3, because the 9 was set inside q and Q. CS must come before SCN,
    // since the operands mean something only in their colour space.
    EXPECT_EQ(ReplaceTesting::Render(bold.After), "0 Tr\n3 w\n/CS0 CS\n0.5 SCN\n");
    const auto colour = TextReplacer::BuildStyleOperators(StylingOptions(true, false, true, false, false), 1, 500, s);
    // Only the text colour needs a restore here; the underline's own fill is undone by its Q.
    EXPECT_EQ(ReplaceTesting::Render(colour.After), "0.1 0.2 0.3 0.4 k\n");
    // An scn fill: the underline in the text's own colour, the restore too.
    const ContentOperatorList scn = Parse("/Cs1 cs 0.2 0.4 0.6 scn BT");
    const TextReplacer::TextGraphicsState scnState = StateAt(scn, fonts);
    const auto under = TextReplacer::BuildStyleOperators(StylingOptions(false, false, true, false, false), 1, 500,
                                                         StylingState::Of(scnState));
    // cs is copied along with scn, for the same reason: scn alone would be read in whatever space
    // is current.
    EXPECT_EQ(StyleKeywords(under.Before), "q cs scn re f Q");
}

// Modes 1, 2, 5 and 6 stroke the glyphs, so the text colour has to be set and restored for the
// stroke too. Modes 0, 3 and 7 do not stroke and need only the fill. With bold, the stroke colour
// is already set by bold's own RG and is not written twice.
TEST(ReplaceStyling, SegmentStrokeModes) {
    struct Case {
        int32_t mode;
        bool bold;
        const char* keywords;
    } cases[] = {
        {0, false, "rg | rg"},
        {1, false, "rg RG | rg RG"},
        {2, false, "rg RG | rg RG"},
        {3, false, "rg | rg"},
        {5, false, "rg RG | rg RG"},
        {6, false, "rg RG | rg RG"},
        {7, false, "rg | rg"},
        {1, true, "w RG Tr rg | rg Tr w RG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        StylingState s = At(10, 1, 1);
        s.RenderMode = c.mode;
        const auto ops =
            TextReplacer::BuildSegmentStyleOperators(StylingOptions(true, c.bold, false, false, false), 1, 500, s);
        EXPECT_EQ(StyleKeywords(ops.Before) + " | " + StyleKeywords(ops.After), c.keywords);
    }
}

// The old width caps the new one only when the mode holds the width, fitting operators were
// written and the old width is known. So 3000 against 2000 gives 2000, but 3000 with FitToPage,
// with no fitting operators or with an old width of 0. A narrower text keeps its 1000.
TEST(ReplaceStyling, RenderedWidth) {
    using M = TextFittingMode;
    struct Case {
        M mode;
        int32_t fitted, newWidth, oldWidth, expected;
    } cases[] = {
        {M::PreserveWidth, 2, 3000, 2000, 2000}, {M::Adaptive, 2, 3000, 2000, 2000},
        {M::FitToPage, 2, 3000, 2000, 3000},     {M::PreserveWidth, 0, 3000, 2000, 3000},
        {M::PreserveWidth, 2, 1000, 2000, 1000}, {M::PreserveWidth, 2, 3000, 0, 3000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextReplacer::GetRenderedWidth(c.mode, c.fitted, c.newWidth, c.oldWidth), c.expected);
}

TEST(ReplaceStyling, ApplyStylingGoesOutsideFitting) {
    ContentOperatorList ops = Parse("BT /F1 10 Tf 5 5 Td (abcd) Tj ET");
    TestStream t(StylingOptions(true, true, false, true, false), 0, TestFonts());
    const ContentOperatorPtr text = ops[3];
    // The position is one past the Tj at index 3.
    const auto state = StateAt(ops, t.fonts, 4);
    // Fitting goes first, so that styling can then wrap both the text and its fitting operators.
    // Only Tz differs from the state (80 against 100), hence a single Tz on each side of the text.
    TextReplacer::TextFitting(t.stream).EmitFittingOperators(text, TextReplacer::TextFittingResult{0, 0, 80, 10},
                                                             TextReplacer::FittingState::Of(state));
    const int32_t n = TextReplacer::TextStyling(t.stream).ApplyStyling(text, 4, 2000, StylingState::Of(state));
    // Colour adds 2, bold 6 and strikethrough 5, counted on both sides of the text.
    EXPECT_EQ(n, 2 + 6 + 5);
    t.Apply(ops);
    EXPECT_EQ(StyleKeywords(ops), "BT Tf Td w RG Tr rg Tz Tj Tz rg Tr w RG q rg re f Q ET");
    // Runs after Apply, because the groups must be in the list before they can be moved. Here the
    // strikethrough leaves the text object, as a rectangle may not be drawn between BT and ET.
    TextReplacer::HoistStyleGroups(ops, t.stream.Marks);
    EXPECT_EQ(StyleKeywords(ops), "BT Tf Td w RG Tr rg Tz Tj Tz rg Tr w RG ET q rg re f Q");
}

TEST(ReplaceStyling, StyleSegmentsCutsTheText) {
    ContentOperatorList ops = Parse("BT /F1 10 Tf (abcdef) ' ET");
    TestStream t(StylingOptions(false, false, true, false, false), 0, TestFonts());
    const ContentOperatorPtr text = ops[2];
    // Set before the text is cut, since the pieces take these marks over from the operator they
    // replace.
    t.stream.Marks.For(text).WidthDelta = 300;
    t.stream.Marks.For(text).OriginalWidth = 2700;
    t.stream.Marks.For(text).WidthChangeEnd = true;
    const auto state = StateAt(ops, t.fonts, 3);
    const int32_t grew = TextReplacer::TextStyling(t.stream).StyleSegments(
        text, u"abcdef", {{2, 2}}, t.fonts.Find("F1")->get(), false, StylingState::Of(state), 1);
    t.Apply(ops);
    // T* for the ', then "ab", the underlined "cd" at x = 10 (1000/1000 * 10), "ef".
    EXPECT_EQ(StyleKeywords(ops), "BT Tf T* Tj q rg re f Q Tj Tj ET");
    // One operator became nine: T*, three Tj and the five of the underline. The result is the
    // growth of the list, which is what positions behind the text shift by.
    EXPECT_EQ(grew, 9 - 1);
    EXPECT_EQ(ReplaceTesting::Render({ops[3]}), "(ab) Tj\n");
    EXPECT_EQ(ReplaceTesting::Render({ops[6]}), "10.0 -1.5 10.0 0.5 re\n");
    EXPECT_EQ(ReplaceTesting::Render({ops[10]}), "(ef) Tj\n");
    // The width marks go to the first piece and the end mark to the last, so the pieces together
    // still describe one change.
    EXPECT_EQ(t.stream.Marks.Of(ops[3].get()).WidthDelta, 300);
    EXPECT_EQ(t.stream.Marks.Of(ops[3].get()).OriginalWidth, 2700);
    EXPECT_TRUE(t.stream.Marks.Of(ops[10].get()).WidthChangeEnd);
    EXPECT_FALSE(t.stream.Marks.Of(ops[3].get()).WidthChangeEnd);
}

TEST(ReplaceStyling, StyleSegmentsWidthScaleAndQuote) {
    ContentOperatorList ops = Parse("BT /F1 10 Tf 2 1 (abcd) \" ET");
    TestStream t(StylingOptions(false, false, false, true, false), 0, TestFonts());
    const auto state = StateAt(ops, t.fonts, 3);
    // The last argument scales the measured widths; the two ranges leave the "c" between them
    // plain.
    TextReplacer::TextStyling(t.stream).StyleSegments(ops[2], u"abcd", {{0, 2}, {3, 1}}, t.fonts.Find("F1")->get(),
                                                      false, StylingState::Of(state), 0.5);
    t.Apply(ops);
    // The double quote is spelled out so the pieces can be plain Tj: 2 becomes Tw, 1 becomes Tc,
    // and T* makes the line move once, before the first piece.
    EXPECT_EQ(StyleKeywords(ops), "BT Tf Tw Tc T* Tj q rg re f Q Tj Tj q rg re f Q ET");
    // "ab" 1000 scaled to 500: W 5; "d" starts at 5 + 2.5.
    EXPECT_EQ(ReplaceTesting::Render({ops[8]}), "0.0 3.0 5.0 0.5 re\n");
    EXPECT_EQ(ReplaceTesting::Render({ops[15]}), "7.5 3.0 2.5 0.5 re\n");
}

TEST(ReplaceStyling, Hoisting) {
    struct Case {
        const char* name;
        // In the nested row the first BT has no ET of its own, so it is copied as it stands and
        // only the second one's group moves in front of it. A group without its Q is left alone,
        // because moving half of it would unbalance the page. Tags are compared exactly:
        // "beforebt" is not "BeforeBt" and goes behind the ET.
        const char* content;
        // Indices of q operators to tag and the tags.
        std::vector<std::pair<int, const char*>> tags;
        const char* expected;
    } cases[] = {
        {"before and after", "BT q f Q (a) Tj q f Q ET", {{1, "BeforeBt"}, {5, "AfterEt"}},
         "q f Q BT (a) Tj ET q f Q"},
        {"two before keep their order", "BT q 1 w Q q 2 w Q (a) Tj ET", {{1, "BeforeBt"}, {4, "BeforeBt"}},
         "q 1 w Q q 2 w Q BT (a) Tj ET"},
        {"missing Q stays inside", "BT q f (a) Tj ET", {{1, "AfterEt"}}, "BT q f (a) Tj ET"},
        {"nested BT: copied unchanged, the inner one is its own object", "BT q f Q BT q g Q ET",
         {{1, "BeforeBt"}, {5, "BeforeBt"}}, "BT q f Q q g Q BT ET"},
        {"inner untagged group moves with its group", "BT q q f Q Q (a) Tj ET", {{1, "AfterEt"}},
         "BT (a) Tj ET q q f Q Q"},
        {"untagged and outside groups stay", "q f Q BT q g Q (a) Tj ET", {{0, "BeforeBt"}},
         "q f Q BT q g Q (a) Tj ET"},
        {"other tags go after", "BT q f Q (a) Tj ET", {{1, "beforebt"}}, "BT (a) Tj ET q f Q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContentOperatorList ops = Parse(c.content);
        TextReplacer::OperatorMarkTable marks;
        // Marks belong to the operator object, not to its index, so they stay valid while the list
        // is reordered.
        for (const auto& [index, tag] : c.tags) marks.For(ops.at(index)).PlacementTag = tag;
        const ContentOperatorPtr first = ops.front();
        TextReplacer::HoistStyleGroups(ops, marks);
        EXPECT_EQ(StyleKeywords(ops), StyleKeywords(Parse(c.expected)));
        std::string all = ReplaceTesting::Render(ops);
        std::string want = ReplaceTesting::Render(Parse(c.expected));
        EXPECT_EQ(all, want);
        // The operators keep their identity.
        bool found = false;
        // Compared by pointer: hoisting must move the operators themselves, as copies would lose
        // their marks.
        for (const auto& op : ops) found = found || op == first;
        EXPECT_TRUE(found);
    }
}

// Bars of a rewritten text follow it as drawn: the fitting operators' size,
// Tc, Tw and Tz (or the spacing operands of "), not one width ratio.
// "ab cd" (2250) is drawn at (22.5 - 2.5 + 1) * 0.5 = 10.5, "ab " at 6,
// "cd" at 4.5.
TEST(ReplaceStyling, ChangedTextMeasuredAsDrawn) {
    // With 500 for a letter and 250 for the space, "ab " is 12.5 - 1.5 + 1 = 12, halved by Tz to
    // 6, and "cd" is 10 - 1 = 9, halved to 4.5. The rows reach the same spacing by fitting, by the
    // text state and by the operands of the double quote.
    struct Case {
        const char* name;
        const char* content;
        std::vector<TextRange> ranges;
        bool fit;
        const char* bar;
    } cases[] = {
        {"a piece after fitting", "BT /F1 10 Tf (ab cd) Tj ET", {{3, 2}}, true, "6.0 -1.5 4.5 0.5 re\n"},
        {"the whole text after fitting", "BT /F1 10 Tf (ab cd) Tj ET", {{0, 5}}, true, "0.0 -1.5 10.5 0.5 re\n"},
        {"the spacing of the text state", "BT /F1 10 Tf -0.5 Tc 1 Tw 50 Tz (ab cd) Tj ET", {{3, 2}}, false,
         "6.0 -1.5 4.5 0.5 re\n"},
        {"a double quote's own spacing", "BT /F1 10 Tf 50 Tz 1 -0.5 (ab cd) \" ET", {{3, 2}}, false,
         "6.0 -1.5 4.5 0.5 re\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContentOperatorList ops = Parse(c.content);
        TestStream t(StylingOptions(false, false, true, false, false), 0, TestFonts());
        // Each row ends with the text operator and ET, so the text is the last but one.
        const size_t at = ops.size() - 2;
        const ContentOperatorPtr text = ops[at];
        const auto state = StateAt(ops, t.fonts, static_cast<int>(at) + 1);
        // Stays 0 in the rows without fitting, where the spacing has to come from the state
        // instead.
        int32_t fitted = 0;
        if (c.fit)
            fitted = TextReplacer::TextFitting(t.stream).EmitFittingOperators(
                text, TextReplacer::TextFittingResult{-0.5, 1, 50, 10}, TextReplacer::FittingState::Of(state));
        // Both widths passed are 2250, so a ratio of the two could not produce the narrower bars
        // expected here.
        TextReplacer::TextStyling(t.stream).StyleChangedText(text, u"ab xy", u"ab cd", &c.ranges,
                                                             t.fonts.Find("F1")->get(), fitted, 2250, 2250,
                                                             StylingState::Of(state));
        t.Apply(ops);
        // Each row has one range and so one rectangle; with more, the last would win.
        std::string bar;
        for (const ContentOperatorPtr& op : ops)
            if (op->Operator == "re") bar = ReplaceTesting::Render({op});
        EXPECT_EQ(bar, c.bar);
    }
}
