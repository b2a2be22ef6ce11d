/*
 * Checks how FontDecoder puts a new text into a TJ array, the PDF operand that mixes shown strings
 * with numbers that shift the next string. Two small hand-made fonts, one with single-byte codes
 * and one with two-byte codes, run through a table of rebuilds. Each result is compared as PDF
 * text, decoded again to see that it reads as the new text, and in compensated cases measured
 * against the old array. The remaining tests cover adding missing glyphs to an embedded font,
 * fonts with their own code-to-character differences, and several edits in one call.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/fonts/FontTestUtil.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

// The flag is the hex marker: L prints as (..) and H as <..>. H takes the hex digits themselves,
// so H("41") is the one byte 0x41.
PdfObjPtr L(const std::string& s) { return std::make_shared<PdfStr>(s, false); }
PdfObjPtr H(const std::string& s) { return std::make_shared<PdfStr>(s, true); }
PdfObjPtr N(int64_t v) { return MakeObj<PdfInt>(v); }

// A simple font: every letter 500 wide, 'i' 200.
FontInfo Simple() {
    FontInfo f;
    f.HasWidths = true;
    // The range starts at 32, so a blank is 500 wide as well. The narrow 'i' makes widths depend
    // on the letters and not just on their number: "Hi" is 700, not 1000.
    for (int c = 32; c < 127; ++c) f.Widths.Set(c, c == 'i' ? 200 : 500);
    return f;
}

// A composite font whose codes 1..5 show a..e (and 9 shows c too, 6 shows fi).
FontInfo MappedComposite() {
    FontInfo f;
    f.Subtype = "Type0";
    f.IsType0 = true;
    f.HasToUnicode = true;
    f.HasWidths = true;
    f.DefaultWidth = 500;
    // Entry n of this list belongs to code n + 1, so inserting a text in the middle renumbers the
    // codes used in the expected hex strings.
    const char16_t* texts[] = {u"a", u"b", u"c", u"d", u"e", u"fi", u"f", u"x", u"c"};
    for (int code = 1; code <= 9; ++code) {
        f.ToUnicodeMap.Set(code, texts[code - 1]);
        // Only single-character texts can be looked up backwards, so "fi" (code 6) gets no entry.
        // Codes 3 and 9 both show c, and 3 is offered first; a 0009 in a result therefore means
        // that the old code was kept, not looked up again.
        if (std::u16string(texts[code - 1]).size() == 1) f.ReverseToUnicodeMap.TryAdd(texts[code - 1][0], code);
    }
    f.Widths.Set(5, 300);
    return f;
}

}  // namespace

// The common start and end of old and new text keep their codes, and what lies between is
// replaced. In "Hello World" to "Hi World" the end " World" stays: "Hello" was 2500 wide and "Hi"
// is 700, so -1800.0 before the tail keeps it in place, a negative number moving forward. With no
// kept text after the change, as for "Bye", no number is added.
TEST(FontsTjRebuild, Cases) {
    FontInfo simple = Simple();
    FontInfo composite = MappedComposite();
    struct Case {
        const char* label;
        FontInfo* font;
        std::vector<PdfObjPtr> items;
        std::u16string newText;
        // True asks for no width-compensating number. Gap numbers that move along with a blank are
        // still written, which is why -300.0 can appear in a case with this flag set.
        bool noCompensation;
        // The exact printed form matters: numbers taken over from the old array print as integers,
        // those the rebuild writes itself print with ".0". Emptied strings stay in the array as ()
        // or <>.
        const char* result;
    } cases[] = {
        {"middle shrinks: compensation before the unchanged tail", &simple, {L("Hello"), N(-200), L("World")},
         u"HeyWorld", false, "[(Hey) -200 -1000.0 (World)]"},
        {"no compensation asked", &simple, {L("Hello"), N(-200), L("World")}, u"HeyWorld", true,
         "[(Hey) -200 (World)]"},
        {"no widths, no number", nullptr, {L("Hello"), N(-200), L("World")}, u"HeyWorld", false,
         "[(Hey) -200 (World)]"},
        {"whole text replaced", &simple, {L("Hello"), N(-200), L("World")}, u"Bye", false, "[(Bye) -200 ()]"},
        {"wider: numbers stay", &simple, {L("ab"), N(30), L("cd")}, u"aXXXbcd", false, "[(aXXXb) 30 (cd)]"},
        {"straddling string split", &simple, {L("Hello World")}, u"Hi World", false, "[(Hi) -1800.0 ( World)]"},
        {"pure insertion lands in the suffix string", &simple, {L("a"), N(5), L("c")}, u"abc", false,
         "[(a) 5 (bc)]"},
        {"insertion at the end", &simple, {L("a"), N(5), L("b")}, u"abc", false, "[(a) 5 (bc)]"},
        {"no strings", &simple, {N(-100)}, u"new", false, "[(new)]"},
        {"strings decode to nothing", &composite, {H(""), N(5), H("")}, u"ab", false, "[<00010002>]"},
        {"hex flags kept per string", nullptr, {H("41"), L("B")}, u"AC", false, "[<41> (C)]"},
        {"narrower with width i", &simple, {L("hello")}, u"hi", false, "[(hi)]"},
        {"composite: split at the region end", &composite, {H("00010002"), N(-50), H("00030004")}, u"abed", false,
         "[<00010002> -50 <0005> -200.0 <0004>]"},
        {"composite: unchanged codes kept inside a same-length middle", &composite, {H("000100090004")}, u"bcb",
         false, "[<000200090002>]"},
        {"composite: numbers inside the region dropped", &composite,
         {H("0001"), N(10), H("0002"), N(20), H("0003"), N(30), H("0004")}, u"aed", true,
         "[<0001> 10 <0005> <> 30 <0004>]"},
        {"a word gap drawn by a number goes after the same blank of the new words", &simple,
         {L("ab "), N(-300), L("cd")}, u"cd ab", false, "[(cd ) -300.0 (ab) ()]"},
        {"two gaps, in order; the kept end keeps its string", &simple,
         {L("a "), N(-300), L("b "), N(-400), L("cz")}, u"c b az", true, "[(c ) -300.0 (b ) -400.0 (a) () (z)]"},
        {"a shaper's placements inside the change go with the old glyphs", &simple,
         {L("T"), N(-8), L("r"), N(28), L("a "), N(-319), L("t"), N(-31), L("hx")}, u"th Trax", true,
         "[(th ) -319.0 (Tra) () () () (x)]"},
        {"more gaps than blanks in the new words: the numbers stay", &simple, {L("a "), N(-300), L("b")}, u"xy",
         false, "[(xy) -300 ()]"},
        {"composite: multi-character code takes the general path", &composite, {H("0006")}, u"fx", false,
         "[<00070008>]"},
        {"composite: odd byte takes the general path", &composite, {H("000100")}, u"b", false, "[<0002>]"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + " " + cases[i].label);
        PdfArray old(cases[i].items);
        // The array is built from shared pointers, so a rebuild that edited a string object in
        // place could alter its input as well. The text taken here is compared again after the
        // call.
        const std::string before = old.ToPdfString();
        auto result = FontDecoder::ReplaceTjArrayText(cases[i].font, old, cases[i].newText, cases[i].noCompensation);
        EXPECT_EQ(result->ToPdfString(), cases[i].result);
        EXPECT_EQ(old.ToPdfString(), before);
        EXPECT_EQ(Utf8(FontDecoder::GetTjArrayText(cases[i].font, *result)), Utf8(cases[i].newText));
        // A compensated result is exactly as wide as the old array.
        if (cases[i].font && !cases[i].noCompensation &&
            std::string(cases[i].result).find(".0") != std::string::npos) {
            // The inputs hold integers only, so ".0" in the expected text marks a number written
            // by the rebuild. Cases without one may change width, such as "ab" growing to "aXXXb",
            // and are not measured.
            EXPECT_EQ(FontDecoder::GetTjArrayWidth(cases[i].font, *result),
                      FontDecoder::GetTjArrayWidth(cases[i].font, old));
        }
    }
}

TEST(FontsTjRebuild, AddingGlyphs) {
    EmbeddedFontsFixture fx;
    FontInfo& f = fx.Type0();
    PdfArray old({H("0024")});
    // This call has to come before the adding one, which changes the font. Here C comes out as
    // code 0000 and the font stays unmarked.
    auto plain = FontDecoder::ReplaceTjArrayText(&f, old, u"AC", true);
    EXPECT_EQ(plain->ToPdfString(), "[<00240000>]");
    EXPECT_FALSE(f.GlyphsAdded);
    auto added = FontDecoder::ReplaceTjArrayTextAddingGlyphs(&f, old, u"AC", fx.doc.get(), false);
    EXPECT_EQ(added->ToPdfString(), "[<00240026>]");
    EXPECT_TRUE(f.GlyphsAdded);
    // The added code must work in both directions: 0026 was written for C and has to decode to C
    // again.
    EXPECT_EQ(FontDecoder::GetTjArrayText(&f, *added), u"AC");
}

TEST(FontsTjRebuild, DifferencesFontShowsTheNewText) {
    // Code 0x41 shows sharp s: a replacement "A" must not use byte 0x41.
    FontInfo f;
    // Both directions are filled by hand and must agree: the first map decodes bytes, the reverse
    // one finds the byte for a new character.
    f.DifferencesMap.Set(0x41, u"\u00DF");
    f.DifferencesMap.Set(0x01, u"A");
    f.ReverseDifferencesMap.Set(u'\u00DF', 0x41);
    f.ReverseDifferencesMap.Set(u'A', 0x01);
    PdfArray old({L("x\x41")});
    auto result = FontDecoder::ReplaceTjArrayText(&f, old, u"xA\u00DF", false);
    // The old string reads as x and sharp s, so both bytes stay and only A is looked up, giving
    // 0x01. The x has no entry in the maps and stands for itself.
    EXPECT_EQ(result->ToPdfString(), "[(x\x01\x41)]");
    EXPECT_EQ(FontDecoder::GetTjArrayText(&f, *result), u"xA\u00DF");
}

// Several changed words of one array, each given as an edit of the old
// text: each new word goes into its own string, the numbers between them
// stay, and a cell gap after a word takes up its width change.
TEST(FontsTjRebuild, SeveralEdits) {
    FontInfo simple = Simple();
    using Edit = FontDecoder::TjTextEdit;
    struct Case {
        const char* label;
        std::vector<PdfObjPtr> items;
        std::u16string newText;
        // Each edit gives start, end (exclusive) and new text, counted in the old text with the
        // strings joined and the numbers left out. In "1295.001140.00" the range 2 to 7 is
        // "95.00".
        std::vector<Edit> edits;
        // "95.00" is 2500 wide and "999.99" 3000, so the gap of -1750 gives up 500 and becomes
        // -1250.0. Growing "1" to "1234" needs 1500, more than the gap of 1000 has, so that number
        // stays untouched.
        const char* result;
    } cases[] = {
        {"two cells of a row: the gap after the first takes its growth",
         {L("12"), N(-1500), L("95.00"), N(-1750), L("1140.00")}, u"12999.99999.99",
         {{2, 7, u"999.99"}, {7, 14, u"999.99"}}, "[(12) -1500 (999.99) -1250.0 (999.99)]"},
        {"word spaces (TeX kerning) stay between the changed words",
         {L("Each"), N(-333), L("Pay"), N(28), L("ment"), N(-333), L("is"), N(-333), L("Payment")},
         u"Eachremittanceisremittance", {{4, 11, u"remittance"}, {13, 20, u"remittance"}},
         "[(Each) -333 (remittance) 28 () -333 (is) -333 (remittance)]"},
        {"a narrower first word: the gap grows by what it lost", {L("abc"), N(-1000), L("d")}, u"ae",
         {{0, 3, u"a"}, {3, 4, u"e"}}, "[(a) -2000.0 (e)]"},
        {"a gap too small for the growth is left as it is", {L("1"), N(-1000), L("2")}, u"12345",
         {{0, 1, u"1234"}, {1, 2, u"5"}}, "[(1234) -1000 (5)]"},
        {"overlapping edits: the whole text is rebuilt at once", {L("ab"), N(-2000), L("cd")}, u"xyd",
         {{0, 2, u"x"}, {1, 3, u"y"}}, "[(xy) -2000 (d)]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PdfArray old(c.items);
        // Compensation is switched off here, yet a cell gap is still adjusted: that comes from
        // passing the edits. The new text must equal the old text with the edits applied, since
        // the table states both separately.
        auto result = FontDecoder::ReplaceTjArrayText(&simple, old, c.newText, true, &c.edits);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->ToPdfString(), c.result);
        EXPECT_EQ(Utf8(FontDecoder::GetTjArrayText(&simple, *result)), Utf8(c.newText));
    }
}
