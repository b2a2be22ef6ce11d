// The room a text has along its line on the page as drawn: the next word of
// its cell, the next cell of its row, a rule or a cell rectangle across the
// line (under any CTM), along turned text too.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "content/fonts/FontDecoder.h"
#include "content/layout/TextRoom.h"
#include "content/stream/ContentStreamParser.h"
#include "support/TestFonts.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;

namespace {

FontDecoder::FontMap HalfEmRoomFont() { return Testing::HalfEmFonts(); }

constexpr double kNone = TextRoom::kNone;

}  // namespace

TEST(TextRoom, EndsAtTheNearestWordCellOrRule) {
    struct Case {
        const char* label;
        const char* content;
        // The text-showing operator whose room is asked for.
        int32_t index;
        double start, cellEnd, nextText;
        bool continued;
        double end;
    };
    const Case cases[] = {
        // "Hi" 72-82; " there": the space, then "t" at 87.
        {"the next word of its cell", "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Hi) Tj ( there) Tj ET", 3, 72, kNone, 87,
         false, 87 - 2.5},
        // "Qty" 72-87, "12" 4.5 em further: another cell; an em kept clear.
        {"the next cell after a cell gap", "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Qty) Tj 60 0 Td (12) Tj ET", 3, 72, 132,
         kNone, false, 122},
        // The table is drawn under a CTM that turns y down: its rectangle's
        // left edge at x 100 crosses the line at y 692.
        {"a cell rectangle under a flipped CTM",
         "q 1 0 0 -1 0 792 cm 100 80 50 20 re S BT /F1 10 Tf 1 0 0 -1 72 100 Tm (Hi) Tj ET Q", 7, 72, 100, kNone,
         false, 90},
        // The cell's own left edge lies before the text: its right edge ends it.
        {"the cell's own left rule does not count",
         "100 692 50 20 re S BT /F1 10 Tf 1 0 0 1 105 695 Tm (Hi) Tj ET", 5, 105, 150, kNone, false, 140},
        {"a vertical line drawn with l", "200 680 m 200 720 l S BT /F1 10 Tf 1 0 0 1 72 700 Tm (Hi) Tj ET", 6, 72,
         200, kNone, false, 190},
        // A line under the text (horizontal) bounds nothing.
        {"a rule along the line is no cell edge", "72 698 m 300 698 l S BT /F1 10 Tf 1 0 0 1 72 700 Tm (Hi) Tj ET", 6,
         72, kNone, kNone, false, kNone},
        // "Inv" 72-87 and "oice" from 87: one word drawn by two operators.
        {"a text that goes on without a gap", "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Inv) Tj (oice) Tj ET", 3, 72, kNone,
         87, true, kNone},
        {"the next word comes before a rule beyond it",
         "300 680 m 300 720 l S BT /F1 10 Tf 1 0 0 1 72 700 Tm (Hi) Tj ( there) Tj ET", 6, 72, 300, 87, false,
         87 - 2.5},
        // Turned a quarter to the left: the room runs up the page.
        {"turned text, along its own direction", "BT /F1 10 Tf 0 1 -1 0 300 100 Tm (Qty) Tj 60 0 Td (12) Tj ET", 3,
         100, 160, kNone, false, 150},
    };
    const FontDecoder::FontMap fonts = HalfEmRoomFont();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string data = c.content;
        const ContentOperatorList ops = ContentStreamParser::Parse(Bytes(data.begin(), data.end()));
        const DrawnPage page = DrawnPage::OfOperators(ops, fonts);
        ASSERT_FALSE(page.GlyphsOf(c.index).empty());
        const TextRoom room = RoomAlong(page, page.GlyphsOf(c.index));
        ASSERT_TRUE(room.Found);
        EXPECT_NEAR(room.Start, c.start, 1e-6);
        EXPECT_EQ(room.CellEnd == kNone, c.cellEnd == kNone);
        if (c.cellEnd < kNone) {
            EXPECT_NEAR(room.CellEnd, c.cellEnd, 1e-6);
        }
        EXPECT_EQ(room.NextText == kNone, c.nextText == kNone);
        if (c.nextText < kNone) {
            EXPECT_NEAR(room.NextText, c.nextText, 1e-6);
        }
        EXPECT_EQ(room.Continued, c.continued);
        EXPECT_EQ(room.End() == kNone, c.end == kNone);
        if (c.end < kNone) {
            EXPECT_NEAR(room.End(), c.end, 1e-6);
        }
    }
}

// The room is measured from where the text ended before the edit, and a
// stream without text or with nothing at an index has no room.
TEST(TextRoom, OldWidthAndMissingText) {
    const FontDecoder::FontMap fonts = HalfEmRoomFont();
    const std::string data = "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Hi) Tj 60 0 Td (12) Tj ET";
    const ContentOperatorList ops = ContentStreamParser::Parse(Bytes(data.begin(), data.end()));
    const DrawnPage page = DrawnPage::OfOperators(ops, fonts);
    // "Hi" was 40 pt wide before ("Hi" now 10): the gutter is what it kept,
    // 20 pt, no more than an em.
    const TextRoom room = RoomAlong(page, page.GlyphsOf(3), 40);
    EXPECT_NEAR(room.OldEnd, 112, 1e-6);
    EXPECT_NEAR(room.Gutter(), 10, 1e-6);
    EXPECT_NEAR(room.End(), 122, 1e-6);
    // Closer than an em before: that gap is kept, at least a fifth of an em.
    const TextRoom close = RoomAlong(page, page.GlyphsOf(3), 56);
    EXPECT_NEAR(close.Gutter(), 4, 1e-6);
    const TextRoom touching = RoomAlong(page, page.GlyphsOf(3), 59.5);
    EXPECT_NEAR(touching.Gutter(), 2, 1e-6);
    EXPECT_TRUE(page.GlyphsOf(1).empty());
    EXPECT_TRUE(page.GlyphsOf(99).empty());
    EXPECT_FALSE(RoomAlong(page, page.GlyphsOf(99)).Found);
}

// The cells of the page as drawn: the lines of the layout, parted where a
// rule crosses them between two glyphs; each cell's ink runs from its first
// glyph's origin to its last glyph's end (white space left out).
TEST(TextRoom, CellsArePartedByRulesAcrossTheLine) {
    struct Extent {
        double start, end;
    };
    struct Case {
        const char* label;
        const char* content;
        std::vector<Extent> cells;
    };
    // The half-em font: each glyph 5 wide at 10 pt.
    const Case cases[] = {
        {"one word gap, one cell", "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Ab cd) Tj ET", {{72, 97}}},
        {"a rule between the words parts them",
         "85.5 690 m 85.5 720 l S BT /F1 10 Tf 1 0 0 1 72 700 Tm (Ab cd) Tj ET", {{72, 82}, {87, 97}}},
        // The rule stops below the middle of the letters: it is an underline
        // tick, no cell edge.
        {"a rule below the letters does not part",
         "85.5 690 m 85.5 701 l S BT /F1 10 Tf 1 0 0 1 72 700 Tm (Ab cd) Tj ET", {{72, 97}}},
        // The rectangle's sides lie before and after the text: one cell.
        {"a cell rectangle around the line",
         "70 690 40 20 re S BT /F1 10 Tf 1 0 0 1 72 700 Tm (Ab cd) Tj ET", {{72, 97}}},
        {"a slanted line is no rule", "80 690 m 90 720 l S BT /F1 10 Tf 1 0 0 1 72 700 Tm (Ab cd) Tj ET",
         {{72, 97}}},
        {"a gap of several ems parts two cells without a rule",
         "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Ab) Tj 60 0 Td (cd) Tj ET", {{72, 82}, {132, 142}}},
    };
    const FontDecoder::FontMap fonts = HalfEmRoomFont();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string data = c.content;
        const ContentOperatorList ops = ContentStreamParser::Parse(Bytes(data.begin(), data.end()));
        const DrawnPage page = DrawnPage::OfOperators(ops, fonts);
        const std::vector<DrawnCell> cells = CellsOf(page);
        ASSERT_EQ(cells.size(), c.cells.size());
        for (size_t k = 0; k < cells.size(); ++k) {
            EXPECT_NEAR(cells[k].Start, c.cells[k].start, 1e-6);
            EXPECT_NEAR(cells[k].End, c.cells[k].end, 1e-6);
            EXPECT_LE(cells[k].First, cells[k].Last);
        }
    }
}
