// The text layout read from glyph positions: word gaps whatever made them,
// tracked words, cells, lines across operators, blocks and their reading
// order, turned text, copies drawn over a glyph, hyphenated line ends, and
// the glyphs a stretch of the text maps back to.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "content/fonts/FontDecoder.h"
#include "content/layout/TextLayout.h"
#include "content/stream/ContentStreamParser.h"
#include "core/support/Text.h"
#include "support/TestFonts.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;

namespace {

// Its glyphs are half an em wide, 5 pt at the 10 pt size Lay sets, so positions can be worked out
// by hand: four glyphs from x 72 end at 92, and the gap to whatever follows is counted from there.
FontDecoder::FontMap HalfEmFont() { return Testing::HalfEmFonts(); }

// The operators are kept beside the layout made from them, so that a test can collect the same
// glyphs again and feed them to a builder of its own.
struct Laid {
    ContentOperatorList Operators;
    TextLayout Layout;
};

// Wraps the content in one text object with the font already set. BT and Tf take operator indices
// 0 and 1, so the first operator of the content is number 2. Content that closes the text object
// itself has to open another, because the ET added here ends the last one.
Laid Lay(const std::string& content) {
    // Built on the first call and shared by the later ones; the layouts only read it.
    static const FontDecoder::FontMap fonts = HalfEmFont();
    Laid laid;
    const std::string data = "BT /F1 10 Tf " + content + " ET";
    laid.Operators = ContentStreamParser::Parse(Bytes(data.begin(), data.end()));
    laid.Layout = TextLayout::OfOperators(laid.Operators, fonts);
    return laid;
}

// Gives UTF-8 so that the cases can compare with plain string literals. Offsets into the text for
// SpansOf count UTF-16 units instead, so they cannot be taken from this string once it holds a
// letter outside ASCII.
std::string Read(const std::string& content, LayoutTextOptions options = {}) {
    return Text::Utf8Encode(Lay(content).Layout.ReadText(options).Text);
}

}  // namespace

// Gaps run from the end of one glyph to the origin of the next. A TJ number is in thousandths of
// an em, negative to widen: -250 at 10 pt opens 2.5 pt and parts words, -100 opens 1 pt and does
// not. Size alone does not settle it: -175 inside evenly tracked letters keeps the word whole,
// while the -425 among them parts it.
TEST(TextLayout, WordsLinesAndCellsFromGeometry) {
    struct Case {
        const char* label;
        const char* content;
        const char* expected;
    };
    // In the spread string, "1" stands at 72 to 77 and the spacing of 30.547 puts "2" at 107.547
    // to 112.547, three ems on, in another cell. The Td counts from the line start, 72 + 41.5469 =
    // 113.5469, so "50.00" follows "2" after 1 pt and joins it. The word spacing then leaves about
    // 24.6 pt before the last "250.00", again a cell gap.
    const Case cases[] = {
        {"a kern of a third of an em parts words", "72 700 Td [(Jane) -250 (Miller) 40 (,) -250 (Northwind)] TJ",
         "Jane Miller, Northwind"},
        {"kerning inside a word keeps it whole", "72 700 Td [(In) 28 (v) 28 (oice) -334 (stotal)] TJ",
         "Invoice stotal"},
        {"a small kern is no word gap", "72 700 Td [(ab) -100 (cd)] TJ", "abcd"},
        {"a space glyph parts words", "72 700 Td (due within) Tj", "due within"},
        {"several space glyphs read as one space", "72 700 Td (due   within) Tj", "due within"},
        {"a glyph per Td, words parted by the moves",
         "72 700 Td (a) Tj 5 0 Td (b) Tj 5 0 Td (c) Tj 8 0 Td (d) Tj 5 0 Td (e) Tj", "abc de"},
        {"Tm moves on one line", "1 0 0 1 72 700 Tm (ab) Tj 1 0 0 1 84 700 Tm (cd) Tj", "ab cd"},
        {"text objects on one line join", "72 700 Td (ab) Tj ET BT /F1 10 Tf 82 700 Td (cd) Tj", "abcd"},
        {"letter-spaced words read whole",
         "72 700 Td [(S) -175 (C) -175 (H) -175 (E) -175 (D) -425 (O) -175 (F) -425 (F) -175 (E) -175 (E)] TJ",
         "SCHED OF FEE"},
        {"character spacing tracks letters, space glyphs part words", "72 700 Td 2 Tc (TOTAL DUE) Tj",
         "TOTAL DUE"},
        {"single letters with uniform gaps stay words", "72 700 Td [(a) -333 (b) -333 (c)] TJ", "a b c"},
        {"a one-letter word between narrow word spaces stays a word",
         "72 700 Td [(pays) -250 (a) -250 (Deposit)] TJ", "pays a Deposit"},
        {"a negative size turns the baseline with the glyphs", "/F1 -10 Tf 200 700 Td (Authority) Tj",
         "Authority"},
        {"a cell gap ends the cell", "72 700 Td (Qty) Tj 100 0 Td (Amount) Tj", "Qty\nAmount"},
        {"a spread string reads by where its glyphs stand",
         "72 700 Td 30.547 Tc (12) Tj 0 Tc 41.5469 0 Td 19.558 Tw (50.00 250.00) Tj", "1\n250.00\n250.00"},
        {"the next line of a paragraph", "72 700 Td (due) Tj 0 -12 Td (within) Tj", "due\nwithin"},
        {"a rise stays on its line", "72 700 Td (x) Tj 3 Ts (2) Tj 0 Ts ( y) Tj", "x2 y"},
        {"a copy drawn over a glyph adds nothing", "72 700 Td (Bold) Tj ET BT /F1 10 Tf 72.3 700 Td (Bold) Tj",
         "Bold"},
        {"text drawn out of order reads in place", "1 0 0 1 100 700 Tm (world) Tj 1 0 0 1 72 700 Tm (hello) Tj",
         "hello world"},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch; the index and label
    // in the message tell which one it was.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Read(cases[i].content), cases[i].expected) << "case " << i << ": " << cases[i].label;
}

// Cells on one baseline may be columns, to be read down, or a table row, to be read across. The
// cases pair layouts that differ in one feature, such as line spacing, gap width or how well the
// right-hand edges line up, so a changed threshold tends to turn one of a pair.
TEST(TextLayout, ReadingOrder) {
    struct Case {
        const char* label;
        const char* content;
        const char* expected;
    };
    // "Left one" ends at 72 + 8 * 5 = 112, so right columns at 120 and 119 leave 0.8 and 0.7 em.
    // The listing's gap is 0.6 em (92 to 98) and stays a word space although it lines up. The
    // wandering gaps are 0.8 to 0.9 em, as wide as a column gap, but the right-hand words start at
    // 100, 101.5 and 103, so they part nothing. Line spacing counts too: paragraph lines stand 12
    // pt apart, the plain table rows 18.
    const Case cases[] = {
        {"two columns on shared baselines, left column first",
         "1 0 0 1 72 700 Tm (Left one) Tj 1 0 0 1 320 700 Tm (Right one) Tj "
         "1 0 0 1 72 688 Tm (Left two) Tj 1 0 0 1 320 688 Tm (Right two) Tj",
         "Left one\nLeft two\nRight one\nRight two"},
        {"a title across both columns comes first, a footer last",
         "1 0 0 1 72 740 Tm (A title over the columns of this page) Tj "
         "1 0 0 1 72 700 Tm (Left one) Tj 1 0 0 1 320 700 Tm (Right one) Tj "
         "1 0 0 1 72 688 Tm (Left two) Tj 1 0 0 1 320 688 Tm (Right two) Tj "
         "1 0 0 1 72 640 Tm (A footer under the columns of the page) Tj",
         "A title over the columns of this page\nLeft one\nLeft two\nRight one\nRight two\n"
         "A footer under the columns of the page"},
        {"table rows set wider apart than paragraph lines read row by row",
         "1 0 0 1 72 700 Tm (Qty) Tj 1 0 0 1 150 700 Tm (Amount) Tj 1 0 0 1 72 682 Tm (12) Tj "
         "1 0 0 1 150 682 Tm (95.00) Tj 1 0 0 1 72 664 Tm (3) Tj 1 0 0 1 150 664 Tm (436.50) Tj",
         "Qty\nAmount\n12\n95.00\n3\n436.50"},
        {"a column gap narrower than an em, the next column starting at one edge",
         "1 0 0 1 72 700 Tm (Left one) Tj 1 0 0 1 120 700 Tm (Right one) Tj "
         "1 0 0 1 72 688 Tm (Left two) Tj 1 0 0 1 120 688 Tm (Right two) Tj "
         "1 0 0 1 72 676 Tm (Left six) Tj 1 0 0 1 120 676 Tm (Right six) Tj",
         "Left one\nLeft two\nLeft six\nRight one\nRight two\nRight six"},
        {"a column gap of 0.7 em, the next column starting at one edge (a tight timetable)",
         "1 0 0 1 72 700 Tm (Left one) Tj 1 0 0 1 119 700 Tm (Right one) Tj "
         "1 0 0 1 72 688 Tm (Left two) Tj 1 0 0 1 119 688 Tm (Right two) Tj "
         "1 0 0 1 72 676 Tm (Left six) Tj 1 0 0 1 119 676 Tm (Right six) Tj",
         "Left one\nLeft two\nLeft six\nRight one\nRight two\nRight six"},
        {"word spaces of 0.6 em lined up down the lines (a monospaced listing) part no columns",
         "1 0 0 1 72 700 Tm (xxxx) Tj 1 0 0 1 98 700 Tm (yyyy) Tj "
         "1 0 0 1 72 688 Tm (xxxx) Tj 1 0 0 1 98 688 Tm (yyyy) Tj "
         "1 0 0 1 72 676 Tm (xxxx) Tj 1 0 0 1 98 676 Tm (yyyy) Tj",
         "xxxx yyyy\nxxxx yyyy\nxxxx yyyy"},
        {"wide word spaces that wander down the lines part no columns",
         "1 0 0 1 72 700 Tm (xxxx) Tj 1 0 0 1 100 700 Tm (yyyy) Tj "
         "1 0 0 1 73 688 Tm (xxxx) Tj 1 0 0 1 101.5 688 Tm (yyyy) Tj "
         "1 0 0 1 74 676 Tm (xxxx) Tj 1 0 0 1 103 676 Tm (yyyy) Tj",
         "xxxx yyyy\nxxxx yyyy\nxxxx yyyy"},
        {"lines drawn bottom up read top down", "1 0 0 1 72 688 Tm (second) Tj 1 0 0 1 72 700 Tm (first) Tj",
         "first\nsecond"},
        {"a listing's comments set off at one column read on their code lines (lines around run across the gap)",
         "1 0 0 1 72 700 Tm (def export\\(a\\):) Tj 1 0 0 1 84 688 Tm (for x in a: # due within days) Tj "
         "1 0 0 1 96 676 Tm (total += x) Tj 1 0 0 1 200 676 Tm (# e.g. 1,140.00) Tj "
         "1 0 0 1 96 664 Tm (send\\(x, to=billing@northwind\\)) Tj "
         "1 0 0 1 84 652 Tm (return total) Tj 1 0 0 1 200 652 Tm (# 1774.20) Tj",
         "def export(a):\nfor x in a: # due within days\ntotal += x\n# e.g. 1,140.00\n"
         "send(x, to=billing@northwind)\nreturn total\n# 1774.20"},
        {"table rows whose cells wrap onto a second line read row by row",
         "1 0 0 1 72 700 Tm (2025-03-02) Tj 1 0 0 1 150 700 Tm (INV-0317) Tj 1 0 0 1 230 700 Tm (Consulting,) Tj "
         "1 0 0 1 330 700 Tm (1,140.00) Tj 1 0 0 1 230 688 Tm (March) Tj "
         "1 0 0 1 72 670 Tm (2025-03-09) Tj 1 0 0 1 150 670 Tm (INV-0322) Tj 1 0 0 1 230 670 Tm (Freight) Tj "
         "1 0 0 1 330 670 Tm (2,750.00) Tj 1 0 0 1 230 658 Tm (Basel) Tj",
         "2025-03-02\nINV-0317\nConsulting,\nMarch\n1,140.00\n2025-03-09\nINV-0322\nFreight\nBasel\n2,750.00"},
        {"header cells that wrap at the spacing the header's rows keep read as columns, not row by row",
         "1 0 0 1 72 700 Tm (Booked and Text) Tj 1 0 0 1 340 700 Tm (Amount in EUR Booked balance in) Tj "
         "1 0 0 1 72 684 Tm (interest) Tj 1 0 0 1 480 684 Tm (EUR) Tj 1 0 0 1 72 668 Tm (date) Tj "
         "1 0 0 1 72 640 Tm (01/14/2016) Tj 1 0 0 1 354 640 Tm (1,406,164.00) Tj",
         "Booked and Text\ninterest\ndate\n01/14/2016\nAmount in EUR Booked balance in\nEUR\n1,406,164.00"},
        {"a paragraph under the two cells of a row continues neither",
         "1 0 0 1 72 700 Tm (Signature) Tj 1 0 0 1 300 700 Tm (Sign here) Tj "
         "1 0 0 1 72 686 Tm (Please return this form to our office in town. Incomplete ones wait.) Tj",
         "Signature\nSign here\nPlease return this form to our office in town. Incomplete ones wait."},
    };
    // Labels are printed with the index because several cases expect the same text, and the values
    // alone would not tell them apart.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Read(cases[i].content), cases[i].expected) << "case " << i << ": " << cases[i].label;
}

// Read row by row, the lines of each row follow one another along it,
// whatever blocks they belong to, and the rows follow top down; with
// LinesAsSpaces the rows are parted by spaces too.
TEST(TextLayout, ReadByRows) {
    // Drawn in neither reading order, so both the column reading and the row reading have to come
    // from the positions.
    const std::string columns = "1 0 0 1 72 688 Tm (Left two) Tj 1 0 0 1 320 700 Tm (Right one) Tj "
                                "1 0 0 1 72 700 Tm (Left one) Tj 1 0 0 1 320 688 Tm (Right two) Tj";
    LayoutTextOptions rows;
    rows.ByRows = true;
    EXPECT_EQ(Read(columns), "Left one\nLeft two\nRight one\nRight two");
    EXPECT_EQ(Read(columns, rows), "Left one Right one\nLeft two Right two");
    // Added to ByRows, not in place of it: the same options object is used again below, so the
    // text the spans are taken from is the one-line reading.
    rows.LinesAsSpaces = true;
    EXPECT_EQ(Read(columns, rows), "Left one Right one Left two Right two");
    const Laid laid = Lay(columns);
    const LayoutText text = laid.Layout.ReadText(rows);
    // Read by rows, the text counts as one block throughout, while the lines of the layout keep
    // the blocks they were given, as the last check of this test shows.
    for (int32_t block : text.Blocks) EXPECT_EQ(block, 0);
    // "one Right": the glyphs of two lines, one in each column's block.
    const std::vector<GlyphSpan> spans = laid.Layout.SpansOf(text, 5, 9);
    // ASSERT, since the next check indexes both spans. Offset 5 skips "Left ", and the 9 units of
    // "one Right" run over two layout lines, hence one span for each.
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_NE(laid.Layout.Lines()[static_cast<size_t>(spans[0].Line)].Block,
              laid.Layout.Lines()[static_cast<size_t>(spans[1].Line)].Block);
}

// The matrix 0 1 -1 0 sends the baseline up the page and the ascent to the left. The turned line,
// drawn first, reads before the level one although it stands lower on the page.
TEST(TextLayout, TurnedText) {
    // A text box turned a quarter turn: one line going up the page.
    const Laid laid = Lay("0 1 -1 0 300 400 Tm [(Anna) -300 (M\374ller)] TJ 1 0 0 1 72 700 Tm (level) Tj");
    const LayoutText text = laid.Layout.ReadText();
    EXPECT_EQ(Text::Utf8Encode(text.Text), "Anna M\xC3\xBCller\nlevel");
    // Eleven UTF-16 units: four letters, the space read from the 3 pt gap, and six letters, the
    // umlaut counting as one although it takes two bytes in UTF-8.
    const std::vector<GlyphSpan> spans = laid.Layout.SpansOf(text, 0, 11);
    ASSERT_EQ(spans.size(), 1u);
    // Corners 0 and 1 are the start and end of the edge on the descent side; corner 2 lies across
    // from them on the ascent side. The order follows the text's own direction, not the page's.
    Point quad[4];
    ASSERT_TRUE(laid.Layout.SpanQuad(spans[0], quad));
    // Up the page from y 400 over 10 glyphs and a 3 pt gap; across from
    // 2 pt right of the baseline (descent) to 8.5 pt left of it (ascent).
    EXPECT_NEAR(quad[0].X, 302, 1e-9);
    EXPECT_NEAR(quad[0].Y, 400, 1e-9);
    // The gap between the words belongs to the quad: 50 pt of glyphs and 3 pt of gap end at 453.
    EXPECT_NEAR(quad[1].Y, 400 + 10 * 5 + 3, 1e-9);
    EXPECT_NEAR(quad[2].X, 291.5, 1e-9);
}

TEST(TextLayout, SpansMapTextBackToGlyphs) {
    // "Jane" in one operator, "Miller" in the next, a hyphenated word over
    // two lines.
    const Laid laid = Lay("72 700 Td (Jane) Tj 23 0 Td (Miller) Tj 0 -12 Td (adip-) Tj 0 -12 Td (iscing elit) Tj");
    LayoutTextOptions joined;
    joined.JoinHyphenated = true;
    const LayoutText text = laid.Layout.ReadText(joined);
    ASSERT_EQ(Text::Utf8Encode(text.Text), "Jane Miller\nadipiscing elit");

    // "Jane" ends at 92 and "Miller" starts at 95, so the space between them was read from a gap
    // and has no glyph. Eleven units of text therefore map to ten glyphs.
    std::vector<GlyphSpan> spans = laid.Layout.SpansOf(text, 0, 11);
    ASSERT_EQ(spans.size(), 1u);
    // First and Last are positions within the line, both inclusive. The line's Glyphs turns such a
    // position into an index into the layout's glyphs, so reaching a glyph takes two steps.
    const LayoutLine& line = laid.Layout.Lines()[static_cast<size_t>(spans[0].Line)];
    EXPECT_EQ(spans[0].Last - spans[0].First + 1, 10);
    // Lay's BT and Tf are operators 0 and 1 and the Td is 2, so "Jane" is drawn by 3; the next Td
    // is 4 and "Miller" is 5.
    EXPECT_EQ(laid.Layout.Glyphs()[static_cast<size_t>(line.Glyphs[static_cast<size_t>(spans[0].First)])].OperatorIndex,
              3);
    EXPECT_EQ(laid.Layout.Glyphs()[static_cast<size_t>(line.Glyphs[static_cast<size_t>(spans[0].Last)])].OperatorIndex,
              5);

    // "adipiscing": two spans, the hyphen among the first one's glyphs.
    spans = laid.Layout.SpansOf(text, 12, 10);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].Last - spans[0].First + 1, 5);
    EXPECT_EQ(spans[1].Last - spans[1].First + 1, 6);

    // Without joining, the hyphen and the line feed stay.
    EXPECT_EQ(Text::Utf8Encode(laid.Layout.ReadText().Text), "Jane Miller\nadip-\niscing elit");
    // Only the line feeds turn into spaces here; dropping the hyphen is left to JoinHyphenated, so
    // "adip-" keeps it.
    LayoutTextOptions spaces;
    spaces.LinesAsSpaces = true;
    EXPECT_EQ(Text::Utf8Encode(laid.Layout.ReadText(spaces).Text), "Jane Miller adip- iscing elit");
}

// The second "Bold" is drawn 0.3 pt to the right of the first and adds no text, yet its glyphs
// must be reachable from the span, or an edit of the word through it would leave the copy on the
// page.
TEST(TextLayout, CopiesBelongToTheSpanOfTheirGlyph) {
    const Laid laid = Lay("72 700 Td (Bold) Tj ET BT /F1 10 Tf 72.3 700 Td (Bold) Tj");
    const LayoutText text = laid.Layout.ReadText();
    ASSERT_EQ(Text::Utf8Encode(text.Text), "Bold");
    const std::vector<GlyphSpan> spans = laid.Layout.SpansOf(text, 0, 4);
    ASSERT_EQ(spans.size(), 1u);
    // Four glyphs and their four copies, all holding positions in the same line.
    EXPECT_EQ(spans[0].Last - spans[0].First + 1, 8);
}

// A marked-content sequence's /ActualText is what its glyphs read as
// (small capitals drawn as capitals, a ligature, text to leave out).
TEST(TextLayout, ActualTextReplacesTheTextOfItsGlyphs) {
    struct Case {
        const char* label;
        const char* content;
        const char* expected;
    };
    // A replacement need not be as long as what was drawn: the cases swap one letter for one, and
    // also five characters for two glyphs. For nested sequences the outer text stands for
    // everything inside, and the inner one is not read at all.
    const Case cases[] = {
        {"one sequence per glyph",
         "72 700 Td (T) Tj /Span <</ActualText (r)>> BDC (R) Tj EMC /Span <</ActualText (a)>> BDC (A) Tj EMC "
         "( co) Tj",
         "Tra co"},
        {"one sequence over several glyphs and operators",
         "72 700 Td (x ) Tj /Span <</ActualText (fin)>> BDC (F) Tj (I) Tj (N) Tj EMC ( y) Tj", "x fin y"},
        {"text in UTF-16", "72 700 Td /Span <</ActualText <FEFF00E9006C00E8>>> BDC (ELE) Tj EMC", "\xC3\xA9l\xC3\xA8"},
        {"an empty text leaves the glyphs out", "72 700 Td (ab) Tj /Artifact <</ActualText ()>> BDC (-) Tj EMC (cd) Tj",
         "abcd"},
        {"a sequence inside another reads as part of it",
         "72 700 Td /Span <</ActualText (outer)>> BDC (O) Tj /Span <</ActualText (in)>> BDC (I) Tj EMC EMC (!) Tj",
         "outer!"},
        {"other marked content changes nothing",
         "72 700 Td /P <</MCID 3>> BDC (ab) Tj EMC /X BMC (cd) Tj EMC", "abcd"},
        {"an unmatched EMC changes nothing", "72 700 Td EMC (ab) Tj", "ab"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Read(cases[i].content), cases[i].expected) << "case " << i << ": " << cases[i].label;

    // A stretch of the text inside the sequence holds every glyph it was
    // drawn with.
    const Laid laid = Lay("72 700 Td (x ) Tj /Span <</ActualText (fin)>> BDC (F) Tj (I) Tj (N) Tj EMC ( y) Tj");
    const LayoutText text = laid.Layout.ReadText();
    ASSERT_EQ(Text::Utf8Encode(text.Text), "x fin y");
    const std::vector<GlyphSpan> spans = laid.Layout.SpansOf(text, 3, 1);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].Last - spans[0].First + 1, 3);
}

TEST(TextLayout, ABuilderUsedAgainLaysOutAsANewOne) {
    // Glyphs left over and cleared, then a layout built, its storage taken
    // back and another built: each as a builder of its own gives it. The
    // first layout's text turned up comes first and the second's last, so
    // that directions kept from one layout to the next would order the
    // lines otherwise; the copy of "Qty" leaves its slot marked for the
    // glyph that takes it next.
    const FontDecoder::FontMap fonts = HalfEmFont();
    // Holds a gap read as a space, a hyphenated line end and a direction met last.
    const Laid words = Lay("72 700 Td (Jane) Tj 23 0 Td (Miller) Tj 0 -12 Td (adip-) Tj 0 -12 Td (iscing) Tj "
                           "ET BT /F1 10 Tf 0 1 -1 0 300 500 Tm (Up) Tj");
    // Holds the turned line first, tracked letters, a cell gap and a copy, so between them the two
    // contents leave quite different state in the builder.
    const Laid cells = Lay("0 1 -1 0 300 500 Tm (Up) Tj 1 0 0 1 72 700 Tm [(S) -175 (C) -175 (H)] TJ "
                           "0 -12 Td (Qty) Tj 100 0 Td (Amount) Tj ET BT /F1 10 Tf 72.3 688 Td (Qty) Tj");
    // Compares with exact equality, doubles included: the same glyphs go through the same
    // arithmetic, so even a last-digit difference means that state was carried over. An ASSERT
    // here returns from the lambda only, and the test goes on after the call.
    auto same = [](const TextLayout& a, const TextLayout& b) {
        // The counts come first because the loops below index both layouts by the sizes of the
        // first.
        ASSERT_EQ(a.Glyphs().size(), b.Glyphs().size());
        ASSERT_EQ(a.Lines().size(), b.Lines().size());
        for (size_t i = 0; i < a.Glyphs().size(); ++i) {
            const LayoutGlyph& x = a.Glyphs()[i];
            const LayoutGlyph& y = b.Glyphs()[i];
            // Each glyph's text is asked of the layout it belongs to, not of the other one.
            EXPECT_EQ(a.TextOf(x), b.TextOf(y)) << "glyph " << i;
            EXPECT_EQ(x.Origin.X, y.Origin.X) << "glyph " << i;
            EXPECT_EQ(x.Line, y.Line) << "glyph " << i;
            EXPECT_EQ(x.LinePos, y.LinePos) << "glyph " << i;
            EXPECT_EQ(x.Word, y.Word) << "glyph " << i;
            EXPECT_EQ(x.DuplicateOf, y.DuplicateOf) << "glyph " << i;
            EXPECT_EQ(x.Space, y.Space) << "glyph " << i;
            EXPECT_EQ(x.Item, y.Item) << "glyph " << i;
            EXPECT_EQ(x.ByteStart, y.ByteStart) << "glyph " << i;
            EXPECT_EQ(x.Code, y.Code) << "glyph " << i;
            EXPECT_EQ(x.Width, y.Width) << "glyph " << i;
            EXPECT_EQ(x.Direction.Y, y.Direction.Y) << "glyph " << i;
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(x.Quad[c].X, y.Quad[c].X) << "glyph " << i;
                EXPECT_EQ(x.Quad[c].Y, y.Quad[c].Y) << "glyph " << i;
            }
        }
        // Compares the order of the glyphs within each line, copies included, which the text alone
        // would not show.
        for (size_t l = 0; l < a.Lines().size(); ++l) EXPECT_EQ(a.Lines()[l].Glyphs, b.Lines()[l].Glyphs) << l;
        EXPECT_EQ(a.ReadText().Text, b.ReadText().Text);
    };
    TextLayout::Builder builder;
    // Feeds the glyphs one at a time in drawing order, while the layouts compared with were made
    // by OfOperators; the two ways have to agree.
    auto add = [&](const Laid& laid) {
        for (const Glyph& g : GlyphIterator::Collect(laid.Operators, fonts)) builder.Add(g);
    };
    add(words);
    // The glyphs of the first content were added but never built. If any survived this call, the
    // glyph counts in the first comparison would differ.
    builder.Clear();
    add(cells);
    TextLayout first = builder.Build();
    same(first, cells.Layout);
    // Hands the storage of the finished layout back, so it must come after the comparison that
    // reads it; the moved-from layout is not used again. No Clear follows, so the glyphs added
    // next have to start from an empty builder all the same.
    builder.Reuse(std::move(first));
    add(words);
    same(builder.Build(), words.Layout);
    // AppendText gives ReadText's text after what the buffer held.
    std::u16string buffer = u"before|";
    cells.Layout.AppendText(buffer);
    EXPECT_EQ(buffer, u"before|" + cells.Layout.ReadText().Text);
    LayoutTextOptions joined;
    joined.JoinHyphenated = true;
    // AppendText keeps what the buffer holds, so it is emptied before the next text is checked on
    // its own.
    buffer.clear();
    words.Layout.AppendText(buffer, joined);
    // The turned "Up" stands last because its direction was met last. With directions kept from
    // the layout before, where it came first, it would lead.
    EXPECT_EQ(Text::Utf8Encode(buffer), "Jane Miller\nadipiscing\nUp");
}

TEST(TextLayout, HostileGeometryStaysFinite) {
    // Huge, zero and non-finite sizes and matrices: a layout, no crash.
    const char* contents[] = {
        "1e300 0 0 1e300 0 0 Tm (ab cd) Tj",
        "0 0 0 0 0 0 Tm (ab cd) Tj",
        "/F1 0 Tf (ab) Tj",
        "1 0 0 1 1e308 1e308 Tm (ab) Tj -1e308 0 Td (cd) Tj",
        "[(a) -1e300 (b) 1e300 (c)] TJ",
    };
    for (const char* content : contents) {
        const Laid laid = Lay(content);
        const LayoutText text = laid.Layout.ReadText();
        // The text and its glyph map run in parallel, one entry for each UTF-16 unit. SpansOf is
        // given offsets into that text, so the two must stay equal in length even where positions
        // overflow or collapse.
        EXPECT_EQ(text.Text.size(), text.Glyphs.size()) << content;
    }
    // Glyphs turned to 400 angles, each in a place of its own: past the
    // limit on directions they join the nearest one, and none is lost.
    std::string many;
    // The angles go up to 399 * 0.0157 = 6.264, just short of a full turn, so none repeats. The
    // places form a grid of 20 by 20 at 20 pt steps, i = 45 standing at (100, 40), which keeps the
    // 5 pt glyphs apart so that none is taken for a copy of another.
    for (int i = 0; i < 400; ++i) {
        const double a = i * 0.0157;
        // std::to_string writes six decimals, fine enough to keep neighbouring angles distinct in
        // the matrices.
        many += std::to_string(std::cos(a)) + " " + std::to_string(std::sin(a)) + " " + std::to_string(-std::sin(a)) +
                " " + std::to_string(std::cos(a)) + " " + std::to_string(20 * (i % 20)) + " " +
                std::to_string(20 * (i / 20)) + " Tm (x) Tj ";
    }
    const LayoutText text = Lay(many).Layout.ReadText();
    size_t letters = 0;
    // Counts the letters alone, since the separators between them depend on how the glyphs were
    // grouped into lines.
    for (char16_t c : text.Text) letters += c == u'x';
    EXPECT_EQ(letters, 400u);
}
