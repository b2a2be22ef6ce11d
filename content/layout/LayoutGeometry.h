#pragma once

// What the files of the text layout share: the geometry of baselines, the
// kinds of gap between glyphs, and the working arrays of one Build. Not for
// use outside content/layout.

#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/fonts/FontDecoder.h"
#include "content/layout/LayoutThresholds.h"
#include "content/layout/TextLayout.h"

namespace Vorn::Pagewright::Engine {

namespace LayoutGeometry {

namespace T = LayoutThresholds;

inline double Dot(Point d, Point p) { return d.X * p.X + d.Y * p.Y; }
// The distance of p across direction d (to the left of it).
inline double Across(Point d, Point p) { return d.X * p.Y - d.Y * p.X; }
inline Point At(Point d, double along, double across) {
    return Point{d.X * along - d.Y * across, d.Y * along + d.X * across};
}
inline double Finite(double v) { return std::isfinite(v) ? v : 0; }
inline Point Finite(Point p) { return Point{Finite(p.X), Finite(p.Y)}; }

inline bool IsHyphen(char16_t c) { return c == u'-' || c == 0x00AD || c == 0x2010; }

// Operands of the gap rules for one pair of neighbouring glyphs.
enum class Break : uint8_t { None, Word, Cell };

// Space width of a simple font in thousandths of an em: the width of the
// code that reads " "; 0 when unknown.
inline double SpaceWidth(FontInfo* font, std::unordered_map<FontInfo*, double>& cache) {
    if (!font || !font->HasWidths || font->IsType0) return 0;
    auto [it, added] = cache.try_emplace(font, 0.0);
    if (!added) return it->second;
    std::u16string text;
    FontDecoder::AppendCodeText(font, 32, text);
    if (text == u" ") {
        const int32_t* w = font->Widths.Find(32);
        it->second = w ? *w * font->FontMatrix[0] : 0;
    }
    return it->second;
}

}  // namespace LayoutGeometry

// What one Build works with: per glyph, per row of a direction, per position
// of the row being split and per ink glyph of it. Reused from row to row
// and direction to direction, so that laying out a page allocates for its
// largest row once.
struct TextLayout::Scratch {
    // What the rules read of a glyph, measured along and across the
    // direction being laid out.
    struct Place {
        double Start = 0, End = 0, Across = 0, Em = 0;
        FontInfo* Font = nullptr;
        double FontSize = 0;
        bool Space = false;
        // Text that is not white space.
        bool Shows = false;
        bool KnownWidth = true;
        // A copy drawn over a glyph before it (set per row).
        bool Duplicate = false;
    };
    // Per glyph of the direction.
    std::vector<Place> Geo;
    // Geo's entry of glyph i, laid out along direction.
    void Measure(size_t i, const LayoutGlyph& g, Point direction) {
        Place& at = Geo[i];
        at.Start = LayoutGeometry::Dot(direction, g.Origin);
        at.End = at.Start + g.Width;
        at.Across = LayoutGeometry::Across(direction, g.Origin);
        at.Em = g.Em;
        at.Font = g.Font;
        at.FontSize = g.FontSize;
        at.Space = g.Space;
        at.Shows = !g.Space && g.TextLength != 0;
        at.KnownWidth = g.KnownWidth;
    }
    // Per glyph: the direction it was put with, of Directions: the first
    // baseline met of each set of baselines within kSameDirectionCos.
    std::vector<uint8_t> DirectionOf;
    std::vector<Point> Directions;
    // The last glyph put's own direction and where it went.
    Point Previous;
    size_t PreviousBest = SIZE_MAX;
    // Puts glyph i (put in order; Geo and DirectionOf have room for it)
    // with its direction and measures it along that direction.
    void Put(size_t i, const LayoutGlyph& g);
    // The next glyph put is the first of a layout.
    void ForgetDirections();
    // The direction's glyphs sorted across, then row by row along the line.
    std::vector<int32_t> Sorted;
    std::vector<int32_t> Ordered;
    struct Gap {
        double From = 0, To = 0;
    };
    struct Row {
        size_t From = 0, Count = 0;
        double Across = 0;
        double Em = 0;
        size_t GapFrom = 0, GapTo = 0;
    };
    std::vector<Row> Rows;
    std::vector<Gap> Gaps;
    std::vector<Gutter> Cuts;
    // Glyphs drawn in one go along a baseline (AlongTheLine).
    struct Stretch {
        size_t From = 0, Count = 0;
        double Start = 0;
    };
    std::vector<Stretch> Stretches;
    std::vector<int32_t> Line;
    // Per position of the row being split: RowPlaces, which is Places or
    // the row's stretch of Geo.
    std::vector<Place> Places;
    Place* RowPlaces = nullptr;
    // Per ink glyph of it (neither white space nor a copy): what lies
    // between it and the ink before it.
    struct Ink {
        size_t Pos = 0;
        LayoutGeometry::Break Kind = LayoutGeometry::Break::None;
        double Gap = 0, Em = 0, Threshold = 0;
        // A space glyph lies between; both glyphs' widths are known; the
        // same font and size as the ink before.
        bool Spaced = false;
        bool KnownWidths = true;
        // The cell break is at a gutter of the row.
        bool Gutter = false;
        bool SameRun = false;
        // Letter spacing: whether the gap is one, its spacing, its run and
        // the nearest letters of the run on either side.
        bool Candidate = false;
        bool Letter = false;
        double Spacing = 0;
        size_t Run = 0;
        size_t LeftAt = SIZE_MAX, RightAt = SIZE_MAX;
    };
    std::vector<Ink> Inks;
    // Per line of the row: its glyphs and words.
    std::vector<size_t> LineSizes, LineWords;
    // The last font whose space width was looked up.
    FontInfo* SpaceFont = nullptr;
    double SpaceFontWidth = 0;
};


}  // namespace Vorn::Pagewright::Engine
