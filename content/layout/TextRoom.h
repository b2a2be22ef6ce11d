#pragma once

// How far a text may run along its line on the page as drawn: up to the next
// word of its cell, the next cell of its row, or a rule or cell rectangle
// drawn across the line, whichever is nearest. Read from the text layout and
// the straight edges of the stream's paths, both taken before any edit.
//
//   DrawnPage page = DrawnPage::OfOperators(operators, fonts);
//   TextRoom room = RoomAlong(page, page.GlyphsOf(index));
//   if (room.Known()) budget = room.End() - room.Start;
//
// Lengths are along the line's direction in page units (x for upright text);
// the thresholds are in LayoutThresholds.h.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "content/layout/TextLayout.h"

namespace Vorn::Pagewright::Engine {

// A straight edge of a path (a segment drawn with l, a side of a rectangle),
// in page space. Whether it is stroked, filled or only clips does not matter:
// each of them bounds a cell.
struct DrawnRule {
    Point From;
    Point To;
};

// The straight edges of a stream's paths (forms not entered).
std::vector<DrawnRule> RulesOf(const ContentOperatorList& operators, const GraphicsState& start = {});

// A cell of a table column on the page as drawn: the glyphs of one line
// between its column gaps (LayoutThresholds::kColumnGapEm: the layout reads a
// line across such a gap, as a reader does, but the columns of a table part
// there) and the rules that cross it (as RoomAlong reads rules). First and
// Last are positions in the line's Glyphs; Start and End the extent of its
// ink along the line.
struct DrawnCell {
    int32_t Line = -1;
    int32_t First = 0;
    int32_t Last = 0;
    double Start = 0;
    double End = 0;
};

// A stream as it was drawn: its text layout and its rules. A value, taken
// before the first edit and handed to whatever measures room. It refers to
// the operators it was read from (as the layout's glyphs do): they outlive
// it unchanged, and so does a layout it is given. The rules are read when
// first asked for.
class DrawnPage {
public:
    // Over a layout of the operators that the caller keeps.
    DrawnPage(const TextLayout& layout, const ContentOperatorList& operators, const GraphicsState& start = {});
    // Lays the operators out itself.
    static DrawnPage OfOperators(const ContentOperatorList& operators, const FontDecoder::FontMap& fonts,
                                 const GraphicsState& start = {});

    const TextLayout& Layout() const { return *layout_; }
    const std::vector<DrawnRule>& Rules() const;
    // The glyphs the operator at index of the stream walked showed, in the
    // order shown (empty for none).
    std::span<const int32_t> GlyphsOf(int32_t operatorIndex) const;
    // The lines of a row (LayoutLine::Row).
    std::span<const int32_t> LinesOfRow(int32_t row) const;
    // How far the column of a line runs along its direction (ColumnEnds).
    double ColumnEndOf(int32_t line) const;
    // The cells of the page (CellsOf), and the cell a glyph's ink is in (-1
    // for white space, duplicates and glyphs on no line).
    const std::vector<DrawnCell>& Cells() const;
    int32_t CellOf(int32_t glyph) const;

private:
    DrawnPage(std::shared_ptr<const TextLayout> owned, const ContentOperatorList& operators,
              const GraphicsState& start);

    // The layout OfOperators made (null for one given), and the layout.
    std::shared_ptr<const TextLayout> owned_;
    const TextLayout* layout_;
    const ContentOperatorList* operators_;
    GraphicsState start_;
    mutable std::optional<std::vector<DrawnRule>> rules_;
    mutable std::optional<std::vector<double>> columnEnds_;
    mutable std::optional<std::vector<DrawnCell>> cells_;
    mutable std::vector<int32_t> cellOf_;
    // Glyph indexes grouped by operator index, and where each group starts.
    std::vector<int32_t> byOperator_;
    std::vector<int32_t> operatorStart_;
    // Line indexes grouped by row, and where each row starts.
    std::vector<int32_t> byRow_;
    std::vector<int32_t> rowStart_;
};

// The room of a text on its line.
struct TextRoom {
    static constexpr double kNone = std::numeric_limits<double>::infinity();

    // The glyphs were found on the page as drawn.
    bool Found = false;
    // The line's direction, and the baseline's distance across it.
    Point Direction{1, 0};
    double Across = 0;
    // Where the text starts (its first glyph's origin) and where it ended
    // before the edit, along the direction; its em.
    double Start = 0;
    double OldEnd = 0;
    double Em = 0;
    // Where the next cell begins: the first text of another cell of the row,
    // or a rule crossing the line (kNone: nothing ahead).
    double CellEnd = kNone;
    // The start of the next text of its own cell after the old end (kNone:
    // none before the cell end), and its glyph.
    double NextText = kNone;
    int32_t NextGlyph = -1;
    // The start of the nearest text ahead on the row, past any rule.
    double TextAfter = kNone;
    // The glyph that begins the next cell (-1: a rule or nothing).
    int32_t CellGlyph = -1;
    // The next text begins right where the old text ended, without a word
    // gap: it continues the text.
    bool Continued = false;
    // The end of the line's column along the direction (ColumnEnds), and
    // where the line the text ends on ended.
    double ColumnEnd = kNone;
    double LineEnd = 0;

    // What the room keeps clear before the next cell: about an em, no more
    // than the old text kept, at least a point.
    double Gutter() const;
    // The end of the room: the cell end less the gutter, or the next text of
    // the cell less a word space, or the column's end (ColumnEnd), whichever
    // is nearest; kNone when nothing bounds it.
    double End() const;
    bool Known() const { return Found && End() < kNone; }
};

// Per line of the layout: how far its column runs along its direction. A
// block three or more of whose lines end together (justified or aligned text)
// has its edge there, the farthest such place; a line of it that ran further
// (an overfull line) keeps its own end. kNone for the lines of a ragged
// block, whose ends show no edge: the page bounds them.
std::vector<double> ColumnEnds(const TextLayout& layout);

// Whether a gap of `gap` along a line, `spaces` of it the widths of the
// space glyphs drawn in it, between glyphs of em `em` parts two cells of a
// table's columns (as CellsOf parts them).
bool PartsColumns(double gap, double spaces, double em);

// The cells of every line with ink, line by line, each line's cells in
// order along it.
std::vector<DrawnCell> CellsOf(const DrawnPage& page);

// The room of the given glyphs (indexes into page.Layout().Glyphs(), the
// first the text's start). oldWidth: how far the text ran along the line
// before the edit, from its start (0 or less: as far as the glyphs run).
// from: rules before this point along the line do not count (the replaced
// text starts later than the glyphs).
TextRoom RoomAlong(const DrawnPage& page, std::span<const int32_t> glyphs, double oldWidth = 0,
                   double from = -TextRoom::kNone);

}  // namespace Vorn::Pagewright::Engine
