/*
 * Checks how replaced text is squeezed or widened to fit, first as plain arithmetic and then as
 * the operators written around a text operator. The early tables feed widths, texts and the state
 * in force to functions that return a scale or a Fit. The later ones run TextFitting on a
 * TestStream, which collects the insertions and puts them into the operator list at Apply, so the
 * list is rendered after that call. Widths count in thousandths of the font size, so 60000 at size
 * 10 is 600 points. A setting changed before the text is put back after it, in reverse order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ReplaceTestSupport.h"
#include "text/replace/TextFitting.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Engine::ReplaceTesting;

namespace {

using Fit = TextReplacer::TextFittingResult;
// Infinity and NaN stand for settings that cannot be written as a PDF number; the cases using them
// expect the operator to be left out, or a neutral scale of 1.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Parses to four operators, BT, Tf, Tj and ET, so the text operator sits at index 2 and index 4 is
// already past the end.
const char* const kLine = "BT /F1 10 Tf (abc) Tj ET";
// Head and tail are the rendered parts that no fitting case changes, one operator to a line; a
// case then spells out just what stands between them.
const char* const kHead = "BT\n/F1 10 Tf\n";
const char* const kTail = "ET\n";

// The defaults allow narrowing to 70 % and taking 1.5 points off the font size, which is where the
// recurring 70 and 8.5 at size 10 come from. TextFitting is not set here; tests that depend on the
// mode set it on their own copy.
PdfFindReplaceOptions Options(int32_t minScale = 70, double maxReduction = 1.5) {
    PdfFindReplaceOptions o;
    o.MinHorizontalScale = minScale;
    o.MaxFontSizeReduction = maxReduction;
    return o;
}

// Without a font name no Tf can be written, so the cases that leave it out expect the size to stay
// as it is and only the other settings to change. The parameter order is Tc, Tw, Tz, size, x,
// scale; all six are doubles, so the compiler will not notice a swap.
TextReplacer::FittingState FitState(double tc, double tw, double tz, double size, double x, double scale,
                                    std::optional<std::string> fontName = std::nullopt) {
    TextReplacer::FittingState s;
    s.CharSpacing = tc;
    s.WordSpacing = tw;
    s.HorizontalScale = tz;
    s.FontSize = size;
    s.LineX = x;
    s.Scale = scale;
    s.FontName = std::move(fontName);
    return s;
}

// Holds the resulting settings themselves, not differences: a fit that changes nothing repeats the
// current values, such as 0, 0, 100, 10.
Fit MakeFit(double tc, double tw, double tz, double size) {
    Fit f;
    f.CharSpacing = tc;
    f.WordSpacing = tw;
    f.HorizontalScale = tz;
    f.FontSize = size;
    return f;
}

}  // namespace

// The bounds here are the wide ones of the bare formula, 10 and 200. The minimum scale from the
// options plays no part at this level; it shows up in the ApplyTextFitting cases, where the same
// 1000 to 20000 change stops at 70.
TEST(ReplaceFitting, PreserveWidthScaleTable) {
    struct Case {
        // The widths are used when both are positive. If one is 0 or negative the text lengths
        // take their place: widths 0 and 500 with lengths 10 and 5 give 100 × 10 / 5 = 200. With
        // an old length of 0 as well, the current scale comes back unchanged.
        int32_t oldWidth, newWidth, oldLength, newLength;
        // The expected value is tz × old / new, so the scale in force is carried along: 80 × 3000
        // / 4000 = 60. For 1000 against 20000 the formula gives 5, which is raised to 10.
        double tz, expected;
    } cases[] = {
        {5000, 4000, 5, 4, 100, 125},   // widths win over lengths
        {1000, 20000, 3, 3, 100, 10},   // clamped below
        {4000, 1000, 3, 3, 100, 200},   // clamped above
        {3000, 4000, 3, 3, 80, 60},
        {0, 0, 4, 4, 100, 100},         // no widths, equal lengths
        {-1, -1, 4, 8, 100, 50},        // length ratio
        {0, 500, 10, 5, 100, 200},      // one width missing: lengths
        {1000, 0, 0, 3, 90, 90},        // nothing to compare
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The rows share one assertion line, so without the trace a failure would not tell which
        // row it came from.
        SCOPED_TRACE(testing::Message() << "case " << i);
        const Case& c = cases[i];
        EXPECT_DOUBLE_EQ(
            TextReplacer::TextFitting::ComputePreserveWidthScale(c.oldWidth, c.newWidth, c.oldLength, c.newLength, c.tz),
            c.expected);
    }
}

// PreserveWidth: the scale new words are drawn at to take the old words'
// width, as a share of the one in force: both ways, within the scale floor
// and twice the width (and 200 %); other modes never.
TEST(ReplaceFitting, ChangedWordsScaleTable) {
    // The expected value multiplies the scale in force and is not a Tz value itself. At Tz 80 a
    // floor of 70 therefore becomes 70 / 80 = 0.875, and at Tz 160 the ceiling of 200 becomes 200
    // / 160 = 1.25.
    struct Case {
        const char* label;
        TextFittingMode mode;
        int32_t minScale;
        double tz, oldWidth, newWidth, expected;
    } cases[] = {
        {"narrows a wider text", TextFittingMode::PreserveWidth, 70, 100, 95, 100, 0.95},
        {"stops at the floor", TextFittingMode::PreserveWidth, 70, 100, 50, 100, 0.7},
        {"the floor is of the scale, not of the share", TextFittingMode::PreserveWidth, 70, 80, 50, 100, 0.875},
        {"never raises a scale already below the floor", TextFittingMode::PreserveWidth, 70, 60, 50, 100, 1},
        {"floor never below 50 %", TextFittingMode::PreserveWidth, 30, 100, 10, 100, 0.5},
        {"widens a narrower text", TextFittingMode::PreserveWidth, 70, 100, 150, 100, 1.5},
        {"widens at most twice", TextFittingMode::PreserveWidth, 70, 100, 500, 100, 2},
        {"widens to a scale of 200 at most", TextFittingMode::PreserveWidth, 70, 160, 500, 100, 1.25},
        {"Adaptive leaves it to its own fitting", TextFittingMode::Adaptive, 70, 100, 90, 100, 1},
        {"FitToPage draws at the text's own width", TextFittingMode::FitToPage, 70, 100, 50, 100, 1},
        {"None never scales", TextFittingMode::None, 70, 100, 50, 100, 1},
        {"no old width", TextFittingMode::PreserveWidth, 70, 100, 0, 100, 1},
        {"no new width", TextFittingMode::PreserveWidth, 70, 100, 100, 0, 1},
        {"a width that is not a number", TextFittingMode::PreserveWidth, 70, 100, kNaN, 100, 1},
        {"a change too small to set", TextFittingMode::PreserveWidth, 70, 100, 100.001, 100, 1},
    };
    // A result of 1 means that nothing needs to be written. EXPECT_DOUBLE_EQ fails for NaN, so the
    // row with a NaN width also proves that the NaN does not reach the result.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(
            TextReplacer::TextFitting::ChangedWordsScale(c.mode, c.minScale, c.tz, c.oldWidth, c.newWidth), c.expected)
            << c.label;
}

TEST(ReplaceFitting, FitToPageScaleTable) {
    // With no width given, a character counts as half an em: 100 characters at size 10 make 500
    // points, more than the 476 available. Rows with a width ignore the text, which is why a
    // single "x" can be 600 points wide.
    const std::u16string hundred(100, u'a');
    // The room is the page width less x less a margin of 36 points: 612 - 100 - 36 = 476. Text of
    // 600 points is scaled to 476 / 600, about 79.33 %. At x 600 the room is negative and the
    // scale stays as it was, since no scale could help.
    struct Case {
        const char* label;
        int32_t newWidth;
        std::u16string text;
        int32_t minScale;
        // The scale multiplies the width of the text: at 2 the 600 points become 1200, the ratio
        // falls to about 40 % and the floor of 70 takes over. Tz counts too, so at Tz 50 the same
        // text needs 300 points and fits.
        double tz, x, pageWidth, size, scale, expected;
    } cases[] = {
        {"compressed to the margin", 60000, u"x", 70, 100, 100, 612, 10, 1, 476.0 / 600 * 100},
        {"scale 0 counts as 1", 60000, u"x", 70, 100, 100, 612, 10, 0, 476.0 / 600 * 100},
        {"floor 50 under a lower minimum", 100000, u"x", 30, 100, 100, 612, 10, 1, 50},
        {"floor from the minimum", 60000, u"x", 80, 100, 100, 612, 10, 1, 80},
        {"scale doubles the need", 60000, u"x", 70, 100, 100, 612, 10, 2, 70},
        {"fits before the margin", 40000, u"x", 70, 100, 100, 612, 10, 1, 100},
        {"Tz 50 makes it fit", 60000, u"x", 70, 50, 100, 612, 10, 1, 50},
        {"half an em per character", 0, hundred, 70, 100, 100, 612, 10, 1, 476.0 / 500 * 100},
        {"no widths and no text", 0, u"", 70, 100, 100, 612, 10, 1, 100},
        {"font size 0", 60000, u"x", 70, 100, 100, 612, 0, 1, 100},
        {"no room left", 60000, u"x", 70, 100, 600, 612, 10, 1, 100},
        {"already below the floor stays", 100000, u"x", 70, 60, 100, 612, 10, 1, 60},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i << " (" << cases[i].label << ")");
        const Case& c = cases[i];
        EXPECT_DOUBLE_EQ(TextReplacer::TextFitting::ComputeFitToPageScale(c.newWidth, c.text, c.minScale, c.tz, c.x,
                                                                          c.pageWidth, c.size, c.scale),
                         c.expected);
    }
}

// Expects the means of fitting in a fixed order: letter spacing first, then the horizontal scale
// down to its floor, and the font size last. For 1000 to 5000, ten letters at -0.5 take 50 points
// to 45; the target of 8 is out of reach at 70 %, so the size also drops by the full 1.5 to 8.5.
TEST(ReplaceFitting, AdaptiveFitTable) {
    struct Case {
        const char* label;
        int32_t oldWidth, newWidth;
        std::u16string oldText, newText;
        PdfFindReplaceOptions options;
        // When set, the target is at most 85 % of the old width. Otherwise it is the room less 2
        // points: an old width of 100 points gives 85 with it and 98 without. Eleven characters at
        // -0.5 bring 110 points to 104.5, hence the divisor in the expected scales.
        bool preserve;
        // A page width with a nonzero x lets the room reach to the margin: 612 - 36 - 500 = 76,
        // less 2 gives the 74 in the expected value. A floorOverride or minTarget of 0 means none;
        // minTarget is in points and lifts the 85 to 95.
        double tc, tw, tz, size, pageWidth, x, scale, floorOverride, minTarget;
        // The limits on spacing and size apply to what is seen on the page. At scale 2 they are
        // halved, to -0.25 and 0.75, and at Tz 50 the spacing doubles to -1, because Tz shrinks
        // letter spacing along with the glyphs.
        Fit expected;
    } cases[] = {
        {"preserve caps at 85% of the old width", 10000, 11000, u"abcdefghij", u"abcdefghijk", Options(), true,
         0, 0, 100, 10, 0, 0, 1, 0, 0, MakeFit(-0.5, 0, 85 / 104.5 * 100, 10)},
        {"without preserve the old width is the room", 10000, 11000, u"abcdefghij", u"abcdefghijk", Options(),
         false, 0, 0, 100, 10, 0, 0, 1, 0, 0, MakeFit(-0.5, 0, 98 / 104.5 * 100, 10)},
        {"minimum target width lifts the cap", 10000, 11000, u"abcdefghij", u"abcdefghijk", Options(), true,
         0, 0, 100, 10, 0, 0, 1, 0, 95, MakeFit(-0.5, 0, 95 / 104.5 * 100, 10)},
        {"words keep their letter and word spacing", 0, 0, u"aaaaaaaaaa", u"aaaaa aaaa a", Options(), false,
         0, 0, 100, 10, 0, 0, 1, 0, 0, MakeFit(0, 0, 80, 10)},
        {"down to the scale floor, then the font size", 1000, 5000, u"ab", u"abcdefghij", Options(), true,
         0, 0, 100, 10, 0, 0, 1, 0, 0, MakeFit(-0.5, 0, 70, 8.5)},
        {"size limit divided by a scale above 1", 1000, 5000, u"ab", u"abcdefghij", Options(), true,
         0, 0, 100, 10, 0, 0, 2, 0, 0, MakeFit(-0.25, 0, 70, 9.25)},
        {"floor override", 1000, 5000, u"ab", u"abcdefghij", Options(), true,
         0, 0, 100, 10, 0, 0, 1, 60, 0, MakeFit(-0.5, 0, 60, 8.5)},
        {"minimum scale below 50 gives 50", 1000, 5000, u"ab", u"abcdefghij", Options(30), true,
         0, 0, 100, 10, 0, 0, 1, 0, 0, MakeFit(-0.5, 0, 50, 8.5)},
        {"no font size reduction", 1000, 5000, u"ab", u"abcdefghij", Options(70, 0), true,
         0, 0, 100, 10, 0, 0, 1, 0, 0, MakeFit(-0.5, 0, 70, 10)},
        {"a scale below the floor is kept", 1000, 5000, u"ab", u"abcdefghij", Options(), true,
         0, 0, 50, 10, 0, 0, 1, 0, 0, MakeFit(-1, 0, 50, 8.5)},
        {"room to the page margin", 5000, 10000, u"aaaaaaaaaa", u"aaaaaaaaaaaaaaaaaaaa", Options(), false,
         0, 0, 100, 10, 612, 500, 1, 0, 0, MakeFit(-0.5, 0, 74.0 / 90 * 100, 10)},
        {"x of 0 ignores the page", 5000, 10000, u"aaaaaaaaaa", u"aaaaaaaaaaaaaaaaaaaa", Options(), false,
         0, 0, 100, 10, 612, 0, 1, 0, 0, MakeFit(-0.5, 0, 70, 8.5)},
        {"narrower is left alone", 5000, 4000, u"abc", u"ab", Options(), true,
         0.2, 0.3, 90, 10, 612, 500, 1, 0, 0, MakeFit(0.2, 0.3, 90, 10)},
        {"as wide, past the margin, is left alone", 5000, 5000, u"abc", u"abd", Options(), true,
         0, 0, 100, 10, 612, 600, 1, 0, 0, MakeFit(0, 0, 100, 10)},
        {"empty new text", 5000, 0, u"abc", u"", Options(), true, 0, 0, 100, 10, 0, 0, 1, 0, 0,
         MakeFit(0, 0, 100, 10)},
        {"empty old text", 0, 5000, u"", u"abc", Options(), true, 0, 0, 100, 10, 0, 0, 1, 0, 0,
         MakeFit(0, 0, 100, 10)},
        {"target not positive", 100, 200, u"a", u"ab", Options(), false, 0, 0, 100, 1, 0, 0, 1, 0, 0,
         MakeFit(0, 0, 100, 1)},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i << " (" << cases[i].label << ")");
        const Case& c = cases[i];
        const Fit r = TextReplacer::TextFitting::ComputeAdaptiveFit(
            {c.oldWidth, c.newWidth, c.oldText, c.newText}, FitState(c.tc, c.tw, c.tz, c.size, c.x, c.scale),
            c.options, c.preserve, c.pageWidth, c.floorOverride, c.minTarget);
        // Compared with a small tolerance because the expected values are worked out by a shorter
        // formula than the fit, so the last bits may differ.
        EXPECT_NEAR(r.CharSpacing, c.expected.CharSpacing, 1e-9);
        EXPECT_NEAR(r.WordSpacing, c.expected.WordSpacing, 1e-9);
        EXPECT_NEAR(r.HorizontalScale, c.expected.HorizontalScale, 1e-9);
        EXPECT_NEAR(r.FontSize, c.expected.FontSize, 1e-9);
    }
}

// A difference counts only when it is greater than the tolerance: 0.001 for the spacings, 0.1 for
// the scale and 0.01 for the size. The value 0.001 against 0 lies exactly on the limit, so turning
// the comparison into "at least" would fail here.
TEST(ReplaceFitting, ChangeTolerances) {
    const Fit same = MakeFit(0.001, -0.001, 100.1, 10.01);
    EXPECT_FALSE(same.CharSpacingChanged(0));
    EXPECT_FALSE(same.WordSpacingChanged(0));
    EXPECT_FALSE(same.HorizontalScaleChanged(100));
    EXPECT_FALSE(same.FontSizeChanged(10));
    const Fit beyond = MakeFit(0.0011, -0.0011, 100.11, 10.011);
    EXPECT_TRUE(beyond.CharSpacingChanged(0));
    EXPECT_TRUE(beyond.WordSpacingChanged(0));
    EXPECT_TRUE(beyond.HorizontalScaleChanged(100));
    EXPECT_TRUE(beyond.FontSizeChanged(10));
}

// Runs the fitting mode by mode and checks the operators that come out, including the rounding.
// PreserveWidth for 6500 to 10000 needs 65 %, stops at the floor of 70 and makes up the rest with
// the size: 10 × 65 / 70, written as 9.29.
TEST(ReplaceFitting, ApplyTextFittingSequences) {
    struct Case {
        const char* label;
        TextFittingMode mode;
        PdfFindReplaceOptions options;
        int32_t oldWidth, newWidth;
        std::u16string oldText, newText;
        // Numbers are rounded half to even when written: 160.25 / 2 = 80.125 becomes 80.12, and a
        // Tc of -0.0625 is put back as -0.062. The current Tc also counts in the old width, so the
        // ten letters there measure 99.375 points and not 100.
        double tc, tw, tz, size, x, pageWidth, scale;
        std::optional<std::string> fontName;
        bool preserve;
        // Counts the operators on both sides of the text, a setting and its restoration, so one
        // changed setting gives 2.
        int32_t inserted;
        // Has to stay a std::string: it is added to the const char* head and tail, and two bare
        // pointers could not be added.
        std::string middle;  // between "/F1 10 Tf" and "ET"
    } cases[] = {
        {"PreserveWidth widens", TextFittingMode::PreserveWidth, Options(), 5000, 4000, u"abcde", u"abcd",
         0, 0, 100, 10, 0, 0, 1, "F1", true, 2, "125.0 Tz\n(abc) Tj\n100.0 Tz\n"},
        {"PreserveWidth stops at the scale floor, then at the size limit", TextFittingMode::PreserveWidth,
         Options(), 1000, 20000, u"a", u"b", 0, 0, 100, 10, 0, 0, 1, "F1", true, 4,
         "/F1 8.5 Tf\n70.0 Tz\n(abc) Tj\n100.0 Tz\n/F1 10.0 Tf\n"},
        {"PreserveWidth below the floor takes only the size it needs", TextFittingMode::PreserveWidth, Options(),
         6500, 10000, u"a", u"b", 0, 0, 100, 10, 0, 0, 1, "F1", true, 4,
         "/F1 9.29 Tf\n70.0 Tz\n(abc) Tj\n100.0 Tz\n/F1 10.0 Tf\n"},
        {"PreserveWidth floor from the options", TextFittingMode::PreserveWidth, Options(80, 0), 1000, 20000,
         u"a", u"b", 0, 0, 100, 10, 0, 0, 1, "F1", true, 2, "80.0 Tz\n(abc) Tj\n100.0 Tz\n"},
        {"PreserveWidth below the floor without a font name", TextFittingMode::PreserveWidth, Options(), 1000,
         20000, u"a", u"b", 0, 0, 100, 10, 0, 0, 1, std::nullopt, true, 2, "70.0 Tz\n(abc) Tj\n100.0 Tz\n"},
        {"PreserveWidth never raises a scale already below the floor", TextFittingMode::PreserveWidth, Options(),
         1000, 2000, u"a", u"b", 0, 0, 60, 10, 0, 0, 1, std::nullopt, true, 0, "(abc) Tj\n"},
        {"PreserveWidth rounds half to even", TextFittingMode::PreserveWidth, Options(), 1000, 2000, u"a", u"b",
         0, 0, 160.25, 10, 0, 0, 1, "F1", true, 2, "80.12 Tz\n(abc) Tj\n160.25 Tz\n"},
        {"PreserveWidth by lengths", TextFittingMode::PreserveWidth, Options(), -1, -1, u"abcdef", u"abcdefgh",
         0, 0, 100, 10, 0, 0, 1, "F1", true, 2, "75.0 Tz\n(abc) Tj\n100.0 Tz\n"},
        {"PreserveWidth equal lengths without widths", TextFittingMode::PreserveWidth, Options(), 0, 0, u"abc",
         u"xyz", 0, 0, 100, 10, 0, 0, 1, "F1", true, 0, "(abc) Tj\n"},
        {"PreserveWidth change of 0.01 or less", TextFittingMode::PreserveWidth, Options(), 100000, 99991, u"a",
         u"b", 0, 0, 100, 10, 0, 0, 1, "F1", true, 0, "(abc) Tj\n"},
        {"PreserveWidth with an unwritable Tz", TextFittingMode::PreserveWidth, Options(), 5000, 4000, u"a", u"b",
         0, 0, kInf, 10, 0, 0, 1, "F1", true, 0, "(abc) Tj\n"},
        {"FitToPage past the margin", TextFittingMode::FitToPage, Options(), 1000, 60000, u"a", u"b",
         0, 0, 100, 10, 100, 612, 1, "F1", true, 2, "79.33 Tz\n(abc) Tj\n100.0 Tz\n"},
        {"FitToPage without page width", TextFittingMode::FitToPage, Options(), 1000, 60000, u"a", u"b",
         0, 0, 100, 10, 100, 0, 1, "F1", true, 0, "(abc) Tj\n"},
        {"FitToPage fitting text", TextFittingMode::FitToPage, Options(), 1000, 40000, u"a", u"b",
         0, 0, 100, 10, 100, 612, 1, "F1", true, 0, "(abc) Tj\n"},
        {"FitToPage change of 0.1 or less", TextFittingMode::FitToPage, Options(), 1000, 47640, u"a", u"b",
         0, 0, 100, 10, 100, 612, 1, "F1", true, 0, "(abc) Tj\n"},
        {"Adaptive words: size and scale, spacing kept", TextFittingMode::Adaptive, Options(), 0, 0, u"ab",
         u"ab cd ef gh", 0, 0, 100, 10, 0, 0, 1, "F1", true, 4,
         "/F1 8.5 Tf\n70.0 Tz\n(abc) Tj\n100.0 Tz\n/F1 10.0 Tf\n"},
        {"Adaptive without a font name", TextFittingMode::Adaptive, Options(), 0, 0, u"ab", u"ab cd ef gh",
         0, 0, 100, 10, 0, 0, 1, std::nullopt, true, 2, "70.0 Tz\n(abc) Tj\n100.0 Tz\n"},
        {"Adaptive restores rounded values", TextFittingMode::Adaptive, Options(), 10000, 11000, u"abcdefghij",
         u"abcdefghijk", -0.0625, 0, 100, 10, 0, 0, 1, "F1", false, 4,
         "-0.562 Tc\n93.8 Tz\n(abc) Tj\n100.0 Tz\n-0.062 Tc\n"},
        {"Adaptive narrower", TextFittingMode::Adaptive, Options(), 5000, 4000, u"abc", u"ab",
         0, 0, 100, 10, 0, 0, 1, "F1", true, 0, "(abc) Tj\n"},
        {"None", TextFittingMode::None, Options(), 5000, 4000, u"abc", u"ab", 0, 0, 100, 10, 0, 0, 1, "F1", true,
         0, "(abc) Tj\n"},
        {"unknown mode", static_cast<TextFittingMode>(7), Options(), 5000, 4000, u"abc", u"ab", 0, 0, 100, 10, 0,
         0, 1, "F1", true, 0, "(abc) Tj\n"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i << " (" << cases[i].label << ")");
        const Case& c = cases[i];
        ContentOperatorList ops = Parse(kLine);
        // Kept as a pointer because the index does not survive Apply: once a Tz has been inserted
        // before the text, position 2 holds the Tz.
        const ContentOperatorPtr text = ops[2];
        // The table is const, so the mode is set on a copy, and before the stream is built from
        // it.
        PdfFindReplaceOptions options = c.options;
        options.TextFitting = c.mode;
        TestStream t(options, c.pageWidth);
        const int32_t n = TextReplacer::TextFitting(t.stream).ApplyTextFitting(
            text, {c.oldWidth, c.newWidth, c.oldText, c.newText},
            FitState(c.tc, c.tw, c.tz, c.size, c.x, c.scale, c.fontName), c.preserve, 0);
        t.Apply(ops);
        EXPECT_EQ(n, c.inserted);
        EXPECT_EQ(ReplaceTesting::Render(ops), kHead + c.middle + kTail);
        // Fitting surrounds the text operator but leaves the operator itself alone. The loop below
        // looks at operators without a source length, which the insertions are expected to be, and
        // wants them marked as modified.
        EXPECT_FALSE(text->Modified);
        for (const auto& op : ops) {
            if (op != text && op->SourceLength == 0) {
                EXPECT_TRUE(op->Modified);
            }
        }
    }
}

// What PreserveWidth cannot fit at the floor and the size limit is said,
// with the page and the text; a fit within them says nothing.
TEST(ReplaceFitting, PreserveWidthWarnsOfWhatStillOverflows) {
    // At twenty times the width, the floor of 70 % and a size of 8.5 still leave about 119 points
    // where 10 are wanted, so a warning is due. The 6500 row fits once the size is down to about
    // 9.29, and the 9000 row at 90 % alone.
    struct Case {
        const char* label;
        int32_t oldWidth, newWidth;
        bool warned;
    } cases[] = {
        {"twenty times as wide", 1000, 20000, true},
        {"fits at the floor and a smaller size", 6500, 10000, false},
        {"fits by scale alone", 9000, 10000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ContentOperatorList ops = Parse(kLine);
        PdfFindReplaceOptions options = Options();
        options.TextFitting = TextFittingMode::PreserveWidth;
        TestStream t(options);
        TextReplacer::TextFitting(t.stream).ApplyTextFitting(ops[2], {c.oldWidth, c.newWidth, u"a", u"Deposit"},
                                                             FitState(0, 0, 100, 10, 0, 1, "F1"), true, 0);
        if (!c.warned) {
            EXPECT_TRUE(t.result.Warnings.empty());
            continue;
        }
        // Has to stop the test on failure, since front() on an empty list is undefined.
        ASSERT_EQ(t.result.Warnings.size(), 1u);
        const std::u16string& w = t.result.Warnings.front();
        // Searching backwards from position 0 can match only at the start, so this tests the
        // beginning of the message and leaves the rest of its wording free. The quoted text is the
        // new text passed in, not the "abc" the operator shows.
        EXPECT_EQ(w.rfind(u"Page 1: 'Deposit' does not fit", 0), 0u);
    }
}

// Takes the fit as given and checks only the writing: Tf, Tc, Tw, Tz before the text and the
// reverse after it. A setting is written only if it changes beyond its tolerance and both its new
// and its current value are finite; with a current Tz of infinity there would be nothing to
// restore, so Tz is not touched at all.
TEST(ReplaceFitting, EmitFittingOperatorsTable) {
    struct Case {
        const char* label;
        const char* content;
        // Index -1 and index 4 lie outside the four operators of kLine; both cases expect a count
        // of 0 and an unchanged list.
        int32_t index;
        Fit fit;
        std::optional<std::string> fontName;
        // For the double quote operator these are the values its own operands set, word spacing
        // first: "1 2" is Tw 1 and Tc 2. The fitted values replace the operands, giving "0.5 1.5",
        // so no Tc or Tw comes before it. Both are still restored afterwards, because the operator
        // leaves its spacing in force. That makes 4 insertions: two Tz, one Tw and one Tc.
        double tc, tw, tz, size;
        int32_t inserted;
        std::string expected;
    } cases[] = {
        {"all four, mirrored", kLine, 2, MakeFit(0.5, 1, 80, 9), "F1", 0, 0, 100, 10, 8,
         "BT\n/F1 10 Tf\n/F1 9.0 Tf\n0.5 Tc\n1.0 Tw\n80.0 Tz\n(abc) Tj\n100.0 Tz\n0.0 Tw\n0.0 Tc\n/F1 10.0 Tf\nET\n"},
        {"within the tolerances", kLine, 2, MakeFit(0.001, -0.001, 100.1, 10.01), "F1", 0, 0, 100, 10, 0,
         "BT\n/F1 10 Tf\n(abc) Tj\nET\n"},
        {"just beyond, rounded", kLine, 2, MakeFit(0.0011, -0.0011, 99.85, 9.984), "F1", 0, 0, 100, 10, 8,
         "BT\n/F1 10 Tf\n/F1 9.98 Tf\n0.001 Tc\n-0.001 Tw\n99.85 Tz\n(abc) Tj\n100.0 Tz\n0.0 Tw\n0.0 Tc\n"
         "/F1 10.0 Tf\nET\n"},
        {"size change without a font name", kLine, 2, MakeFit(0, 0, 100, 8), std::nullopt, 0, 0, 100, 10, 0,
         "BT\n/F1 10 Tf\n(abc) Tj\nET\n"},
        {"only Tz", kLine, 2, MakeFit(0, 0, 100.05 + 10, 10), "F1", 0, 0, 100, 10, 2,
         "BT\n/F1 10 Tf\n110.05 Tz\n(abc) Tj\n100.0 Tz\nET\n"},
        {"non-finite values are skipped", kLine, 2, MakeFit(kInf, 1, kNaN, 10), "F1", 0, 0, 100, 10, 2,
         "BT\n/F1 10 Tf\n1.0 Tw\n(abc) Tj\n0.0 Tw\nET\n"},
        {"non-finite current value is not restored", kLine, 2, MakeFit(0.5, 0, 80, 10), "F1", 0, 0, kInf, 10, 2,
         "BT\n/F1 10 Tf\n0.5 Tc\n(abc) Tj\n0.0 Tc\nET\n"},
        {"text operator first in the list", "(abc) Tj", 0, MakeFit(0, 0, 90, 10), "F1", 0, 0, 100, 10, 2,
         "90.0 Tz\n(abc) Tj\n100.0 Tz\n"},
        {"double quote takes the spacing in its operands", "BT /F1 10 Tf 1 2 (abc) \" ET", 2,
         MakeFit(1.5, 0.5, 90, 10), "F1", 2, 1, 100, 10, 4,
         "BT\n/F1 10 Tf\n90.0 Tz\n0.5 1.5 (abc) \"\n100.0 Tz\n1.0 Tw\n2.0 Tc\nET\n"},
        {"quote is an ordinary text operator", "BT /F1 10 Tf (abc) ' ET", 2, MakeFit(1.5, 0, 100, 10),
         std::nullopt, 0, 0, 100, 10, 2, "BT\n/F1 10 Tf\n1.5 Tc\n(abc) '\n0.0 Tc\nET\n"},
        {"index past the end", kLine, 4, MakeFit(1, 1, 50, 5), "F1", 0, 0, 100, 10, 0,
         "BT\n/F1 10 Tf\n(abc) Tj\nET\n"},
        {"negative index", kLine, -1, MakeFit(1, 1, 50, 5), "F1", 0, 0, 100, 10, 0,
         "BT\n/F1 10 Tf\n(abc) Tj\nET\n"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i << " (" << cases[i].label << ")");
        const Case& c = cases[i];
        ContentOperatorList ops = Parse(c.content);
        TestStream t;
        EXPECT_EQ(TextReplacer::TextFitting(t.stream).EmitFittingOperators(
                      OperatorAt(ops, c.index), c.fit, FitState(c.tc, c.tw, c.tz, c.size, 0, 1, c.fontName)),
                  c.inserted);
        // The count above is what the call reports; rendering after Apply checks separately that
        // the insertions landed in the right places and order.
        t.Apply(ops);
        EXPECT_EQ(ReplaceTesting::Render(ops), c.expected);
    }
}
