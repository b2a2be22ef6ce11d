/*
 * Measures how far a text can run along its line before it meets other ink, a drawn rule or the
 * edge of its column. A walk over the content operators collects straight path edges in page
 * space, and a page object combines them with the text layout, indexing glyphs by operator and
 * lines by row. Rules, column ends and cells are computed on first request and kept, so the
 * operators and layout must stay unchanged while the page is in use. The room calculation starts
 * from a text's glyphs, takes the nearest crossing rule, then scans the row for other ink. Its
 * result holds raw positions, from which the end and gutter are worked out on demand.
 */
#include "content/layout/TextRoom.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "content/interpret/ContentState.h"
#include "content/layout/LayoutGeometry.h"
#include "content/stream/ContentKeyword.h"

namespace Vorn::Pagewright::Engine {

namespace {

namespace T = LayoutThresholds;
using LayoutGeometry::Across;
using LayoutGeometry::Dot;

// Row-vector convention of PDF matrices: with A=2, B=0, C=0, D=2, E=10, F=20 the point (3, 4)
// lands on (16, 28).
Point OnPage(const Matrix& m, double x, double y) { return Point{m.A * x + m.C * y + m.E, m.B * x + m.D * y + m.F}; }

bool FinitePoint(Point p) { return std::isfinite(p.X) && std::isfinite(p.Y); }

// Groups indexes 0..n-1 by a key in [0, keys): the members in order, and
// where each key's members start (keys + 1 entries).
template <typename KeyOf>
void GroupBy(size_t n, size_t keys, KeyOf keyOf, std::vector<int32_t>& members, std::vector<int32_t>& starts) {
    // A counting sort in two passes, so keyOf must give the same answer both times. Keys 0, 2, 0
    // with three possible keys give starts 0, 2, 2, 3 and members 0, 2, 1.
    starts.assign(keys + 1, 0);
    for (size_t i = 0; i < n; ++i) {
        const int64_t k = keyOf(i);
        // Counts go one slot to the right, so that the running sum below turns them into start
        // positions. Keys out of range are dropped, which lets callers pass -1 to leave an item
        // out.
        if (k >= 0 && static_cast<size_t>(k) < keys) ++starts[static_cast<size_t>(k) + 1];
    }
    for (size_t k = 0; k < keys; ++k) starts[k + 1] += starts[k];
    members.assign(static_cast<size_t>(starts[keys]), 0);
    // Separate write positions, one per key, because starts must still hold the group bounds
    // afterwards.
    std::vector<int32_t> next(starts.begin(), starts.end() - 1);
    for (size_t i = 0; i < n; ++i) {
        const int64_t k = keyOf(i);
        if (k >= 0 && static_cast<size_t>(k) < keys)
            members[static_cast<size_t>(next[static_cast<size_t>(k)]++)] = static_cast<int32_t>(i);
    }
}

std::span<const int32_t> MembersOf(const std::vector<int32_t>& members, const std::vector<int32_t>& starts, int64_t key) {
    // starts has one entry more than there are keys, so the last entry is only an end bound and
    // not a key of its own.
    if (key < 0 || static_cast<size_t>(key) + 1 >= starts.size()) return {};
    const auto from = static_cast<size_t>(starts[static_cast<size_t>(key)]);
    const auto to = static_cast<size_t>(starts[static_cast<size_t>(key) + 1]);
    return std::span<const int32_t>(members.data() + from, to - from);
}

// kAlignedLines lines of a block ending within kAlignedEnd (page units) of
// each other give the block a right edge of its own (justified or aligned
// text); two short lines may end together by chance.
constexpr double kAlignedEnd = 0.5;
constexpr size_t kAlignedLines = 3;

// Where kAlignedLines or more lines of the block end together (the
// farthest such place): the edge of a justified or aligned block. kNone for a ragged
// block, which shows only how far its lines happened to run.
double AlignedEnd(const TextLayout& layout, const LayoutBlock& block) {
    std::vector<double> ends;
    for (const int32_t l : block.Lines)
        if (l >= 0 && static_cast<size_t>(l) < layout.Lines().size()) ends.push_back(layout.Lines()[static_cast<size_t>(l)].End);
    // Sorting makes any group of ends that lie close together adjacent, so comparing the first and
    // last of three neighbours is enough.
    std::sort(ends.begin(), ends.end());
    // Runs from the farthest end down and stops at index 2; with fewer than three ends the body is
    // not entered. Ends 100, 199.8, 200 and 200.1 give 200.1, since 200.1 - 199.8 is within 0.5.
    for (size_t k = ends.size(); k-- > kAlignedLines - 1;)
        if (ends[k] - ends[k - (kAlignedLines - 1)] <= kAlignedEnd) return ends[k];
    return TextRoom::kNone;
}

// Where a rule (nearly square to direction d) crosses the band at `mid`
// across it, as a place along d; none for a slanted rule or one that
// misses the band.
std::optional<double> RuleCrossing(const DrawnRule& r, Point d, double mid) {
    const double a0 = Dot(d, r.From), a1 = Dot(d, r.To);
    if (std::abs(a0 - a1) >= T::kRuleSlant) return std::nullopt;
    const double c0 = Across(d, r.From), c1 = Across(d, r.To);
    // A rule that just touches the band's middle still counts as crossing it.
    if (std::min(c0, c1) > mid || std::max(c0, c1) < mid) return std::nullopt;
    return (a0 + a1) / 2;
}

}  // namespace

// Path construction operators are handled here and all others go to the state, which keeps the
// matrix current. Points are mapped when they are read, so a later matrix change does not move
// edges already collected.
std::vector<DrawnRule> RulesOf(const ContentOperatorList& operators, const GraphicsState& start) {
    std::vector<DrawnRule> rules;
    ContentState state({}, start);
    Point current, subpathStart;
    auto edge = [&rules](Point a, Point b) {
        // An edge with an infinite or NaN end is dropped here, so the measurements along a line
        // only see finite rules.
        if (FinitePoint(a) && FinitePoint(b)) rules.push_back({a, b});
    };
    auto number = [](const ContentOperator& op, size_t i) {
        return i < op.Operands.size() ? ContentState::ToDouble(op.Operands[i]) : 0.0;
    };
    for (const ContentOperatorPtr& p : operators) {
        if (!p) continue;
        const ContentOperator& op = *p;
        const Keyword keyword = KeywordOf(op);
        const size_t n = op.Operands.size();
        // Looked up again for each operator, since the state may have changed in the default case
        // of the previous one.
        const Matrix& ctm = state.Graphics().Ctm;
        switch (keyword) {
            case Keyword::m:
                if (n >= 2) current = subpathStart = OnPage(ctm, number(op, 0), number(op, 1));
                break;
            case Keyword::l:
                if (n >= 2) {
                    const Point to = OnPage(ctm, number(op, 0), number(op, 1));
                    edge(current, to);
                    current = to;
                }
                break;
            case Keyword::c:
                // Curves give no edge, but the current point must move to their end or the next
                // straight segment would start in the wrong place.
                if (n >= 6) current = OnPage(ctm, number(op, 4), number(op, 5));
                break;
            case Keyword::v:
            case Keyword::y:
                // Both short curve forms carry their end point in the last two of four operands.
                if (n >= 4) current = OnPage(ctm, number(op, 2), number(op, 3));
                break;
            case Keyword::h:
                // Closing draws the side back to the start of the subpath, which may be the only
                // straight edge on that side of a cell.
                edge(current, subpathStart);
                current = subpathStart;
                break;
            case Keyword::re:
                if (n >= 4) {
                    const double x = number(op, 0), y = number(op, 1), w = number(op, 2), h = number(op, 3);
                    // The corners are mapped one by one, so a rotated or skewed matrix yields the
                    // true sides, and a negative width or height needs no special case.
                    const Point a = OnPage(ctm, x, y), b = OnPage(ctm, x + w, y), c = OnPage(ctm, x + w, y + h),
                                d = OnPage(ctm, x, y + h);
                    edge(a, b);
                    edge(b, c);
                    edge(c, d);
                    edge(d, a);
                    current = subpathStart = a;
                }
                break;
            default:
                state.Apply(op, {}, keyword);
                break;
        }
    }
    return rules;
}

// Builds both indexes up front. Only glyphs of depth 0 are filed under their operator; the others
// get key -1 and so are not returned by GlyphsOf.
DrawnPage::DrawnPage(const TextLayout& layout, const ContentOperatorList& operators, const GraphicsState& start)
    : layout_(&layout), operators_(&operators), start_(start) {
    const auto& glyphs = layout_->Glyphs();
    int32_t count = 0;
    for (const LayoutGlyph& g : glyphs)
        if (g.Depth == 0) count = std::max(count, g.OperatorIndex + 1);
    GroupBy(
        glyphs.size(), static_cast<size_t>(count),
        [&glyphs](size_t i) { return glyphs[i].Depth == 0 ? glyphs[i].OperatorIndex : -1; }, byOperator_,
        operatorStart_);
    const auto& lines = layout_->Lines();
    int32_t rows = 0;
    for (const LayoutLine& l : lines) rows = std::max(rows, l.Row + 1);
    GroupBy(lines.size(), static_cast<size_t>(rows), [&lines](size_t i) { return lines[i].Row; }, byRow_, rowStart_);
}

DrawnPage DrawnPage::OfOperators(const ContentOperatorList& operators, const FontDecoder::FontMap& fonts,
                                 const GraphicsState& start) {
    return DrawnPage(std::make_shared<const TextLayout>(TextLayout::OfOperators(operators, fonts, start)), operators,
                     start);
}

DrawnPage::DrawnPage(std::shared_ptr<const TextLayout> owned, const ContentOperatorList& operators,
                     const GraphicsState& start)
    : DrawnPage(*owned, operators, start) {
    // Moving the pointer leaves the layout object where it is, so the address the delegated
    // constructor stored stays valid, also in copies of the page, which share ownership.
    owned_ = std::move(owned);
}

const std::vector<DrawnRule>& DrawnPage::Rules() const {
    // The cache is filled inside a const method without a lock, so first use must not happen on
    // two threads at once. The same holds for the column ends and cells.
    if (!rules_) rules_ = RulesOf(*operators_, start_);
    return *rules_;
}

std::span<const int32_t> DrawnPage::GlyphsOf(int32_t operatorIndex) const {
    return MembersOf(byOperator_, operatorStart_, operatorIndex);
}

std::span<const int32_t> DrawnPage::LinesOfRow(int32_t row) const { return MembersOf(byRow_, rowStart_, row); }

double DrawnPage::ColumnEndOf(int32_t line) const {
    if (!columnEnds_) columnEnds_ = ColumnEnds(*layout_);
    // An unknown line gets the same answer as a line of a ragged block: no edge.
    if (line < 0 || static_cast<size_t>(line) >= columnEnds_->size()) return TextRoom::kNone;
    return (*columnEnds_)[static_cast<size_t>(line)];
}

const std::vector<DrawnCell>& DrawnPage::Cells() const {
    if (!cells_) {
        cells_ = CellsOf(*this);
        // Glyphs start with no cell. The range from First to Last may also take in spaces and
        // duplicates, and these keep -1.
        cellOf_.assign(layout_->Glyphs().size(), -1);
        for (size_t c = 0; c < cells_->size(); ++c) {
            const DrawnCell& cell = (*cells_)[c];
            const LayoutLine& line = layout_->Lines()[static_cast<size_t>(cell.Line)];
            for (int32_t p = cell.First; p <= cell.Last; ++p) {
                const int32_t g = line.Glyphs[static_cast<size_t>(p)];
                const LayoutGlyph& glyph = layout_->Glyphs()[static_cast<size_t>(g)];
                if (!glyph.Space && glyph.DuplicateOf < 0) cellOf_[static_cast<size_t>(g)] = static_cast<int32_t>(c);
            }
        }
    }
    return *cells_;
}

int32_t DrawnPage::CellOf(int32_t glyph) const {
    // Called for its side effect: it fills cellOf_, which is empty until then.
    Cells();
    return glyph >= 0 && static_cast<size_t>(glyph) < cellOf_.size() ? cellOf_[static_cast<size_t>(glyph)] : -1;
}

std::vector<double> ColumnEnds(const TextLayout& layout) {
    const auto& lines = layout.Lines();
    std::vector<double> ends(lines.size(), TextRoom::kNone);
    for (const LayoutBlock& block : layout.Blocks()) {
        const double edge = AlignedEnd(layout, block);
        if (!(edge < TextRoom::kNone)) continue;
        // A line that ran past the edge already (an overfull line) keeps
        // its own end.
        for (const int32_t l : block.Lines)
            if (l >= 0 && static_cast<size_t>(l) < lines.size())
                ends[static_cast<size_t>(l)] = std::max(edge, lines[static_cast<size_t>(l)].End);
    }
    return ends;
}

// The old distance to the cell end, held between a floor and a cap. With a cap of 10 and a floor
// of 1, an old distance of 4 stays 4, one of 30 becomes 10, and a negative one becomes 1.
double TextRoom::Gutter() const {
    const double least = std::max(T::kRoomLeastGutter, T::kRoomLeastGutterEm * Em);
    const double had = CellEnd < kNone ? CellEnd - OldEnd : T::kRoomGutterEm * Em;
    return std::max(least, std::min(T::kRoomGutterEm * Em, had));
}

double TextRoom::End() const {
    // Text that runs straight on into the next has no end of its own to offer, so it is reported
    // as unbounded and Known() is false.
    if (!Found || Continued) return kNone;
    // Each bound can only pull the end nearer. With CellEnd 200, a gutter of 10, ColumnEnd 180,
    // OldEnd 185 and no next text, the end is 190 and then 185, as the column does not cut below
    // what the text already used.
    double end = kNone;
    if (CellEnd < kNone) end = CellEnd - Gutter();
    if (NextText < kNone) end = std::min(end, NextText - T::kRoomWordSpaceEm * Em);
    // A line of a block with an edge keeps to its column.
    if (ColumnEnd < kNone) end = std::min(end, std::max(ColumnEnd, OldEnd));
    return end;
}

// Only the part of the gap not filled by drawn spaces counts: a gap of 30 with spaces 25 wide is
// judged as 5.
bool PartsColumns(double gap, double spaces, double em) { return gap - spaces > T::kColumnGapEm * em; }

std::vector<DrawnCell> CellsOf(const DrawnPage& page) {
    std::vector<DrawnCell> cells;
    const TextLayout& layout = page.Layout();
    const auto& all = layout.Glyphs();
    const auto& lines = layout.Lines();
    // Where rules cross a line, along it.
    std::vector<double> crossings;
    for (size_t li = 0; li < lines.size(); ++li) {
        const LayoutLine& line = lines[li];
        const Point d = line.Direction;
        // Rules are tested at one level, offset from the baseline in proportion to the em.
        // RoomAlong uses the same offset.
        const double mid = line.Across + T::kRuleCrossEm * line.Em;
        crossings.clear();
        for (const DrawnRule& r : page.Rules())
            if (const std::optional<double> at = RuleCrossing(r, d, mid); at && *at > line.Start && *at < line.End)
                crossings.push_back(*at);
        // The binary search for the next crossing below needs them in order.
        std::sort(crossings.begin(), crossings.end());
        bool open = false;
        double inkEnd = 0, em = 0, spaces = 0;
        for (size_t p = 0; p < line.Glyphs.size(); ++p) {
            const LayoutGlyph& g = all[static_cast<size_t>(line.Glyphs[p])];
            if (g.DuplicateOf >= 0) continue;
            if (g.Space) {
                spaces += g.Width;
                continue;
            }
            const double at = Dot(d, g.Origin);
            // The first rule beyond the ink so far parts the cells if it lies before this glyph.
            // With ink to 50 and a glyph at 60, a rule at 55 parts them, while rules at 45 or 62
            // do not.
            const auto crossing = std::upper_bound(crossings.begin(), crossings.end(), inkEnd);
            // The larger em of the two neighbours sets the scale, so a small glyph beside a large
            // one does not make an ordinary gap look like a column gap.
            const bool gap = open && PartsColumns(at - inkEnd, spaces, std::max(em, g.Em));
            spaces = 0;
            if (!open || gap || (crossing != crossings.end() && *crossing < at)) {
                cells.push_back({static_cast<int32_t>(li), static_cast<int32_t>(p), static_cast<int32_t>(p), at,
                                 at + g.Width});
                open = true;
            }
            DrawnCell& cell = cells.back();
            cell.Last = static_cast<int32_t>(p);
            // Glyphs need not advance steadily along the line, so both ends of the extent are
            // widened rather than overwritten.
            cell.Start = std::min(cell.Start, at);
            cell.End = std::max(cell.End, at + g.Width);
            // Takes the farthest ink of the cell, not this glyph's end, so a glyph set back over
            // earlier ink does not open a false gap.
            inkEnd = cell.End;
            em = g.Em;
        }
    }
    return cells;
}

TextRoom RoomAlong(const DrawnPage& page, std::span<const int32_t> glyphs, double oldWidth, double from) {
    TextRoom room;
    const TextLayout& layout = page.Layout();
    const auto& all = layout.Glyphs();
    if (glyphs.empty()) return room;
    const LayoutGlyph& first = all[static_cast<size_t>(glyphs.front())];
    // Written as a negation so that a NaN em is refused too; Found stays false and the room is
    // unknown.
    if (first.Line < 0 || !(first.Em > 0)) return room;
    const LayoutLine& line = layout.Lines()[static_cast<size_t>(first.Line)];
    const Point d = line.Direction;
    room.Found = true;
    room.Direction = d;
    room.Across = Across(d, first.Origin);
    room.Start = Dot(d, first.Origin);
    room.Em = first.Em;

    // The text's own end, and the line its last glyph is on: text of
    // another line ahead is another cell.
    std::vector<int32_t> own(glyphs.begin(), glyphs.end());
    // Sorted only for the lookup that excludes the text's own glyphs; the caller's order is kept
    // in glyphs, whose first entry marks the start.
    std::sort(own.begin(), own.end());
    double end = room.Start;
    int32_t lastLine = first.Line;
    for (const int32_t i : glyphs) {
        const LayoutGlyph& g = all[static_cast<size_t>(i)];
        const double e = Dot(d, g.Origin) + g.Width;
        if (e >= end) {
            end = e;
            if (g.Line >= 0) lastLine = g.Line;
        }
    }
    // A usable width from the caller wins over the glyph extent; zero, negative or non-finite
    // widths fall back to the farthest glyph end.
    room.OldEnd = oldWidth > 0 && std::isfinite(oldWidth) ? room.Start + oldWidth : end;
    room.ColumnEnd = page.ColumnEndOf(lastLine);
    room.LineEnd = std::max(end, layout.Lines()[static_cast<size_t>(lastLine)].End);

    // Rules across the line ahead of the text.
    const double mid = room.Across + T::kRuleCrossEm * room.Em;
    // The clearance keeps a rule at the text's own start from being taken as its end. With a start
    // of 100 and from at 120, a rule at 110 is ignored.
    const double ahead = std::max(room.Start, from) + T::kRuleAhead;
    for (const DrawnRule& r : page.Rules())
        if (const std::optional<double> at = RuleCrossing(r, d, mid); at && *at > ahead)
            room.CellEnd = std::min(room.CellEnd, *at);

    // The row's other ink ahead of the old end, in order along the line.
    struct Ahead {
        double At, End;
        int32_t Glyph, Line;
    };
    std::vector<Ahead> texts;
    for (const int32_t li : page.LinesOfRow(line.Row)) {
        const LayoutLine& other = layout.Lines()[static_cast<size_t>(li)];
        // Positions are compared along d, which only makes sense for lines running the same way;
        // for unit directions the product is then 1.
        if (std::abs(Dot(d, other.Direction) - 1) > 1e-9) continue;
        for (const int32_t gi : other.Glyphs) {
            const LayoutGlyph& g = all[static_cast<size_t>(gi)];
            if (g.Space || g.DuplicateOf >= 0 || g.Width < 0.01) continue;
            if (std::binary_search(own.begin(), own.end(), gi)) continue;
            const double at = Dot(d, g.Origin);
            // Ink beginning slightly before the old end still counts as ahead, which allows for
            // small overlaps.
            if (at < room.OldEnd - T::kRoomBehindEm * room.Em) continue;
            // Recorded before the rule test below, because TextAfter also covers text on the far
            // side of a rule.
            room.TextAfter = std::min(room.TextAfter, at);
            if (at >= room.CellEnd) continue;
            texts.push_back({at, at + g.Width, gi, li});
        }
    }
    // The row's lines are visited one after another, so their glyphs must be merged by position
    // before the nearest can be found.
    std::sort(texts.begin(), texts.end(), [](const Ahead& a, const Ahead& b) { return a.At < b.At; });
    // The text's cell goes on while the layout keeps the glyphs on the line
    // of the one before.
    int32_t before = lastLine;
    for (const Ahead& t : texts) {
        // The first glyph on a different line opens another cell and ends the scan. With the same
        // line's next glyph at 130 and another line's at 200, NextText is 130 and CellEnd becomes
        // 200.
        if (t.Line != before) {
            room.CellEnd = std::min(room.CellEnd, t.At);
            room.CellGlyph = t.Glyph;
            break;
        }
        if (room.NextText == TextRoom::kNone) {
            room.NextText = t.At;
            room.NextGlyph = t.Glyph;
            // Also true for a negative distance, when the next text begins a little before the old
            // end.
            room.Continued = t.At - room.OldEnd < T::kWordGapEm * room.Em;
        }
        before = t.Line;
    }
    return room;
}

}  // namespace Vorn::Pagewright::Engine
