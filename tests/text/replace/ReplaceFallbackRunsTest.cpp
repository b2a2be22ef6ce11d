// Replacement text in fallback fonts: visual order of Hebrew, the strings
// each kind of fallback font is shown with, the runs and font switches that
// replace a text operator, and how the rewriter fits, shifts and styles
// them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReplaceTestSupport.h"
#include "content/fallback/FallbackFontProvider.h"
#include "core/document/PdfDocument.h"
#include "core/support/Numbers.h"
#include "text/replace/FallbackRuns.h"
#include "text/replace/OperatorRewriter.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Engine::ReplaceTesting;

namespace {

std::vector<int32_t> FallbackPositions(std::initializer_list<int32_t> list) { return std::vector<int32_t>(list); }

// The glyph id of c in the built-in extended face, as four hex digits.
std::string ExtendedGlyphHex(char16_t c) {
    std::shared_ptr<const FallbackFontData> face;
    if (!FallbackFontProvider::TryGet("__FBU", face) || !face->Program) return "";
    int32_t glyph = 0, width = 0;
    face->Program->TryGetGlyph(c, glyph, width);
    return Numbers::FormatHex(static_cast<uint32_t>(glyph), 4);
}

}  // namespace

TEST(ReplaceFallbackRuns, VisualOrderOfHebrew) {
    const struct {
        std::u16string in, out;
    } cases[] = {
        // The run is reversed, brackets mirrored, the number keeps its order.
        {u"\u05E9\u05DC\u05D5\u05DD (123) \u05E2\u05D5\u05DC\u05DD",
         u"\u05DD\u05DC\u05D5\u05E2 (123) \u05DD\u05D5\u05DC\u05E9"},
        // The run ends at its last Hebrew letter.
        {u"\u05E9\u05DC\u05D5\u05DD (123)", u"\u05DD\u05D5\u05DC\u05E9 (123)"},
        // Latin letters end a run and stay in place.
        {u"abc \u05D0\u05D1 def", u"abc \u05D1\u05D0 def"},
        // Digit groups joined by single separators read left to right; a
        // doubled separator splits them.
        {u"\u05D0 1,234.5 \u05D1", u"\u05D1 1,234.5 \u05D0"},
        {u"\u05D0 1..2 \u05D1", u"\u05D1 2..1 \u05D0"},
        // U+200F counts as Hebrew.
        {u"\u200F12 \u05D0", u"\u05D0 12\u200F"},
        // No Hebrew, or a surrogate pair anywhere: unchanged.
        {u"plain (text) 123", u"plain (text) 123"},
        {u"\u05E9\u05DC \U0001F600", u"\u05E9\u05DC \U0001F600"},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(TextReplacer::ToVisualOrder(c.in), c.out);

    const std::u16string pairs = u"()<>[]{}\u00AB\u00BB";
    for (size_t i = 0; i < pairs.size(); i += 2) {
        EXPECT_EQ(TextReplacer::MirrorBracket(pairs[i]), pairs[i + 1]);
        EXPECT_EQ(TextReplacer::MirrorBracket(pairs[i + 1]), pairs[i]);
    }
    EXPECT_EQ(TextReplacer::MirrorBracket(u'a'), u'a');
    EXPECT_EQ(TextReplacer::ReverseRunKeepingNumbers(u"\u05D0(12)"), u"(12)\u05D0");
}

TEST(ReplaceFallbackRuns, EncodingForEachKindOfName) {
    TextReplacerResult result;
    // Simple names and no name: literal WinAnsi bytes.
    for (const char* name : {"__FB", "__FBTB", ""}) {
        auto s = TextReplacer::EncodeForFont(u"Caf\u00E9", name, &result);
        ASSERT_TRUE(s);
        EXPECT_FALSE(s->IsHex);
        EXPECT_EQ(s->Value, "Caf\xE9");
    }
    EXPECT_TRUE(result.FallbackGlyphUsage.empty());

    // Extended face: four upper-case hex digits per glyph, the glyphs used
    // recorded; a character the face lacks gives 0000 and no entry.
    const std::string omega = ExtendedGlyphHex(u'\u03A9');
    ASSERT_EQ(omega.size(), 4u);
    ASSERT_NE(omega, "0000");
    auto s = TextReplacer::EncodeForFont(u"\u03A9\uE000", "__FBU", &result);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->IsHex);
    EXPECT_EQ(s->Value, omega + "0000");
    const auto* usage = result.FallbackGlyphUsage.Find("__FBU");
    ASSERT_TRUE(usage);
    ASSERT_EQ(usage->size(), 1u);
    EXPECT_EQ(*usage->Find(static_cast<int32_t>(std::stoi(omega, nullptr, 16))), u'\u03A9');

    // Hebrew goes out in visual order, decomposed text composed first.
    s = TextReplacer::EncodeForFont(u"\u05D0\u05D1", "__FBU", nullptr);
    EXPECT_EQ(s->Value, ExtendedGlyphHex(u'\u05D1') + ExtendedGlyphHex(u'\u05D0'));
    s = TextReplacer::EncodeForFont(u"e\u0301", "__FBU", nullptr);
    EXPECT_EQ(s->Value, ExtendedGlyphHex(u'\u00E9'));
}

TEST(ReplaceFallbackRuns, CjkTextInCompactCids) {
    auto font = CjkFontLocator::ResolveFont(CjkScript::HanSimplified);
    if (!font) GTEST_SKIP() << "no CJK font on this system (fonts-droid-fallback)";
    TextReplacerResult result;
    auto s = TextReplacer::EncodeForFont(u"\u4E2D\u6587\u4E2D", "__FBUZS", &result);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->IsHex);
    EXPECT_EQ(s->Value, "000100020001");
    const CjkVariantUsage* usage = result.CjkUsages.Find("__FBUZS");
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->GlyphIds.size(), 2u);
    EXPECT_EQ(*usage->CidToChar.Find(2), u'\u6587');
    // Without a result no CIDs can be assigned.
    EXPECT_EQ(TextReplacer::EncodeForFont(u"\u4E2D", "__FBUZS", nullptr)->Value, "0000");
}

TEST(ReplaceFallbackRuns, RunsAndFontSwitches) {
    const std::string omega = ExtendedGlyphHex(u'\u03A9');
    const struct Case {
        const char* label;
        std::string content;
        int index;
        std::u16string text;
        std::vector<int32_t> missing;
        std::string expected;
        std::string fallbackName;
    } cases[] = {
        {"only é missing: page-font text first, so no merge", "BT /F1 12 Tf (Old) Tj ET", 2, u"Caf\u00E9",
         FallbackPositions({3}), "BT\n/F1 12 Tf\n(Caf) Tj\n/__FB 12.0 Tf\n(\xE9) Tj\n/F1 12.0 Tf\nET\n", "__FB"},
        {"all missing, Tf serves this operator alone: merged", "BT /F1 12 Tf (Old) Tj ET", 2, u"\u03A9\u03A9",
         FallbackPositions({0, 1}), "BT\n/__FBU 12 Tf\n<" + omega + omega + "> Tj\nET\n", "__FBU"},
        {"more text follows in the font: no merge", "BT /F1 12 Tf (Old) Tj (x) Tj ET", 2, u"\u00E9",
         FallbackPositions({0}), "BT\n/F1 12 Tf\n/__FB 12.0 Tf\n(\xE9) Tj\n/F1 12.0 Tf\n(x) Tj\nET\n", "__FB"},
        {"text before it in the font: no merge", "BT /F1 12 Tf (x) Tj (Old) Tj ET", 3, u"\u00E9", FallbackPositions({0}),
         "BT\n/F1 12 Tf\n(x) Tj\n/__FB 12.0 Tf\n(\xE9) Tj\n/F1 12.0 Tf\nET\n", "__FB"},
        {"a later Tf ends the font's use: merged, middle switches stay", "BT /F1 12 Tf (Old) Tj /F1 9 Tf (x) Tj ET",
         2, u"\u00E9a\u00E9", FallbackPositions({0, 2}),
         "BT\n/__FB 12 Tf\n(\xE9) Tj\n/F1 12.0 Tf\n(a) Tj\n/__FB 12.0 Tf\n(\xE9) Tj\n/F1 9 Tf\n(x) Tj\nET\n", "__FB"},
        {"' keeps its move to the next line; size rounded", "BT /F1 12.3456 Tf (x) Tj (Old) ' ET", 3, u"\u00E9",
         FallbackPositions({0}), "BT\n/F1 12.3456 Tf\n(x) Tj\nT*\n/__FB 12.35 Tf\n(\xE9) Tj\n/F1 12.35 Tf\nET\n", "__FB"},
        {"nothing missing: one Tj, no Tf", "BT /F1 12 Tf (Old) Tj ET", 2, u"New", FallbackPositions({}),
         "BT\n/F1 12 Tf\n(New) Tj\nET\n", "__FB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestStream t({}, 0, TestFonts());
        ContentOperatorList ops = Parse(c.content);
        const TextReplacer::TextGraphicsState state = StateAt(ops, t.fonts, c.index);
        ContentOperatorList emitted;
        const int32_t grown = TextReplacer::EmitWithFallbackFonts(t.stream, ops, c.index, c.text, c.missing,
                                                                  state.Font.get(), "F1", false, state.FontSize,
                                                                  &emitted);
        EXPECT_EQ(grown, static_cast<int32_t>(emitted.size()) - 1);
        t.Apply(ops);
        EXPECT_EQ(ReplaceTesting::Render(ops), c.expected);
        EXPECT_TRUE(t.result.UsedFallbackFonts.Contains(c.fallbackName));
        for (const auto& op : emitted) {
            EXPECT_TRUE(op->Modified);
            // Glyph-id strings carry their text for later stages.
            if (op->Operator == "Tj" && c.fallbackName == "__FBU") {
                EXPECT_EQ(t.stream.Marks.Of(op.get()).ReplacedText.value_or(u""), c.text);
            }
        }
    }
}

TEST(ReplaceFallbackRuns, ChoiceOfTheFallbackName) {
    TextReplacerResult result;
    const FontInfoPtr font = MakeTestFont();
    // WinAnsi runs keep the simple name; any run beyond WinAnsi selects the
    // extended face.
    EXPECT_EQ(TextReplacer::ChooseFallbackName({u"\u00E9", u"\u20AC"}, font.get(), &result, std::nullopt), "__FB");
    EXPECT_EQ(TextReplacer::ChooseFallbackName({u"\u00E9", u"\u03A9"}, font.get(), &result, std::nullopt), "__FBU");

    // A CJK script without a font is recorded and the choice goes on.
    CjkFontLocatorTestHooks::SetFontFolders(std::vector<std::string>{});
    CjkFontLocatorTestHooks::Reset();
    EXPECT_EQ(TextReplacer::ChooseFallbackName({u"\u4E2D"}, font.get(), &result, std::nullopt), "__FBU");
    EXPECT_EQ(TextReplacer::ChooseFallbackName({u"\u3042"}, font.get(), &result, std::nullopt), "__FBU");
    CjkFontLocatorTestHooks::SetFontFolders(std::nullopt);
    CjkFontLocatorTestHooks::Reset();
    ASSERT_EQ(result.MissingCjkScripts.size(), 2u);
    EXPECT_TRUE(result.MissingCjkScripts.Contains(CjkScript::HanSimplified));
    EXPECT_TRUE(result.MissingCjkScripts.Contains(CjkScript::Japanese));
    EXPECT_EQ(TextReplacer::MissingCjkFontWarning(CjkScript::Korean),
              u"No Korean font available on this system, so that replacement text will render as empty boxes. "
              u"Set PdfFindReplaceOptions.CjkFontPath to a TrueType-outline CJK font (.ttf/.ttc).");

    if (CjkFontLocator::ResolveFont(CjkScript::HanSimplified)) {
        EXPECT_EQ(TextReplacer::ChooseFallbackName({u"x", u"\u4E2D"}, font.get(), &result, std::nullopt), "__FBUZS");
    }
}

TEST(ReplaceFallbackRuns, FreshNameWhenThePageHasTheReservedOne) {
    // Our own earlier output: /__FB and /__FB1 already name fonts of the page.
    FontDecoder::FontMap fonts = TestFonts();
    fonts.Set("__FB", MakeTestFont("__FB"));
    fonts.Set("__FB1", MakeTestFont("__FB1"));
    TestStream t({}, 0, fonts);
    ContentOperatorList ops = Parse("BT /F1 12 Tf (Old) Tj ET");
    const TextReplacer::TextGraphicsState state = StateAt(ops, t.fonts, 2);
    TextReplacer::EmitWithFallbackFonts(t.stream, ops, 2, u"\u00E9", FallbackPositions({0}), state.Font.get(), "F1",
                                        false, 12);
    t.Apply(ops);
    EXPECT_EQ(ReplaceTesting::Render(ops), "BT\n/__FB2 12 Tf\n(\xE9) Tj\nET\n");
    EXPECT_TRUE(t.result.UsedFallbackFonts.Contains("__FB2"));
    EXPECT_FALSE(t.result.UsedFallbackFonts.Contains("__FB"));
    EXPECT_EQ(*t.result.FallbackNameAliases.Find("__FB2"), "__FB");
}

namespace {

// F1 as MakeTestFont, F2 a font whose code map knows only "C", "a", "f"
// (codes 1, 2, 3).
FontDecoder::FontMap FallbackTestFonts() {
    FontDecoder::FontMap fonts = TestFonts();
    auto dict = MakeObj<PdfDict>();
    dict->Set("Type", MakeObj<PdfName>("Font"));
    dict->Set("Subtype", MakeObj<PdfName>("Type1"));
    dict->Set("BaseFont", MakeObj<PdfName>("Helvetica"));
    auto encoding = MakeObj<PdfDict>();
    auto differences = MakeObj<PdfArray>();
    differences->Add(MakeObj<PdfInt>(1));
    for (const char* name : {"C", "a", "f"}) differences->Add(MakeObj<PdfName>(name));
    encoding->Set("Differences", differences);
    dict->Set("Encoding", encoding);
    dict->Set("FirstChar", MakeObj<PdfInt>(1));
    dict->Set("LastChar", MakeObj<PdfInt>(3));
    auto widths = MakeObj<PdfArray>();
    for (int w : {722, 556, 278}) widths->Add(MakeObj<PdfInt>(w));
    dict->Set("Widths", widths);
    fonts.Set("F2", FontDecoder::ReadFont(nullptr, "F2", dict, std::nullopt));
    return fonts;
}

// A page stream of a run, with a document, as the rewriter sees it.
struct FallbackPageStream {
    explicit FallbackPageStream(const PdfFindReplaceOptions& options)
        : fonts(FallbackTestFonts()),
          run({}, options, result),
          stream(TextReplacer::StreamContext::PageContent(run, doc, 1, 612, fonts)) {}

    FontDecoder::FontMap fonts;
    PdfDocument doc{Bytes{}};
    TextReplacerResult result;
    TextReplacer::RunContext run;
    TextReplacer::StreamContext stream;
};

}  // namespace

PdfFindReplaceOptions FittingOptions(TextFittingMode mode) {
    PdfFindReplaceOptions o;
    o.TextFitting = mode;
    return o;
}

TEST(ReplaceFallbackRuns, FallbackPathOfTheRewriter) {
    const std::string omega = ExtendedGlyphHex(u'\u03A9');
    auto omegas = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += omega;
        return s;
    };
    const struct Case {
        const char* label;
        std::string content;
        std::u16string oldText, newText;
        PdfFindReplaceOptions options;
        int32_t inserted;
        std::string expected;
    } cases[] = {
        {"Adaptive, room on the line: the next text in the cell moves, nothing is fitted",
         "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Old) Tj 25 0 Td (Next) Tj ET", u"Old", u"\u03A9\u03A9\u03A9\u03A9\u03A9",
         FittingOptions(TextFittingMode::Adaptive), 2,
         "BT\n/F1 10 Tf\n1 0 0 1 72 700 Tm\n/__FBU 10.0 Tf\n<" + omegas(5) +
             "> Tj\n/F1 10.0 Tf\n45.4 0 Td\n(Next) Tj\nET\n"},
        {"Adaptive, the next cell far away: it stays, the room holds the text",
         "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Old) Tj 100 0 Td (Next) Tj ET", u"Old", u"\u03A9\u03A9\u03A9\u03A9\u03A9",
         FittingOptions(TextFittingMode::Adaptive), 2,
         "BT\n/F1 10 Tf\n1 0 0 1 72 700 Tm\n/__FBU 10.0 Tf\n<" + omegas(5) +
             "> Tj\n/F1 10.0 Tf\n100 0 Td\n(Next) Tj\nET\n"},
        // The fitting "Tf" before the text selects the page font: the
        // switches use its size and the selection before is left alone.
        {"Adaptive, no room: fitted with a smaller size, switches at that size",
         "BT /F1 10 Tf 1 0 0 1 400 700 Tm (Old) Tj 20 0 Td (Next Next Next Next Next Next) Tj ET", u"Old",
         std::u16string(12, u'\u03A9'), FittingOptions(TextFittingMode::Adaptive), 8,
         "BT\n/F1 10 Tf\n1 0 0 1 400 700 Tm\n/F1 8.5 Tf\n-0.5 Tc\n70.0 Tz\n/__FBU 8.5 Tf\n<" + omegas(12) +
             "> Tj\n/F1 8.5 Tf\n100.0 Tz\n0.0 Tc\n/F1 10.0 Tf\n20 0 Td\n(Next Next Next Next Next Next) Tj\nET\n"},
        // 4 characters at the 1720 of the old 3: fitted to 1720 / 2293.
        {"TJ: estimated at its old average width", "BT /F1 10 Tf 1 0 0 1 72 700 Tm [(Ol) -20 (d)] TJ ET", u"Old",
         u"\u03A9\u03A9\u03A9\u03A9", FittingOptions(TextFittingMode::PreserveWidth), 2,
         "BT\n/__FBU 10 Tf\n1 0 0 1 72 700 Tm\n75.01 Tz\n<" + omegas(4) + "> Tj\n100.0 Tz\nET\n"},
        // The simple face's string is cut along the change and measured in
        // Helvetica widths: "Caf" is 15.56 pt at size 10, "é" 5.
        {"styled, simple face: only the change is styled",
         "BT /F2 10 Tf 1 0 0 1 72 700 Tm (\\001\\002\\003) Tj ET", u"Caf", u"Caf\u00E9",
         StylingOptions(true, false, true, false, false), 8,
         "BT\n/__FB 10 Tf\n1 0 0 1 72 700 Tm\n(Caf) Tj\nq\n1.0 0.0 0.0 rg\n87.56 698.5 5.0 0.5 re\nf\nQ\n"
         "1.0 0.0 0.0 rg\n(\xE9) Tj\n0.0 0.0 0.0 rg\nET\n"},
        {"styled, extended face: glyph ids are styled whole", "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Old) Tj ET", u"Old",
         u"\u03A9", StylingOptions(true, false, false, false, false), 2,
         "BT\n/__FBU 10 Tf\n1 0 0 1 72 700 Tm\n1.0 0.0 0.0 rg\n<" + omega + "> Tj\n0.0 0.0 0.0 rg\nET\n"},
        // Underline of the whole text at its Helvetica width (3 × 500).
        {"styled, extended face, TJ", "BT /F1 10 Tf 1 0 0 1 72 700 Tm [(Old)] TJ ET", u"Old",
         u"\u03A9\u03A9\u03A9", StylingOptions(false, false, true, false, false), 5,
         "BT\n/__FBU 10 Tf\n1 0 0 1 72 700 Tm\nq\n0.0 0.0 0.0 rg\n72.0 698.5 15.0 0.5 re\nf\nQ\n<" + omegas(3) +
             "> Tj\nET\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FallbackPageStream t(c.options);
        ContentOperatorList ops = Parse(c.content);
        const int index = 3;
        const auto state = StateAt(ops, t.fonts, index + 1);
        GiveDrawnPage(t.stream, ops, t.fonts);
        const auto rewrite = TextReplacer::OperatorRewriter(t.stream).RewriteChangedOperator(
            ops, index, c.oldText, c.newText, nullptr, state);
        ops = t.stream.Edits.Apply(ops);
        EXPECT_TRUE(rewrite.UsedFallbackFonts);
        EXPECT_EQ(rewrite.Inserted, c.inserted);
        EXPECT_EQ(ReplaceTesting::Render(ops), c.expected);
    }

    // Cut for styling, the width marks sit on the first and last piece.
    FallbackPageStream t(StylingOptions(true, false, false, false, false));
    ContentOperatorList ops = Parse("BT /F2 10 Tf (\\001\\002\\003) Tj ET");
    TextReplacer::OperatorRewriter(t.stream).RewriteChangedOperator(ops, 2, u"Caf", u"Caf\u00E9", nullptr,
                                                                   StateAt(ops, t.fonts, 3));
    ops = t.stream.Edits.Apply(ops);
    std::vector<ContentOperatorPtr> shown;
    for (const auto& op : ops)
        if (op->Operator == "Tj") shown.push_back(op);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(t.stream.Marks.Of(shown[0].get()).OriginalWidth, 722 + 556 + 278);
    EXPECT_NE(t.stream.Marks.Of(shown[0].get()).WidthDelta, 0);
    EXPECT_TRUE(t.stream.Marks.Of(shown[1].get()).WidthChangeEnd);
}

TEST(ReplaceFallbackRuns, CjkFontShowsOnlyItsOwnCharacters) {
    // Latin letters the CJK face has no glyph for go to the face they would
    // get without the CJK text: the simple one, or the extended one when a
    // character needs it. Never CID 0.
    if (!CjkFontLocator::ResolveFont(CjkScript::HanSimplified)) GTEST_SKIP() << "no CJK font (fonts-droid-fallback)";
    const struct {
        std::u16string text;
        std::string expected;
        const char* other;
    } cases[] = {
        {u"Hi\u4E2D", "BT\n/__FB 10 Tf\n(Hi) Tj\n/__FBUZS 10.0 Tf\n<0001> Tj\nET\n", "__FB"},
        {u"\u4E2DHi\u03A9", "BT\n/__FBUZS 10 Tf\n<0001> Tj\n/__FBU 10.0 Tf\n<" + ExtendedGlyphHex(u'H') +
                                ExtendedGlyphHex(u'i') + ExtendedGlyphHex(u'\u03A9') + "> Tj\nET\n",
         "__FBU"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.other);
        TestStream t({}, 0, TestFonts());
        ContentOperatorList ops = Parse("BT /F1 10 Tf (Old) Tj ET");
        std::vector<int32_t> all;
        for (size_t i = 0; i < c.text.size(); ++i) all.push_back(static_cast<int32_t>(i));
        TextReplacer::EmitWithFallbackFonts(t.stream, ops, 2, c.text, all, t.fonts.Find("F1")->get(),
                                            "F1", false, 10);
        t.Apply(ops);
        EXPECT_EQ(ReplaceTesting::Render(ops), c.expected);
        EXPECT_TRUE(t.result.UsedFallbackFonts.Contains("__FBUZS"));
        EXPECT_TRUE(t.result.UsedFallbackFonts.Contains(c.other));
    }
}
