/*
 * Checks how a changed text reaches a PDF content stream when a single text-showing operator is
 * rewritten. Most tests are tables run by a shared routine, which parses a short stream, rewrites
 * one operator, applies the collected edits, then compares the rendered stream, the count of
 * inserted operators and the width marks left on that operator. The remaining tests call the
 * rewriter directly, because they need their own fonts, fallback-font checks or bad indices. The
 * order is the same in both: the graphics state and stream context are built from the unedited
 * list, the rewriter runs, and the edits are applied before anything is rendered. Widths are in
 * thousandths of an em, so 2700 at size 10 is 27 units.
 */
#include <gtest/gtest.h>

#include "ReplaceTestSupport.h"
#include "core/document/PdfDocument.h"
#include "text/replace/OperatorRewriter.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Engine::ReplaceTesting;

namespace {

// Expected width marks on the rewritten operator. The defaults describe an operator that carries
// no marks, so a row ending in {} asserts that nothing was recorded: the width stayed the same,
// the font is unknown, the operator was not handled, or the text was split into several operators.
struct Bookkeeping {
    // New width minus old width, negative when the text got narrower: "Hello" to "Hi" is 1200 -
    // 2700 = -1500.
    int32_t WidthDelta = 0;
    int32_t OriginalWidth = 0;
    bool WidthChangeEnd = false;
    // This and the next field stay at -1 unless a narrower text in Adaptive mode leaves both
    // widths for the column pass. -1 means unset, since 0 could be a width.
    int32_t AdaptiveOldWidth = -1;
    int32_t AdaptiveNewWidth = -1;
};

// Marks for an ordinary width change; the adaptive pair stays unset.
Bookkeeping Delta(int32_t oldWidth, int32_t newWidth) { return {newWidth - oldWidth, oldWidth, true, -1, -1}; }
// Marks for a narrower text in Adaptive mode: the same delta, plus both absolute widths.
Bookkeeping Narrowed(int32_t oldWidth, int32_t newWidth) {
    return {newWidth - oldWidth, oldWidth, true, oldWidth, newWidth};
}

// One table row. The index counts parsed operators, not tokens: in "BT /F1 10 Tf (Hello) Tj ET"
// the Tj is operator 2. The advance is the number of operators inserted around or after the text
// operator, and a page width of 0 stands for a form, which has no page edge to fit to.
struct RewriteCase {
    const char* label;
    std::string content;
    int32_t index;
    std::u16string oldText;
    std::u16string currentText;
    TextFittingMode mode;
    bool withDocument;
    double pageWidth;
    bool handled;
    int32_t advance;
    std::string expected;
    Bookkeeping marks;
};

// Runs each row with fresh operators, options, result and stream context, so marks and edits
// cannot leak between rows; the fonts alone are shared. A failed ASSERT leaves this function and
// skips the remaining rows, while a failed EXPECT goes on.
void RunCases(const std::vector<RewriteCase>& cases) {
    const auto fonts = TestFonts();
    for (size_t i = 0; i < cases.size(); ++i) {
        const RewriteCase& c = cases[i];
        SCOPED_TRACE(testing::Message() << "case " << i << " (" << c.label << ")");
        ContentOperatorList ops = Parse(c.content);
        // Guards the indexing below. The cast also turns a negative index into a huge number,
        // which fails here instead of reading out of bounds.
        ASSERT_LT(static_cast<size_t>(c.index), ops.size());
        // Kept before the edits because marks are looked up by the operator's address, and its
        // position in the list may shift: an inserted Tz moves a Tj from index 2 to 3.
        const ContentOperatorPtr text = ops[c.index];
        // Copies the list, not the operators, so the check after the rewrite can compare operator
        // identity and the old size.
        const ContentOperatorList original = ops;
        // The position passed is one past the text operator. The direct tests do the same, passing
        // 3 for operator 2.
        const auto state = StateAt(ops, fonts, c.index + 1);
        PdfFindReplaceOptions options;
        options.TextFitting = c.mode;
        TextReplacerResult result;
        PdfDocument doc{Bytes{}};
        TextReplacer::RunContext run({}, options, result);
        // Both variants use page number 1. The document matters for characters the page font
        // lacks: with one, fallback fonts can be used; without one, the text goes through the
        // font's own code map.
        TextReplacer::StreamContext stream =
            c.withDocument ? TextReplacer::StreamContext::PageContent(run, doc, 1, c.pageWidth, fonts)
                           : TextReplacer::StreamContext::OwnCodeMap(run, 1, c.pageWidth, fonts);
        // Takes the operators while they are still unedited, so it has to come before the rewrite
        // and before the edits are applied.
        GiveDrawnPage(stream, ops, fonts);
        const auto rewrite = TextReplacer::OperatorRewriter(stream).RewriteChangedOperator(
            ops, c.index, c.oldText, c.currentText, nullptr, state);
        // The stream context collects the edits, and this call produces the list that the checks
        // below read. Rendering earlier would miss the inserted operators.
        ops = stream.Edits.Apply(ops);
        const TextReplacer::OperatorMarks& marks = stream.Marks.Of(text.get());
        EXPECT_EQ(rewrite.Handled, c.handled);
        EXPECT_EQ(rewrite.Inserted, c.advance);
        // The rows use characters the page font can show, so a fallback font here means that the
        // wrong path was taken.
        EXPECT_FALSE(rewrite.UsedFallbackFonts);
        EXPECT_EQ(ReplaceTesting::Render(ops), c.expected);
        // An operator that was not handled must also stay unmodified, not just render the same.
        EXPECT_EQ(text->Modified, c.handled);
        EXPECT_EQ(marks.WidthDelta, c.marks.WidthDelta);
        EXPECT_EQ(marks.OriginalWidth, c.marks.OriginalWidth);
        EXPECT_EQ(marks.WidthChangeEnd, c.marks.WidthChangeEnd);
        EXPECT_EQ(marks.AdaptiveOldWidth, c.marks.AdaptiveOldWidth);
        EXPECT_EQ(marks.AdaptiveNewWidth, c.marks.AdaptiveNewWidth);
        if (c.handled) {
            // The walk resumes right after everything inserted: at the
            // operator that followed the text operator.
            const size_t resume = static_cast<size_t>(c.index + 1 + rewrite.Inserted);
            ASSERT_EQ(ops.size(), original.size() + static_cast<size_t>(rewrite.Inserted));
            // When the text operator was the last one there is no follower to compare, and the
            // resume position must equal the list size.
            if (static_cast<size_t>(c.index) + 1 < original.size()) {
                ASSERT_LT(resume, ops.size());
                // Compares the operator pointers, so an equal-looking copy in that place would
                // fail.
                EXPECT_EQ(ops[resume], original[c.index + 1]);
            } else {
                EXPECT_EQ(resume, ops.size());
            }
            EXPECT_TRUE(result.Warnings.empty());
        }
    }
}

constexpr auto kNone = TextFittingMode::None;
constexpr auto kPreserve = TextFittingMode::PreserveWidth;
constexpr auto kFit = TextFittingMode::FitToPage;
constexpr auto kAdaptive = TextFittingMode::Adaptive;

// Widths in the test font: "Hello" 2700, "Hi" 1200, "HELLO" 3500,
// "Hallo" 2700, "Hello World" 5650.

}  // namespace

// The Tj stays a single operator, and any Tz or Tf it needs is set before it and put back after
// it, so later text keeps its look.
TEST(ReplaceRewrite, InPlaceTj) {
    // The scale is old width over new: 2700 / 3500 = 77.14, while 2700 / 1200 = 225 is capped at
    // 200. With 90 Tz in force the product is 69.43, below the floor of 70, so the size takes up
    // the rest: 10 * 69.43 / 70 = 9.92. The unknown font has no widths, so character counts serve:
    // 5 / 2 = 250, capped at 200. In the CTM row, x is 250 * 2 = 500 and the text is 56.5 * 2 =
    // 113 long, ending at 613 on a page 612 wide; without the matrix it would seem to fit.
    RunCases({
        {"None: text re-encoded, width change recorded", "BT /F1 10 Tf (Hello) Tj ET", 2, u"Hello", u"Hi", kNone,
         false, 0, true, 0, "BT\n/F1 10 Tf\n(Hi) Tj\nET\n", Delta(2700, 1200)},
        {"with a document", "BT /F1 10 Tf (Hello) Tj ET", 2, u"Hello", u"Hi", kNone, true, 612, true, 0,
         "BT\n/F1 10 Tf\n(Hi) Tj\nET\n", Delta(2700, 1200)},
        {"same width: no width marks", "BT /F1 10 Tf (Hello) Tj ET", 2, u"Hello", u"Hallo", kPreserve, false, 0,
         true, 0, "BT\n/F1 10 Tf\n(Hallo) Tj\nET\n", {}},
        {"hexadecimal string stays hexadecimal", "BT /F1 10 Tf <48656C6C6F> Tj ET", 2, u"Hello", u"Hi", kNone,
         false, 0, true, 0, "BT\n/F1 10 Tf\n<4869> Tj\nET\n", Delta(2700, 1200)},
        {"PreserveWidth narrows a wider text", "BT /F1 10 Tf (Hello) Tj ET", 2, u"Hello", u"HELLO", kPreserve,
         false, 0, true, 2, "BT\n/F1 10 Tf\n77.14 Tz\n(HELLO) Tj\n100.0 Tz\nET\n", Delta(2700, 3500)},
        {"PreserveWidth clamps at 200", "BT /F1 10 Tf (Hello) Tj ET", 2, u"Hello", u"Hi", kPreserve, false, 0,
         true, 2, "BT\n/F1 10 Tf\n200.0 Tz\n(Hi) Tj\n100.0 Tz\nET\n", Delta(2700, 1200)},
        {"PreserveWidth keeps the stream's Tz", "BT /F1 10 Tf 90 Tz (Hello) Tj ET", 3, u"Hello", u"HELLO",
         kPreserve, false, 0, true, 4,
         "BT\n/F1 10 Tf\n90 Tz\n/F1 9.92 Tf\n70.0 Tz\n(HELLO) Tj\n90.0 Tz\n/F1 10.0 Tf\nET\n",
         Delta(2700, 3500)},
        {"unknown font: WinAnsi, lengths for the scale", "BT /F9 10 Tf (Hello) Tj ET", 2, u"Hello", u"Hi",
         kPreserve, false, 0, true, 2, "BT\n/F9 10 Tf\n200.0 Tz\n(Hi) Tj\n100.0 Tz\nET\n", {}},
        {"FitToPage, text fits before the margin", "BT /F1 10 Tf 1 0 0 1 500 700 Tm (Hi) Tj ET", 3, u"Hi",
         u"Hello World", kFit, false, 612, true, 0,
         "BT\n/F1 10 Tf\n1 0 0 1 500 700 Tm\n(Hello World) Tj\nET\n", Delta(1200, 5650)},
        {"FitToPage through the CTM scale and x", "2 0 0 2 0 0 cm BT /F1 10 Tf 1 0 0 1 250 700 Tm (Hi) Tj ET", 4,
         u"Hi", u"Hello World", kFit, false, 612, true, 2,
         "2 0 0 2 0 0 cm\nBT\n/F1 10 Tf\n1 0 0 1 250 700 Tm\n70.0 Tz\n(Hello World) Tj\n100.0 Tz\nET\n",
         Delta(1200, 5650)},
        {"FitToPage with a form's page width 0", "BT /F1 10 Tf 1 0 0 1 550 700 Tm (Hi) Tj ET", 3, u"Hi",
         u"Hello World", kFit, false, 0, true, 0,
         "BT\n/F1 10 Tf\n1 0 0 1 550 700 Tm\n(Hello World) Tj\nET\n", Delta(1200, 5650)},
        {"Adaptive narrower: marks for the column pass", "BT /F1 10 Tf (Hello) Tj ET", 2, u"Hello", u"Hi",
         kAdaptive, false, 0, true, 0, "BT\n/F1 10 Tf\n(Hi) Tj\nET\n", Narrowed(2700, 1200)},
        {"Adaptive wider, line cannot move: size and scale, word spacing kept", "BT /F1 10 Tf (Hi) Tj T* (x) Tj ET",
         2, u"Hi", u"Jello World", kAdaptive, false, 0, true, 4,
         "BT\n/F1 10 Tf\n/F1 8.5 Tf\n70.0 Tz\n(Jello World) Tj\n100.0 Tz\n/F1 10.0 Tf\nT*\n(x) Tj\nET\n",
         Delta(1200, 5650)},
        {"Adaptive wider at a free line end: natural width", "BT /F1 10 Tf (Hi) Tj ET", 2, u"Hi", u"Hello World",
         kAdaptive, false, 0, true, 0, "BT\n/F1 10 Tf\n(Hello World) Tj\nET\n", Delta(1200, 5650)},
    });
}

// The quote operators move to the next line as well as showing text, so the Tz must go around the
// whole operator, which keeps its kind.
TEST(ReplaceRewrite, InPlaceLineOperators) {
    // The double quote's operands set word and character spacing that also lasts for later text,
    // so they must survive the rewrite. They do not enter the scale, which is still 2700 / 3500 =
    // 77.14. A narrower quote in Adaptive mode records its width change but leaves the column pair
    // at -1, unlike a Tj or TJ.
    RunCases({
        {"quote", "BT /F1 10 Tf 12 TL (Hello) ' ET", 3, u"Hello", u"HELLO", kPreserve, false, 0, true, 2,
         "BT\n/F1 10 Tf\n12 TL\n77.14 Tz\n(HELLO) '\n100.0 Tz\nET\n", Delta(2700, 3500)},
        {"quote narrower in Adaptive gets no column marks", "BT /F1 10 Tf 12 TL (Hello) ' ET", 3, u"Hello", u"Hi",
         kAdaptive, false, 0, true, 0, "BT\n/F1 10 Tf\n12 TL\n(Hi) '\nET\n", Delta(2700, 1200)},
        {"double quote keeps its spacing operands", "BT /F1 10 Tf 1 0.5 (Hello) \" ET", 2, u"Hello", u"HELLO",
         kPreserve, false, 0, true, 2, "BT\n/F1 10 Tf\n77.14 Tz\n1 0.5 (HELLO) \"\n100.0 Tz\nET\n",
         Delta(2700, 3500)},
        {"double quote wider in Adaptive: its spacing operands kept", "BT /F1 10 Tf 1 0.5 (Hi) \" ET", 2, u"Hi",
         u"Hello World", kAdaptive, false, 0, true, 4,
         "BT\n/F1 10 Tf\n/F1 8.5 Tf\n70.0 Tz\n1 0.5 (Hello World) \"\n100.0 Tz\n/F1 10.0 Tf\nET\n",
         Delta(1200, 5650)},
    });
}

// A kern in the array counts towards the width: -20 moves the text on by 20, so "Hello" measures
// 2720 here instead of 2700.
TEST(ReplaceRewrite, InPlaceArray) {
    // For "Help" the string holding the common start "Hel" is left as it was and "lo" becomes "p",
    // giving 2200 + 20 = 2220. The scale uses widths with the kern included: 2720 / 3520 = 77.27,
    // not the 77.14 of a plain Tj.
    RunCases({
        {"TJ keeps unchanged strings", "BT /F1 10 Tf [(Hel) -20 (lo)] TJ ET", 2, u"Hello", u"Help", kNone, false,
         0, true, 0, "BT\n/F1 10 Tf\n[(Hel) -20 (p)] TJ\nET\n", Delta(2720, 2220)},
        {"TJ narrower in Adaptive gets column marks", "BT /F1 10 Tf [(Hel) -20 (lo)] TJ ET", 2, u"Hello",
         u"Help", kAdaptive, false, 0, true, 0, "BT\n/F1 10 Tf\n[(Hel) -20 (p)] TJ\nET\n", Narrowed(2720, 2220)},
        // As many letters as before: each takes an old one's place, the
        // kern stays between the third and the fourth.
        {"TJ with PreserveWidth", "BT /F1 10 Tf [(Hel) -20 (lo)] TJ ET", 2, u"Hello", u"HELLO", kPreserve, false,
         0, true, 2, "BT\n/F1 10 Tf\n77.27 Tz\n[(HEL) -20 (LO)] TJ\n100.0 Tz\nET\n", Delta(2720, 3520)},
    });
}

// Operators whose operands do not fit their kind, and an index that points at a Tf, are refused:
// nothing is inserted, the stream renders as before and no marks are left.
TEST(ReplaceRewrite, NotHandled) {
    RunCases({
        {"Tj without a string", "BT /F1 10 Tf 5 Tj ET", 2, u"", u"x", kNone, false, 0, false, 0,
         "BT\n/F1 10 Tf\n5 Tj\nET\n", {}},
        {"double quote with two operands", "BT /F1 10 Tf 1 (Hello) \" ET", 2, u"Hello", u"Hi", kNone, false, 0,
         false, 0, "BT\n/F1 10 Tf\n1 (Hello) \"\nET\n", {}},
        {"not a text operator", "BT /F1 10 Tf (Hello) Tj ET", 1, u"Hello", u"Hi", kNone, false, 0, false, 0,
         "BT\n/F1 10 Tf\n(Hello) Tj\nET\n", {}},
        {"TJ without an array", "BT /F1 10 Tf (Hello) TJ ET", 2, u"Hello", u"Hi", kNone, false, 0, false, 0,
         "BT\n/F1 10 Tf\n(Hello) TJ\nET\n", {}},
    });
}

TEST(ReplaceRewrite, CharactersTheFontLacksGoToFallbackFonts) {
    // With a document the whole new text is shown in the fallback font; the
    // Tf that serves the operator alone selects it.
    const auto fonts = TestFonts();
    // The expected text is only the start of the output, up to the opening of the hexadecimal
    // string, so the fallback font's codes are not pinned down.
    const struct {
        const char* content;
        std::u16string current;
        std::string expected;
    } cases[] = {
        {"BT /F1 10 Tf (Hello) Tj ET", u"Hi\u03A9", "BT\n/__FBU 10 Tf\n<"},
        {"BT /F1 10 Tf [(Hel) -20 (lo)] TJ ET", u"Hel\u03A9", "BT\n/__FBU 10 Tf\n<"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        ContentOperatorList ops = Parse(c.content);
        // Operator 2 is the Tj or TJ in both streams, so the state is taken at 3.
        const auto state = StateAt(ops, fonts, 3);
        TextReplacerResult result;
        PdfDocument doc{Bytes{}};
        TextReplacer::RunContext run({}, {}, result);
        TextReplacer::StreamContext stream = TextReplacer::StreamContext::PageContent(run, doc, 1, 612, fonts);
        const auto rewrite =
            TextReplacer::OperatorRewriter(stream).RewriteChangedOperator(ops, 2, u"Hello", c.current, nullptr, state);
        ops = stream.Edits.Apply(ops);
        EXPECT_TRUE(rewrite.Handled);
        EXPECT_TRUE(rewrite.UsedFallbackFonts);
        // Four hex digits per character, one Tj.
        const std::string rendered = ReplaceTesting::Render(ops);
        // A search from position 0 alone, which makes it a prefix test. The font name in the
        // existing Tf has changed while its size still reads 10, so that Tf was rewritten and no
        // second one was added.
        EXPECT_EQ(rendered.rfind(c.expected, 0), 0u) << rendered;
        // The exact length rules out further operators: three characters give 12 hex digits, four
        // give 16, followed by one Tj and ET. The TJ array thus also ends up as a single Tj, and
        // its kern is gone.
        EXPECT_EQ(rendered.size(), c.expected.size() + 4 * c.current.size() + std::string("> Tj\nET\n").size())
            << rendered;
        // The fallback font must also be reported in the result the caller receives, not just in
        // the rewrite's own flag.
        EXPECT_TRUE(result.UsedFallbackFonts.Contains("__FBU"));
    }
}

TEST(ReplaceRewrite, WithoutDocumentEncodesThroughTheCodeMap) {
    // A form XObject: no document, so no character is looked for elsewhere.
    const auto fonts = TestFonts();
    ContentOperatorList ops = Parse("BT /F1 10 Tf (Hello) Tj ET");
    const auto state = StateAt(ops, fonts, 3);
    // A page width of 0 and no document, as for a form.
    TestStream t({}, 0, fonts);
    const auto rewrite =
        TextReplacer::OperatorRewriter(t.stream).RewriteChangedOperator(ops, 2, u"Hello", u"Hi\u4E2D", nullptr, state);
    t.Apply(ops);
    EXPECT_TRUE(rewrite.Handled);
    EXPECT_TRUE(ops[2]->Modified);
    // The character without a code comes out as "?" and the operator still counts as handled; the
    // characters before it are encoded normally.
    EXPECT_EQ(ReplaceTesting::Render(ops), "BT\n/F1 10 Tf\n(Hi?) Tj\nET\n");
}

TEST(ReplaceRewrite, OutOfRangeIndex) {
    const auto fonts = TestFonts();
    ContentOperatorList ops = Parse("BT /F1 10 Tf (Hello) Tj ET");
    // A default state is enough, since these indices must be turned down whatever the state holds.
    const TextReplacer::TextGraphicsState state;
    TestStream t({}, 0, fonts);
    // The list has four operators, so 4 is the first index past the end; -1 and 100 lie further
    // outside on either side. The same stream context serves the three calls.
    for (int32_t index : {-1, 4, 100}) {
        SCOPED_TRACE(testing::Message() << "index " << index);
        const auto rewrite =
            TextReplacer::OperatorRewriter(t.stream).RewriteChangedOperator(ops, index, u"Hello", u"Hi", nullptr, state);
        EXPECT_FALSE(rewrite.Handled);
        EXPECT_EQ(rewrite.Inserted, 0);
    }
    // Applying the edits after the refused calls shows that none of them left an edit behind.
    t.Apply(ops);
    EXPECT_EQ(ReplaceTesting::Render(ops), "BT\n/F1 10 Tf\n(Hello) Tj\nET\n");
}

// Characters equal at the start and end of the old and new text keep their original codes, so a
// glyph that cannot be encoded again matters only where the text really changed.
TEST(ReplaceRewrite, CompositeArrayLooksOnlyAtChangedRanges) {
    // Codes 1..3 show A, B, Z; only A and B can be encoded again.
    auto font = std::make_shared<FontInfo>();
    font->Name = "F2";
    font->Subtype = "Type0";
    font->Encoding = "Identity-H";
    font->IsType0 = true;
    font->HasToUnicode = true;
    font->ToUnicodeMap.Set(1, u"A");
    font->ToUnicodeMap.Set(2, u"B");
    font->ToUnicodeMap.Set(3, u"Z");
    // Z is left out of the reverse map on purpose: code 3 can be read as Z, but no code can be
    // found for a new Z.
    font->ReverseToUnicodeMap.Set(u'A', 1);
    font->ReverseToUnicodeMap.Set(u'B', 2);
    FontDecoder::FontMap fonts;
    fonts.Set("F2", font);

    // From AZ to BZ the common end is Z, so A alone is encoded anew as 0002 and the old 0003 is
    // reused. From AZ to AZZ the common start is AZ, so the added Z is what needs a code; it is
    // drawn by its own Tj in the fallback font, and F2 is selected again for whatever follows.
    struct Case {
        const char* label;
        std::u16string current;
        std::string expected;
    } cases[] = {
        {"unchanged Z outside the changed range", u"BZ", "BT\n/F2 10 Tf\n[<0002> <0003>] TJ\nET\n"},
        // Z has no code: the kept glyphs keep theirs, the new Z alone goes
        // out in the fallback font.
        {"Z inside the changed range", u"AZZ",
         "BT\n/F2 10 Tf\n[<00010003>] TJ\n/__FB 10.0 Tf\n(Z) Tj\n/F2 10.0 Tf\nET\n"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i << " (" << cases[i].label << ")");
        // The string holds two 2-byte codes, 0001 and 0003, which read as "AZ".
        ContentOperatorList ops = Parse("BT /F2 10 Tf [<00010003>] TJ ET");
        const auto state = StateAt(ops, fonts, 3);
        PdfFindReplaceOptions options;
        TextReplacerResult result;
        PdfDocument doc{Bytes{}};
        TextReplacer::RunContext run({}, options, result);
        TextReplacer::StreamContext stream = TextReplacer::StreamContext::PageContent(run, doc, 1, 612, fonts);
        const auto rewrite = TextReplacer::OperatorRewriter(stream).RewriteChangedOperator(
            ops, 2, u"AZ", cases[i].current, nullptr, state);
        ops = stream.Edits.Apply(ops);
        EXPECT_TRUE(rewrite.Handled);
        EXPECT_EQ(ReplaceTesting::Render(ops), cases[i].expected);
    }
}

// 'Invoice total: 100 EUR' (11018) to 'Invoice total: 2500 EUR': prefix 15,
// suffix 6, middle '1' to '25'.
TEST(ReplaceRewrite, LongTextAndTheRestOfTheLine) {
    // Ends in a space so that rows can append ET or a following cell. The text operator is number
    // 3, after BT, Tf and Tm.
    const std::string invoice = "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Invoice total: 100 EUR) Tj ";
    // The start of the output when the text is split. The cut falls on word bounds: although only
    // "1" differs from "25", the whole number "2500" becomes the middle, between "Invoice total: "
    // and " EUR".
    const std::string invoiceOut = "BT\n/F1 10 Tf\n1 0 0 1 72 700 Tm\n(Invoice total: ) Tj\n";
    const std::u16string oldInvoice = u"Invoice total: 100 EUR";
    const std::u16string newInvoice = u"Invoice total: 2500 EUR";
    // Split texts carry no marks, while those rewritten in place do. Digits are 556 wide, so
    // squeezing "2500" into the room of "100" gives 1668 / 2224 = 75. For the cell at 186, the new
    // text would naturally end at 72 + 115.74 = 187.74, so the middle shrinks: (22.24 - 4 * 0.5) *
    // 0.7905 = 16.0 instead of 22.24. Cells at 272 or 300 leave enough room. On the split path a
    // quote becomes T* followed by Tj operators, because Tj does not move to the next line by
    // itself.
    RunCases({
        {"FitToPage, long text: prefix, middle and suffix", invoice + "ET", 3, oldInvoice, newInvoice, kFit, false,
         612, true, 2, invoiceOut + "(2500) Tj\n( EUR) Tj\nET\n", {}},
        {"FitToPage, a 10-character text: in place", "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Total: 100) Tj ET", 3,
         u"Total: 100", u"Total: 2500", kFit, false, 612, true, 0,
         "BT\n/F1 10 Tf\n1 0 0 1 72 700 Tm\n(Total: 2500) Tj\nET\n", Delta(4918, 5474)},
        {"long text in a form (page width 0): in place", invoice + "ET", 3, oldInvoice, newInvoice, kFit, false, 0,
         true, 0, "BT\n/F1 10 Tf\n1 0 0 1 72 700 Tm\n(Invoice total: 2500 EUR) Tj\nET\n", Delta(11018, 11574)},
        // Already past the margin: the changed middle alone is narrowed, to
        // the old text's end; the words around it keep their width.
        {"long text past the margin even at the floor: the changed middle narrowed, the rest kept",
         "BT /F1 10 Tf 1 0 0 1 500 700 Tm (Invoice total: 100 EUR) Tj ET", 3, oldInvoice, newInvoice, kFit, false,
         612, true, 4,
         "BT\n/F1 10 Tf\n1 0 0 1 500 700 Tm\n[(Invoice total: )] TJ\n75.0 Tz\n(2500) Tj\n100.0 Tz\n[( EUR)] TJ\nET\n",
         {}},
        {"Adaptive, long text, next cell in the same text object: the room before it holds the new text",
         invoice + "200 0 Td (Due) Tj ET", 3, oldInvoice, newInvoice, kAdaptive, false, 612, true, 2,
         invoiceOut + "(2500) Tj\n( EUR) Tj\n200 0 Td\n(Due) Tj\nET\n", {}},
        {"Adaptive, long text, next cell in its own text object", invoice + "ET BT /F1 10 Tf 1 0 0 1 300 700 Tm (Due) Tj ET",
         3, oldInvoice, newInvoice, kAdaptive, false, 612, true, 2,
         invoiceOut + "(2500) Tj\n( EUR) Tj\nET\nBT\n/F1 10 Tf\n1 0 0 1 300 700 Tm\n(Due) Tj\nET\n", {}},
        {"Adaptive, long text, next cell close by: the words of the middle fitted to the room",
         invoice + "ET BT /F1 10 Tf 1 0 0 1 186 700 Tm (Due) Tj ET", 3, oldInvoice, newInvoice, kAdaptive, false,
         612, true, 6,
         invoiceOut + "-0.5 Tc\n79.05 Tz\n(2500) Tj\n100.0 Tz\n0.0 Tc\n( EUR) Tj\nET\nBT\n/F1 10 Tf\n"
         "1 0 0 1 186 700 Tm\n(Due) Tj\nET\n", {}},
        {"Adaptive, long text at a free line end: natural width", invoice + "ET", 3, oldInvoice, newInvoice,
         kAdaptive, false, 612, true, 2, invoiceOut + "(2500) Tj\n( EUR) Tj\nET\n", {}},
        // "x" starts 3.8 em after "Hi" as drawn: another cell, which keeps
        // its place; "Hello" fits before it.
        {"Adaptive, wider with room before the next cell: the next cell stays",
         "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Hi) Tj 50 0 Td (x) Tj ET", 3, u"Hi", u"Hello", kAdaptive, false, 612,
         true, 0, "BT\n/F1 10 Tf\n1 0 0 1 72 700 Tm\n(Hello) Tj\n50 0 Td\n(x) Tj\nET\n", Delta(1200, 2700)},
        // "Amount" is another cell, far to the right: it never moves, and the
        // room before it holds the changed middle at its natural width.
        {"Adaptive, the next cell far away: the changed middle takes its room",
         "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Total: 1 EUR) Tj 470 0 Td (Amount) Tj ET", 3, u"Total: 1 EUR",
         u"Total: 25 EUR", kAdaptive, false, 612, true, 2,
         "BT\n/F1 10 Tf\n1 0 0 1 72 700 Tm\n(Total: ) Tj\n(25) Tj\n( EUR) Tj\n470 0 Td\n(Amount) Tj\nET\n",
         {0, 0, false, -1, -1}},
        {"a quote on the long path keeps its line move", "BT /F1 10 Tf 12 TL (Invoice total: 100 EUR) ' ET", 3,
         oldInvoice, newInvoice, kFit, false, 612, true, 3,
         "BT\n/F1 10 Tf\n12 TL\nT*\n(Invoice total: ) Tj\n(2500) Tj\n( EUR) Tj\nET\n", {}},
    });
}

// A long text whose new middle needs a character the font lacks is not
// written through the long-text path: only its changed words are drawn
// anew, in the page font where it has the characters and in the fallback
// face for the one it lacks; the words around keep their strings.
TEST(ReplaceRewrite, LongTextWithAMissingCharacter) {
    // Adaptive mode lets the rest of the cell follow the new words;
    // PreserveWidth squeezes the new words into the old ones' room, at the
    // scale floor and then smaller by at most 1.5 pt.
    const std::string before = "BT\n/F1 10 Tf\n1 0 0 1 72 700 Tm\n[(Invoice total: )] TJ\n";
    // The page font shows "2500 " and the fallback font just the one missing character, after
    // which F1 is selected again so that " EUR" is drawn in its own font.
    const std::string shown = "(2500 ) Tj\n/__FBU 10.0 Tf\n<023C> Tj\n/F1 10.0 Tf\n";
    // In PreserveWidth the old "100" leaves 16.68 units, while "2500 " alone needs 24.74. That is
    // a scale of 67 before the extra character is counted, so the scale stops at 70 and the size
    // drops to 8.5. The fallback font takes the smaller size too, and both settings are put back
    // before " EUR".
    const struct {
        TextFittingMode mode;
        std::string expected;
    } cases[] = {
        {kAdaptive, before + shown + "[( EUR)] TJ\nET\n"},
        {kPreserve, before + "70.0 Tz\n/F1 8.5 Tf\n(2500 ) Tj\n/__FBU 8.5 Tf\n<023C> Tj\n/F1 10.0 Tf\n100.0 Tz\n" +
                        "[( EUR)] TJ\nET\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        const auto fonts = TestFonts();
        ContentOperatorList ops = Parse("BT /F1 10 Tf 1 0 0 1 72 700 Tm (Invoice total: 100 EUR) Tj ET");
        // The text operator is number 3 because of the Tm, so the state is taken at 4.
        const auto state = StateAt(ops, fonts, 4);
        PdfFindReplaceOptions options;
        options.TextFitting = c.mode;
        TextReplacerResult result;
        PdfDocument doc{Bytes{}};
        TextReplacer::RunContext run({}, options, result);
        TextReplacer::StreamContext stream = TextReplacer::StreamContext::PageContent(run, doc, 1, 612, fonts);
        const auto rewrite = TextReplacer::OperatorRewriter(stream).RewriteChangedOperator(
            ops, 3, u"Invoice total: 100 EUR", u"Invoice total: 2500 \u0416 EUR", nullptr, state);
        ops = stream.Edits.Apply(ops);
        EXPECT_TRUE(rewrite.Handled);
        // True even though a single character needed the fallback font and the rest stayed in the
        // page font.
        EXPECT_TRUE(rewrite.UsedFallbackFonts);
        EXPECT_EQ(ReplaceTesting::Render(ops), c.expected);
    }
}
