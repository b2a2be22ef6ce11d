#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../driver/DriverTestUtil.h"
#include "ReplaceTestSupport.h"
#include "text/driver/StreamWalk.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Engine::TextReplacer;

namespace {

struct SpanWalk {
    std::string rendered;
    TextReplacerResult result;
    bool changed = false;
    OperatorMarkTable marks;
    ContentOperatorList before;
};

// The stream walk over content in the test fonts F1 and F2, as page 1 of
// a document (612 pt wide) or, with form set, as a form XObject's.
SpanWalk WalkSpan(const std::string& content, const std::vector<FindReplacePair>& pairs,
                  const PdfFindReplaceOptions& options = {}, double pageWidth = 0, bool form = false) {
    FontDecoder::FontMap fonts;
    fonts.Set("F1", ReplaceTesting::MakeTestFont("F1"));
    fonts.Set("F2", ReplaceTesting::MakeTestFont("F2"));
    const auto doc = Testing::LoadBytes(Testing::BuildFile(
        {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
         {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
         {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"}}));
    SpanWalk w;
    ContentOperatorList ops = Testing::ParseOps(content);
    w.before = ops;
    RunContext run(pairs, options, w.result);
    StreamContext stream = form ? StreamContext::OwnCodeMap(run, 1, 0, fonts)
                                : StreamContext::PageContent(run, *doc, 1, pageWidth, fonts);
    w.changed = StreamWalk(stream).ReplaceInContent(ops).Changed;
    w.rendered = Testing::Render(ops);
    w.marks = stream.Marks;
    return w;
}

PdfFindReplaceOptions Fitting(TextFittingMode mode) {
    PdfFindReplaceOptions o;
    o.TextFitting = mode;
    return o;
}

}  // namespace

// A clipping path between the pieces: each piece keeps its place and shows
// its text in the fallback font, selected for it alone.
TEST(SpanRewrite, AcrossClippingPaths) {
    // Helvetica estimates: "ABCDEFGHIJ" 6334, 63.34 points at size 10.
    struct Case {
        const char* label;
        std::string content;
        std::u16string search, replace;
        std::string rendered;
    } cases[] = {
        {"fits: no compression",
         "BT /F1 10 Tf 1 0 0 1 100 700 Tm (Hel) Tj 0 0 m 9 0 l 9 9 l h W n (lo) Tj ( more) Tj ET", u"Hello", u"Bye",
         "BT /F1 10 Tf 1 0 0 1 100 700 Tm /__FB 10.0 Tf (Bye) Tj /F1 10.0 Tf 0 0 m 9 0 l 9 9 l h W n () Tj ( more) Tj "
         "ET"},
        {"the rest of the last piece keeps its font around it",
         "BT /F1 10 Tf 1 0 0 1 100 700 Tm (Hel) Tj 0 0 m 9 0 l h W* n /F2 8 Tf (lo!) Tj ET", u"Hello", u"Bye",
         "BT /F1 10 Tf 1 0 0 1 100 700 Tm /__FB 10.0 Tf (Bye) Tj /F1 10.0 Tf 0 0 m 9 0 l h W* n /F2 8 Tf /__FB 8.0 Tf "
         "(!) Tj /F2 8.0 Tf ET"},
        {"the next text at half the need: Tz 50 and back",
         "BT /F1 10 Tf 1 0 0 1 100 700 Tm (Hel) Tj 0 0 m 9 0 l h W n (lo) Tj 1 0 0 1 131.68 700 Tm (next) Tj ET",
         u"Hello", u"ABCDEFGHIJ",
         "BT /F1 10 Tf 1 0 0 1 100 700 Tm 50 Tz /__FB 10.0 Tf (ABCDEFGHIJ) Tj 100 Tz /F1 10.0 Tf 0 0 m 9 0 l h W n () "
         "Tj 1 0 0 1 131.68 700 Tm (next) Tj ET"},
        // "Hi" ends at 112 (at 109.6 under Tz 80): the next text 15 points on
        // from the start leaves less than 30 percent of the need.
        {"compression stops at 30",
         "BT /F1 10 Tf 1 0 0 1 100 700 Tm (H) Tj 0 0 m 9 0 l h W n (i) Tj 1 0 0 1 115 700 Tm (next) Tj ET", u"Hi",
         u"ABCDEFGHIJ",
         "BT /F1 10 Tf 1 0 0 1 100 700 Tm 30 Tz /__FB 10.0 Tf (ABCDEFGHIJ) Tj 100 Tz /F1 10.0 Tf 0 0 m 9 0 l h W n () "
         "Tj 1 0 0 1 115 700 Tm (next) Tj ET"},
        {"the scale in force is restored",
         "BT /F1 10 Tf 80 Tz 1 0 0 1 100 700 Tm (H) Tj 0 0 m 9 0 l h W n (i) Tj 1 0 0 1 115 700 Tm (x) Tj ET", u"Hi",
         u"ABCDEFGHIJ",
         "BT /F1 10 Tf 80 Tz 1 0 0 1 100 700 Tm 30 Tz /__FB 10.0 Tf (ABCDEFGHIJ) Tj 80 Tz /F1 10.0 Tf 0 0 m 9 0 l h W "
         "n () Tj 1 0 0 1 115 700 Tm (x) Tj ET"},
        {"the next text as drawn, wherever its operator positions it",
         "BT /F1 10 Tf 1 0 0 1 100 700 Tm (Hel) Tj 0 0 m 9 0 l h W n (lo) Tj 31.68 0 Td (next) Tj ET", u"Hello",
         u"ABCDEFGHIJ",
         "BT /F1 10 Tf 1 0 0 1 100 700 Tm 50 Tz /__FB 10.0 Tf (ABCDEFGHIJ) Tj 100 Tz /F1 10.0 Tf 0 0 m 9 0 l h W n () "
         "Tj 31.68 0 Td (next) Tj ET"},
        {"a Q between the pieces cannot leave the fallback font selected",
         "BT /F1 10 Tf (Hel) Tj ET q 0 0 m 9 0 l h W n BT 17 0 Td (lo) Tj ET Q BT (after) Tj ET", u"Hello", u"Bye",
         "BT /F1 10 Tf /__FB 10.0 Tf (Bye) Tj /F1 10.0 Tf ET q 0 0 m 9 0 l h W n BT 17 0 Td () Tj ET Q BT (after) Tj "
         "ET"},
        {"kerned arrays become one string",
         "BT /F1 10 Tf [(H) 20 (el)] TJ 0 0 m 9 0 l h W n [(l) -10 (o W)] TJ ET", u"Hello", u"Bye",
         "BT /F1 10 Tf /__FB 10.0 Tf [(Bye)] TJ /F1 10.0 Tf 0 0 m 9 0 l h W n /__FB 10.0 Tf [( W)] TJ /F1 10.0 Tf ET"},
        {"a \" without its string goes back to the line start: the run ends there",
         "BT /F1 10 Tf (Hel) Tj 0 0 m 9 0 l h W n 1 2 \" (lo) Tj ET", u"Hello", u"Bye",
         "BT /F1 10 Tf (Hel) Tj 0 0 m 9 0 l h W n 1 2 \" (lo) Tj ET"},
        {"no font selected: left as it is", "BT (Hel) Tj 0 0 m 9 0 l h W n (lo) Tj ET", u"Hello", u"Bye",
         "BT (Hel) Tj 0 0 m 9 0 l h W n (lo) Tj ET"},
    };
    for (const Case& c : cases) {
        const SpanWalk w = WalkSpan(c.content, {{c.search, c.replace}});
        EXPECT_EQ(w.rendered, c.rendered) << c.label;
        const bool done = c.rendered != Testing::Render(w.before);
        EXPECT_EQ(w.result.ReplacementCount, done ? 1 : 0) << c.label;
        EXPECT_EQ(w.changed, done) << c.label;
        EXPECT_EQ(w.result.FallbackFontPages.Contains(1), done) << c.label;
        EXPECT_EQ(w.result.UsedFallbackFonts.Contains("__FB"), done) << c.label;
    }
    // A form XObject's resources do not receive the fallback font: its span
    // is left as it is.
    const std::string form = "BT /F1 10 Tf (Hel) Tj 0 0 m 9 0 l h W n (lo) Tj ET";
    const SpanWalk inForm = WalkSpan(form, {{u"Hello", u"Bye"}}, {}, 0, true);
    EXPECT_EQ(inForm.rendered, form);
    EXPECT_EQ(inForm.result.ReplacementCount, 0);
}

// The first operator of a merged span is fitted and styled by the walk
// against the old width of the whole span.
TEST(SpanRewrite, MergedOperatorIsFittedAndStyled) {
    // Test-font widths: "Hel" 1700 + "lo" 1000 = 2700; "Goodbye" 3700, "Hi" 1200.
    const std::string content = "BT /F1 10 Tf 100 700 Td (Hel) Tj (lo) Tj ET";
    struct Case {
        const char* label;
        PdfFindReplaceOptions options;
        std::u16string replace;
        std::string rendered;
    } cases[] = {
        {"PreserveWidth squeezes to the old width", Fitting(TextFittingMode::PreserveWidth), u"Goodbye",
         "BT /F1 10 Tf 100 700 Td 72.97 Tz (Goodbye) Tj 100.0 Tz () Tj ET"},
        {"PreserveWidth widens a narrower text", Fitting(TextFittingMode::PreserveWidth), u"Hi",
         "BT /F1 10 Tf 100 700 Td 200.0 Tz (Hi) Tj 100.0 Tz () Tj ET"},
        {"None leaves it", Fitting(TextFittingMode::None), u"Goodbye",
         "BT /F1 10 Tf 100 700 Td (Goodbye) Tj () Tj ET"},
        {"underline at the fitted width", ReplaceTesting::StylingOptions(false, false, true, false, false),
         u"Goodbye",
         "BT /F1 10 Tf 100 700 Td (Goodbye) Tj () Tj ET q 0.0 0.0 0.0 rg 100.0 698.5 37.0 0.5 re f Q"},
    };
    for (Case& c : cases) {
        const SpanWalk w = WalkSpan(content, {{u"Hello", c.replace}}, c.options, 612);
        EXPECT_EQ(w.rendered, c.rendered) << c.label;
        EXPECT_EQ(w.result.ReplacementCount, 1) << c.label;
    }
    PdfFindReplaceOptions squeezed = Fitting(TextFittingMode::PreserveWidth);
    squeezed.ReplacementUnderline = true;
    EXPECT_EQ(WalkSpan(content, {{u"Hello", u"Goodbye"}}, squeezed, 612).rendered,
              "BT /F1 10 Tf 100 700 Td 72.97 Tz (Goodbye) Tj 100.0 Tz () Tj ET "
              "q 0.0 0.0 0.0 rg 100.0 698.5 27.0 0.5 re f Q");
}

// Adaptive mode: a wider span moves the rest of its line right; a narrower
// one holding the whole match is left to the column-gap pass.
TEST(SpanRewrite, AdaptiveTailShift) {
    const PdfFindReplaceOptions adaptive = Fitting(TextFittingMode::Adaptive);
    const std::string content = "BT /F1 10 Tf 100 700 Td (Hel) Tj 17 0 Td (lo) Tj 30 0 Td (World) Tj ET";
    // "Goodbye" is 1000 wider than "Hello": 10 points at size 10.
    const SpanWalk wider = WalkSpan(content, {{u"Hello", u"Goodbye"}}, adaptive, 612);
    EXPECT_EQ(wider.rendered, "BT /F1 10 Tf 100 700 Td (Goodbye) Tj 0 0 Td () Tj 57.0 0 Td (World) Tj ET");

    const SpanWalk narrower =
        WalkSpan("BT /F1 10 Tf 100 700 Td (Hel) Tj (lo) Tj ET", {{u"Hello", u"Hi"}}, adaptive, 612);
    EXPECT_EQ(narrower.rendered, "BT /F1 10 Tf 100 700 Td (Hi) Tj () Tj ET");
    bool recorded = false;
    for (const ContentOperatorPtr& op : narrower.before) {
        const OperatorMarks& m = narrower.marks.Of(op.get());
        if (m.AdaptiveOldWidth == 2700 && m.AdaptiveNewWidth == 1200) recorded = true;
    }
    EXPECT_TRUE(recorded);

    // Without room before the page margin the text is fitted instead.
    const SpanWalk tight = WalkSpan("BT /F1 10 Tf 500 700 Td (Hel) Tj 17 0 Td (lo) Tj 30 0 Td (Worldwide) Tj ET",
                                    {{u"Hello", u"Goodbye"}}, adaptive, 612);
    EXPECT_EQ(tight.rendered.find("57.0 0 Td"), std::string::npos) << tight.rendered;
}

// Styling of a span across a clipping path goes around the whole span, at
// the compressed Helvetica width.
TEST(SpanRewrite, ClipSpanStyling) {
    const SpanWalk w = WalkSpan(
        "BT /F1 10 Tf 1 0 0 1 100 700 Tm (Hel) Tj 0 0 m 9 0 l h W n (lo) Tj 1 0 0 1 131.68 700 Tm (next) Tj ET",
        {{u"Hello", u"ABCDEFGHIJ"}}, ReplaceTesting::StylingOptions(false, false, true, false, false));
    // 6334 thousandths at size 10 and Tz 50: 31.67 points, hoisted after ET.
    EXPECT_EQ(w.rendered,
              "BT /F1 10 Tf 1 0 0 1 100 700 Tm 50 Tz /__FB 10.0 Tf (ABCDEFGHIJ) Tj 100 Tz /F1 10.0 Tf "
              "0 0 m 9 0 l h W n () Tj 1 0 0 1 131.68 700 Tm (next) Tj ET "
              "q 0.0 0.0 0.0 rg 100.0 698.5 31.67 0.5 re f Q");
}
