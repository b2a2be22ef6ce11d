/*
 * Checks replacement of text that starts in one text-showing operator and ends in another. Content
 * is parsed into an operator list, run and stream contexts tie it to the pairs, options and fonts,
 * and the pass edits the list in place. As a rule the new text goes into the first operator
 * touched, the matched letters leave the later ones, and an added Tm and one-number TJ set the pen
 * for what follows. Tests compare the rendered list, details, counts and marks, some after the
 * pass alone, others after the whole walk.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../driver/DriverTestUtil.h"
#include "ReplaceTestSupport.h"
#include "content/truetype/TrueTypeFontProgram.h"
#include "core/support/Numbers.h"
#include "resources/Resources.h"
#include "text/driver/StreamWalk.h"
#include "text/replace/CrossOperatorReplace.h"
#include "text/replace/SpanRewrite.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Engine::TextReplacer;

namespace {

// Marks are looked up by operator address, so the list and its marks are handed back together.
struct Across {
    ContentOperatorList ops;
    std::vector<PdfReplacementDetail> details;
    TextReplacerResult result;
    StreamOutcome outcome;
    OperatorMarkTable marks;
};

// The names must be those the Tf operators in the test contents use.
FontDecoder::FontMap SpanFonts() {
    FontDecoder::FontMap fonts;
    fonts.Set("F1", ReplaceTesting::MakeTestFont("F1"));
    fonts.Set("F2", ReplaceTesting::MakeTestFont("F2"));
    return fonts;
}

// The whole stream walk (cross-operator pass, then the operator walk).
Across WalkAcross(const std::string& content, const std::vector<FindReplacePair>& pairs,
                  const PdfFindReplaceOptions& options = {}, bool walk = true) {
    const FontDecoder::FontMap fonts = SpanFonts();
    Across a;
    a.ops = Testing::ParseOps(content);
    // The run reports counts and warnings into a.result, so that object has to be there before the
    // run and outlive it.
    RunContext run(pairs, options, a.result);
    StreamContext stream = StreamContext::OwnCodeMap(run, 1, 0, fonts);
    // Without the walk only the cross-operator pass runs, and a match inside one operator stays as
    // it is. The pass reports through its return value and the lossy flag; the rest of the outcome
    // keeps its defaults.
    if (walk) a.outcome = StreamWalk(stream).ReplaceInContent(a.ops);
    else a.outcome.Changed = ReplaceAcrossOperators(stream, a.ops, &a.outcome.LossyEncoding);
    a.details = stream.Details;
    a.marks = stream.Marks;
    return a;
}

// The pass over page 1's content of a one-page document whose font /F
// is given.
struct DocumentPass {
    std::string rendered;
    std::vector<PdfReplacementDetail> details;
    TextReplacerResult result;
};

// Builds a whole file so that the font is read from PDF objects. The caller supplies object 4, the
// font behind /F, and whatever that refers to; the numbers 1, 2, 3 and 9 are taken here.
DocumentPass PassOverPage(const std::string& content, const std::vector<std::pair<int32_t, std::string>>& fontObjects,
                          const std::vector<FindReplacePair>& pairs, const PdfFindReplaceOptions& options = {}) {
    std::vector<std::pair<int32_t, std::string>> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 9 0 R /Resources << /Font << /F 4 0 R "
            ">> >> >>"},
        {9, Testing::StreamObject(content)}};
    objects.insert(objects.end(), fontObjects.begin(), fontObjects.end());
    const auto doc = Testing::LoadBytes(Testing::BuildFile(objects));
    const FontDecoder::FontMap fonts = FontDecoder::GetPageFonts(*doc, doc->Pages.at(0));
    DocumentPass pass;
    // The walk edits this separately parsed list and not the stream in the document, so the
    // outcome must be rendered from ops.
    ContentOperatorList ops = Testing::ParseOps(content);
    RunContext run(pairs, options, pass.result);
    // Page 1 is Pages.at(0), whose fonts were just read, and 612 is the MediaBox width given in
    // object 3.
    StreamContext stream = StreamContext::PageContent(run, *doc, 1, 612, fonts);
    StreamWalk(stream).ReplaceInContent(ops);
    pass.rendered = Testing::Render(ops);
    pass.details = stream.Details;
    return pass;
}

FindReplacePair RegexPair(std::u16string search, std::u16string replace) {
    FindReplacePair p{std::move(search), std::move(replace)};
    p.IsRegex = true;
    return p;
}

}  // namespace

TEST(CrossOperatorReplace, SpansAreRewritten) {
    // In the first row "lo" starts at 117 and is 10 wide at size 10. The added Tm sets line start
    // and pen to 117, and -1000 in the TJ moves the pen right by 10, to 127, where the old text
    // ended. The Td of 30 counts from the line start, so "World" stays at 147.
    struct Case {
        const char* label;
        std::string content;
        std::vector<FindReplacePair> pairs;
        // Compared as exact text: numbers on added operators have a decimal point, as in 1.0,
        // while operators left alone keep theirs, as in 30 0 Td. In these rows the Tm and TJ
        // appear where more text follows the span; a span that ends the text object gets none.
        std::string rendered;
        // Holds the text that was matched and the text that went in, so a regex row has "#123" and
        // not "#$1". With chained pairs both steps are listed, though the first result is no
        // longer on the page.
        std::vector<std::pair<std::u16string, std::u16string>> details;
    } cases[] = {
        {"two Tj, the move carried to the next Td",
         "BT /F1 10 Tf 100 700 Td (Hel) Tj 17 0 Td (lo) Tj 30 0 Td (World) Tj ET", {{u"Hello", u"Bye"}},
         "BT /F1 10 Tf 100 700 Td (Bye) Tj 17 0 Td () Tj 1.0 0.0 0.0 1.0 117.0 700.0 Tm [-1000.0] TJ 30 0 Td (World) Tj "
         "ET",
         {{u"Hello", u"Bye"}}},
        {"one Tj per glyph", "BT /F1 10 Tf 100 700 Td (c) Tj 5 0 Td (a) Tj 5 0 Td (t) Tj 10 0 Td (dog) Tj ET",
         {{u"cat", u"cow"}},
         "BT /F1 10 Tf 100 700 Td (cow) Tj 5 0 Td () Tj 5 0 Td () Tj 1.0 0.0 0.0 1.0 110.0 700.0 Tm [-500.0] TJ 10 0 Td "
         "(dog) Tj ET",
         {{u"cat", u"cow"}}},
        {"font change in the word keeps the earlier font", "BT /F1 10 Tf (Hel) Tj /F2 10 Tf (lo) Tj ET",
         {{u"Hello", u"Bye"}}, "BT /F1 10 Tf (Bye) Tj /F2 10 Tf () Tj ET", {{u"Hello", u"Bye"}}},
        // Across the line break the one new word goes to the first line; the
        // next loses its matched letters, and its rest begins the line.
        {"a one-word replacement across a line break goes to the first line",
         "BT /F1 10 Tf 100 700 Td (Hello) Tj 0 -12 Td (World) Tj ET", {{u"lo Wo", u"X"}},
         "BT /F1 10 Tf 100 700 Td (HelX) Tj 0 -12 Td (rld) Tj ET", {{u"lo Wo", u"X"}}},
        {"a narrow rest is merged", "BT /F1 10 Tf (ab) Tj (cd) Tj ET", {{u"bc", u"WWWW"}},
         "BT /F1 10 Tf (aWWWWd) Tj () Tj ET", {{u"bc", u"WWWW"}}},
        {"same-line Tm takes the saved one, what follows keeps its place",
         "BT /F1 10 Tf 1 0 0 1 100 700 Tm (Hel) Tj 1 0 0 1 117 700 Tm (lo) Tj 30 0 Td (World) Tj ET",
         {{u"Hello", u"Bye"}},
         "BT /F1 10 Tf 1 0 0 1 100 700 Tm (Bye) Tj 1 0 0 1 117 700 Tm () Tj 1.0 0.0 0.0 1.0 117.0 700.0 Tm [-1000.0] TJ "
         "30 0 Td (World) Tj ET",
         {{u"Hello", u"Bye"}}},
        {"Tm on another line stops the neutralising",
         "BT /F1 10 Tf 1 0 0 1 100 700 Tm (Hel) Tj 1 0 0 1 100 686 Tm (lo) Tj ET", {{u"Hel lo", u"Bye"}},
         "BT /F1 10 Tf 1 0 0 1 100 700 Tm (Bye) Tj 1 0 0 1 100 686 Tm () Tj ET", {{u"Hel lo", u"Bye"}}},
        {"regex groups across operators", "BT /F1 10 Tf (ab 1) Tj (23) Tj ( cd) Tj ET", {RegexPair(u"(\\d+)", u"#$1")},
         "BT /F1 10 Tf (ab #123) Tj () Tj 1.0 0.0 0.0 1.0 0.0 0.0 Tm [-2918.0] TJ ( cd) Tj ET", {{u"123", u"#123"}}},
        {"a second pair sees the first's output", "BT /F1 10 Tf (Hel) Tj (lo) Tj ( Wor) Tj (ld) Tj ET",
         {{u"Hello", u"Hi"}, {u"Hi World", u"Bye"}},
         "BT /F1 10 Tf (Bye) Tj () Tj 1.0 0.0 0.0 1.0 0.0 0.0 Tm [-2700.0] TJ () Tj () Tj ET",
         {{u"Hello", u"Hi"}, {u"Hi World", u"Bye"}}},
        {"a match inside one operator is left to the walk", "BT /F1 10 Tf (Hello) Tj (x) Tj ET",
         {{u"Hello", u"Bye"}}, "BT /F1 10 Tf (Bye) Tj (x) Tj ET", {{u"Hello", u"Bye"}}},
        {"invalid pattern is silent", "BT /F1 10 Tf (Hel) Tj (lo) Tj ET", {RegexPair(u"(", u"x")},
         "BT /F1 10 Tf (Hel) Tj (lo) Tj ET", {}},
        {"empty search is skipped", "BT /F1 10 Tf (Hel) Tj (lo) Tj ET", {{u"", u"y"}},
         "BT /F1 10 Tf (Hel) Tj (lo) Tj ET", {}},
        {"a \" without its string goes back to the line start: the run ends there",
         "BT /F1 10 Tf (Hel) Tj 1 2 \" (lo) Tj ET", {{u"Hello", u"Bye"}}, "BT /F1 10 Tf (Hel) Tj 1 2 \" (lo) Tj ET",
         {}},
        {"a rectangle ends the run", "BT /F1 10 Tf (Hel) Tj ET 0 0 9 9 re f BT /F1 10 Tf (lo) Tj ET",
         {{u"Hello", u"Bye"}}, "BT /F1 10 Tf (Hel) Tj ET 0 0 9 9 re f BT /F1 10 Tf (lo) Tj ET", {}},
    };
    for (const Case& c : cases) {
        // Runs the whole walk, as one row has its match inside a single operator, which the pass
        // leaves for the walk to replace.
        const Across a = WalkAcross(c.content, c.pairs);
        EXPECT_EQ(Testing::Render(a.ops), c.rendered) << c.label;
        std::vector<std::pair<std::u16string, std::u16string>> details;
        for (const PdfReplacementDetail& d : a.details) details.emplace_back(d.OriginalText, d.ReplacementText);
        EXPECT_EQ(details, c.details) << c.label;
        EXPECT_EQ(a.result.ReplacementCount, static_cast<int32_t>(c.details.size())) << c.label;
        // This includes the row with the invalid pattern, which is passed over without a warning.
        EXPECT_TRUE(a.result.Warnings.empty()) << c.label;
    }
}

TEST(CrossOperatorReplace, EmptyMatchesMoveOn) {
    // Spans the last "l" of the first operator and the "o" of the second.
    const Across a = WalkAcross("BT /F1 10 Tf (Hel) Tj (lo) Tj ET", {RegexPair(u"l+o", u"L")}, {}, false);
    // The match "llo" starts at the last letter of "Hel", so "He" is kept in front of the new "L",
    // and the second operator is left with an empty string.
    EXPECT_EQ(Testing::Render(a.ops), "BT /F1 10 Tf (HeL) Tj () Tj ET");
    // On this text x* has empty matches and no others. The search must step past them to come to
    // an end, and none of them counts as a replacement.
    const Across empty = WalkAcross("BT /F1 10 Tf (Hel) Tj (lo) Tj ET", {RegexPair(u"x*", u"y")}, {}, false);
    EXPECT_FALSE(empty.outcome.Changed);
    EXPECT_EQ(Testing::Render(empty.ops), "BT /F1 10 Tf (Hel) Tj (lo) Tj ET");
}

TEST(CrossOperatorReplace, WholeWordsAndCase) {
    PdfFindReplaceOptions whole;
    whole.WholeWordOnly = true;
    // The word goes on with "x" in the second operator, so the boundary has to be judged on the
    // joined text. In the next check a space ends the word and the match counts.
    EXPECT_EQ(WalkAcross("BT /F1 10 Tf (Hel) Tj (lox) Tj ET", {{u"Hello", u"Bye"}}, whole).result.ReplacementCount, 0);
    EXPECT_EQ(WalkAcross("BT /F1 10 Tf (Hel) Tj (lo x) Tj ET", {{u"Hello", u"Bye"}}, whole).result.ReplacementCount,
              1);
    PdfFindReplaceOptions caseless;
    caseless.CaseSensitive = false;
    EXPECT_EQ(Testing::Render(WalkAcross("BT /F1 10 Tf (HEL) Tj (lo) Tj ET", {{u"hello", u"Bye"}}, caseless).ops),
              "BT /F1 10 Tf (Bye) Tj () Tj ET");
}

// Runs are laid out and searched only where a plain search could match
// across operators: spaces the neighbour shows and word gaps count.
TEST(CrossOperatorReplace, RunsThatCouldMatchAcross) {
    struct Case {
        const char* label;
        std::string content;
        std::u16string search;
        // "Hello" is 27 wide at size 10 and reaches from 100 to 127. A next operator at 130 leaves
        // a gap of 3, which reads as a space; at 127 there is no gap and "Hello World" is not
        // found. "World" inside one operator counts 0 because the pass runs alone here.
        int32_t count;
    } cases[] = {
        {"a trailing space shown by the next operator", "BT /F1 10 Tf (Hello) Tj ( World) Tj ET", u"Hello ", 1},
        {"a leading space shown by the previous operator", "BT /F1 10 Tf (Hello ) Tj (World) Tj ET", u" World", 1},
        {"a word gap reads as the space", "BT /F1 10 Tf 100 700 Td (Hello) Tj 30 0 Td (World) Tj ET",
         u"Hello World", 1},
        {"touching operators have no space between", "BT /F1 10 Tf 100 700 Td (Hello) Tj 27 0 Td (World) Tj ET",
         u"Hello World", 0},
        {"inside one operator only", "BT /F1 10 Tf (Hello) Tj ( World) Tj ET", u"World", 0},
        {"only the second run could match",
         "BT /F1 10 Tf (Hello) Tj (x) Tj ET 0 0 9 9 re f BT /F1 10 Tf 0 100 Td (Hel) Tj (lo) Tj ET", u"Hello", 1},
    };
    for (const Case& c : cases) {
        const Across a = WalkAcross(c.content, {{c.search, u"Bye"}}, {}, false);
        EXPECT_EQ(a.result.ReplacementCount, c.count) << c.label;
        EXPECT_EQ(a.outcome.Changed, c.count > 0) << c.label;
    }
}

TEST(CrossOperatorReplace, Bookkeeping) {
    // Widths: H 700, e l o 500: "Hel" 1700, "lo" 1000.
    const Across a = WalkAcross("BT /F1 10 Tf (Hel) Tj (lo) Tj ET", {{u"Hello", u"Bye"}});
    EXPECT_TRUE(a.outcome.Changed);
    EXPECT_TRUE(a.ops[2]->Modified);
    EXPECT_TRUE(a.ops[3]->Modified);
    // In thousandths of the font size, 1700 + 1000: the width of both old pieces, kept on the
    // operator that now shows "Bye", whose own text no longer tells it.
    EXPECT_EQ(a.marks.Of(a.ops[2].get()).OriginalRunWidth, 2700);
    EXPECT_TRUE(a.marks.Of(a.ops[2].get()).HoldsMergedRun);

    const Across rest = WalkAcross("BT /F1 10 Tf (Hello) Tj 0 -12 Td (World) Tj ET", {{u"lo Wo", u"X"}});
    EXPECT_FALSE(rest.marks.Of(rest.ops[3].get()).HoldsMergedRun);

    PdfFindReplaceOptions adaptive;
    adaptive.TextFitting = TextFittingMode::Adaptive;
    const Across lines = WalkAcross("BT /F1 10 Tf (Hello) Tj 0 -12 Td (World) Tj ET", {{u"lo Wo", u"X"}}, adaptive);
    // Adaptive fitting does not pull "rld" up to the first line; a rest behind a line break stays
    // on its line.
    EXPECT_EQ(Testing::Render(lines.ops), "BT /F1 10 Tf (HelX) Tj 0 -12 Td (rld) Tj ET");
    EXPECT_FALSE(lines.marks.Of(lines.ops[3].get()).HoldsMergedRun);
    // Adaptive on one line merges the rest into the first operator.
    const Across merged = WalkAcross("BT /F1 10 Tf (Hel) Tj (lo!) Tj ET", {{u"Hello", u"Bye"}}, adaptive);
    // The "!" left over from the second operator moves into the first, so the line is held by one
    // operator and can be fitted as a whole.
    EXPECT_EQ(Testing::Render(merged.ops), "BT /F1 10 Tf (Bye!) Tj () Tj ET");
    EXPECT_TRUE(merged.marks.Of(merged.ops[2].get()).HoldsMergedRun);
}

TEST(CrossOperatorReplace, KernedArraysAndLossyText) {
    // The pieces are TJ arrays with a trailing kern of -20, so the match has to be put together
    // from the strings inside them.
    const Across a = WalkAcross("BT /F1 10 Tf [(Hel) -20] TJ [(lo) -20] TJ [( World)] TJ ET", {{u"Hello", u"Hallo"}});
    EXPECT_EQ(a.result.ReplacementCount, 1);
    const FontDecoder::FontMap fonts = SpanFonts();
    FontInfo* f1 = fonts.Find("F1")->get();
    // Index 2 is the first TJ, behind BT and Tf.
    EXPECT_EQ(DecodeShownText(*a.ops[2], f1), u"Hallo");
    EXPECT_EQ(DecodeShownText(*a.ops[3], f1), u"");
    // The pen is set back after the span: Tm and a TJ of one number.
    EXPECT_EQ(a.ops[4]->Operator, "Tm");
    // The two added operators sit at 4 and 5, which moves " World" from index 4 to 6. An index
    // taken before the walk no longer fits after it.
    EXPECT_EQ(DecodeShownText(*a.ops[6], f1), u" World");

    const Across lossy = WalkAcross("BT /F1 10 Tf (Hel) Tj (lo) Tj ET", {{u"Hello", u"\u4E2D"}});
    // U+4E2D cannot be written in the test font, and this flag is how the outcome reports it.
    EXPECT_TRUE(lossy.outcome.LossyEncoding);
}

TEST(CrossOperatorReplace, MeasureShownText) {
    const FontInfoPtr font = ReplaceTesting::MakeTestFont();
    // The Tj shows 1500 thousandths, 15 at size 10. In the TJ the -1000 widens the text by 10, so
    // 10 + 10 + 5 = 25. A null font still gives 15 for the Tj but 0 for the array, and the quote
    // operator and Do measure 0 even with a font.
    const auto ops = Testing::ParseOps("(abc) Tj [(ab) -1000 (c)] TJ 1 2 (abc) \" /X Do");
    struct Case {
        size_t index;
        const FontInfo* font;
        double size;
        double width;
    } cases[] = {
        {0, nullptr, 10, 15}, {0, font.get(), 10, 15}, {1, font.get(), 10, 25}, {1, nullptr, 10, 0},
        {2, font.get(), 10, 0}, {3, font.get(), 10, 0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(MeasureShownText(*ops[c.index], c.font, c.size), c.width) << c.index;
}

TEST(CrossOperatorReplace, ReflowOverLines) {
    // Each line's matched part is 4250 wide: "aa bb cc" (3500) fits the first.
    const std::string content = "BT /F1 10 Tf 100 700 Td (xx abcd efgh) Tj 0 -12 Td (ijkl mnop) Tj ET";
    // The match has four words, two on each line. Of six new words "aa" and "bb" take the first
    // line's places, "cc" the third, and "dd ee ff" all go into the fourth.
    struct Case {
        const char* label;
        std::u16string replacement;
        std::string rendered;
    } cases[] = {
        // Word i of the replacement takes the place of word i of the match,
        // each on its own line; the last takes what is left over.
        {"words go where the matched words were", u"aa bb cc dd ee ff",
         "BT /F1 10 Tf 100 700 Td (xx aa bb) Tj 0 -12 Td (cc dd ee ff) Tj ET"},
        {"trailing spaces stay at the end", u"aa bb cc dd  ",
         "BT /F1 10 Tf 100 700 Td (xx aa bb cc ) Tj 0 -12 Td (dd  ) Tj ET"},
        {"no space: one span", u"abcdefghijklmnopqrst",
         "BT /F1 10 Tf 100 700 Td (xx abcdefghijklmnopqrst) Tj 0 -12 Td () Tj ET"},
        {"two spaces in a row: one span", u"aa bb  cc dd ee ff",
         "BT /F1 10 Tf 100 700 Td (xx aa bb  cc dd ee ff) Tj 0 -12 Td () Tj ET"},
    };
    for (const Case& c : cases) {
        const Across a = WalkAcross(content, {{u"abcd efgh ijkl mnop", c.replacement}});
        EXPECT_EQ(Testing::Render(a.ops), c.rendered) << c.label;
        // Text spread over two lines still counts as one replacement.
        EXPECT_EQ(a.result.ReplacementCount, 1) << c.label;
    }
    PdfFindReplaceOptions styled;
    // Bold shows as 2 Tr, fill and stroke, with a line width of 0.25; behind each styled piece 0
    // Tr and 1 w undo it. The space between "aa" and "bb" is drawn unstyled, while the leftover
    // words "dd ee ff" form one styled piece.
    styled.ReplacementBold = true;
    // Styled, each line's new words are styled where they are.
    EXPECT_EQ(Testing::Render(WalkAcross(content, {{u"abcd efgh ijkl mnop", u"aa bb cc dd ee ff"}}, styled).ops),
              "BT /F1 10 Tf 100 700 Td (xx ) Tj 0.25 w 0.0 0.0 0.0 RG 2 Tr (aa) Tj 0 Tr 1 w 0.0 0.0 0.0 RG ( ) Tj "
              "0.25 w 0.0 0.0 0.0 RG 2 Tr (bb) Tj 0 Tr 1 w 0.0 0.0 0.0 RG 0 -12 Td 0.25 w 0.0 0.0 0.0 RG 2 Tr (cc) Tj "
              "0 Tr 1 w 0.0 0.0 0.0 RG ( ) Tj 0.25 w 0.0 0.0 0.0 RG 2 Tr (dd ee ff) Tj 0 Tr 1 w 0.0 0.0 0.0 RG ET");
}

// A composite font without ToUnicode whose code map only its program gives:
// the pass decodes the pieces through that map, as the walk does.
TEST(CrossOperatorReplace, CodeMapFromTheFontProgram) {
    const Bytes face = Resources::ToBytes(*Resources::FindBySuffix(".Fonts.Arimo-Regular.ttf", false));
    const auto program = TrueTypeFontProgram::Parse(face, 0);
    ASSERT_TRUE(program);
    // Writes each character as its glyph number in four hex digits. With an identity encoding and
    // no CIDToGIDMap, code, CID and glyph number are the same, so glyph 43 would be 002B. The
    // helper fails the test if the face lacks a character.
    auto glyphs = [&](std::u16string_view text) {
        std::string hex;
        for (char16_t c : text) {
            int32_t glyph = 0, width = 0;
            EXPECT_TRUE(program->TryGetGlyph(c, glyph, width));
            hex += Numbers::FormatHex32(glyph, 4);
        }
        return "<" + hex + ">";
    };
    const std::string content = "BT /F 12 Tf " + glyphs(u"Hel") + " Tj " + glyphs(u"lo") + " Tj ET";
    // Identity-V: the code map is not filled when the font is read.
    const DocumentPass pass = PassOverPage(
        content,
        {{4, "<< /Type /Font /Subtype /Type0 /BaseFont /Arimo /Encoding /Identity-V /DescendantFonts [5 0 R] >>"},
         {5, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arimo /CIDSystemInfo << /Registry (Adobe) /Ordering "
             "(Identity) /Supplement 0 >> /FontDescriptor 6 0 R >>"},
         {6, "<< /Type /FontDescriptor /FontName /Arimo /Flags 32 /FontFile2 7 0 R >>"},
         {7, "<< /Length " + Numbers::FormatInt(static_cast<int64_t>(face.size())) + " >>\nstream\n" +
                 std::string(face.begin(), face.end()) + "\nendstream"}},
        {{u"Hello", u"Hole"}});
    ASSERT_EQ(pass.details.size(), 1u) << pass.rendered;
    // The file has no ToUnicode map, so reading "Hello" out of glyph numbers shows that the map
    // from the font program was in use.
    EXPECT_EQ(pass.details[0].OriginalText, u"Hello");
    // The new word is encoded through the same map in reverse. The emptied second operator is
    // written as <>, since these strings are rendered in hex.
    EXPECT_EQ(pass.rendered, "BT /F 12 Tf " + glyphs(u"Hole") + " Tj <> Tj ET");
}

// A new text with a character the first font lacks goes out as runs in the
// page font and a fallback font (only the missing characters in the
// fallback face when no fitting is asked for); styling goes around the
// whole span.
TEST(CrossOperatorReplace, FallbackRoute) {
    const std::vector<std::pair<int32_t, std::string>> helvetica = {{4, Testing::kHelvetica}};
    const std::string content = "BT /F 10 Tf 100 700 Td (Hel) Tj (lo) Tj 30 0 Td (World) Tj ET";
    const DocumentPass plain = PassOverPage(content, helvetica, {{u"Hello", u"\u03A9mega"}});
    ASSERT_EQ(plain.details.size(), 1u);
    EXPECT_EQ(plain.result.ReplacementCount, 1);
    // The page number is recorded so that the fallback font can be linked to the pages that use
    // it.
    EXPECT_TRUE(plain.result.FallbackFontPages.Contains(1));
    // "Hello" is 22.78 wide in Helvetica at size 10, so the old gap up to "World" at 130 was 7.22.
    // The new text ends near 132.49, and half the gap, 3.61, is kept behind it: 132.49 + 3.61 =
    // 136.1, the x in the Tm.
    EXPECT_EQ(plain.rendered,
              "BT /F 10 Tf 100 700 Td () Tj /__FBU 10.0 Tf <0209> Tj /F 10.0 Tf (mega) Tj () Tj 30 0 Td "
              "1.0 0.0 0.0 1.0 136.1 700.0 Tm (World) Tj ET")
        << "only the character the page font lacks in the fallback face; the gap before the next word takes the "
           "growth down to half its width";

    PdfFindReplaceOptions bold;
    bold.ReplacementBold = true;
    const DocumentPass styled = PassOverPage(content, helvetica, {{u"Hello", u"\u03A9mega"}}, bold);
    // With styling, all five characters go out in the fallback font, four hex digits each, where
    // the unstyled pass used it for the first one alone. "World" keeps its place here: the Tm goes
    // back to 100, the TJ moves 22.78 on, and the Td of 30 still leads to 130.
    EXPECT_EQ(styled.rendered,
              "BT /F 10 Tf 100 700 Td 0.25 w 0.0 0.0 0.0 RG 2 Tr /__FBU 10.0 Tf <020900500048004A0044> Tj /F 10.0 Tf "
              "() Tj 1.0 0.0 0.0 1.0 100.0 700.0 Tm [-2278.0] TJ 0 Tr 1 w 0.0 0.0 0.0 RG 30 0 Td (World) Tj ET");

    // Fitted towards the estimated width, no lower than the scale floor (and
    // the smaller size, which the fallback runs keep); the scale and size in
    // force are restored after.
    PdfFindReplaceOptions preserve;
    preserve.TextFitting = TextFittingMode::PreserveWidth;
    const DocumentPass fitted = PassOverPage("BT /F 10 Tf 80 Tz (Hel) Tj (lo) Tj ET", helvetica,
                                             {{u"Hello", u"\u03A9\u03A9\u03A9\u03A9"}}, preserve);
    // The target is "Hello" at size 10 and 80 percent: 22.78 * 0.8 = 18.22. Four omegas of 7.48
    // are 29.92 wide at size 10, and at size 8.7 and 70 percent they come to 29.92 * 0.87 * 0.7 =
    // 18.22. The size drops by 1.3, within the default reduction of 1.5.
    EXPECT_EQ(fitted.rendered,
              "BT /F 10 Tf 80 Tz /F 8.7 Tf 70.0 Tz /__FBU 8.7 Tf <0209020902090209> Tj /F 8.7 Tf 80.0 Tz /F 10.0 Tf "
              "() Tj ET");

    // A later match over the operator written as runs is left alone: its
    // text could not change there any more.
    const DocumentPass later = PassOverPage("BT /F 10 Tf (Hel) Tj (lo) Tj ( World) Tj ET", helvetica,
                                            {{u"Hello", u"\u03A9mega"}, {u"mega World", u"X"}});
    // The second pair does match "mega World" in the new text, but the count stays at 1 because
    // the match is skipped.
    EXPECT_EQ(later.result.ReplacementCount, 1);
    // "World" touched the old word, so there is no gap to take up the growth and it moves right.
    // The Tm at 9.71 plus the old width 22.78 gives 32.49, where the new text ends.
    EXPECT_EQ(later.rendered,
              "BT /F 10 Tf () Tj /__FBU 10.0 Tf <0209> Tj /F 10.0 Tf (mega) Tj () Tj 1.0 0.0 0.0 1.0 9.71 0.0 Tm "
              "[-2278.0] TJ ( World) Tj ET");
}
