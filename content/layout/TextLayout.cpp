#include "content/layout/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <unordered_map>

#include "content/fonts/FontDecoder.h"
#include "content/layout/LayoutThresholds.h"
#include "core/support/Unicode.h"

namespace Vorn::Pagewright::Engine {

namespace LayoutGeometry {

namespace T = LayoutThresholds;

double Dot(Point d, Point p) { return d.X * p.X + d.Y * p.Y; }
// The distance of p across direction d (to the left of it).
double Across(Point d, Point p) { return d.X * p.Y - d.Y * p.X; }
Point At(Point d, double along, double across) {
    return Point{d.X * along - d.Y * across, d.Y * along + d.X * across};
}
double Finite(double v) { return std::isfinite(v) ? v : 0; }
Point Finite(Point p) { return Point{Finite(p.X), Finite(p.Y)}; }

bool IsHyphen(char16_t c) { return c == u'-' || c == 0x00AD || c == 0x2010; }

// Operands of the gap rules for one pair of neighbouring glyphs.
enum class Break : uint8_t { None, Word, Cell };

// Space width of a simple font in thousandths of an em: the width of the
// code that reads " "; 0 when unknown.
double SpaceWidth(FontInfo* font, std::unordered_map<FontInfo*, double>& cache) {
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

using namespace LayoutGeometry;

void TextLayout::Builder::Add(const Glyph& g) {
    LayoutGlyph lg;
    lg.Operator = g.Operator;
    lg.OperatorIndex = g.OperatorIndex;
    lg.Item = g.Item;
    lg.ByteStart = g.ByteStart;
    lg.ByteLength = g.ByteLength;
    lg.Code = g.Code;
    lg.Font = g.Font;
    lg.FontSize = g.FontSize;
    lg.RenderMode = g.RenderMode;
    lg.Depth = g.Depth;
    lg.TextStart = static_cast<int32_t>(std::min<size_t>(text_.size(), INT32_MAX));
    if (text_.size() + g.Text.size() < static_cast<size_t>(INT32_MAX)) {
        text_ += g.Text;
        lg.TextLength = static_cast<int32_t>(g.Text.size());
    }
    lg.Space = lg.TextLength > 0 && Unicode::IsBlank(g.Text);
    lg.Direction = Finite(g.Baseline());
    lg.Origin = Finite(g.Start);
    double em = Finite(g.EmSize);
    if (!(em > 0)) em = Finite(std::hypot(g.Rendering.C, g.Rendering.D));
    // Text of no size (or a degenerate matrix) is measured in units of its
    // space: a glyph's gaps still tell words apart.
    lg.Em = std::abs(em) > 0 ? std::abs(em) : 1;
    lg.KnownWidth = g.Font && g.Font->HasWidths;
    lg.Width = lg.KnownWidth ? std::max(0.0, Finite(g.Width)) : T::kUnknownWidthEm * lg.Em;
    // Without widths the pen moved only by the spacing: glyphs of unknown
    // width are set side by side at the guessed width while they follow
    // each other in one operator or the pen stays where it was.
    const Point real = lg.Origin;
    if (!lg.KnownWidth && !glyphs_.empty() && !glyphs_.back().KnownWidth) {
        const LayoutGlyph& last = glyphs_.back();
        const bool sameShow = last.Operator == g.Operator && last.OperatorIndex == g.OperatorIndex && last.Depth == g.Depth;
        const bool penStayed = std::abs(real.X - lastReal_.X) + std::abs(real.Y - lastReal_.Y) <= 1e-6 * lg.Em;
        unknownShift_ = sameShow || penStayed ? unknownShift_ + last.Width : 0;
    } else {
        unknownShift_ = 0;
    }
    lastReal_ = real;
    if (unknownShift_ > 0)
        lg.Origin = Point{lg.Origin.X + lg.Direction.X * unknownShift_, lg.Origin.Y + lg.Direction.Y * unknownShift_};
    // Up is where the glyph space's y axis points: mirrored text turns it.
    const Point d = lg.Direction;
    const double side = Across(d, Point{g.Rendering.C, g.Rendering.D}) < 0 ? -1 : 1;
    const Point up{-d.Y * side, d.X * side};
    const double below = T::kDescentEm * lg.Em, height = (T::kDescentEm + T::kAscentEm) * lg.Em;
    lg.Quad[0] = Point{lg.Origin.X - up.X * below, lg.Origin.Y - up.Y * below};
    lg.Quad[1] = Point{lg.Quad[0].X + d.X * lg.Width, lg.Quad[0].Y + d.Y * lg.Width};
    lg.Quad[2] = Point{lg.Quad[1].X + up.X * height, lg.Quad[1].Y + up.Y * height};
    lg.Quad[3] = Point{lg.Quad[0].X + up.X * height, lg.Quad[0].Y + up.Y * height};
    glyphs_.push_back(lg);
}

TextLayout TextLayout::Builder::Build() {
    TextLayout layout;
    layout.glyphs_ = std::move(glyphs_);
    layout.text_ = std::move(text_);
    glyphs_.clear();
    text_.clear();
    layout.Build();
    return layout;
}

TextLayout TextLayout::FromGlyphs(const std::vector<Glyph>& glyphs) {
    Builder builder;
    for (const Glyph& g : glyphs) builder.Add(g);
    return builder.Build();
}

TextLayout TextLayout::OfOperators(const ContentOperatorList& operators, const FontDecoder::FontMap& fonts,
                                   const GraphicsState& start) {
    Builder builder;
    GlyphIterator::ForEach(operators, fonts, [&](const Glyph& g) { builder.Add(g); }, start);
    return builder.Build();
}

namespace {

// Directions of text that differ by more than this many are put with the
// nearest one already seen (text set along a curve, glyph by glyph).
constexpr size_t kMaxDirections = 64;
// Reading order nests no deeper than this (deeper parts read top to bottom).
constexpr int kMaxOrderDepth = 48;

}  // namespace

void TextLayout::Build() {
    // Glyphs by the direction of their baseline.
    std::vector<Point> directions;
    std::vector<std::vector<int32_t>> members;
    for (size_t i = 0; i < glyphs_.size(); ++i) {
        const Point d = glyphs_[i].Direction;
        size_t best = directions.size(), nearest = 0;
        double nearestDot = -2;
        for (size_t k = 0; k < directions.size(); ++k) {
            const double dot = Dot(directions[k], d);
            if (dot >= T::kSameDirectionCos) {
                best = k;
                break;
            }
            if (dot > nearestDot) nearestDot = dot, nearest = k;
        }
        if (best == directions.size()) {
            if (directions.size() < kMaxDirections) {
                directions.push_back(d);
                members.emplace_back();
            } else {
                best = nearest;
            }
        }
        members[best].push_back(static_cast<int32_t>(i));
    }
    for (size_t k = 0; k < directions.size(); ++k) {
        const size_t firstLine = lines_.size();
        BuildLines(members[k], directions[k]);
        std::vector<int32_t> lines(lines_.size() - firstLine);
        std::iota(lines.begin(), lines.end(), static_cast<int32_t>(firstLine));
        const size_t firstBlock = blocks_.size();
        BuildBlocks(lines, directions[k]);
        std::vector<int32_t> blocks(blocks_.size() - firstBlock);
        std::iota(blocks.begin(), blocks.end(), static_cast<int32_t>(firstBlock));
        Order(std::move(blocks), false, order_);
    }
}

void TextLayout::BuildLines(const std::vector<int32_t>& members, Point direction) {
    std::vector<int32_t> sorted = members;
    std::vector<double> across(glyphs_.size());
    for (int32_t i : members) across[static_cast<size_t>(i)] = Across(direction, glyphs_[static_cast<size_t>(i)].Origin);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](int32_t a, int32_t b) { return across[static_cast<size_t>(a)] > across[static_cast<size_t>(b)]; });
    struct Gap {
        double From = 0, To = 0;
    };
    struct Row {
        std::vector<int32_t> Glyphs;
        double Across = 0;
        double Em = 0;
        std::vector<Gap> Gaps;
    };
    std::vector<Row> rows;
    for (size_t from = 0; from < sorted.size();) {
        const double anchor = across[static_cast<size_t>(sorted[from])];
        double em = glyphs_[static_cast<size_t>(sorted[from])].Em;
        size_t to = from + 1;
        while (to < sorted.size()) {
            const LayoutGlyph& g = glyphs_[static_cast<size_t>(sorted[to])];
            const double limit = T::kSameBaselineEm * std::max(em, g.Em);
            if (anchor - across[static_cast<size_t>(sorted[to])] > limit) break;
            em = std::max(em, g.Em);
            ++to;
        }
        std::vector<int32_t> onBaseline(sorted.begin() + static_cast<std::ptrdiff_t>(from),
                                        sorted.begin() + static_cast<std::ptrdiff_t>(to));
        rows.push_back({AlongTheLine(std::move(onBaseline), direction), anchor, em, {}});
        from = to;
    }
    // Wide gaps on a row: a gutter where rows just above and below have wide
    // gaps over the same stretch too (the white between columns runs down
    // the page; wide word spaces of justified lines do not).
    for (Row& row : rows) {
        double reach = 0;
        bool any = false;
        for (int32_t i : row.Glyphs) {
            const LayoutGlyph& g = glyphs_[static_cast<size_t>(i)];
            if (g.Space || g.TextLength == 0) continue;
            const double start = Dot(direction, g.Origin), end = start + g.Width;
            if (any && start - reach >= T::kGutterEm * row.Em) row.Gaps.push_back({reach, start});
            reach = any ? std::max(reach, end) : end;
            any = true;
        }
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        std::vector<Gap> gutters;
        for (const Gap& gap : rows[r].Gaps) {
            int runsOn = 0;
            for (size_t k = r > 2 ? r - 2 : 0; k < std::min(rows.size(), r + 3); ++k) {
                if (k == r || std::abs(rows[k].Across - rows[r].Across) >
                                  2 * T::kBlockLineSpacingEm * std::max(rows[k].Em, rows[r].Em))
                    continue;
                bool agrees = false;
                for (const Gap& other : rows[k].Gaps)
                    agrees = agrees || std::min(other.To, gap.To) - std::max(other.From, gap.From) >=
                                           T::kGutterEm * 0.5 * rows[r].Em;
                runsOn += agrees;
            }
            if (runsOn >= T::kGutterRows) gutters.push_back(gap);
        }
        std::vector<Gutter> cuts;
        for (const Gap& g : gutters) cuts.push_back({g.From, g.To});
        SplitLine(std::move(rows[r].Glyphs), direction, rows[r].Across, rows_++, cuts);
    }
}

std::vector<int32_t> TextLayout::AlongTheLine(std::vector<int32_t> onBaseline, Point direction) const {
    // In the order shown, glyphs that go on where the one before ended (not
    // back over it, not a cell further) are one stretch: a word or words
    // drawn in one go keep their order, and text drawn over other text
    // stays apart from it. The stretches are then read along the line.
    std::sort(onBaseline.begin(), onBaseline.end());
    std::vector<std::vector<int32_t>> stretches;
    double end = 0;
    for (int32_t i : onBaseline) {
        const LayoutGlyph& g = glyphs_[static_cast<size_t>(i)];
        const double start = Dot(direction, g.Origin);
        bool goesOn = false;
        if (!stretches.empty()) {
            const LayoutGlyph& last = glyphs_[static_cast<size_t>(stretches.back().back())];
            const double em = std::max(last.Em, g.Em);
            const double gap = start - end;
            goesOn = gap >= -T::kOverlapBreakEm * em && gap < T::kCellGapEm * em;
        }
        if (!goesOn) stretches.emplace_back();
        stretches.back().push_back(i);
        end = start + g.Width;
    }
    std::stable_sort(stretches.begin(), stretches.end(), [&](const auto& a, const auto& b) {
        return Dot(direction, glyphs_[static_cast<size_t>(a.front())].Origin) <
               Dot(direction, glyphs_[static_cast<size_t>(b.front())].Origin);
    });
    std::vector<int32_t> ordered;
    ordered.reserve(onBaseline.size());
    for (const auto& stretch : stretches) ordered.insert(ordered.end(), stretch.begin(), stretch.end());
    return ordered;
}

void TextLayout::SplitLine(std::vector<int32_t> sorted, Point direction, double across, int32_t row,
                           const std::vector<Gutter>& gutters) {
    const size_t n = sorted.size();
    auto glyph = [&](size_t p) -> LayoutGlyph& { return glyphs_[static_cast<size_t>(sorted[p])]; };
    std::vector<double> start(n), end(n);
    for (size_t p = 0; p < n; ++p) {
        const LayoutGlyph& g = glyph(p);
        start[p] = Dot(direction, g.Origin);
        end[p] = start[p] + g.Width;
    }
    // Copies drawn over a glyph (same text, nearly the same place).
    for (size_t p = 0; p < n; ++p) {
        LayoutGlyph& g = glyph(p);
        if (g.Space || g.TextLength == 0) continue;
        for (size_t q = p; q-- > 0 && p - q <= 16;) {
            LayoutGlyph& h = glyph(q);
            if (h.Space || h.TextLength == 0) continue;
            const double em = std::max(g.Em, h.Em);
            if (std::abs(start[p] - start[q]) > T::kDuplicateAlongEm * em) continue;
            if (std::abs(Across(direction, g.Origin) - Across(direction, h.Origin)) > T::kDuplicateAcrossEm * em)
                continue;
            if (TextOf(g) != TextOf(h)) continue;
            g.DuplicateOf = h.DuplicateOf >= 0 ? h.DuplicateOf : sorted[q];
            break;
        }
    }
    // The ink: glyphs that are neither white space nor copies.
    std::vector<size_t> ink;
    for (size_t p = 0; p < n; ++p)
        if (!glyph(p).Space && glyph(p).DuplicateOf < 0) ink.push_back(p);

    // What lies between ink k - 1 and ink k.
    std::vector<Break> breaks(ink.size(), Break::None);
    std::vector<double> gaps(ink.size(), 0), ems(ink.size(), 0), thresholds(ink.size(), 0);
    std::vector<uint8_t> spaced(ink.size(), 0), knownWidths(ink.size(), 1);
    double reach = ink.empty() ? 0 : end[ink[0]];
    for (size_t k = 1; k < ink.size(); ++k) {
        const size_t a = ink[k - 1], b = ink[k];
        const LayoutGlyph& ga = glyph(a);
        const LayoutGlyph& gb = glyph(b);
        const double em = std::max(ga.Em, gb.Em);
        const double gap = start[b] - reach;
        bool space = false;
        for (size_t p = a + 1; p < b && !space; ++p) space = glyph(p).Space;
        double threshold = T::kWordGapEm * em;
        const double spaceWidth = SpaceWidth(ga.Font, spaceWidths_) * ga.Em;
        if (spaceWidth > 0) threshold = std::min(threshold, T::kWordGapOfSpace * spaceWidth);
        // Glyphs of unknown width may seem to overlap: no overlap breaks.
        const bool known = ga.KnownWidth && gb.KnownWidth;
        knownWidths[k] = known;
        gaps[k] = gap;
        ems[k] = em;
        thresholds[k] = threshold;
        spaced[k] = space;
        bool gutter = false;
        for (const Gutter& g : gutters)
            gutter = gutter || (reach <= g.From + 0.05 * em && start[b] >= g.To - 0.05 * em);
        if (gap >= T::kCellGapEm * em || gutter)
            breaks[k] = Break::Cell;
        else if (space || gap >= threshold || (known && gap < -T::kOverlapBreakEm * em))
            breaks[k] = Break::Word;
        reach = breaks[k] == Break::Cell || (known && gap < -T::kOverlapBreakEm * em) ? end[b] : std::max(reach, end[b]);
    }
    // Letter spacing: a gap that agrees with a neighbouring gap between
    // glyphs of the same font and size (Tc, tracking kerns, a letter-spaced
    // style) is spacing between letters, and every gap beside such letters
    // is measured from that spacing: tracked letters read as one word, and
    // only a gap the word-gap size wider (or a space glyph) parts their
    // words. A spacing wider than kTrackMaxEm reads as word spaces between
    // single letters.
    auto sameRun = [&](size_t j, size_t k) {
        const LayoutGlyph& a = glyph(ink[j]);
        const LayoutGlyph& b = glyph(ink[k]);
        return a.Font == b.Font && a.FontSize == b.FontSize;
    };
    auto spacingCandidate = [&](size_t k) {
        return k >= 1 && k < ink.size() && !spaced[k] && breaks[k] != Break::Cell && ems[k] > 0 &&
               std::abs(gaps[k]) <= T::kTrackMaxEm * ems[k] && sameRun(k - 1, k);
    };
    std::vector<double> spacing(ink.size(), 0);
    std::vector<uint8_t> letters(ink.size(), 0);
    for (size_t k = 1; k < ink.size(); ++k) {
        if (!spacingCandidate(k)) continue;
        double best = -1;
        for (size_t j : {k - 1, k + 1}) {
            if (!spacingCandidate(j) || !sameRun(std::min(j, k), std::max(j, k))) continue;
            const double diff = std::abs(gaps[j] - gaps[k]);
            if (diff <= T::kTrackSpreadEm * ems[k] && (best < 0 || diff < best)) {
                best = diff;
                spacing[k] = (gaps[j] + gaps[k]) / 2;
            }
        }
        letters[k] = best >= 0;
    }
    // Runs of one font and size without a cell break, by ink.
    std::vector<size_t> run(ink.size(), 0);
    for (size_t k = 1; k < ink.size(); ++k)
        run[k] = run[k - 1] + (breaks[k] == Break::Cell || !sameRun(k - 1, k) ? 1 : 0);
    // The spacing of the nearest letters of each gap's run, looked up from
    // the left and from the right.
    std::vector<double> fromLeft(ink.size(), 0), fromRight(ink.size(), 0);
    std::vector<size_t> leftAt(ink.size(), SIZE_MAX), rightAt(ink.size(), SIZE_MAX);
    for (size_t k = 1; k < ink.size(); ++k) {
        if (letters[k - 1] && k >= 2 && run[k - 1] == run[k]) {
            leftAt[k] = k - 1;
        } else if (k >= 2 && run[k - 1] == run[k]) {
            leftAt[k] = leftAt[k - 1];
        }
        if (leftAt[k] != SIZE_MAX) fromLeft[k] = spacing[leftAt[k]];
    }
    for (size_t k = ink.size(); k-- > 1;) {
        if (k + 1 < ink.size() && run[k + 1] == run[k]) {
            rightAt[k] = letters[k + 1] ? k + 1 : rightAt[k + 1];
            if (rightAt[k] != SIZE_MAX) fromRight[k] = spacing[rightAt[k]];
        }
    }
    for (size_t k = 1; k < ink.size(); ++k) {
        if (spaced[k] || breaks[k] == Break::Cell || ems[k] <= 0) continue;
        double s = 0;
        if (letters[k]) {
            s = spacing[k];
        } else if (leftAt[k] != SIZE_MAX || rightAt[k] != SIZE_MAX) {
            // The nearer side; the left one when both are as near.
            const size_t dl = leftAt[k] == SIZE_MAX ? SIZE_MAX : k - leftAt[k];
            const size_t dr = rightAt[k] == SIZE_MAX ? SIZE_MAX : rightAt[k] - k;
            s = dl <= dr ? fromLeft[k] : fromRight[k];
        }
        if (s == 0) continue;
        const double gap = gaps[k] - s;
        const bool overlap = knownWidths[k] && gaps[k] < -T::kOverlapBreakEm * ems[k];
        breaks[k] = gap >= thresholds[k] || overlap ? Break::Word : Break::None;
    }

    // Lines at the cell breaks; white space before a cell stays with the
    // cell before it.
    size_t nextInk = 0;
    int32_t line = -1;
    const int32_t firstLine = static_cast<int32_t>(lines_.size());
    auto open = [&] {
        lines_.emplace_back();
        LayoutLine& l = lines_.back();
        l.Direction = direction;
        l.Across = across;
        l.Row = row;
        line = static_cast<int32_t>(lines_.size() - 1);
    };
    open();
    bool inWord = false;
    bool any = false;
    for (size_t p = 0; p < n; ++p) {
        LayoutGlyph& g = glyph(p);
        const bool isInk = nextInk < ink.size() && ink[nextInk] == p;
        if (isInk) {
            const Break b = nextInk == 0 ? Break::None : breaks[nextInk];
            if (b == Break::Cell && any) {
                open();
                inWord = false;
            }
            if (b != Break::None) inWord = false;
            ++nextInk;
        }
        LayoutLine& l = lines_[static_cast<size_t>(line)];
        g.Line = line;
        g.LinePos = static_cast<int32_t>(l.Glyphs.size());
        l.Glyphs.push_back(sorted[p]);
        l.Em = std::max(l.Em, g.Em);
        if (!isInk) continue;
        any = true;
        if (!inWord) l.Words.push_back({g.LinePos, g.LinePos});
        l.Words.back().Last = g.LinePos;
        g.Word = static_cast<int32_t>(l.Words.size() - 1);
        inWord = true;
    }
    // Each line's extent along the baseline: its ink's, else all of its
    // glyphs'.
    for (int32_t id = firstLine; id < static_cast<int32_t>(lines_.size()); ++id) {
        LayoutLine& l = lines_[static_cast<size_t>(id)];
        bool seen = false;
        for (int pass = 0; pass < 2 && !seen; ++pass) {
            for (int32_t i : l.Glyphs) {
                const LayoutGlyph& g = glyphs_[static_cast<size_t>(i)];
                if (pass == 0 && (g.Space || g.DuplicateOf >= 0)) continue;
                const double s = Dot(direction, g.Origin), e = s + g.Width;
                l.Start = seen ? std::min(l.Start, s) : s;
                l.End = seen ? std::max(l.End, e) : e;
                seen = true;
            }
        }
    }
    // A copy takes the word of the glyph it copies, when on the same line.
    for (int32_t i : sorted) {
        LayoutGlyph& g = glyphs_[static_cast<size_t>(i)];
        if (g.DuplicateOf < 0) continue;
        const LayoutGlyph& original = glyphs_[static_cast<size_t>(g.DuplicateOf)];
        if (original.Line == g.Line) g.Word = original.Word;
    }
}

void TextLayout::BuildBlocks(const std::vector<int32_t>& lineIds, Point direction) {
    std::vector<int32_t> sorted;
    for (int32_t id : lineIds)
        if (!lines_[static_cast<size_t>(id)].Words.empty()) sorted.push_back(id);
    std::stable_sort(sorted.begin(), sorted.end(), [&](int32_t a, int32_t b) {
        const LayoutLine& la = lines_[static_cast<size_t>(a)];
        const LayoutLine& lb = lines_[static_cast<size_t>(b)];
        if (la.Across != lb.Across) return la.Across > lb.Across;
        return la.Start < lb.Start;
    });
    const size_t firstBlock = blocks_.size();
    // Blocks whose last line may still take the next one.
    std::vector<int32_t> active;
    for (int32_t id : sorted) {
        LayoutLine& line = lines_[static_cast<size_t>(id)];
        int32_t best = -1;
        double bestDistance = 0, bestOverlap = 0;
        size_t keep = 0;
        for (int32_t b : active) {
            const LayoutLine& last = lines_[static_cast<size_t>(blocks_[static_cast<size_t>(b)].Lines.back())];
            const double em = std::max(last.Em, line.Em);
            const double distance = last.Across - line.Across;
            // Sorted from the top: a block left too far above stays so.
            if (distance > T::kBlockLineSpacingEm * std::max(em, blocks_[static_cast<size_t>(b)].Em)) continue;
            active[keep++] = b;
            if (distance < T::kSameBaselineEm * em) continue;
            if (distance > T::kBlockLineSpacingEm * em) continue;
            const double small = std::min(last.Em, line.Em), large = std::max(last.Em, line.Em);
            if (small > 0 && large / small > T::kBlockSizeRatio) continue;
            const double overlap = std::min(last.End, line.End) - std::max(last.Start, line.Start);
            if (!(overlap > 0)) continue;
            if (best < 0 || distance < bestDistance - 1e-9 ||
                (std::abs(distance - bestDistance) <= 1e-9 && overlap > bestOverlap)) {
                best = b;
                bestDistance = distance;
                bestOverlap = overlap;
            }
        }
        active.resize(keep);
        if (best < 0) {
            blocks_.emplace_back();
            best = static_cast<int32_t>(blocks_.size() - 1);
            LayoutBlock& block = blocks_.back();
            block.Direction = direction;
            block.Start = line.Start;
            block.End = line.End;
            active.push_back(best);
        }
        LayoutBlock& block = blocks_[static_cast<size_t>(best)];
        block.Lines.push_back(id);
        block.Start = std::min(block.Start, line.Start);
        block.End = std::max(block.End, line.End);
        block.Em = std::max(block.Em, line.Em);
        line.Block = best;
    }
    for (size_t b = firstBlock; b < blocks_.size(); ++b) {
        LayoutBlock& block = blocks_[b];
        const LayoutLine& top = lines_[static_cast<size_t>(block.Lines.front())];
        const LayoutLine& bottom = lines_[static_cast<size_t>(block.Lines.back())];
        block.Top = top.Across + T::kAscentEm * top.Em;
        block.Bottom = bottom.Across - T::kDescentEm * bottom.Em;
        // Hyphenated line ends: a word of two glyphs or more ending in a
        // hyphen, with a line below it that begins with a letter.
        for (size_t k = 0; k + 1 < block.Lines.size(); ++k) {
            LayoutLine& line = lines_[static_cast<size_t>(block.Lines[k])];
            const LayoutLine& next = lines_[static_cast<size_t>(block.Lines[k + 1])];
            const LayoutLine::Word& word = line.Words.back();
            if (word.Last <= word.First) continue;
            const std::u16string_view end = TextOf(glyphs_[static_cast<size_t>(line.Glyphs[static_cast<size_t>(word.Last)])]);
            if (end.empty() || !IsHyphen(end.back())) continue;
            const LayoutGlyph& follow =
                glyphs_[static_cast<size_t>(next.Glyphs[static_cast<size_t>(next.Words.front().First)])];
            const std::u16string_view begin = TextOf(follow);
            line.Hyphenated = !begin.empty() && Unicode::IsLetter(begin.front());
        }
    }
}

void TextLayout::Order(std::vector<int32_t> blocks, bool columnsFirst, std::vector<int32_t>& out) const {
    // Iterative with an explicit stack: each task orders one set of blocks.
    struct Task {
        std::vector<int32_t> Blocks;
        bool ColumnsFirst;
        int Depth;
    };
    std::vector<Task> stack;
    stack.push_back({std::move(blocks), columnsFirst, 0});
    auto block = [&](int32_t b) -> const LayoutBlock& { return blocks_[static_cast<size_t>(b)]; };
    // Bands: sets whose extents across the lines do not overlap, top first.
    auto bands = [&](std::vector<int32_t> set) {
        std::stable_sort(set.begin(), set.end(), [&](int32_t a, int32_t b) { return block(a).Top > block(b).Top; });
        std::vector<std::vector<int32_t>> result;
        double bottom = 0;
        for (int32_t b : set) {
            if (result.empty() || block(b).Top <= bottom) {
                result.emplace_back();
                bottom = block(b).Bottom;
            } else {
                bottom = std::min(bottom, block(b).Bottom);
            }
            result.back().push_back(b);
        }
        return result;
    };
    // Columns: sets parted by a gutter along the lines, left first; the
    // gutters between them.
    struct Gutter {
        double From = 0, To = 0;
    };
    auto columns = [&](std::vector<int32_t> set, std::vector<Gutter>* gutters) {
        std::stable_sort(set.begin(), set.end(), [&](int32_t a, int32_t b) { return block(a).Start < block(b).Start; });
        std::vector<std::vector<int32_t>> result;
        double end = 0, em = 0;
        for (int32_t b : set) {
            const double gap = block(b).Start - end;
            if (result.empty() || gap >= T::kGutterEm * std::max(em, block(b).Em)) {
                if (!result.empty() && gutters) gutters->push_back({end, block(b).Start});
                result.emplace_back();
                end = block(b).End;
                em = block(b).Em;
            } else {
                end = std::max(end, block(b).End);
                em = std::max(em, block(b).Em);
            }
            result.back().push_back(b);
        }
        return result;
    };
    auto leaf = [&](std::vector<int32_t>& set) {
        std::stable_sort(set.begin(), set.end(), [&](int32_t a, int32_t b) {
            if (block(a).Top != block(b).Top) return block(a).Top > block(b).Top;
            return block(a).Start < block(b).Start;
        });
        out.insert(out.end(), set.begin(), set.end());
    };
    while (!stack.empty()) {
        Task task = std::move(stack.back());
        stack.pop_back();
        if (task.Blocks.size() <= 1 || task.Depth >= kMaxOrderDepth) {
            leaf(task.Blocks);
            continue;
        }
        std::vector<Task> parts;
        if (task.ColumnsFirst) {
            auto cols = columns(task.Blocks, nullptr);
            if (cols.size() > 1) {
                for (auto& c : cols) parts.push_back({std::move(c), false, task.Depth + 1});
            } else {
                auto rows = bands(task.Blocks);
                if (rows.size() > 1)
                    for (auto& r : rows) parts.push_back({std::move(r), true, task.Depth + 1});
            }
        } else {
            auto rows = bands(task.Blocks);
            if (rows.size() > 1) {
                // Bands parted by the same gutter are one stretch of columns.
                std::vector<std::vector<Gutter>> gutters(rows.size());
                for (size_t r = 0; r < rows.size(); ++r) columns(rows[r], &gutters[r]);
                auto shares = [&](size_t a, size_t b) {
                    for (const Gutter& x : gutters[a])
                        for (const Gutter& y : gutters[b])
                            if (std::min(x.To, y.To) > std::max(x.From, y.From)) return true;
                    return false;
                };
                std::vector<int32_t> group = rows[0];
                for (size_t r = 1; r <= rows.size(); ++r) {
                    if (r < rows.size() && shares(r - 1, r)) {
                        group.insert(group.end(), rows[r].begin(), rows[r].end());
                        continue;
                    }
                    parts.push_back({std::move(group), true, task.Depth + 1});
                    if (r < rows.size()) group = rows[r];
                }
            } else {
                auto cols = columns(task.Blocks, nullptr);
                if (cols.size() > 1)
                    for (auto& c : cols) parts.push_back({std::move(c), false, task.Depth + 1});
            }
        }
        if (parts.empty()) {
            leaf(task.Blocks);
            continue;
        }
        // The first part is read first: pushed last.
        for (size_t k = parts.size(); k-- > 0;) stack.push_back(std::move(parts[k]));
    }
}

std::u16string TextLayout::LineText(int32_t id) const {
    std::u16string text;
    const LayoutLine& line = lines_[static_cast<size_t>(id)];
    for (size_t w = 0; w < line.Words.size(); ++w) {
        if (w > 0) text.push_back(u' ');
        for (int32_t p = line.Words[w].First; p <= line.Words[w].Last; ++p) {
            const LayoutGlyph& g = glyphs_[static_cast<size_t>(line.Glyphs[static_cast<size_t>(p)])];
            if (g.DuplicateOf >= 0 || g.Space) continue;
            text += TextOf(g);
        }
    }
    return text;
}

LayoutText TextLayout::ReadText(const LayoutTextOptions& options) const {
    LayoutText result;
    auto put = [&](char16_t c, int32_t glyph, int32_t block) {
        result.Text.push_back(c);
        result.Glyphs.push_back(glyph);
        result.Blocks.push_back(block);
    };
    for (int32_t b : order_) {
        const LayoutBlock& block = blocks_[static_cast<size_t>(b)];
        if (!result.Text.empty()) put(u'\n', -1, result.Blocks.back());
        bool joinNext = false;
        for (size_t k = 0; k < block.Lines.size(); ++k) {
            const LayoutLine& line = lines_[static_cast<size_t>(block.Lines[k])];
            if (k > 0 && !joinNext) put(options.LinesAsSpaces ? u' ' : u'\n', -1, b);
            for (size_t w = 0; w < line.Words.size(); ++w) {
                if (w > 0) put(u' ', -1, b);
                for (int32_t p = line.Words[w].First; p <= line.Words[w].Last; ++p) {
                    const int32_t id = line.Glyphs[static_cast<size_t>(p)];
                    const LayoutGlyph& g = glyphs_[static_cast<size_t>(id)];
                    if (g.DuplicateOf >= 0 || g.Space) continue;
                    for (char16_t c : TextOf(g)) put(c, id, b);
                }
            }
            joinNext = options.JoinHyphenated && line.Hyphenated && k + 1 < block.Lines.size();
            if (joinNext) {
                const int32_t hyphen = line.Glyphs[static_cast<size_t>(line.Words.back().Last)];
                while (!result.Glyphs.empty() && result.Glyphs.back() == hyphen) {
                    result.Text.pop_back();
                    result.Glyphs.pop_back();
                    result.Blocks.pop_back();
                }
                result.Joins.push_back({static_cast<int32_t>(result.Text.size()), hyphen});
            }
        }
    }
    return result;
}

std::vector<GlyphSpan> TextLayout::SpansOf(const LayoutText& text, int32_t start, int32_t length) const {
    std::vector<GlyphSpan> spans;
    const int32_t size = static_cast<int32_t>(text.Glyphs.size());
    const int32_t from = std::clamp(start, 0, size), to = std::clamp(start + std::max(length, 0), from, size);
    auto add = [&](int32_t id) {
        const LayoutGlyph& g = glyphs_[static_cast<size_t>(id)];
        if (g.Line < 0) return;
        for (GlyphSpan& s : spans) {
            if (s.Line != g.Line) continue;
            s.First = std::min(s.First, g.LinePos);
            s.Last = std::max(s.Last, g.LinePos);
            return;
        }
        spans.push_back({g.Line, g.LinePos, g.LinePos});
    };
    for (int32_t i = from; i < to; ++i)
        if (text.Glyphs[static_cast<size_t>(i)] >= 0) add(text.Glyphs[static_cast<size_t>(i)]);
    for (const LayoutText::Join& join : text.Joins)
        if (join.At > from && join.At < to && join.Hyphen >= 0) add(join.Hyphen);
    // Copies drawn over the span's first and last glyphs belong to it.
    for (GlyphSpan& s : spans) {
        const LayoutLine& line = lines_[static_cast<size_t>(s.Line)];
        auto inside = [&](int32_t pos) {
            const LayoutGlyph& g = glyphs_[static_cast<size_t>(line.Glyphs[static_cast<size_t>(pos)])];
            if (g.DuplicateOf < 0) return false;
            const LayoutGlyph& original = glyphs_[static_cast<size_t>(g.DuplicateOf)];
            return original.Line == s.Line && original.LinePos >= s.First && original.LinePos <= s.Last;
        };
        const int32_t count = static_cast<int32_t>(line.Glyphs.size());
        while (s.Last + 1 < count && inside(s.Last + 1)) ++s.Last;
        while (s.First > 0 && inside(s.First - 1)) --s.First;
    }
    return spans;
}

bool TextLayout::SpanQuad(const GlyphSpan& span, Point quad[4]) const {
    const LayoutLine& line = lines_[static_cast<size_t>(span.Line)];
    const Point d = line.Direction;
    double along0 = 0, along1 = 0, across0 = 0, across1 = 0;
    bool any = false;
    for (int32_t p = std::max(span.First, 0); p <= span.Last && p < static_cast<int32_t>(line.Glyphs.size()); ++p) {
        const LayoutGlyph& g = glyphs_[static_cast<size_t>(line.Glyphs[static_cast<size_t>(p)])];
        if (g.Space) continue;
        for (const Point& c : g.Quad) {
            const double u = Dot(d, c), v = Across(d, c);
            if (!any) {
                along0 = along1 = u;
                across0 = across1 = v;
                any = true;
            }
            along0 = std::min(along0, u);
            along1 = std::max(along1, u);
            across0 = std::min(across0, v);
            across1 = std::max(across1, v);
        }
    }
    if (!any) return false;
    quad[0] = At(d, along0, across0);
    quad[1] = At(d, along1, across0);
    quad[2] = At(d, along1, across1);
    quad[3] = At(d, along0, across1);
    return true;
}

}  // namespace Vorn::Pagewright::Engine
