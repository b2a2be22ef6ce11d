#include "text/replace/EditCheck.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <map>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "content/fonts/FontDecoder.h"
#include "content/layout/LayoutThresholds.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "text/match/MatchFinder.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace EditChecking {

// How the check reads a rewrite back (LayoutThresholds.h).
using LayoutThresholds::kColumnSlackEm;
using LayoutThresholds::kEdgeTolerance;
using LayoutThresholds::kKerningEm;
using LayoutThresholds::kMoveTolerance;
using LayoutThresholds::kNeighbourShare;
using LayoutThresholds::kOverlapAcross;
using LayoutThresholds::kOverlapAlong;
using LayoutThresholds::kOverlapLeast;
using LayoutThresholds::kRowBandEm;
using LayoutThresholds::kSizeShare;
using LayoutThresholds::kSpacedJoinEm;
// Grid cell (pt) of the overlap search.
constexpr double kGridCell = 24.0;

// std::floor, worked out inline for the values a cell index takes (whole
// numbers of doubles this small convert exactly).
double Floor(double v) {
    if (!(std::abs(v) < 1e15)) return std::floor(v);
    const double t = static_cast<double>(static_cast<int64_t>(v));
    return t > v ? t - 1 : t;
}

struct Rect {
    double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
};

Rect RectOf(const LayoutGlyph& g) {
    Rect r{g.Quad[0].X, g.Quad[0].Y, g.Quad[0].X, g.Quad[0].Y};
    for (const Point& p : g.Quad) {
        r.X0 = std::min(r.X0, p.X);
        r.Y0 = std::min(r.Y0, p.Y);
        r.X1 = std::max(r.X1, p.X);
        r.Y1 = std::max(r.Y1, p.Y);
    }
    return r;
}

double Along(Point d, Point p) { return d.X * p.X + d.Y * p.Y; }

// Whether two points lie no further apart than distance: the sum of squares
// answers unless it lies within rounding of the limit, where std::hypot
// (correct to an ulp) decides.
bool Within(Point a, Point b, double distance) {
    const double dx = a.X - b.X, dy = a.Y - b.Y;
    const double squared = dx * dx + dy * dy, limit = distance * distance;
    if (squared < limit * (1 - 1e-9)) return true;
    if (squared > limit * (1 + 1e-9)) return false;
    return std::hypot(dx, dy) <= distance;
}

// Whether two points lie further apart than distance, decided as Within.
bool Beyond(Point a, Point b, double distance) {
    const double dx = a.X - b.X, dy = a.Y - b.Y;
    const double squared = dx * dx + dy * dy, limit = distance * distance;
    if (squared < limit * (1 - 1e-9)) return false;
    if (squared > limit * (1 + 1e-9)) return true;
    return std::hypot(dx, dy) > distance;
}
double Across(Point d, Point p) { return d.X * p.Y - d.Y * p.X; }

bool Inks(const LayoutGlyph& g) {
    return !g.Space && g.DuplicateOf < 0 && g.KnownWidth && g.Width > 0 && g.RenderMode != 3 && g.RenderMode != 7;
}

// How far two glyphs overlap, as a share of the narrower width; 0 when they
// do not overlap in height.
double OverlapShare(const Rect& ra, const Rect& rb) {
    const double ox = std::min(ra.X1, rb.X1) - std::max(ra.X0, rb.X0);
    const double oy = std::min(ra.Y1, rb.Y1) - std::max(ra.Y0, rb.Y0);
    const double h = std::min(ra.Y1 - ra.Y0, rb.Y1 - rb.Y0);
    const double w = std::min(ra.X1 - ra.X0, rb.X1 - rb.X0);
    if (ox <= kOverlapLeast || h <= 0 || w <= 0 || oy <= kOverlapAcross * h) return 0;
    return ox / w;
}
// The box of a glyph in the frame of a baseline direction d: x along it,
// y across it.
Rect FrameRectOf(const LayoutGlyph& g, Point d) {
    const double along0 = d.X * g.Quad[0].X + d.Y * g.Quad[0].Y, across0 = d.X * g.Quad[0].Y - d.Y * g.Quad[0].X;
    Rect r{along0, across0, along0, across0};
    for (const Point& p : g.Quad) {
        const double along = d.X * p.X + d.Y * p.Y, across = d.X * p.Y - d.Y * p.X;
        r.X0 = std::min(r.X0, along);
        r.Y0 = std::min(r.Y0, across);
        r.X1 = std::max(r.X1, along);
        r.Y1 = std::max(r.Y1, across);
    }
    return r;
}

// Two glyphs on parallel baselines turned off the page's axes: their page
// boxes hold the corners of their neighbours, so their overlap is read in
// their own frame.
bool TurnedAlike(const LayoutGlyph& a, const LayoutGlyph& b) {
    const Point d = a.Direction;
    return std::abs(d.X) > 0.01 && std::abs(d.Y) > 0.01 && std::abs(d.X - b.Direction.X) < 0.01 &&
           std::abs(d.Y - b.Direction.Y) < 0.01;
}

double OverlapShare(const LayoutGlyph& a, const LayoutGlyph& b) {
    if (TurnedAlike(a, b)) return OverlapShare(FrameRectOf(a, a.Direction), FrameRectOf(b, a.Direction));
    return OverlapShare(RectOf(a), RectOf(b));
}

// Glyphs in grid cells by their boxes, for the overlap search: each cell's
// glyphs in the order they were added, found once they are all added. A
// page's cells are counted out in one table; cells spread too far for one
// (glyphs drawn far off the page) are looked up in entries sorted by cell.
class Grid {
public:
    explicit Grid(size_t glyphs) : stamp_(glyphs, 0) { boxes_.reserve(glyphs); }
    void Add(int32_t index, const Rect& r) {
        boxes_.push_back(Box{index, Cell(r.X0), Cell(r.Y0), Cell(r.X1), Cell(r.Y1)});
        built_ = false;
    }
    template <typename F>
    void Near(const Rect& r, F&& visit) {
        if (!built_) Build();
        ++epoch_;
        auto see = [&](int32_t index) {
            uint32_t& seen = stamp_[static_cast<size_t>(index)];
            if (seen == epoch_) return;
            seen = epoch_;
            visit(index);
        };
        for (int64_t x = Cell(r.X0); x <= Cell(r.X1); ++x)
            for (int64_t y = Cell(r.Y0); y <= Cell(r.Y1); ++y) {
                if (dense_) {
                    if (x < x0_ || x >= x0_ + width_ || y < y0_ || y >= y0_ + height_) continue;
                    const size_t slot = Slot(x, y);
                    for (uint32_t k = starts_[slot]; k < starts_[slot + 1]; ++k) see(cells_[k]);
                    continue;
                }
                const int64_t key = Key(x, y);
                auto it = std::lower_bound(entries_.begin(), entries_.end(), std::pair<int64_t, int32_t>(key, INT32_MIN));
                for (; it != entries_.end() && it->first == key; ++it) see(it->second);
            }
    }

private:
    struct Box {
        int32_t Index;
        int64_t X0, Y0, X1, Y1;
    };
    static int64_t Cell(double v) {
        return static_cast<int64_t>(Floor(std::clamp(v, -1e7, 1e7) / kGridCell));
    }
    // Rows of cells from the top, cells along x within a row.
    static int64_t Key(int64_t x, int64_t y) { return -y * 1'000'003 + x; }
    size_t Slot(int64_t x, int64_t y) const { return static_cast<size_t>((y - y0_) * width_ + (x - x0_)); }
    void Build() {
        built_ = true;
        // Within a cell, glyphs are visited by index.
        if (!std::is_sorted(boxes_.begin(), boxes_.end(), [](const Box& a, const Box& b) { return a.Index < b.Index; }))
            std::stable_sort(boxes_.begin(), boxes_.end(), [](const Box& a, const Box& b) { return a.Index < b.Index; });
        // Cells of finite boxes lie within +-kFar.
        constexpr int64_t kFar = 1 << 20;
        int64_t entries = 0;
        x0_ = y0_ = kFar;
        int64_t x1 = -kFar, y1 = -kFar;
        bool near = !boxes_.empty();
        for (const Box& b : boxes_) {
            if (b.X0 < -kFar || b.Y0 < -kFar || b.X1 > kFar || b.Y1 > kFar) {
                near = false;
                break;
            }
            x0_ = std::min(x0_, b.X0), y0_ = std::min(y0_, b.Y0);
            x1 = std::max(x1, b.X1), y1 = std::max(y1, b.Y1);
            if (b.X1 >= b.X0 && b.Y1 >= b.Y0) entries += (b.X1 - b.X0 + 1) * (b.Y1 - b.Y0 + 1);
        }
        dense_ = near && x1 >= x0_ && y1 >= y0_ &&
                 (x1 - x0_ + 1) * (y1 - y0_ + 1) <= std::max<int64_t>(4096, 4 * entries) && entries < (int64_t{1} << 31);
        if (dense_) {
            width_ = x1 - x0_ + 1;
            height_ = y1 - y0_ + 1;
            starts_.assign(static_cast<size_t>(width_ * height_) + 1, 0);
            for (const Box& b : boxes_)
                for (int64_t x = b.X0; x <= b.X1; ++x)
                    for (int64_t y = b.Y0; y <= b.Y1; ++y) ++starts_[Slot(x, y) + 1];
            for (size_t k = 1; k < starts_.size(); ++k) starts_[k] += starts_[k - 1];
            std::vector<uint32_t> next(starts_.begin(), starts_.end() - 1);
            cells_.assign(static_cast<size_t>(entries), 0);
            for (const Box& b : boxes_)
                for (int64_t x = b.X0; x <= b.X1; ++x)
                    for (int64_t y = b.Y0; y <= b.Y1; ++y) cells_[next[Slot(x, y)]++] = b.Index;
            return;
        }
        entries_.clear();
        for (const Box& b : boxes_)
            for (int64_t x = b.X0; x <= b.X1; ++x)
                for (int64_t y = b.Y0; y <= b.Y1; ++y) entries_.emplace_back(Key(x, y), b.Index);
        if (!std::is_sorted(entries_.begin(), entries_.end())) std::sort(entries_.begin(), entries_.end());
    }
    std::vector<Box> boxes_;
    // The table: glyphs of cell (x, y) at cells_[starts_[slot] .. starts_[slot + 1]).
    bool dense_ = false;
    int64_t x0_ = 0, y0_ = 0, width_ = 0, height_ = 0;
    std::vector<uint32_t> starts_;
    std::vector<int32_t> cells_;
    // Or (key, glyph) pairs sorted.
    std::vector<std::pair<int64_t, int32_t>> entries_;
    std::vector<uint32_t> stamp_;
    uint32_t epoch_ = 0;
    bool built_ = true;
};

// Big boxes (a glyph drawn huge) are not put in the grid cell by cell.
bool Gridded(const Rect& r) { return r.X1 - r.X0 < 40 * kGridCell && r.Y1 - r.Y0 < 40 * kGridCell; }

bool RightToLeft(char16_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// A word as compared: ligatures spelled out, soft hyphens left out, and
// right-to-left letters read in either order (drawn in visual order, they
// read reversed by position).
std::u16string Normalised(std::u16string_view token) {
    // Below the soft hyphen there are no ligatures and no right-to-left
    // letters: such a token is compared as it is.
    if (std::all_of(token.begin(), token.end(), [](char16_t c) { return c < 0x00AD; })) return std::u16string(token);
    std::u16string out;
    bool rtl = false;
    for (char16_t c : token) {
        const std::u16string_view letters = FontDecoder::LigatureLetters(c);
        if (!letters.empty()) out.append(letters);
        else if (c != 0x00AD) out += c;
        rtl = rtl || RightToLeft(c);
    }
    if (rtl) {
        std::u16string reversed(out.rbegin(), out.rend());
        if (reversed < out) out = std::move(reversed);
    }
    return out;
}

struct Token {
    int32_t Start = 0;
    int32_t End = 0;
};

std::vector<Token> Tokens(const LayoutText& text) {
    std::vector<Token> tokens;
    const std::u16string& t = text.Text;
    for (size_t i = 0; i < t.size();) {
        while (i < t.size() && (t[i] == u' ' || t[i] == u'\n')) ++i;
        const size_t start = i;
        while (i < t.size() && t[i] != u' ' && t[i] != u'\n') ++i;
        if (i > start) tokens.push_back({static_cast<int32_t>(start), static_cast<int32_t>(i)});
    }
    return tokens;
}

std::vector<std::u16string> Split(std::u16string_view text) {
    std::vector<std::u16string> words;
    for (size_t i = 0; i < text.size();) {
        while (i < text.size() && (text[i] == u' ' || text[i] == u'\n' || text[i] == u'\t')) ++i;
        const size_t start = i;
        while (i < text.size() && text[i] != u' ' && text[i] != u'\n' && text[i] != u'\t') ++i;
        if (i > start) words.push_back(Normalised(text.substr(start, i - start)));
    }
    return words;
}

// An occurrence of a pair in the text before.
struct Occurrence {
    int32_t Start = 0;
    int32_t Length = 0;
    std::u16string Replacement;
    bool Touched = false;
    bool Failed = false;
};

// Why a line of the text before failed, for the warning.
struct LineFault {
    // The word drawn over or the edge run into; empty for lost words.
    std::u16string Obstacle;
    bool OffPage = false;
    // Run past the end of its column.
    bool OffColumn = false;
    // Along the line: where the obstacle begins.
    double ObstacleAt = 0;
    std::vector<std::u16string> Lost;
    // Two new words left too far apart: "first' and 'second".
    std::u16string Gap;
    // The occurrences whose new or moved glyphs caused it, where known.
    std::vector<int32_t> Suspects;
};

class Checker {
public:
    Checker(const EditCheckInput& in, RunContext& run)
        : in_(in),
          run_(run),
          before_(*in.Before),
          after_(*in.After),
          afterText_(in.AfterText ? *in.AfterText
                                  : ownAfterText_.emplace(after_.ReadText(LayoutMatches::ReadOptions()))) {
        if (!in.Found) ownFound_ = LayoutMatches::Find(before_, run.Pairs, run.Options, run.Match);
        found_ = in.Found ? in.Found : &*ownFound_;
        beforeText_ = found_->Text();
        afterTokens_ = Tokens(afterText_);
    }

    EditCheckResult Run() {
        FindOccurrences();
        bool any = false;
        for (const Occurrence& o : occurrences_) any = any || o.Touched;
        if (!any) return {};
        MapKeptGlyphs();
        LocateOccurrences();
        lineRewritten_.assign(before_.Lines().size(), false);
        for (size_t l = 0; l < before_.Lines().size(); ++l)
            for (int32_t g : before_.Lines()[l].Glyphs)
                if (RewrittenBefore(g)) lineRewritten_[l] = true;
        IndexLines();
        CheckWords();
        CheckGeometry();
        CheckNewWordGaps();
        CheckWordSizes();
        return Faults();
    }

private:
    bool RewrittenBefore(int32_t glyph) const {
        const LayoutGlyph& g = before_.Glyphs()[static_cast<size_t>(glyph)];
        return g.OperatorIndex >= 0 && static_cast<size_t>(g.OperatorIndex) < in_.Rewritten->size() &&
               (*in_.Rewritten)[static_cast<size_t>(g.OperatorIndex)];
    }
    bool FreshAfter(int32_t glyph) const {
        const LayoutGlyph& g = after_.Glyphs()[static_cast<size_t>(glyph)];
        return g.OperatorIndex < 0 || static_cast<size_t>(g.OperatorIndex) >= in_.Fresh->size() ||
               (*in_.Fresh)[static_cast<size_t>(g.OperatorIndex)];
    }

    void FindOccurrences() {
        for (const LayoutOccurrence& found : found_->Occurrences()) {
            Occurrence o;
            o.Start = found.Start;
            o.Length = found.Length;
            o.Replacement = found.Replacement;
            for (int32_t u = o.Start; u < o.Start + o.Length && !o.Touched; ++u) {
                const int32_t g = beforeText_.Glyphs[static_cast<size_t>(u)];
                o.Touched = g >= 0 && RewrittenBefore(g);
            }
            occurrences_.push_back(std::move(o));
        }
        std::sort(occurrences_.begin(), occurrences_.end(),
                  [](const Occurrence& a, const Occurrence& b) { return a.Start < b.Start; });
    }

    // Glyphs of operators the rewrite left alone are the same glyphs after
    // it: found by operator, element and bytes.
    void MapKeptGlyphs() {
        const auto& bg = before_.Glyphs();
        const auto& ag = after_.Glyphs();
        // Before glyphs by operator, element and bytes, and by where they
        // stand (for new glyphs drawn again where the same glyph stood:
        // text a rewritten operator keeps); both sorted for lookups.
        using Shown = std::tuple<int32_t, int32_t, int32_t, int32_t>;
        std::vector<Shown> shown;
        shown.reserve(bg.size());
        std::vector<std::pair<int64_t, int32_t>> at;
        at.reserve(bg.size());
        auto cell = [](double v) { return static_cast<int64_t>(Floor(std::clamp(v, -1e7, 1e7) / kMoveTolerance)); };
        auto key = [](int64_t x, int64_t y) { return x * 1'000'000'007LL + y; };
        // Each glyph's row of cells.
        std::vector<int64_t> rowOf(bg.size());
        for (size_t i = 0; i < bg.size(); ++i) {
            if (bg[i].OperatorIndex >= 0)
                shown.emplace_back(bg[i].OperatorIndex, bg[i].Item, bg[i].ByteStart, static_cast<int32_t>(i));
            rowOf[i] = cell(-bg[i].Origin.Y);
            at.emplace_back(key(rowOf[i], cell(bg[i].Origin.X)), static_cast<int32_t>(i));
        }
        // Both are in order already for text shown top down, left to right.
        if (!std::is_sorted(shown.begin(), shown.end())) std::sort(shown.begin(), shown.end());
        if (!std::is_sorted(at.begin(), at.end())) std::sort(at.begin(), at.end());
        // Where each row of cells starts and ends in at, rows in order: a
        // row's keys lie apart from every other row's (cells along x stay
        // far below the row stride), and rows follow each other in at.
        struct Row {
            int64_t Cell;
            size_t Begin, End;
        };
        std::vector<Row> rows;
        for (size_t k = 0; k < at.size();) {
            const int64_t row = rowOf[static_cast<size_t>(at[k].second)];
            size_t end = k + 1;
            while (end < at.size() && rowOf[static_cast<size_t>(at[end].second)] == row) ++end;
            rows.push_back(Row{row, k, end});
            k = end;
        }
        counterpart_.assign(ag.size(), -1);
        moved_.assign(ag.size(), false);
        for (size_t i = 0; i < ag.size(); ++i) {
            const LayoutGlyph& g = ag[i];
            if (FreshAfter(static_cast<int32_t>(i))) {
                const int64_t cx = cell(g.Origin.X), cy = cell(-g.Origin.Y);
                // Keys run along x within a row of cells: three rows, three
                // cells each.
                auto row = std::lower_bound(rows.begin(), rows.end(), cy - 1,
                                            [](const Row& r, int64_t c) { return r.Cell < c; });
                for (; row != rows.end() && row->Cell <= cy + 1 && counterpart_[i] < 0; ++row) {
                    const auto rowEnd = at.begin() + static_cast<std::ptrdiff_t>(row->End);
                    const int64_t from = key(row->Cell, cx - 1), to = key(row->Cell, cx + 1);
                    for (auto it = std::lower_bound(at.begin() + static_cast<std::ptrdiff_t>(row->Begin), rowEnd,
                                                    std::pair<int64_t, int32_t>(from, INT32_MIN));
                         it != rowEnd && it->first <= to; ++it) {
                        const LayoutGlyph& was = bg[static_cast<size_t>(it->second)];
                        if (Within(g.Origin, was.Origin, kMoveTolerance) &&
                            std::abs(g.Em - was.Em) <= 0.01 * std::max(g.Em, 1.0) &&
                            after_.TextOf(g) == before_.TextOf(was) &&
                            std::abs(g.Width - was.Width) <= kMoveTolerance) {
                            counterpart_[i] = it->second;
                            break;
                        }
                    }
                }
                continue;
            }
            const int32_t original = (*in_.Original)[static_cast<size_t>(g.OperatorIndex)];
            const auto found =
                std::lower_bound(shown.begin(), shown.end(), Shown{original, g.Item, g.ByteStart, INT32_MIN});
            if (found == shown.end() || std::get<0>(*found) != original || std::get<1>(*found) != g.Item ||
                std::get<2>(*found) != g.ByteStart)
                continue;
            const int32_t b = std::get<3>(*found);
            counterpart_[i] = b;
            const LayoutGlyph& was = bg[static_cast<size_t>(b)];
            moved_[i] = Beyond(g.Origin, was.Origin, kMoveTolerance);
        }
        afterOf_.assign(bg.size(), -1);
        for (size_t i = 0; i < ag.size(); ++i)
            if (counterpart_[i] >= 0 && afterOf_[static_cast<size_t>(counterpart_[i])] < 0)
                afterOf_[static_cast<size_t>(counterpart_[i])] = static_cast<int32_t>(i);
    }

    // Where each touched occurrence stood before: its line, its extent
    // along it and the operators that showed it.
    struct Place {
        int32_t Line = -1;
        double Start = 1e301, End = -1e301;
        std::vector<int32_t> Operators;
    };

    void LocateOccurrences() {
        places_.assign(occurrences_.size(), Place{});
        const auto& bg = before_.Glyphs();
        for (size_t k = 0; k < occurrences_.size(); ++k) {
            const Occurrence& o = occurrences_[k];
            if (!o.Touched) continue;
            Place& p = places_[k];
            for (int32_t u = o.Start; u < o.Start + o.Length; ++u) {
                const int32_t g = beforeText_.Glyphs[static_cast<size_t>(u)];
                if (g < 0) continue;
                const LayoutGlyph& glyph = bg[static_cast<size_t>(g)];
                if (p.Line < 0) p.Line = glyph.Line;
                if (glyph.OperatorIndex >= 0 &&
                    std::find(p.Operators.begin(), p.Operators.end(), glyph.OperatorIndex) == p.Operators.end())
                    p.Operators.push_back(glyph.OperatorIndex);
                if (glyph.Line != p.Line || p.Line < 0) continue;
                const double along = Along(before_.Lines()[static_cast<size_t>(p.Line)].Direction, glyph.Origin);
                p.Start = std::min(p.Start, along);
                p.End = std::max(p.End, along + glyph.Width);
            }
            if (p.Line >= 0) byLine_[p.Line].push_back(static_cast<int32_t>(k));
            for (int32_t op : p.Operators) byOp_[op].push_back(static_cast<int32_t>(k));
        }
    }

    // The touched occurrence that put a glyph at `along` on line `line`
    // before (shown by operator `op` of the list walked, -1 when that is
    // not known): the occurrence of that operator, the one whose extent
    // holds the place, else the nearest before it (a wider text pushes what
    // follows), else the first after it. -1 when none lies there.
    int32_t CauseAt(int32_t line, int32_t op, double along) const {
        std::vector<int32_t> candidates;
        auto collect = [&](bool byOperator) {
            const auto& index = byOperator ? byOp_ : byLine_;
            const auto found = index.find(byOperator ? op : line);
            if (found != index.end()) candidates = found->second;
        };
        if (op >= 0) collect(true);
        if (candidates.size() == 1) return candidates.front();
        // Of several, those on the line.
        if (candidates.size() > 1 && line >= 0) {
            std::vector<int32_t> onLine;
            for (int32_t k : candidates)
                if (places_[static_cast<size_t>(k)].Line == line) onLine.push_back(k);
            if (!onLine.empty()) candidates = std::move(onLine);
        }
        if (candidates.empty()) collect(false);
        int32_t holding = -1, before = -1, after = -1;
        for (int32_t k : candidates) {
            const Place& p = places_[static_cast<size_t>(k)];
            if (p.Line != line || !(p.Start <= p.End)) continue;
            if (along >= p.Start - kMoveTolerance && along <= p.End + kMoveTolerance) holding = k;
            if (p.Start <= along && (before < 0 || p.Start > places_[static_cast<size_t>(before)].Start)) before = k;
            if (p.Start > along && (after < 0 || p.Start < places_[static_cast<size_t>(after)].Start)) after = k;
        }
        if (holding >= 0) return holding;
        if (before >= 0) return before;
        if (after >= 0) return after;
        return candidates.size() == 1 ? candidates.front() : -1;
    }

    // The touched occurrence whose rewrite drew (or moved) an after glyph.
    int32_t CauseOf(int32_t afterGlyph) const {
        const LayoutGlyph& g = after_.Glyphs()[static_cast<size_t>(afterGlyph)];
        const int32_t c = counterpart_[static_cast<size_t>(afterGlyph)];
        int32_t op = -1;
        if (c >= 0) {
            op = before_.Glyphs()[static_cast<size_t>(c)].OperatorIndex;
        } else if (g.OperatorIndex >= 0 && static_cast<size_t>(g.OperatorIndex) < in_.Original->size()) {
            op = (*in_.Original)[static_cast<size_t>(g.OperatorIndex)];
        }
        const int32_t line = BeforeLineOf(afterGlyph);
        const double along =
            line >= 0 ? Along(before_.Lines()[static_cast<size_t>(line)].Direction, g.Origin) : Along(g.Direction, g.Origin);
        return CauseAt(line, op, along);
    }

    static void Suspect(LineFault& f, int32_t occurrence) {
        if (occurrence >= 0 && std::find(f.Suspects.begin(), f.Suspects.end(), occurrence) == f.Suspects.end())
            f.Suspects.push_back(occurrence);
    }

    // The fault of a line that an after glyph, new or moved, caused.
    LineFault& FaultBy(int32_t line, int32_t afterGlyph) {
        LineFault& f = FaultAt(line);
        if (line >= 0) Suspect(f, CauseOf(afterGlyph));
        return f;
    }

    // The line before that an after glyph belongs to: its own glyph's, or
    // the nearest line on its baseline.
    int32_t BeforeLineOf(int32_t afterGlyph) const {
        const int32_t c = counterpart_[static_cast<size_t>(afterGlyph)];
        if (c >= 0) return before_.Glyphs()[static_cast<size_t>(c)].Line;
        const LayoutGlyph& g = after_.Glyphs()[static_cast<size_t>(afterGlyph)];
        int32_t best = -1;
        double bestScore = 0;
        const auto& lines = before_.Lines();
        for (const size_t l : LinesNear(g)) {
            const LayoutLine& line = lines[l];
            if (std::abs(line.Direction.X - g.Direction.X) > 0.01 || std::abs(line.Direction.Y - g.Direction.Y) > 0.01)
                continue;
            const double across = std::abs(Across(line.Direction, g.Origin) - line.Across);
            const double em = std::max(line.Em, g.Em);
            if (across > kRowBandEm * em) continue;
            const double along = Along(line.Direction, g.Origin);
            const double outside = std::max({0.0, line.Start - along, along - line.End});
            // New text belongs to a line whose text was rewritten before
            // one that was left alone.
            const double score = across + outside + (lineRewritten_[l] ? 0 : 1e6);
            if (best < 0 || score < bestScore) best = static_cast<int32_t>(l), bestScore = score;
        }
        return best;
    }

    // Lines before along the page's x axis by where they lie across it,
    // and the lines of other directions (or not finite), for LinesNear.
    void IndexLines() {
        const auto& lines = before_.Lines();
        for (size_t l = 0; l < lines.size(); ++l) {
            const LayoutLine& line = lines[l];
            if (line.Direction.X == 1 && line.Direction.Y == 0 && std::isfinite(line.Across) &&
                std::isfinite(line.Em)) {
                level_.emplace_back(line.Across, static_cast<int32_t>(l));
                levelEm_ = std::max(levelEm_, line.Em);
            } else {
                otherLines_.push_back(static_cast<int32_t>(l));
            }
        }
        std::sort(level_.begin(), level_.end());
    }

    // The lines before, in order, that BeforeLineOf may find for g: every
    // line but the ones along x that lie too far across from it (a line
    // along x measures g across it as its y).
    const std::vector<size_t>& LinesNear(const LayoutGlyph& g) const {
        near_.clear();
        const size_t count = before_.Lines().size();
        const bool finite = std::isfinite(g.Origin.X) && std::isfinite(g.Origin.Y) && std::isfinite(g.Em) &&
                            std::isfinite(g.Direction.X) && std::isfinite(g.Direction.Y);
        if (!finite || level_.size() + otherLines_.size() != count) {
            for (size_t l = 0; l < count; ++l) near_.push_back(l);
            return near_;
        }
        for (int32_t l : otherLines_) near_.push_back(static_cast<size_t>(l));
        if (!(std::abs(1 - g.Direction.X) > 0.01 || std::abs(g.Direction.Y) > 0.01)) {
            const double band = kRowBandEm * std::max(levelEm_, g.Em);
            const double reach = band * (1 + 1e-9) + 1e-9;
            auto it = std::lower_bound(level_.begin(), level_.end(),
                                       std::pair<double, int32_t>(g.Origin.Y - reach, INT32_MIN));
            for (; it != level_.end() && it->first <= g.Origin.Y + reach; ++it)
                near_.push_back(static_cast<size_t>(it->second));
        }
        std::sort(near_.begin(), near_.end());
        return near_;
    }

    LineFault& FaultAt(int32_t line) {
        if (line < 0) {
            unattributed_ = true;
            return spare_;
        }
        return lineFaults_[line];
    }

    struct Expected {
        std::u16string Word;
        // The token before (outside the occurrences), or the first
        // occurrence of the run.
        int32_t Token = -1;
        std::vector<int32_t> Occurrences;
    };

    // Every word outside the occurrences reads after the rewrite as before,
    // and the occurrences' words read as replaced.
    void CheckWords() {
        const std::vector<Token> tokens = Tokens(beforeText_);
        // Units of touched occurrences.
        std::vector<int32_t> owner(beforeText_.Text.size(), -1);
        for (size_t k = 0; k < occurrences_.size(); ++k) {
            const Occurrence& o = occurrences_[k];
            if (!o.Touched) continue;
            for (int32_t u = o.Start; u < o.Start + o.Length; ++u)
                if (owner[static_cast<size_t>(u)] < 0) owner[static_cast<size_t>(u)] = static_cast<int32_t>(k);
        }
        std::map<std::u16string, int32_t> have;
        for (const Token& t : afterTokens_)
            ++have[Normalised(std::u16string_view(afterText_.Text).substr(static_cast<size_t>(t.Start),
                                                                         static_cast<size_t>(t.End - t.Start)))];
        // The expected words: each token outside the occurrences, and each
        // run of tokens holding occurrences with every pair applied to it.
        std::vector<Expected> expected;
        const PdfFindReplaceOptions& options = run_.Options;
        for (size_t t = 0; t < tokens.size();) {
            std::vector<int32_t> held;
            auto holds = [&](size_t k) {
                bool any = false;
                for (int32_t u = tokens[k].Start; u < tokens[k].End; ++u) {
                    const int32_t o = owner[static_cast<size_t>(u)];
                    if (o >= 0 && std::find(held.begin(), held.end(), o) == held.end()) held.push_back(o);
                    any = any || o >= 0;
                }
                return any;
            };
            if (!holds(t)) {
                expected.push_back({Normalised(std::u16string_view(beforeText_.Text)
                                                   .substr(static_cast<size_t>(tokens[t].Start),
                                                           static_cast<size_t>(tokens[t].End - tokens[t].Start))),
                                    static_cast<int32_t>(t),
                                    {}});
                ++t;
                continue;
            }
            // The run: tokens of one block joined by occurrences over the
            // separators between them.
            size_t last = t;
            while (last + 1 < tokens.size() &&
                   beforeText_.Blocks[static_cast<size_t>(tokens[last + 1].Start)] ==
                       beforeText_.Blocks[static_cast<size_t>(tokens[t].Start)]) {
                bool bridged = false;
                for (int32_t o : held) {
                    const Occurrence& oc = occurrences_[static_cast<size_t>(o)];
                    if (oc.Start + oc.Length > tokens[last].End) bridged = true;
                }
                if (!bridged) break;
                ++last;
                holds(last);
            }
            std::u16string run = beforeText_.Text.substr(static_cast<size_t>(tokens[t].Start),
                                                         static_cast<size_t>(tokens[last].End - tokens[t].Start));
            for (const FindReplacePair& pair : run_.Pairs) {
                if (pair.Search.empty()) continue;
                run = MatchFinder::ApplyReplacement(run, pair.Search, pair.Replace, options.CaseSensitive,
                                                    options.WholeWordOnly, pair.IsRegex || options.UseRegex, nullptr,
                                                    &run_.Match);
            }
            for (std::u16string& w : Split(run)) expected.push_back({std::move(w), -1, held});
            t = last + 1;
        }
        // Where the glyphs of a word before read after: the token of the
        // text after that holds them all, -1 when they moved, went or read
        // in several.
        const std::vector<Token>& afterTokens = afterTokens_;
        std::vector<int32_t> tokenOfUnit(afterText_.Text.size(), -1);
        for (size_t k = 0; k < afterTokens.size(); ++k)
            for (int32_t u = afterTokens[k].Start; u < afterTokens[k].End; ++u)
                tokenOfUnit[static_cast<size_t>(u)] = static_cast<int32_t>(k);
        std::vector<int32_t> unitOf(after_.Glyphs().size(), -1);
        for (size_t u = 0; u < afterText_.Glyphs.size(); ++u) {
            const int32_t g = afterText_.Glyphs[u];
            if (g >= 0 && unitOf[static_cast<size_t>(g)] < 0) unitOf[static_cast<size_t>(g)] = static_cast<int32_t>(u);
        }
        auto tokenAfter = [&](int32_t beforeGlyph) {
            const int32_t a = afterOf_[static_cast<size_t>(beforeGlyph)];
            if (a < 0 || moved_[static_cast<size_t>(a)]) return -1;
            const int32_t u = unitOf[static_cast<size_t>(a)];
            return u < 0 ? -1 : tokenOfUnit[static_cast<size_t>(u)];
        };
        auto readsInPlace = [&](const Expected& e) {
            if (e.Token < 0) return false;
            const Token& t = tokens[static_cast<size_t>(e.Token)];
            int32_t at = -1;
            for (int32_t u = t.Start; u < t.End; ++u) {
                const int32_t g = beforeText_.Glyphs[static_cast<size_t>(u)];
                if (g < 0) continue;
                const int32_t k = tokenAfter(g);
                if (k < 0 || (at >= 0 && k != at)) return false;
                at = k;
            }
            if (at < 0) return false;
            const Token& a = afterTokens[static_cast<size_t>(at)];
            return Normalised(std::u16string_view(afterText_.Text)
                                  .substr(static_cast<size_t>(a.Start), static_cast<size_t>(a.End - a.Start))) == e.Word;
        };
        // The new words of the occurrences: each token after whose new
        // glyphs the occurrences drew, by the occurrences that drew them.
        std::map<std::u16string, std::vector<std::pair<int32_t, std::vector<int32_t>>>> drawnBy;
        auto drawnByOccurrences = [&] {
            const auto& ag = after_.Glyphs();
            for (size_t k = 0; k < afterTokens.size(); ++k) {
                const Token& a = afterTokens[k];
                std::vector<int32_t> causes;
                for (int32_t v = a.Start; v < a.End; ++v) {
                    const int32_t h = afterText_.Glyphs[static_cast<size_t>(v)];
                    if (h < 0 || !Inks(ag[static_cast<size_t>(h)]) ||
                        (counterpart_[static_cast<size_t>(h)] >= 0 && !moved_[static_cast<size_t>(h)]))
                        continue;
                    const int32_t c = CauseOf(h);
                    if (std::find(causes.begin(), causes.end(), c) == causes.end()) causes.push_back(c);
                }
                if (causes.empty()) continue;
                drawnBy[Normalised(std::u16string_view(afterText_.Text)
                                       .substr(static_cast<size_t>(a.Start), static_cast<size_t>(a.End - a.Start)))]
                    .emplace_back(static_cast<int32_t>(k), std::move(causes));
            }
        };
        std::vector<bool> tokenUsed(afterTokens.size(), false);
        // An occurrence's new word reads where the occurrence drew it.
        auto drawnInPlace = [&](const Expected& e) {
            const auto words = drawnBy.find(e.Word);
            if (words == drawnBy.end()) return false;
            for (const auto& [k, causes] : words->second) {
                if (tokenUsed[static_cast<size_t>(k)]) continue;
                bool own = true;
                for (int32_t c : causes)
                    own = own && std::find(e.Occurrences.begin(), e.Occurrences.end(), c) != e.Occurrences.end();
                if (!own) continue;
                tokenUsed[static_cast<size_t>(k)] = true;
                return true;
            }
            return false;
        };
        auto count = [&](std::map<std::u16string, int32_t>& left, bool inPlaceFirst) {
            std::vector<const Expected*> lost;
            std::vector<bool> counted(expected.size(), false);
            if (inPlaceFirst)
                for (size_t j = 0; j < expected.size(); ++j) {
                    const Expected& e = expected[j];
                    if (e.Token >= 0 ? !readsInPlace(e) : !drawnInPlace(e)) continue;
                    const auto found = left.find(e.Word);
                    if (found == left.end() || found->second <= 0) continue;
                    --found->second;
                    counted[j] = true;
                }
            for (size_t j = 0; j < expected.size(); ++j) {
                if (counted[j]) continue;
                const auto found = left.find(expected[j].Word);
                if (found != left.end() && found->second > 0) --found->second;
                else lost.push_back(&expected[j]);
            }
            return lost;
        };
        std::map<std::u16string, int32_t> words = have;
        std::vector<const Expected*> missing = count(have, false);
        // Words read fewer times than before are missing where their own
        // glyphs no longer read as them (or an occurrence's new glyphs do
        // not read as its new words): words that read in place are
        // counted first.
        if (!missing.empty()) {
            drawnByOccurrences();
            have = std::move(words);
            missing = count(have, true);
        }
        ReconcileHyphens(missing, have);
        ReconcileSpacedJoins(missing, have);
        for (const Expected* e : missing) {
            if (e->Token < 0) {
                for (int32_t o : e->Occurrences) occurrences_[static_cast<size_t>(o)].Failed = true;
                continue;
            }
            const Token& t = tokens[static_cast<size_t>(e->Token)];
            int32_t line = -1;
            for (int32_t u = t.Start; u < t.End && line < 0; ++u) {
                const int32_t g = beforeText_.Glyphs[static_cast<size_t>(u)];
                if (g >= 0) line = before_.Glyphs()[static_cast<size_t>(g)].Line;
            }
            LineFault& f = FaultAt(line);
            if (f.Lost.size() < 3) f.Lost.push_back(e->Word);
            if (line < 0) continue;
            // Who took the word: the new or moved glyphs its own read with,
            // or, where its glyphs moved or went, the occurrence that
            // rewrote their operator.
            const auto& ag = after_.Glyphs();
            for (int32_t u = t.Start; u < t.End; ++u) {
                const int32_t g = beforeText_.Glyphs[static_cast<size_t>(u)];
                if (g < 0) continue;
                const int32_t k = tokenAfter(g);
                if (k >= 0) {
                    const Token& a = afterTokens[static_cast<size_t>(k)];
                    for (int32_t v = a.Start; v < a.End; ++v) {
                        const int32_t h = afterText_.Glyphs[static_cast<size_t>(v)];
                        if (h >= 0 && Inks(ag[static_cast<size_t>(h)]) &&
                            (counterpart_[static_cast<size_t>(h)] < 0 || moved_[static_cast<size_t>(h)]))
                            Suspect(f, CauseOf(h));
                    }
                    continue;
                }
                const LayoutGlyph& was = before_.Glyphs()[static_cast<size_t>(g)];
                if (was.Line >= 0 && RewrittenBefore(g))
                    Suspect(f, CauseAt(was.Line, was.OperatorIndex,
                                       Along(before_.Lines()[static_cast<size_t>(was.Line)].Direction, was.Origin)));
            }
        }
        // Words read after that nothing explains: a word drawn twice, or
        // two words run together whose parts were both expected (counted
        // above as missing already).
        if (missing.empty()) {
            for (const auto& [word, count] : have)
                if (count > 0) {
                    unattributed_ = true;
                    spare_.Lost.push_back(word);
                    break;
                }
        }
    }

    // A word hyphenated over two lines reads whole or as its two pieces,
    // as the lines' ends decide: either reading of the same letters is the
    // same text.
    static void ReconcileHyphens(std::vector<const Expected*>& missing, std::map<std::u16string, int32_t>& have) {
        auto hyphen = [](char16_t c) { return c == u'-' || c == 0x2010; };
        // An expected whole word read as two pieces.
        for (auto it = missing.begin(); it != missing.end();) {
            const std::u16string& word = (*it)->Word;
            bool found = false;
            for (size_t cut = 1; cut < word.size() && !found; ++cut) {
                const auto head = have.find(word.substr(0, cut) + u"-");
                const auto tail = have.find(word.substr(cut));
                if (head != have.end() && head->second > 0 && tail != have.end() && tail->second > 0 && head != tail) {
                    --head->second;
                    --tail->second;
                    found = true;
                }
            }
            it = found ? missing.erase(it) : it + 1;
        }
        // Two expected pieces read as one word.
        for (size_t i = 0; i < missing.size(); ++i) {
            const std::u16string& head = missing[i]->Word;
            if (head.size() < 2 || !hyphen(head.back())) continue;
            for (size_t j = 0; j < missing.size(); ++j) {
                if (j == i || !missing[j]) continue;
                const auto whole = have.find(head.substr(0, head.size() - 1) + missing[j]->Word);
                if (whole == have.end() || whole->second <= 0) continue;
                --whole->second;
                missing[i] = missing[j] = nullptr;
                break;
            }
            if (!missing[i]) continue;
        }
        missing.erase(std::remove(missing.begin(), missing.end(), nullptr), missing.end());
    }

    // A word read after as two or more expected words run together, where
    // the glyphs at each join stand a word gap apart: the letters and the
    // gaps are as they should be, only the reading of the gaps differs
    // (a line whose gaps were all set anew can read as letter spacing).
    void ReconcileSpacedJoins(std::vector<const Expected*>& missing, std::map<std::u16string, int32_t>& have) const {
        if (missing.size() < 2) return;
        const auto& ag = after_.Glyphs();
        for (const Token& t : afterTokens_) {
            const std::u16string word = Normalised(std::u16string_view(afterText_.Text).substr(
                static_cast<size_t>(t.Start), static_cast<size_t>(t.End - t.Start)));
            const auto left = have.find(word);
            if (left == have.end() || left->second <= 0 || word.size() != static_cast<size_t>(t.End - t.Start)) continue;
            // Greedy: the longest missing word at each point, cut where the
            // glyphs part by a word gap.
            std::vector<size_t> used;
            size_t at = 0;
            while (at < word.size()) {
                size_t best = missing.size();
                for (size_t m = 0; m < missing.size(); ++m) {
                    if (!missing[m] || std::find(used.begin(), used.end(), m) != used.end()) continue;
                    const std::u16string& w = missing[m]->Word;
                    if (w.empty() || word.compare(at, w.size(), w) != 0) continue;
                    const size_t end = at + w.size();
                    if (end < word.size() && !SpacedAt(t.Start + static_cast<int32_t>(end), ag)) continue;
                    if (best == missing.size() || w.size() > missing[best]->Word.size()) best = m;
                }
                if (best == missing.size()) break;
                used.push_back(best);
                at += missing[best]->Word.size();
            }
            if (at != word.size() || used.size() < 2) continue;
            --left->second;
            for (size_t m : used) missing[m] = nullptr;
        }
        missing.erase(std::remove(missing.begin(), missing.end(), nullptr), missing.end());
    }

    // Whether the glyphs before and at unit u of the text after stand at
    // least a word gap apart along their line.
    bool SpacedAt(int32_t u, const std::vector<LayoutGlyph>& ag) const {
        if (u <= 0 || static_cast<size_t>(u) >= afterText_.Glyphs.size()) return false;
        const int32_t a = afterText_.Glyphs[static_cast<size_t>(u - 1)], b = afterText_.Glyphs[static_cast<size_t>(u)];
        if (a < 0 || b < 0 || a == b) return false;
        const LayoutGlyph& x = ag[static_cast<size_t>(a)];
        const LayoutGlyph& y = ag[static_cast<size_t>(b)];
        const double gap = Along(x.Direction, y.Origin) - (Along(x.Direction, x.Origin) + x.Width);
        return x.KnownWidth && gap >= kSpacedJoinEm * std::max(x.Em, y.Em);
    }

    void CheckGeometry() {
        const auto& ag = after_.Glyphs();
        Grid grid(ag.size());
        std::vector<int32_t> big;
        // The boxes of the glyphs after, each found once.
        std::vector<Rect> rects(ag.size());
        for (size_t i = 0; i < ag.size(); ++i) {
            if (!Inks(ag[i])) continue;
            const Rect r = rects[i] = RectOf(ag[i]);
            if (Gridded(r)) grid.Add(static_cast<int32_t>(i), r);
            else big.push_back(static_cast<int32_t>(i));
        }
        // Kept glyphs that overlapped a rewritten glyph before: new text over
        // them may stand where the old text stood over them. Asked only of
        // the glyphs new text is found over.
        const auto& bg = before_.Glyphs();
        std::optional<Grid> old;
        std::vector<int8_t> overlapped(bg.size(), -1);
        auto overlappedBefore = [&](int32_t h) {
            int8_t& known = overlapped[static_cast<size_t>(h)];
            if (known >= 0) return known == 1;
            if (!old) {
                old.emplace(bg.size());
                for (size_t i = 0; i < bg.size(); ++i)
                    if (Inks(bg[i]) && RewrittenBefore(static_cast<int32_t>(i)) && Gridded(RectOf(bg[i])))
                        old->Add(static_cast<int32_t>(i), RectOf(bg[i]));
            }
            known = 0;
            old->Near(RectOf(bg[static_cast<size_t>(h)]), [&](int32_t k) {
                if (k != h && OverlapShare(bg[static_cast<size_t>(h)], bg[static_cast<size_t>(k)]) > kOverlapAlong)
                    known = 1;
            });
            return known == 1;
        };
        std::vector<double> roomEnd = RoomEnds();
        columnEnds_ = ColumnEnds(before_);
        for (size_t i = 0; i < ag.size(); ++i) {
            const LayoutGlyph& g = ag[i];
            const bool fresh = counterpart_[i] < 0;
            if (!Inks(g) || (!fresh && !moved_[i])) continue;
            const int32_t line = BeforeLineOf(static_cast<int32_t>(i));
            if (line >= 0) {
                const double end = Along(before_.Lines()[static_cast<size_t>(line)].Direction, g.Origin) + g.Width;
                const auto [at, added] = newEnds_.emplace(line, end);
                if (!added) at->second = std::max(at->second, end);
            }
            const Rect& r = rects[i];
            // Off the page.
            if (in_.Box && (r.X0 < in_.Box->X0 - kEdgeTolerance || r.Y0 < in_.Box->Y0 - kEdgeTolerance ||
                            r.X1 > in_.Box->X1 + kEdgeTolerance || r.Y1 > in_.Box->Y1 + kEdgeTolerance)) {
                const bool wasOff = fresh ? LineWasOffPage(line) : !Inside(RectOf(before_.Glyphs()[static_cast<size_t>(counterpart_[i])]));
                if (!wasOff) {
                    LineFault& f = FaultBy(line, static_cast<int32_t>(i));
                    if (f.Obstacle.empty()) {
                        f.OffPage = true;
                        f.Obstacle = u"the page's edge";
                    }
                    continue;
                }
            }
            // Into the next text of its row.
            if (line >= 0 && roomEnd[static_cast<size_t>(line)] < 1e300) {
                const LayoutLine& l = before_.Lines()[static_cast<size_t>(line)];
                const double end = Along(l.Direction, g.Origin) + g.Width;
                if (end > roomEnd[static_cast<size_t>(line)] + kEdgeTolerance && Along(l.Direction, g.Origin) <
                                                                                    roomEnd[static_cast<size_t>(line)]) {
                    LineFault& f = FaultBy(line, static_cast<int32_t>(i));
                    if (f.Obstacle.empty()) {
                        f.Obstacle = roomWord_[static_cast<size_t>(line)];
                        f.ObstacleAt = roomEnd[static_cast<size_t>(line)];
                    }
                    continue;
                }
            }
            // Out of its column: past the farthest end its column's lines
            // reached (the margin or the next column lie there). FitToPage
            // lets text run on to the page's margin.
            if (line >= 0 && run_.Options.TextFitting != TextFittingMode::FitToPage &&
                !(roomEnd[static_cast<size_t>(line)] < 1e300) &&
                columnEnds_[static_cast<size_t>(line)] < TextRoom::kNone && !RuleAhead(line)) {
                const double edge = columnEnds_[static_cast<size_t>(line)];
                const LayoutLine& l = before_.Lines()[static_cast<size_t>(line)];
                if (Along(l.Direction, g.Origin) + g.Width >
                    edge + std::max(kEdgeTolerance, kColumnSlackEm * std::max(l.Em, g.Em))) {
                    LineFault& f = FaultBy(line, static_cast<int32_t>(i));
                    if (f.Obstacle.empty()) {
                        f.OffColumn = true;
                        f.Obstacle = u"its column's edge";
                        f.ObstacleAt = edge;
                    }
                    continue;
                }
            }
            // Over other text.
            auto visit = [&](int32_t k) {
                if (k == static_cast<int32_t>(i)) return;
                const LayoutGlyph& h = ag[static_cast<size_t>(k)];
                // Only inked glyphs are in the grid or among the big ones.
                const bool turned = TurnedAlike(g, h);
                const Rect fr = turned ? FrameRectOf(g, g.Direction) : r;
                const Rect frh = turned ? FrameRectOf(h, g.Direction) : rects[static_cast<size_t>(k)];
                const double share = OverlapShare(fr, frh);
                if (share <= kOverlapAlong) return;
                const int32_t hc = counterpart_[static_cast<size_t>(k)];
                const bool hKeptInPlace = hc >= 0 && !moved_[static_cast<size_t>(k)];
                // A neighbour kept in place may be touched as far as
                // kerning reaches (a wider piece of a word ahead of the
                // rest of it).
                const bool neighbours = g.Line == h.Line && g.Word == h.Word && g.Word >= 0 &&
                                        std::abs(g.LinePos - h.LinePos) <= 2;
                const double width = std::min(fr.X1 - fr.X0, frh.X1 - frh.X0);
                if (neighbours && share <= kNeighbourShare &&
                    (!hKeptInPlace || share * width <= kKerningEm * std::max(g.Em, h.Em)))
                    return;
                // Where text overlapped before, new or moved text may too.
                if (hKeptInPlace && overlappedBefore(hc)) return;
                if (hc >= 0 && !fresh &&
                    OverlapShare(before_.Glyphs()[static_cast<size_t>(counterpart_[i])],
                                 before_.Glyphs()[static_cast<size_t>(hc)]) > kOverlapAlong)
                    return;
                // New text drawn twice over itself (a bold made of copies).
                if (!hKeptInPlace && SameText(g, h)) return;
                LineFault& f = FaultBy(line, static_cast<int32_t>(i));
                if (f.Obstacle.empty()) {
                    // The word drawn over, as it read before when it was there.
                    f.Obstacle = hc >= 0 ? WordOf(before_, before_.Glyphs()[static_cast<size_t>(hc)]) : WordOf(after_, h);
                    if (line >= 0) f.ObstacleAt = Along(before_.Lines()[static_cast<size_t>(line)].Direction, h.Origin);
                }
            };
            grid.Near(r, visit);
            for (int32_t k : big) visit(k);
        }
    }

    // Two new words next to each other on a line stand no further apart
    // than the words of the line they replace stood, with an em to spare: a
    // wider hole inside a replacement reads as two texts.
    void CheckNewWordGaps() {
        const auto& lines = after_.Lines();
        const auto& ag = after_.Glyphs();
        // The words of each row (the lines on one baseline), new or not.
        struct RowWord {
            double Start = 0, End = 0;
            bool New = false;
            int32_t First = -1, Last = -1;
            double Em = 0;
        };
        std::map<int32_t, std::vector<RowWord>> rows;
        for (size_t l = 0; l < lines.size(); ++l) {
            const LayoutLine& line = lines[l];
            const int32_t row = line.Row >= 0 ? line.Row : -1 - static_cast<int32_t>(l);
            for (const LayoutLine::Word& word : line.Words) {
                RowWord w;
                w.New = true;
                w.Em = line.Em;
                w.First = line.Glyphs[static_cast<size_t>(word.First)];
                w.Last = line.Glyphs[static_cast<size_t>(word.Last)];
                for (int32_t p = word.First; p <= word.Last; ++p)
                    if (counterpart_[static_cast<size_t>(line.Glyphs[static_cast<size_t>(p)])] >= 0) w.New = false;
                const LayoutGlyph& first = ag[static_cast<size_t>(w.First)];
                const LayoutGlyph& last = ag[static_cast<size_t>(w.Last)];
                w.Start = Along(line.Direction, first.Origin);
                w.End = Along(line.Direction, last.Origin) + last.Width;
                rows[row].push_back(w);
            }
        }
        for (auto& [row, words] : rows) {
            std::sort(words.begin(), words.end(), [](const RowWord& a, const RowWord& b) { return a.Start < b.Start; });
            for (size_t w = 0; w + 1 < words.size(); ++w) {
                const RowWord& a = words[w];
                const RowWord& b = words[w + 1];
                if (!a.New || !b.New) continue;
                const double gap = b.Start - a.End;
                // Words that stood in one line before: the cells of a row
                // keep their own gaps.
                const int32_t beforeLine = BeforeLineOf(b.First);
                if (beforeLine < 0 || BeforeLineOf(a.Last) != beforeLine) continue;
                if (gap <= WidestGapOnLine(beforeLine) + std::max({a.Em, b.Em, 1.0})) continue;
                LineFault& f = FaultBy(beforeLine, b.First);
                Suspect(f, CauseOf(a.Last));
                if (f.Obstacle.empty() && f.Gap.empty())
                    f.Gap = WordOf(after_, ag[static_cast<size_t>(a.Last)]) + u"' and '" +
                            WordOf(after_, ag[static_cast<size_t>(b.First)]);
            }
        }
    }

    // A word drawn in one size before is drawn in one size after: new or
    // moved glyphs at another size than the glyphs kept with them in one
    // word (a fitted operator that ends inside a word) make two words for
    // a reader, whatever their gap.
    void CheckWordSizes() {
        const auto& ag = after_.Glyphs();
        const auto& bg = before_.Glyphs();
        // Words as the text reads them: a change of size without a gap
        // may still read as one token.
        for (const Token& token : afterTokens_) {
            int32_t kept = -1;
            bool changed = false;
            double least = 1e301, most = 0;
            for (int32_t u = token.Start; u < token.End; ++u) {
                const int32_t g = afterText_.Glyphs[static_cast<size_t>(u)];
                if (g < 0 || !Inks(ag[static_cast<size_t>(g)])) continue;
                changed = changed || counterpart_[static_cast<size_t>(g)] < 0 || moved_[static_cast<size_t>(g)];
                if (counterpart_[static_cast<size_t>(g)] >= 0) kept = g;
                least = std::min(least, ag[static_cast<size_t>(g)].Em);
                most = std::max(most, ag[static_cast<size_t>(g)].Em);
            }
            if (kept < 0 || !changed || most - least <= kSizeShare * most) continue;
            // The kept glyph's word before was of one size.
            const LayoutGlyph& was = bg[static_cast<size_t>(counterpart_[static_cast<size_t>(kept)])];
            if (was.Line < 0 || was.Word < 0) continue;
            const LayoutLine& wasLine = before_.Lines()[static_cast<size_t>(was.Line)];
            const LayoutLine::Word& wasWord = wasLine.Words[static_cast<size_t>(was.Word)];
            bool oneSize = true;
            for (int32_t p = wasWord.First; p <= wasWord.Last && oneSize; ++p) {
                const LayoutGlyph& h = bg[static_cast<size_t>(wasLine.Glyphs[static_cast<size_t>(p)])];
                oneSize = !Inks(h) || std::abs(h.Em - was.Em) <= kSizeShare * std::max(h.Em, was.Em);
            }
            if (!oneSize) continue;
            LineFault& f = FaultAt(was.Line);
            for (int32_t u = token.Start; u < token.End; ++u) {
                const int32_t g = afterText_.Glyphs[static_cast<size_t>(u)];
                if (g >= 0 && Inks(ag[static_cast<size_t>(g)]) &&
                    (counterpart_[static_cast<size_t>(g)] < 0 || moved_[static_cast<size_t>(g)]))
                    Suspect(f, CauseOf(g));
            }
            const std::u16string lost = WordOf(before_, was);
            if (f.Lost.size() < 3 && std::find(f.Lost.begin(), f.Lost.end(), lost) == f.Lost.end())
                f.Lost.push_back(lost);
        }
    }

    // The widest gap between neighbouring words of a line before.
    double WidestGapOnLine(int32_t line) const {
        if (line < 0) return 0;
        const auto& lines = before_.Lines();
        std::vector<std::pair<double, double>> words;
        for (size_t l = static_cast<size_t>(line); l == static_cast<size_t>(line); ++l) {
            const LayoutLine& was = lines[l];
            for (const LayoutLine::Word& w : was.Words) {
                const LayoutGlyph& x = before_.Glyphs()[static_cast<size_t>(was.Glyphs[static_cast<size_t>(w.First)])];
                const LayoutGlyph& y = before_.Glyphs()[static_cast<size_t>(was.Glyphs[static_cast<size_t>(w.Last)])];
                words.emplace_back(Along(was.Direction, x.Origin), Along(was.Direction, y.Origin) + y.Width);
            }
        }
        std::sort(words.begin(), words.end());
        double widest = 0;
        for (size_t k = 0; k + 1 < words.size(); ++k) widest = std::max(widest, words[k + 1].first - words[k].second);
        return widest;
    }

    // A rule crosses the line ahead of its end: the line is a cell's, and
    // the cell bounds it rather than its column. Asked once a line.
    bool RuleAhead(int32_t line) {
        const auto known = ruleAhead_.find(line);
        if (known != ruleAhead_.end()) return known->second;
        bool ahead = false;
        const LayoutLine& l = before_.Lines()[static_cast<size_t>(line)];
        if (in_.AsDrawn && !l.Glyphs.empty()) {
            const int32_t glyphs[] = {l.Glyphs.front()};
            const TextRoom room = RoomAlong(in_.AsDrawn(), glyphs);
            ahead = room.Found && room.CellEnd < TextRoom::kNone;
        }
        ruleAhead_.emplace(line, ahead);
        return ahead;
    }

    bool SameText(const LayoutGlyph& a, const LayoutGlyph& b) const {
        return after_.TextOf(a) == after_.TextOf(b) &&
               std::hypot(a.Origin.X - b.Origin.X, a.Origin.Y - b.Origin.Y) < 0.2 * std::max(a.Em, b.Em);
    }

    bool Inside(const Rect& r) const {
        return !in_.Box || (r.X0 >= in_.Box->X0 - kEdgeTolerance && r.Y0 >= in_.Box->Y0 - kEdgeTolerance &&
                            r.X1 <= in_.Box->X1 + kEdgeTolerance && r.Y1 <= in_.Box->Y1 + kEdgeTolerance);
    }

    bool LineWasOffPage(int32_t line) const {
        if (line < 0) return false;
        for (int32_t g : before_.Lines()[static_cast<size_t>(line)].Glyphs) {
            const LayoutGlyph& glyph = before_.Glyphs()[static_cast<size_t>(g)];
            if (Inks(glyph) && !Inside(RectOf(glyph))) return true;
        }
        return false;
    }

    // The word a glyph belongs to, as the layout reads it.
    static std::u16string WordOf(const TextLayout& layout, const LayoutGlyph& g) {
        if (g.Line < 0 || g.Word < 0) return std::u16string(layout.TextOf(g));
        const LayoutLine& line = layout.Lines()[static_cast<size_t>(g.Line)];
        const LayoutLine::Word& w = line.Words[static_cast<size_t>(g.Word)];
        std::u16string text;
        for (int32_t p = w.First; p <= w.Last; ++p) {
            const LayoutGlyph& h = layout.Glyphs()[static_cast<size_t>(line.Glyphs[static_cast<size_t>(p)])];
            if (h.DuplicateOf < 0) text += layout.TextOf(h);
        }
        return text;
    }

    // Per line before: where the next text of its row begins (the next
    // cell, the next column), beyond its end; and that text's first word.
    std::vector<double> RoomEnds() {
        const auto& lines = before_.Lines();
        std::vector<double> ends(lines.size(), 1e301);
        roomWord_.assign(lines.size(), std::u16string());
        const std::vector<bool>& rewritten = lineRewritten_;
        for (size_t l = 0; l < lines.size(); ++l) {
            if (!rewritten[l]) continue;
            const LayoutLine& line = lines[l];
            for (size_t m = 0; m < lines.size(); ++m) {
                const LayoutLine& next = lines[m];
                if (m == l || next.Words.empty() || std::abs(next.Direction.X - line.Direction.X) > 0.01 ||
                    std::abs(next.Direction.Y - line.Direction.Y) > 0.01)
                    continue;
                if (std::abs(next.Across - line.Across) > kRowBandEm * std::max(line.Em, next.Em)) continue;
                if (next.Start < line.End - kEdgeTolerance || next.Start >= ends[l]) continue;
                // A line rewritten too may move; its own glyphs are judged.
                if (rewritten[m]) continue;
                ends[l] = next.Start;
                roomWord_[l] = before_.LineText(static_cast<int32_t>(m));
                const size_t space = roomWord_[l].find(u' ');
                if (space != std::u16string::npos) roomWord_[l].resize(space);
            }
        }
        return ends;
    }

    std::u16string Quoted(const Occurrence& o) const {
        return u"'" + beforeText_.Text.substr(static_cast<size_t>(o.Start), static_cast<size_t>(o.Length)) +
               u"' \u2192 '" + o.Replacement + u"'";
    }

    static std::u16string Points(double v) { return Text::Latin1ToU16(Numbers::FormatMaxDecimals(v, 1)); }

    // The lines before that an occurrence's glyphs lie on.
    std::vector<int32_t> LinesOf(const Occurrence& o) const {
        std::vector<int32_t> lines;
        for (int32_t u = o.Start; u < o.Start + o.Length; ++u) {
            const int32_t g = beforeText_.Glyphs[static_cast<size_t>(u)];
            if (g < 0) continue;
            const int32_t line = before_.Glyphs()[static_cast<size_t>(g)].Line;
            if (line >= 0 && std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
        }
        return lines;
    }

    // Each line fault fails the touched occurrences on its line, else those
    // of its row, else those of its block; one that none explains fails the
    // stream.
    void Attribute(std::vector<const LineFault*>& faultOf) {
        std::vector<std::vector<int32_t>> lines(occurrences_.size());
        for (size_t k = 0; k < occurrences_.size(); ++k)
            if (occurrences_[k].Touched) lines[k] = LinesOf(occurrences_[k]);
        const auto& all = before_.Lines();
        for (const auto& [line, fault] : lineFaults_) {
            const LayoutLine& l = all[static_cast<size_t>(line)];
            bool found = false;
            // The occurrences that caused it, when they are known.
            if (in_.Narrow)
                for (int32_t k : fault.Suspects) {
                    Occurrence& o = occurrences_[static_cast<size_t>(k)];
                    if (!o.Touched) continue;
                    o.Failed = true;
                    if (!faultOf[static_cast<size_t>(k)]) faultOf[static_cast<size_t>(k)] = &fault;
                    found = true;
                }
            if (found) {
                narrowed_ = true;
                continue;
            }
            for (int pass = 0; pass < 3 && !found; ++pass) {
                for (size_t k = 0; k < occurrences_.size(); ++k) {
                    for (int32_t m : lines[k]) {
                        const LayoutLine& n = all[static_cast<size_t>(m)];
                        const bool near = pass == 0 ? m == line
                                          : pass == 1 ? n.Row == l.Row && l.Row >= 0
                                                      : n.Block == l.Block && l.Block >= 0;
                        if (!near) continue;
                        occurrences_[k].Failed = true;
                        if (!faultOf[k] || pass == 0) faultOf[k] = &fault;
                        found = true;
                    }
                }
            }
            if (!found) unattributed_ = true;
        }
    }

    std::u16string Message(const Occurrence& o, const LineFault* fault) const {
        std::u16string w = Quoted(o);
        if (fault && !fault->Obstacle.empty()) {
            // Where the occurrence starts along the line the fault is on.
            double start = 1e301;
            int32_t first = -1;
            int32_t faultLine = -1;
            for (const auto& [line, f] : lineFaults_)
                if (&f == fault) faultLine = line;
            if (faultLine >= 0) {
                const Point d = before_.Lines()[static_cast<size_t>(faultLine)].Direction;
                for (int32_t u = o.Start; u < o.Start + o.Length; ++u) {
                    const int32_t g = beforeText_.Glyphs[static_cast<size_t>(u)];
                    if (g < 0 || before_.Glyphs()[static_cast<size_t>(g)].Line != faultLine) continue;
                    const double along = Along(d, before_.Glyphs()[static_cast<size_t>(g)].Origin);
                    if (along < start) start = along, first = g;
                }
                double has = fault->ObstacleAt - start;
                // A rule crossing the line before the word run into ends the
                // room there.
                if (!fault->OffPage && in_.AsDrawn && first >= 0) {
                    const int32_t glyphs[] = {first};
                    const TextRoom room = RoomAlong(in_.AsDrawn(), glyphs);
                    if (room.Found && room.CellEnd < fault->ObstacleAt) has = room.CellEnd - start;
                }
                if (fault->OffPage && in_.Box) {
                    has = -1e301;
                    for (const Point corner : {Point{in_.Box->X0, in_.Box->Y0}, Point{in_.Box->X1, in_.Box->Y0},
                                               Point{in_.Box->X0, in_.Box->Y1}, Point{in_.Box->X1, in_.Box->Y1}})
                        has = std::max(has, Along(d, corner) - start);
                }
                const auto end = newEnds_.find(faultLine);
                const double needs = (end == newEnds_.end() ? start : end->second) - start;
                if (start < 1e300 && has > 0 && needs > has)
                    return w + (fault->OffPage     ? std::u16string(u" does not fit on the page")
                                : fault->OffColumn ? std::u16string(u" does not fit in its column")
                                                   : u" does not fit before '" + fault->Obstacle + u"'") +
                           u" (needs " + Points(needs) + u" pt, has " + Points(has) + u" pt); left unchanged.";
            }
            return w + (fault->OffPage     ? std::u16string(u" would run off the page")
                        : fault->OffColumn ? std::u16string(u" would run out of its column")
                                           : u" would be drawn over '" + fault->Obstacle + u"'") +
                   u"; left unchanged.";
        }
        if (fault && !fault->Gap.empty())
            return w + u" would leave a wide gap between '" + fault->Gap + u"'; left unchanged.";
        if (!fault && !unattributed_) return w + u" would not read back as '" + o.Replacement + u"'; left unchanged.";
        w += u" could not be written without changing the words around it";
        const std::vector<std::u16string>& lost = fault ? fault->Lost : spare_.Lost;
        if (!lost.empty()) {
            w += u" (";
            for (size_t k = 0; k < lost.size(); ++k) w += (k ? u", '" : u"'") + lost[k] + u"'";
            w += u")";
        }
        return w + u"; left unchanged.";
    }

    // An occurrence left out leaves the operators that show it as they
    // were, and with them every other occurrence they show: those fail
    // with it, named as it is.
    void ShareOperatorFaults(std::vector<const LineFault*>& faultOf) {
        if (unattributed_) return;
        std::unordered_map<int32_t, int32_t> failedBy;
        for (bool grew = true; grew;) {
            grew = false;
            for (size_t k = 0; k < occurrences_.size(); ++k)
                if (occurrences_[k].Touched && occurrences_[k].Failed)
                    for (int32_t op : places_[k].Operators) failedBy.emplace(op, static_cast<int32_t>(k));
            for (size_t k = 0; k < occurrences_.size(); ++k) {
                Occurrence& o = occurrences_[k];
                if (!o.Touched || o.Failed) continue;
                for (int32_t op : places_[k].Operators) {
                    const auto by = failedBy.find(op);
                    if (by == failedBy.end()) continue;
                    o.Failed = true;
                    if (!faultOf[k]) faultOf[k] = faultOf[static_cast<size_t>(by->second)];
                    grew = true;
                    break;
                }
            }
        }
    }

    EditCheckResult Faults() {
        std::vector<const LineFault*> faultOf(occurrences_.size(), nullptr);
        Attribute(faultOf);
        ShareOperatorFaults(faultOf);
        EditCheckResult result;
        result.Unattributed = unattributed_;
        result.Narrowed = narrowed_;
        const std::u16string prefix = u"Page " + Text::Latin1ToU16(Numbers::FormatInt(in_.PageNumber)) + u": ";
        for (size_t k = 0; k < occurrences_.size(); ++k) {
            Occurrence& o = occurrences_[k];
            if (!o.Touched || (!o.Failed && !result.Unattributed)) continue;
            EditFault f;
            for (int32_t u = o.Start; u < o.Start + o.Length; ++u) {
                const int32_t g = beforeText_.Glyphs[static_cast<size_t>(u)];
                if (g < 0) continue;
                const int32_t op = before_.Glyphs()[static_cast<size_t>(g)].OperatorIndex;
                if (op >= 0 && std::find(f.Operators.begin(), f.Operators.end(), op) == f.Operators.end())
                    f.Operators.push_back(op);
            }
            f.Warning = prefix + Message(o, faultOf[k]);
            result.Faults.push_back(std::move(f));
        }
        return result;
    }

    const EditCheckInput& in_;
    RunContext& run_;
    const TextLayout& before_;
    const TextLayout& after_;
    std::optional<LayoutMatches> ownFound_;
    const LayoutMatches* found_ = nullptr;
    std::optional<LayoutText> ownAfterText_;
    const LayoutText& afterText_;
    LayoutText beforeText_;
    std::vector<Token> afterTokens_;
    std::vector<Occurrence> occurrences_;
    std::vector<int32_t> counterpart_;
    std::vector<bool> moved_;
    // Per glyph before: its kept glyph after, -1 for none.
    std::vector<int32_t> afterOf_;
    std::vector<Place> places_;
    // Touched occurrences by the line they start on and by the operators
    // that show them.
    std::unordered_map<int32_t, std::vector<int32_t>> byLine_, byOp_;
    std::map<int32_t, LineFault> lineFaults_;
    // Per line before: the farthest end along it of new or moved text.
    std::map<int32_t, double> newEnds_;
    std::vector<std::u16string> roomWord_;
    // Per line before: how far its column runs along it, and whether a
    // rule crosses it ahead.
    std::vector<double> columnEnds_;
    std::map<int32_t, bool> ruleAhead_;
    // Per line before: some of its glyphs were rewritten.
    std::vector<bool> lineRewritten_;
    // IndexLines: lines along x by across, the greatest em among them, the
    // other lines; LinesNear's answer.
    std::vector<std::pair<double, int32_t>> level_;
    double levelEm_ = 0;
    std::vector<int32_t> otherLines_;
    mutable std::vector<size_t> near_;
    LineFault spare_;
    bool unattributed_ = false;
    bool narrowed_ = false;
};

}  // namespace EditChecking

EditCheckResult CheckEdits(const EditCheckInput& input, RunContext& run) {
    if (!input.Before || !input.After || !input.Rewritten || !input.Original || !input.Fresh) return {};
    return EditChecking::Checker(input, run).Run();
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
