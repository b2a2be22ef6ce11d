#pragma once

// The gap rules for glyphs a rewrite places anew. The text layout was read
// before the edit and does not know them, so a rewrite walks the glyphs it
// shows (GlyphIterator) and asks these rules what lies between two of them;
// the thresholds are in LayoutThresholds.h, beside the layout's own.
//
//   const Point d{g.Start.X - before.Start.X, g.Start.Y - before.Start.Y};
//   const double gap = d.X * u.X + d.Y * u.Y - before.Width;
//   if (PlacedGaps::OffLine(d, u) || PlacedGaps::CellBreak(gap, em)) ...  // another line or cell
//   else if (PlacedGaps::WordGap(gap, em)) ...                           // a new word
//
// Gaps run along the baseline direction u of the glyph before, from its end
// to the next glyph's origin; em is the font size of the pair the caller
// measures by, in the same units.

#include <cmath>

#include "content/interpret/GlyphIterator.h"
#include "content/layout/LayoutThresholds.h"

namespace Vorn::Pagewright::Engine::PlacedGaps {

// The glyph d away from the glyph before (origin to origin) is on another
// line: it lies too far across u.
inline bool OffLine(Point d, Point u) {
    return std::abs(d.X * u.Y - d.Y * u.X) > LayoutThresholds::kPlacedOffLine;
}

// The gap ends the text the placed glyphs may move: what follows is another
// cell, or drawn back over what came before.
inline bool CellBreak(double gap, double em) {
    return gap > LayoutThresholds::kPlacedCellGapEm * em || gap < -LayoutThresholds::kPlacedBackEm * em;
}

// The gap parts two words.
inline bool WordGap(double gap, double em) { return gap >= LayoutThresholds::kPlacedWordGapEm * em; }

// The gap is a column's (cells of a table row on one baseline), not a word
// space of a justified line.
inline bool ColumnGap(double gap, double em) { return gap >= LayoutThresholds::kPlacedColumnGapEm * em; }

}  // namespace Vorn::Pagewright::Engine::PlacedGaps
