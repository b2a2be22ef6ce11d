#pragma once

// Where the room of a replaced text ends on its line: the next table cell
// or column. A cell ends at the next text on the baseline that starts more
// than 3 em after the text before it, or at the nearest vertical rule or
// rectangle edge (stroked, filled or clipping) that crosses the baseline,
// whichever comes first. Positions are page space.
//
//   const CellRoom room = FindCellRoom(operators, i, stream.Fonts, oldWidthOnPage);
//   if (room.Known()) limit = std::min(limit, room.CellEnd);
//
// The page layout is read once per operator list and kept for the next
// query on the same list: the cells are those of the page as it was drawn.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "content/stream/ContentOperator.h"
#include "text/replace/TextGraphicsState.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

struct CellRoom {
    static constexpr double kNone = std::numeric_limits<double>::infinity();
    // Page-space start of the replaced text and its baseline.
    double StartX = 0;
    double BaselineY = 0;
    // The text's em in page space.
    double Em = 0;
    // Where the next cell begins (kNone: nothing to the right).
    double CellEnd = kNone;
    // Start of the next text on the baseline right of the old text (kNone:
    // none before the cell end).
    double NextText = kNone;
    // Start of the nearest text on the baseline right of the old text,
    // past any rule (kNone: none).
    double TextAfter = kNone;
    // The next text starts right where the old text ended (a continuation
    // of it, without a gap).
    bool Continued = false;
    // The operator was found among the page's horizontal text.
    bool Found = false;

    // Where the old text ended.
    double OldEnd = 0;

    // The right end of the room: the cell end less the gutter, or the next
    // text in the cell less a word space; kNone when unknown.
    double RoomEnd() const;
    // What the room keeps clear before the next cell: about an em, less when
    // the old text came closer, at least a point.
    double Gutter() const;
    bool Known() const { return Found && RoomEnd() < kNone; }
};

// The room of the text-showing operator at index. oldWidth is the page-space
// width of the text it showed before the replacement (0 or less: the width
// it shows now).
// from: where the replaced text starts, when later in the operator than its
// start (page space; rules before it do not count).
CellRoom FindCellRoom(const ContentOperatorList& operators, int32_t index, const FontMap& fonts,
                      double oldWidth = 0, double from = -CellRoom::kNone);

// Drops the layout kept from the last query (the stream is done).
void ForgetPageLayout();

// x (page space) in the coordinates of the text line, with the CTM's
// horizontal scale and translation (as the line geometry works).
double ToLineSpace(double x, double ctmScale, double ctmTranslation);

// The texts and rules of a stream as drawn, read before its first change
// of a width (changes that keep every width keep the layout of whole
// texts). With `before`, those operators are read as showing what they
// showed before.
struct DrawnCells;
std::shared_ptr<const DrawnCells> ReadDrawnCells(
    const ContentOperatorList& operators, const FontMap& fonts,
    const std::vector<std::pair<const ContentOperator*, PdfObjPtr>>* before = nullptr);

// Whether a shown operand holds a gap wider than an em inside it (a TJ
// number, or a word space widened by Tw): the cells of a table row drawn as
// one text.
bool HoldsCellsOfARow(const PdfObjPtr& operand, const FontInfo* font, double size, double tc, double tw);

// The text that ends at page x on the baseline y ends a line of a block
// whose right edge at least two more lines share (a justified paragraph):
// that line must keep its end.
bool EndsAtTextEdge(const DrawnCells& drawn, double x, double y, double em);

// Where a text-showing operator was drawn (page space): from its first
// string's start to its last one's end, on its baseline, with its em.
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
double LimitWithinCell(double limit, const ContentOperatorList& operators, int32_t index, const FontMap& fonts,
                       const TextGraphicsState& state);

}  // namespace Vorn::Pagewright::Engine::TextReplacer
