#pragma once

// Where the room of a replaced text ends on its line (the room the text
// layout gives, content/layout/TextRoom.h, for a text-showing operator), and
// the cells of a table as drawn, which keep their alignment after a change.
//
//   const TextRoom room = RoomOfOperator(stream, i, oldWidthOnPage);
//   if (room.Known()) limit = std::min(limit, room.End());

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "content/layout/TextRoom.h"
#include "content/stream/ContentOperator.h"
#include "text/replace/TextGraphicsState.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

class StreamContext;

// The room of the text-showing operator at index of the stream walked, on
// the stream as drawn (StreamContext::AsDrawn): positions along x in page
// space. oldWidth is the page-space width of the text it showed before the
// replacement (0 or less: the width of its glyphs as drawn). from: where
// the replaced text starts, when later in the operator than its start
// (rules before it do not count). Not Found for text that is not upright,
// or when the stream as drawn is not known.
TextRoom RoomOfOperator(const StreamContext& stream, int32_t index, double oldWidth = 0,
                        double from = -TextRoom::kNone);

// The text that follows a text-showing operator on its line, on the stream
// as drawn: the nearest ink of another operator ahead of its old end on its
// row, in any cell and past any rule (TextRoom::TextAfter).
struct TextAhead {
    // The operator's glyphs were found on a line of the page as drawn.
    bool Found = false;
    // Found on a line drawn upright, along x: Start and Next are page x.
    bool Upright = false;
    // Where its first glyph starts, and where the next text begins (kNone:
    // nothing follows on the line).
    double Start = 0;
    double Next = TextRoom::kNone;
    // Page units one unit of text space covers along the line (the first
    // glyph's em over its font size); 0 when not known.
    double PerTextUnit = 0;

    // Whether text follows; an operator the page as drawn does not show
    // counts as followed (its room is not known).
    bool Follows() const { return !Found || Next < TextRoom::kNone; }
    // From the operator's start to the next text (page units along x), less
    // `keep`; 0 when that is not positive or not known.
    double RoomToNext(double keep) const {
        const double room = Next - Start - keep;
        return Upright && Next < TextRoom::kNone && room > 0 ? room : 0;
    }
};
// oldWidth: how far the text ran along its line before the edit, from its
// start, in page units (0 or less: as far as the operator's glyphs run);
// text ahead is text past that.
TextAhead TextAheadOf(const StreamContext& stream, int32_t index, double oldWidth = 0);
// What follows the text of operators first..last (a text drawn by several):
// the text after the last one, measured from where the first one starts.
TextAhead TextAheadOfRun(const StreamContext& stream, int32_t first, int32_t last);

// x (page space) in the coordinates of the text line, with the CTM's
// horizontal scale and translation (as the line geometry works).
double ToLineSpace(double x, double ctmScale, double ctmTranslation);

// The cells of a stream as drawn (the layout of StreamContext::AsDrawn,
// its rules, and what each operator showed as RecordDrawnOperands found),
// read when first asked for and kept by the stream. Empty when the stream
// as drawn is not known.
struct DrawnCells;
const DrawnCells& DrawnCellsOf(StreamContext& stream);

// Notes what each text-showing operator of the list shows, before the first
// edit of a walk: the cells as drawn read it.
void RecordDrawnOperands(StreamContext& stream, const ContentOperatorList& operators);

// Whether the text-showing operator at index drew cells of a table row as
// one text: its glyphs lie in more than one cell of the page as drawn.
bool HoldsCellsOfARow(const StreamContext& stream, int32_t index);

// The text that ends at page x on the baseline y ends a line of a block
// whose right edge at least two more lines share (a justified paragraph):
// that line must keep its end.
bool EndsAtTextEdge(const DrawnCells& drawn, double x, double y, double em);

// Where a text-showing operator was drawn (page space): from its first
// glyph's origin to its last ink's end, on its baseline, with its em.
struct DrawnBox {
    double InkX0 = 0, InkX1 = 0, Y = 0, Em = 0;
};
std::optional<DrawnBox> DrawnBoxOf(const DrawnCells& drawn, const ContentOperator* op);

// After the replacements of a stream: a table cell whose text changed width
// keeps the edge it shares with the cells above and below it in its column
// (the right end of a right-aligned cell, the middle of a centred one),
// within the room between its neighbours on the row. The cell's first and
// last shown operand get a TJ number each; what follows keeps its place.
void KeepCellAlignment(const ContentOperatorList& operators, const FontMap& fonts, const DrawnCells& drawn);

}  // namespace Vorn::Pagewright::Engine::TextReplacer

namespace Vorn::Pagewright::Engine::TextReplacer {

// A right limit of the line geometry (line space, 0 or less: none) that
// also stops at the cell of the text-showing operator at index.
double LimitWithinCell(double limit, const StreamContext& stream, int32_t index, const TextGraphicsState& state);

// Whether the line of the text-showing operator at index, moved on by shift
// (line space) from the operator's text on, still ends within its column.
// FitToPage lets a line run on to the page's margin; a line the page does
// not show is not held.
bool ShiftStaysInColumn(double shift, const StreamContext& stream, int32_t index, const TextGraphicsState& state);

}  // namespace Vorn::Pagewright::Engine::TextReplacer
