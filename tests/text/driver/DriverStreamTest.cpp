/*
 * Runs the stream walk of the find/replace driver over short hand-written content streams and
 * compares the operators, rendered back as text, with the stream expected. All tests but one go
 * through RunWalk, which parses the content, builds a run context from the search pairs and
 * options, derives a stream context from that and lets the walk edit the operator list in place.
 * Counts and warnings gather in the result given to the run context, details and operator marks in
 * the stream context. Fonts are made by hand with round widths, so that expected scales and sizes
 * can be worked out on paper.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DriverTestUtil.h"
#include "text/driver/StreamWalk.h"
#include "text/replace/RunContext.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

// What one walk leaves behind, held by value so that a test can look at it after the contexts
// inside RunWalk are gone. The marks are looked up by operator address, so they only make sense
// together with the ops of the same Walk.
struct Walk {
    ContentOperatorList ops;
    std::vector<PdfReplacementDetail> details;
    TextReplacerResult result;
    TextReplacer::StreamOutcome outcome;
    TextReplacer::OperatorMarkTable marks;
};

// Parses the content and walks it once as a single stream. With a document the stream is set up as
// page content, which lets text go to fallback fonts; without one the text is written through the
// font's own code map. A pageWidth of 0 means that no width is known, and fitting to the page then
// leaves the text alone.
Walk RunWalk(const std::string& content, const std::vector<FindReplacePair>& pairs,
             const PdfFindReplaceOptions& options = {}, const TextReplacer::FontMap& fonts = {},
             PdfDocument* doc = nullptr, double pageWidth = 0, int32_t page = 1) {
    Walk w;
    w.ops = ParseOps(content);
    // The run reports into w.result directly, so w has to exist before the run, and nothing needs
    // to be copied out of it afterwards.
    TextReplacer::RunContext run(pairs, options, w.result);
    TextReplacer::StreamContext stream =
        doc ? TextReplacer::StreamContext::PageContent(run, *doc, page, pageWidth, fonts)
            : TextReplacer::StreamContext::OwnCodeMap(run, page, pageWidth, fonts);
    w.outcome = TextReplacer::StreamWalk(stream).ReplaceInContent(w.ops);
    // Details and marks sit in the local stream context and are filled by the walk, so they are
    // copied only after ReplaceInContent has returned.
    w.details = stream.Details;
    w.marks = stream.Marks;
    return w;
}

// a, b, c 500 each; d 1000; blank 250.
TextReplacer::FontMap WidthFonts() {
    TextReplacer::FontMap fonts;
    fonts.Set("F1", WidthFont("F1", {{32, 250}, {'a', 500}, {'b', 500}, {'c', 500}, {'d', 1000}}));
    return fonts;
}

}  // namespace

TEST(DriverStreamWalk, MatchingAndBookkeeping) {
    // Only the first row selects a font; in the others matching has to work with no current font.
    struct Case {
        const char* label;
        // The strings of a TJ are matched as one text. In [(a ) -333 (b)] the blank inside the
        // string and the gap beside it count as one blank, so "a b" matches. The replacement goes
        // into the first string, the second is left empty and the number stays.
        std::string content;
        std::vector<FindReplacePair> pairs;
        bool caseSensitive;
        bool changed;
        std::string rendered;
        // Counts occurrences, not operators or pairs: a -> b on a-a-a gives 3, and the regex
        // [0-9]+ on a1b22 gives 2.
        int32_t count;
        // One entry per pair that hit an operator, with the operator's whole text. The first
        // member stays the text from before any pair, the second is the text after this pair. For
        // (ab) with a -> b and bb -> c that is ab/bb and then ab/c, the second pair matching what
        // the first one made.
        std::vector<std::pair<std::u16string, std::u16string>> details;
    } cases[] = {
        {"one Tj", "BT /F1 10 Tf (abc) Tj ET", {{u"abc", u"cab"}}, true, true, "BT /F1 10 Tf (cab) Tj ET", 1,
         {{u"abc", u"cab"}}},
        {"three occurrences, one detail", "BT (a-a-a) Tj ET", {{u"a", u"b"}}, true, true, "BT (b-b-b) Tj ET", 3,
         {{u"a-a-a", u"b-b-b"}}},
        {"two pairs on one Tj keep the old text", "BT (abc) Tj ET", {{u"a", u"x"}, {u"c", u"y"}}, true, true,
         "BT (xby) Tj ET", 2, {{u"abc", u"xbc"}, {u"abc", u"xby"}}},
        {"pairs apply in turn", "BT (ab) Tj ET", {{u"a", u"b"}, {u"bb", u"c"}}, true, true, "BT (c) Tj ET", 2,
         {{u"ab", u"bb"}, {u"ab", u"c"}}},
        {"TJ array", "BT [(ab) -200 (cd)] TJ ET", {{u"cd", u"xy"}}, true, true, "BT [(ab) -200 (xy)] TJ ET", 1,
         {{u"abcd", u"abxy"}}},
        {"white space beside a gap", "BT [(a ) -333 (b)] TJ ET", {{u"a b", u"c"}}, true, true, "BT [(c) -333 ()] TJ ET",
         1, {{u"a b", u"c"}}},
        {"quote operator", "BT 12 TL (abc) ' ET", {{u"b", u"x"}}, true, true, "BT 12 TL (axc) ' ET", 1,
         {{u"abc", u"axc"}}},
        {"double quote with three operands", "BT 1 2 (abc) \" ET", {{u"b", u"x"}}, true, true,
         "BT 1 2 (axc) \" ET", 1, {{u"abc", u"axc"}}},
        {"double quote with two operands is not matched", "BT 2 (abc) \" ET", {{u"b", u"x"}}, true, false,
         "BT 2 (abc) \" ET", 0, {}},
        {"no match", "BT (abc) Tj ET", {{u"zz", u"x"}}, true, false, "BT (abc) Tj ET", 0, {}},
        {"empty search is skipped", "BT (abc) Tj ET", {{u"", u"x"}}, true, false, "BT (abc) Tj ET", 0, {}},
        {"case ignored", "BT (ABC) Tj ET", {{u"abc", u"x"}}, false, true, "BT (x) Tj ET", 1, {{u"ABC", u"x"}}},
        {"case kept", "BT (ABC) Tj ET", {{u"abc", u"x"}}, true, false, "BT (ABC) Tj ET", 0, {}},
        {"empty replacement removes", "BT (abc) Tj ET", {{u"b", u""}}, true, true, "BT (ac) Tj ET", 1,
         {{u"abc", u"ac"}}},
        {"regex pair", "BT (a1b22) Tj ET", {{u"[0-9]+", u"#", true}}, true, true, "BT (a#b#) Tj ET", 2,
         {{u"a1b22", u"a#b#"}}},
        {"Tj without a string operand", "BT /X Tj ET", {{u"X", u"y"}}, true, false, "BT /X Tj ET", 0, {}},
        {"operators outside text showing are ignored", "(abc) Tf (abc) Do", {{u"abc", u"x"}}, true, false,
         "(abc) Tf (abc) Do", 0, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        PdfFindReplaceOptions options;
        options.CaseSensitive = c.caseSensitive;
        // Page 7 differs from RunWalk's default of 1, so a detail that did not take its page from
        // the stream would show up.
        Walk w = RunWalk(c.content, c.pairs, options, WidthFonts(), nullptr, 0, 7);
        EXPECT_EQ(w.outcome.Changed, c.changed) << "case " << i << " " << c.label;
        EXPECT_EQ(Render(w.ops), c.rendered) << "case " << i << " " << c.label;
        EXPECT_EQ(w.result.ReplacementCount, c.count) << "case " << i << " " << c.label;
        // Asserted, because the loop below indexes both lists with the same d.
        ASSERT_EQ(w.details.size(), c.details.size()) << "case " << i << " " << c.label;
        for (size_t d = 0; d < c.details.size(); ++d) {
            EXPECT_EQ(w.details[d].PageNumber, 7) << "case " << i << " detail " << d;
            EXPECT_EQ(w.details[d].OriginalText, c.details[d].first) << "case " << i << " detail " << d;
            EXPECT_EQ(w.details[d].ReplacementText, c.details[d].second) << "case " << i << " detail " << d;
        }
        // Holds for the skipped rows too: an empty search text or a text operator with unfit
        // operands is passed over silently.
        EXPECT_TRUE(w.result.Warnings.empty()) << "case " << i << " " << c.label;
    }
}

// Inside a TJ, matching reads a space where the layout reads a word break
// (a TJ number of a word space, not a kern): no match runs across it, and
// one inside a piece keeps the numbers around it.
TEST(DriverStreamWalk, WordGapsInsideATjAreTheLayouts) {
    // In the first row "the" lies on the seam of (text) and (here): were the pieces simply joined,
    // texthere would match.
    struct Case {
        const char* label;
        std::string content;
        FindReplacePair pair;
        // When a phrase spans a gap, the new words are shared out over the pieces and the number
        // between them stays, as in (text) -333 (here) becoming (word) -333 (hare).
        std::string rendered;
        int32_t count;
    } cases[] = {
        {"no match across a word gap", "BT /F1 10 Tf [(Some) -333 (text) -333 (here)] TJ ET", {u"the", u"THE"},
         "BT /F1 10 Tf [(Some) -333 (text) -333 (here)] TJ ET", 0},
        {"match inside one piece", "BT /F1 10 Tf [(Some) -333 (text) -333 (here)] TJ ET", {u"text", u"word"},
         "BT /F1 10 Tf [(Some) -333 (word) -333 (here)] TJ ET", 1},
        // A word as long as the old takes its glyphs' places: the kern
        // stays between the second and the third.
        {"kerning is no word gap", "BT /F1 10 Tf [(Some) -333 (te) -40 (xt)] TJ ET", {u"text", u"abcd"},
         "BT /F1 10 Tf [(Some) -333 (ab) -40 (cd)] TJ ET", 1},
        {"a narrow word space parts the words", "BT /F1 10 Tf [(Some) -333 (te) -180 (xt)] TJ ET",
         {u"text", u"abcd"}, "BT /F1 10 Tf [(Some) -333 (te) -180 (xt)] TJ ET", 0},
        {"and is read as a space", "BT /F1 10 Tf [(Harbour) -180 (Street)] TJ ET", {u"Harbour Street", u"Harbour Road"},
         "BT /F1 10 Tf [(Harbour) -180 (Road)] TJ ET", 1},
        {"a phrase across a word gap", "BT /F1 10 Tf [(Some) -333 (text) -333 (here)] TJ ET",
         {u"text here", u"word hare"}, "BT /F1 10 Tf [(Some) -333 (word) -333 (hare)] TJ ET", 1},
    };
    TextReplacer::FontMap fonts;
    std::vector<std::pair<int32_t, int32_t>> widths;
    // A blank of 250 is the measure for the gaps above: -333 is wider than it, -180 is narrower
    // but still parts words, and -40 is only a kern.
    for (int32_t code = 32; code < 127; ++code) widths.emplace_back(code, code == 32 ? 250 : 500);
    fonts.Set("F1", WidthFont("F1", widths));
    for (const Case& c : cases) {
        Walk w = RunWalk(c.content, {c.pair}, {}, fonts);
        EXPECT_EQ(Render(w.ops), c.rendered) << c.label;
        EXPECT_EQ(w.result.ReplacementCount, c.count) << c.label;
        EXPECT_TRUE(w.result.Warnings.empty()) << c.label;
    }
}

TEST(DriverStreamWalk, ModifiedOperatorIsNotMatchedAgain) {
    ContentOperatorList ops = ParseOps("BT (abc) Tj (abc) Tj ET");
    // Index 1 is the first Tj, after BT. It is marked by hand, as if it had been rewritten
    // already; the walk must step over it and still reach the equal string behind it.
    ops[1]->Modified = true;
    TextReplacerResult result;
    TextReplacer::RunContext run({{u"abc", u"x"}}, {}, result);
    const TextReplacer::FontMap fonts;
    // The contexts are built here and not by RunWalk, which parses the content itself and leaves
    // no moment to mark an operator before the walk.
    TextReplacer::StreamContext stream = TextReplacer::StreamContext::OwnCodeMap(run, 1, 0, fonts);
    const std::vector<PdfReplacementDetail>& details = stream.Details;
    EXPECT_TRUE(TextReplacer::StreamWalk(stream).ReplaceInContent(ops).Changed);
    EXPECT_EQ(Render(ops), "BT (abc) Tj (x) Tj ET");
    EXPECT_EQ(result.ReplacementCount, 1);
    EXPECT_EQ(details.size(), 1u);
}

// Inserted fitting operators move the walk past them: every text operator is
// seen exactly once, and the state (Tz, position, font) is that of the stream.
TEST(DriverStreamWalk, FittingOperatorsAndWalkIndex) {
    // Under PreserveWidth ab -> dd grows from 1000 to 2000 thousandths, which would need a scale
    // of 50 %. The expected stream lowers the size from 10 to 8.5 and stops Tz at 70, so the text
    // ends at 20 * 0.85 * 0.7 = 11.9 against the old 10. In the other direction 2000 / 1000 gives
    // 200 Tz and the size stays. Each group puts back what it changed, so the next string starts
    // from the stream's own state.
    struct Case {
        const char* label;
        TextFittingMode mode;
        std::string content;
        // Used by the FitToPage rows. With 0 even a text 20 wide starting at x = 190 is left as it
        // is.
        double pageWidth;
        std::string rendered;
    } cases[] = {
        {"preserve width, two Tj in a row", TextFittingMode::PreserveWidth, "BT /F1 10 Tf (ab) Tj (ab) Tj ET", 0,
         "BT /F1 10 Tf /F1 8.5 Tf 70.0 Tz (dd) Tj 100.0 Tz /F1 10.0 Tf /F1 8.5 Tf 70.0 Tz (dd) Tj 100.0 Tz /F1 10.0 Tf ET"},
        {"preserve width restores the stream's Tz", TextFittingMode::PreserveWidth, "BT /F1 10 Tf 80 Tz (ab) Tj ET",
         0, "BT /F1 10 Tf 80 Tz /F1 8.5 Tf 70.0 Tz (dd) Tj 80.0 Tz /F1 10.0 Tf ET"},
        {"preserve width, narrower text widens", TextFittingMode::PreserveWidth, "BT /F1 10 Tf (dd) Tj ET", 0,
         "BT /F1 10 Tf 200.0 Tz (ab) Tj 100.0 Tz ET"},
        {"TJ preserve width", TextFittingMode::PreserveWidth, "BT /F1 10 Tf [(ab)] TJ (ab) Tj ET", 0,
         "BT /F1 10 Tf /F1 8.5 Tf 70.0 Tz [(dd)] TJ 100.0 Tz /F1 10.0 Tf /F1 8.5 Tf 70.0 Tz (dd) Tj 100.0 Tz /F1 10.0 Tf ET"},
        {"none inserts nothing", TextFittingMode::None, "BT /F1 10 Tf (ab) Tj (ab) Tj ET", 0,
         "BT /F1 10 Tf (dd) Tj (dd) Tj ET"},
        // Room 200 - 36 - 100 = 64 for a text of 20 wide at size 10: fits.
        {"fit to page, fits", TextFittingMode::FitToPage, "BT /F1 10 Tf 1 0 0 1 100 700 Tm (ab) Tj ET", 200,
         "BT /F1 10 Tf 1 0 0 1 100 700 Tm (dd) Tj ET"},
        // The CTM doubles the width (40) and moves the line to 2*60+20 = 140:
        // room 24, scale 24/40 = 60 %, floored at 70.
        {"fit to page through the CTM", TextFittingMode::FitToPage,
         "2 0 0 1 20 0 cm BT /F1 10 Tf 1 0 0 1 60 700 Tm (ab) Tj ET", 200,
         "2 0 0 1 20 0 cm BT /F1 10 Tf 1 0 0 1 60 700 Tm 70.0 Tz (dd) Tj 100.0 Tz ET"},
        {"fit to page without a page width", TextFittingMode::FitToPage,
         "BT /F1 10 Tf 1 0 0 1 190 700 Tm (ab) Tj ET", 0, "BT /F1 10 Tf 1 0 0 1 190 700 Tm (dd) Tj ET"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        PdfFindReplaceOptions options;
        options.TextFitting = c.mode;
        std::vector<FindReplacePair> pairs = {{u"ab", u"dd"}};
        // This row needs the pair turned round and is picked by its label, so the two texts must
        // stay equal: with ab -> dd nothing would match in (dd). The std::string makes this a
        // comparison of characters, not of pointers.
        if (c.label == std::string("preserve width, narrower text widens")) pairs = {{u"dd", u"ab"}};
        Walk w = RunWalk(c.content, pairs, options, WidthFonts(), nullptr, c.pageWidth);
        EXPECT_TRUE(w.outcome.Changed) << "case " << i << " " << c.label;
        EXPECT_EQ(Render(w.ops), c.rendered) << "case " << i << " " << c.label;
    }
}

TEST(DriverStreamWalk, FontStateFollowsTfAndQ) {
    TextReplacer::FontMap fonts = WidthFonts();
    fonts.Set("F2", WidthFont("F2", {{'a', 250}, {'b', 250}, {'d', 250}}));
    PdfFindReplaceOptions options;
    options.TextFitting = TextFittingMode::PreserveWidth;
    // F2: ab 500 -> dd 500, no fitting; after Q the font is F1 again.
    Walk w = RunWalk("BT /F1 10 Tf q /F2 10 Tf (ab) Tj Q (ab) Tj ET", {{u"ab", u"dd"}}, options, fonts);
    // Only the second string gets a fitting group, and that group names F1 when it restores the
    // size. Had F2 stayed in force after Q, the widths would be equal and nothing would be
    // inserted.
    EXPECT_EQ(Render(w.ops), "BT /F1 10 Tf q /F2 10 Tf (dd) Tj Q /F1 8.5 Tf 70.0 Tz (dd) Tj 100.0 Tz /F1 10.0 Tf ET");
    // An unknown font gives no widths: the length ratio (equal here) leaves Tz.
    w = RunWalk("BT /F9 10 Tf (ab) Tj ET", {{u"ab", u"dd"}}, options, fonts);
    EXPECT_EQ(Render(w.ops), "BT /F9 10 Tf (dd) Tj ET");
}

TEST(DriverStreamWalk, WidthBookkeepingOnRewrittenOperator) {
    Walk w = RunWalk("BT /F1 10 Tf (ab) Tj ET", {{u"ab", u"dd"}}, {}, WidthFonts());
    // BT, Tf, Tj and ET: the default options insert no fitting operators here, so the rewritten
    // string is still at index 2.
    ASSERT_EQ(w.ops.size(), 4u);
    EXPECT_TRUE(w.ops[2]->Modified);
    // In thousandths of the font size: dd is 2 * 1000 and ab was 2 * 500, so the delta is 2000 -
    // 1000 = 1000.
    EXPECT_EQ(w.marks.Of(w.ops[2].get()).WidthDelta, 1000);
    EXPECT_EQ(w.marks.Of(w.ops[2].get()).OriginalWidth, 1000);
    EXPECT_TRUE(w.marks.Of(w.ops[2].get()).WidthChangeEnd);
}

// Without a document (form XObjects) text goes through the font's own code
// map even when it cannot show a character; the walk reports that.
TEST(DriverStreamWalk, LossyEncodingWithoutDocument) {
    struct Case {
        const char* label;
        std::u16string replacement;
        // Set when a character has no code in the map used. The accented e and the euro sign are
        // in WinAnsi, omega is not. A missing or unknown font gives the same answers here as the
        // WinAnsi one.
        bool lossy;
        const char* font;
    } cases[] = {{"WinAnsi text", u"caf\u00E9", false, "/F1 10 Tf"},
                 {"Greek omega", u"\u03A9", true, "/F1 10 Tf"},
                 {"no font, WinAnsi", u"\u20AC5", false, ""},
                 {"unknown font, Greek", u"\u03A9", true, "/F9 10 Tf"}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        Walk w = RunWalk(std::string("BT ") + cases[i].font + " (abc) Tj ET", {{u"abc", cases[i].replacement}}, {},
                         WidthFonts());
        EXPECT_TRUE(w.outcome.Changed) << "case " << i;
        EXPECT_EQ(w.outcome.LossyEncoding, cases[i].lossy) << "case " << i;
        EXPECT_EQ(w.result.ReplacementCount, 1) << "case " << i;
        // Counted from the end, the Tj is the operator before ET whether or not a Tf stands in
        // front. The string is rewritten and counted in the lossy cases too; the flag only reports
        // the loss.
        EXPECT_TRUE(w.ops[w.ops.size() - 2]->Modified) << "case " << i;
    }
}

// With a document, text the page font cannot show is drawn in fallback
// fonts, and the page is listed for their embedding.
TEST(DriverStreamWalk, UnshowableTextGoesToFallbackFonts) {
    auto doc = LoadText(SimpleFile({"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"}));
    // The 3 is just the page number handed to the walk, although the document has a single page;
    // the same number is expected back in FallbackFontPages.
    Walk w = RunWalk("BT /F1 10 Tf (abc) Tj (abc more) Tj ET", {{u"abc", u"\u03A9"}, {u"more", u"less"}}, {},
                     WidthFonts(), doc.get(), 100, 3);
    const std::string rendered = Render(w.ops);
    EXPECT_EQ(rendered.find("(abc"), std::string::npos) << rendered;
    EXPECT_NE(rendered.find("/__FBU 10.0 Tf"), std::string::npos) << rendered;
    EXPECT_TRUE(w.outcome.Changed);
    // abc is found in both strings and more in the second, which makes 1 + 1 + 1 = 3.
    EXPECT_EQ(w.result.ReplacementCount, 3);
    EXPECT_TRUE(w.result.Warnings.empty());
    EXPECT_TRUE(w.result.FallbackFontPages.Contains(3));
    EXPECT_TRUE(w.result.UsedFallbackFonts.Contains("__FBU"));
}

// A pair whose replacement equals its match only styles; without styling
// options it changes nothing.
TEST(DriverStreamWalk, StylingOnlyMatch) {
    PdfFindReplaceOptions plain;
    Walk w = RunWalk("BT (Total) Tj ET", {{u"Total", u"Total"}}, plain);
    EXPECT_FALSE(w.outcome.Changed);
    // The match is counted although nothing changed, so the count alone does not tell whether a
    // stream has to be written back.
    EXPECT_EQ(w.result.ReplacementCount, 1);

    // Bold on an unchanged text: drawn bold, reported as a change.
    PdfFindReplaceOptions bold;
    bold.ReplacementBold = true;
    w = RunWalk("BT (Total) Tj ET", {{u"Total", u"Total"}}, bold);
    EXPECT_TRUE(w.outcome.Changed);
    // Bold is drawn by filling and stroking the glyphs (2 Tr) with a thin line in the text's
    // black. The stream set none of these values, so the group ends with PDF's initial ones: 0 Tr,
    // 1 w and black.
    EXPECT_EQ(Render(w.ops), "BT 0.3 w 0.0 0.0 0.0 RG 2 Tr (Total) Tj 0 Tr 1 w 0.0 0.0 0.0 RG ET");
    EXPECT_EQ(w.result.ReplacementCount, 1);
    EXPECT_EQ(w.details.size(), 1u);

    // A styled replacement replaces and styles the text.
    w = RunWalk("BT (Total) Tj ET", {{u"Total", u"Sum"}}, bold);
    EXPECT_TRUE(w.outcome.Changed);
    EXPECT_EQ(Render(w.ops), "BT 0.3 w 0.0 0.0 0.0 RG 2 Tr (Sum) Tj 0 Tr 1 w 0.0 0.0 0.0 RG ET");

    // Part of a text underlined: the bar group is moved behind the ET.
    PdfFindReplaceOptions underline;
    underline.ReplacementUnderline = true;
    w = RunWalk("BT (a Total) Tj ET", {{u"Total", u"Total"}}, underline);
    EXPECT_TRUE(w.outcome.Changed);
    // The string is split so that only Total is styled. At 6 units a character the two before it
    // put the bar at x = 12, and its five characters make it 30 wide. Path operators are not
    // allowed between BT and ET, hence the place of the bar.
    EXPECT_EQ(Render(w.ops), "BT (a ) Tj (Total) Tj ET q 0.0 0.0 0.0 rg 12.0 -1.8 30.0 0.6 re f Q");

    // Styling enabled but nothing matched: no change, nothing moved.
    w = RunWalk("BT q (Total) Tj Q ET", {{u"Sum", u"Sum"}}, bold);
    EXPECT_FALSE(w.outcome.Changed);
    EXPECT_EQ(Render(w.ops), "BT q (Total) Tj Q ET");
}

TEST(DriverStreamWalk, RegexLimitWarnsOncePerStream) {
    // Catastrophic backtracking hits the match limit: no match, one warning.
    const std::string text(40, 'a');
    Walk w = RunWalk("BT (" + text + "!) Tj (" + text + "!) Tj ET", {{u"(a+)+$", u"x", true}});
    EXPECT_FALSE(w.outcome.Changed);
    // Both strings run into the limit, so a warning per operator would give 2 here.
    EXPECT_EQ(w.result.Warnings.size(), 1u);
}
