#include "text/replace/CellRoom.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "content/interpret/GlyphIterator.h"
#include "content/layout/LayoutThresholds.h"
#include "core/support/Numbers.h"
#include "core/support/Unicode.h"
#include "text/match/TextOperands.h"
#include "text/replace/RunContext.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace T = LayoutThresholds;

namespace {

constexpr double kNoEdge = std::numeric_limits<double>::infinity();

// A stretch of one operator's glyphs that lies in one cell (a cell of a row
// drawn as one text): its ink along x, and where it lies in the shown
// operand (element of the TJ array, 0 for a string, and byte; To is past
// its last glyph).
struct Piece {
    double InkX0 = kNoEdge, InkX1 = -kNoEdge;
    size_t FromElement = 0, ToElement = 0;
    int32_t FromByte = 0, ToByte = 0;
    // The runs of white space before its first glyph in its first element:
    // where a piece begins inside a string (the next cell after a word space
    // that Tw widens), in whatever text the string shows now.
    int32_t FromSpaces = 0;
    // The runs of white space of the whole operand before its first glyph
    // and before its last one.
    int32_t FromAllSpaces = 0, ToAllSpaces = 0;
};

// Counts the runs of white space of each element of a shown operand, glyph
// by glyph in the order shown: Next gives a glyph's runs before it in its
// element.
class SpaceRuns {
public:
    int32_t Next(int32_t item, bool blank) {
        if (item != item_) {
            if (item_ != kNoItem) totals_.emplace_back(ElementOf(item_), runs_);
            item_ = item;
            runs_ = 0;
            inRun_ = false;
        }
        if (blank) {
            if (!inRun_) ++runs_;
            inRun_ = true;
        } else {
            inRun_ = false;
        }
        return runs_;
    }
    // Per element shown, its runs.
    std::vector<std::pair<size_t, int32_t>> Totals() {
        std::vector<std::pair<size_t, int32_t>> totals = totals_;
        if (item_ != kNoItem) totals.emplace_back(ElementOf(item_), runs_);
        return totals;
    }

private:
    static constexpr int32_t kNoItem = std::numeric_limits<int32_t>::min();
    static size_t ElementOf(int32_t item) { return item < 0 ? 0 : static_cast<size_t>(item); }
    int32_t item_ = kNoItem, runs_ = 0;
    bool inRun_ = false;
    std::vector<std::pair<size_t, int32_t>> totals_;
};

// A vertical edge from Y0 to Y1 at X.
struct Rule {
    double X = 0, Y0 = 0, Y1 = 0;
};

size_t ElementOf(int32_t item) { return item < 0 ? 0 : static_cast<size_t>(item); }

// Extends a piece by one glyph of ink, shown after the ones it holds.
void TakeGlyph(Piece& piece, bool first, int32_t item, int32_t byteStart, int32_t byteLength, double x0, double x1,
               int32_t spaces, int32_t allSpaces) {
    piece.ToAllSpaces = allSpaces;
    if (first) {
        piece.FromAllSpaces = allSpaces;
        piece.FromElement = ElementOf(item);
        piece.FromByte = byteStart;
        piece.FromSpaces = spaces;
    }
    piece.ToElement = ElementOf(item);
    piece.ToByte = byteStart + byteLength;
    piece.InkX0 = std::min(piece.InkX0, x0);
    piece.InkX1 = std::max(piece.InkX1, x1);
}

}  // namespace

// The cells of the stream as drawn, read from its layout and rules.
struct DrawnCells {
    // A text-showing operator of the list walked with ink in upright cells.
    struct Text {
        const ContentOperator* Op = nullptr;
        // What it showed as drawn.
        PdfObjPtr Shown;
        double InkX0 = kNoEdge, InkX1 = -kNoEdge;
        double Y = 0, Em = 0;
        // The origin of its first glyph, white space included.
        double StartX = 0;
        // Every glyph's width is known, so moves can be measured.
        bool Measured = true;
        // With glyphs in two or more cells: its piece in each, in shown
        // order. Tangled: those pieces interleave, and the text cannot be
        // cut into them.
        std::vector<Piece> Pieces;
        bool Tangled = false;
        // The runs of white space of each element it showed (SpaceRuns).
        std::vector<std::pair<size_t, int32_t>> Spaces;
        int32_t AllSpaces = 0;
    };
    struct Cell {
        // (text, piece of it; -1: all of it)
        std::vector<std::pair<int32_t, int32_t>> Parts;
        double X0 = 0, X1 = 0, Y = 0, Em = 0;
    };
    std::vector<Text> Texts;
    // The cells of each row, in order along it.
    std::vector<std::vector<Cell>> Rows;
    std::vector<Rule> Rules;
    std::unordered_map<const ContentOperator*, int32_t> TextOf;
};

namespace {

// Upright text: its baseline runs along +x and its glyphs stand up.
bool UprightLine(const TextLayout& layout, const LayoutLine& line) {
    if (std::abs(line.Direction.Y) > 1e-6 || line.Direction.X <= 0 || line.Glyphs.empty()) return false;
    const LayoutGlyph& g = layout.Glyphs()[static_cast<size_t>(line.Glyphs.front())];
    return g.Quad[3].Y > g.Quad[0].Y;
}

std::shared_ptr<const DrawnCells> BuildDrawnCells(const StreamContext& stream) {
    auto drawn = std::make_shared<DrawnCells>();
    if (!stream.AsDrawn) return drawn;
    const DrawnPage& page = stream.AsDrawn();
    const TextLayout& layout = page.Layout();
    const auto& glyphs = layout.Glyphs();
    const auto& lines = layout.Lines();
    const auto& operands = stream.DrawnOperands;
    for (const DrawnRule& r : page.Rules())
        if (std::abs(r.From.X - r.To.X) < T::kRuleSlant)
            drawn->Rules.push_back({(r.From.X + r.To.X) / 2, std::min(r.From.Y, r.To.Y), std::max(r.From.Y, r.To.Y)});
    const std::vector<DrawnCell>& cells = page.Cells();
    // Per text: its glyphs' cells, in the order the glyphs were shown.
    struct Member {
        int32_t Glyph, Cell, Spaces, AllSpaces;
    };
    std::vector<std::vector<Member>> members;
    std::vector<int32_t> rowOf(cells.size(), -1);
    std::unordered_map<int32_t, int32_t> rowIndex;
    std::vector<DrawnCells::Cell> made(cells.size());
    for (size_t c = 0; c < cells.size(); ++c) {
        const DrawnCell& cell = cells[c];
        const LayoutLine& line = lines[static_cast<size_t>(cell.Line)];
        if (!UprightLine(layout, line)) continue;
        made[c].X0 = cell.Start;
        made[c].X1 = cell.End;
        made[c].Y = line.Across;
        made[c].Em = line.Em;
        for (int32_t p = cell.First; p <= cell.Last; ++p) {
            const int32_t gi = line.Glyphs[static_cast<size_t>(p)];
            const LayoutGlyph& g = glyphs[static_cast<size_t>(gi)];
            if (g.Space || g.DuplicateOf >= 0 || g.Depth != 0 || g.OperatorIndex < 0 ||
                static_cast<size_t>(g.OperatorIndex) >= operands.size() || !operands[static_cast<size_t>(g.OperatorIndex)].first)
                continue;
            const auto& [op, shown] = operands[static_cast<size_t>(g.OperatorIndex)];
            const auto [at, added] = drawn->TextOf.emplace(op, static_cast<int32_t>(drawn->Texts.size()));
            if (added) {
                DrawnCells::Text text;
                text.Op = op;
                text.Shown = shown;
                text.Y = line.Across;
                text.Em = line.Em;
                const std::span<const int32_t> own = page.GlyphsOf(g.OperatorIndex);
                text.StartX = own.empty() ? g.Origin.X : glyphs[static_cast<size_t>(own.front())].Origin.X;
                drawn->Texts.push_back(std::move(text));
                members.emplace_back();
            }
            DrawnCells::Text& text = drawn->Texts[static_cast<size_t>(at->second)];
            text.Measured = text.Measured && g.KnownWidth;
            text.InkX0 = std::min(text.InkX0, g.Origin.X);
            text.InkX1 = std::max(text.InkX1, g.Origin.X + g.Width);
            members[static_cast<size_t>(at->second)].push_back({gi, static_cast<int32_t>(c), 0, 0});
        }
        const auto [row, added] = rowIndex.emplace(line.Row, static_cast<int32_t>(drawn->Rows.size()));
        if (added) drawn->Rows.emplace_back();
        rowOf[c] = row->second;
    }
    // Each text's pieces: its glyphs of one cell, when they lie in several.
    for (size_t t = 0; t < drawn->Texts.size(); ++t) {
        std::vector<Member>& m = members[t];
        std::sort(m.begin(), m.end(), [](const Member& a, const Member& b) { return a.Glyph < b.Glyph; });
        DrawnCells::Text& text = drawn->Texts[t];
        // Each glyph's runs of white space before it in its element.
        if (!m.empty()) {
            SpaceRuns runs, all;
            size_t k = 0;
            for (const int32_t gi : page.GlyphsOf(glyphs[static_cast<size_t>(m.front().Glyph)].OperatorIndex)) {
                const LayoutGlyph& g = glyphs[static_cast<size_t>(gi)];
                const int32_t before = runs.Next(g.Item, g.Space);
                const int32_t allBefore = all.Next(0, g.Space);
                while (k < m.size() && m[k].Glyph < gi) ++k;
                if (k < m.size() && m[k].Glyph == gi) {
                    m[k].Spaces = before;
                    m[k].AllSpaces = allBefore;
                }
            }
            text.Spaces = runs.Totals();
            text.AllSpaces = all.Totals().empty() ? 0 : all.Totals().front().second;
        }
        std::vector<int32_t> cellOfPiece;
        for (size_t k = 0; k < m.size(); ++k) {
            const LayoutGlyph& g = glyphs[static_cast<size_t>(m[k].Glyph)];
            const bool starts = k == 0 || m[k].Cell != m[k - 1].Cell;
            if (starts) {
                if (std::find(cellOfPiece.begin(), cellOfPiece.end(), m[k].Cell) != cellOfPiece.end())
                    text.Tangled = true;
                cellOfPiece.push_back(m[k].Cell);
                text.Pieces.emplace_back();
            }
            TakeGlyph(text.Pieces.back(), starts, g.Item, g.ByteStart, g.ByteLength, g.Origin.X, g.Origin.X + g.Width,
                      m[k].Spaces, m[k].AllSpaces);
        }
        if (text.Pieces.size() < 2) {
            text.Pieces.clear();
            if (!cellOfPiece.empty()) made[static_cast<size_t>(cellOfPiece.front())].Parts.emplace_back(static_cast<int32_t>(t), -1);
            continue;
        }
        for (size_t p = 0; p < cellOfPiece.size(); ++p)
            made[static_cast<size_t>(cellOfPiece[p])].Parts.emplace_back(static_cast<int32_t>(t), static_cast<int32_t>(p));
    }
    for (size_t c = 0; c < cells.size(); ++c)
        if (rowOf[c] >= 0) drawn->Rows[static_cast<size_t>(rowOf[c])].push_back(std::move(made[c]));
    for (std::vector<DrawnCells::Cell>& row : drawn->Rows)
        std::sort(row.begin(), row.end(),
                  [](const DrawnCells::Cell& a, const DrawnCells::Cell& b) { return a.X0 < b.X0; });
    return drawn;
}

}  // namespace

const DrawnCells& DrawnCellsOf(StreamContext& stream) {
    if (!stream.Drawn) stream.Drawn = BuildDrawnCells(stream);
    return *stream.Drawn;
}

void RecordDrawnOperands(StreamContext& stream, const ContentOperatorList& operators) {
    stream.Drawn = nullptr;
    stream.DrawnOperands.assign(operators.size(), {});
    for (size_t i = 0; i < operators.size(); ++i) {
        const ContentOperatorPtr& op = operators[i];
        if (op && !op->Operands.empty() && IsTextShowOperator(op->Operator))
            stream.DrawnOperands[i] = {op.get(), op->Operands.back()};
    }
}

bool HoldsCellsOfARow(const StreamContext& stream, int32_t index) {
    if (!stream.AsDrawn || index < 0) return false;
    const DrawnPage& page = stream.AsDrawn();
    int32_t cell = -1;
    for (const int32_t gi : page.GlyphsOf(index)) {
        const int32_t c = page.CellOf(gi);
        if (c < 0) continue;
        if (cell >= 0 && c != cell) return true;
        cell = c;
    }
    return false;
}

bool EndsAtTextEdge(const DrawnCells& drawn, double x, double y, double em) {
    if (!std::isfinite(x) || !std::isfinite(y) || !(em > 0)) return false;
    bool own = false;
    int32_t sharing = 0;
    for (const std::vector<DrawnCells::Cell>& row : drawn.Rows)
        for (const DrawnCells::Cell& c : row) {
            if (std::abs(c.X1 - x) > T::kAlignSharedEnd) continue;
            ++sharing;
            own |= std::abs(c.Y - y) < T::kSameBaselineEm * em;
        }
    return own && sharing >= T::kAlignSharedEndCells;
}

std::optional<DrawnBox> DrawnBoxOf(const DrawnCells& drawn, const ContentOperator* op) {
    if (!op) return std::nullopt;
    const auto found = drawn.TextOf.find(op);
    if (found == drawn.TextOf.end()) return std::nullopt;
    const DrawnCells::Text& t = drawn.Texts[static_cast<size_t>(found->second)];
    return DrawnBox{t.StartX, t.InkX1, t.Y, t.Em};
}

double ToLineSpace(double x, double ctmScale, double ctmTranslation) {
    if (!std::isfinite(x)) return x;
    const double s = ctmScale == 0 ? 1 : ctmScale;
    return (x - ctmTranslation) / s;
}

TextRoom RoomOfOperator(const StreamContext& stream, int32_t index, double oldWidth, double from) {
    if (!stream.AsDrawn || index < 0) return {};
    const DrawnPage& page = stream.AsDrawn();
    const std::span<const int32_t> glyphs = page.GlyphsOf(index);
    if (glyphs.empty()) return {};
    // Along x, as the line geometry measures: upright text only.
    const LayoutGlyph& first = page.Layout().Glyphs()[static_cast<size_t>(glyphs.front())];
    if (std::abs(first.Direction.Y) > 1e-6 || first.Direction.X <= 0 || !(first.Quad[3].Y > first.Quad[0].Y))
        return {};
    return RoomAlong(page, glyphs, oldWidth, from);
}

TextAhead TextAheadOf(const StreamContext& stream, int32_t index, double oldWidth) {
    TextAhead ahead;
    if (!stream.AsDrawn || index < 0) return ahead;
    const DrawnPage& page = stream.AsDrawn();
    const TextRoom room = RoomAlong(page, page.GlyphsOf(index), oldWidth);
    if (!room.Found) return ahead;
    ahead.Found = true;
    ahead.Upright = std::abs(room.Direction.Y) < 1e-6 && room.Direction.X > 0;
    ahead.Start = room.Start;
    ahead.Next = room.TextAfter;
    const LayoutGlyph& g = page.Layout().Glyphs()[static_cast<size_t>(page.GlyphsOf(index).front())];
    const double perUnit = g.FontSize != 0 ? g.Em / std::abs(g.FontSize) : 0;
    ahead.PerTextUnit = std::isfinite(perUnit) && perUnit > 0 ? perUnit : 0;
    return ahead;
}

TextAhead TextAheadOfRun(const StreamContext& stream, int32_t first, int32_t last) {
    TextAhead ahead = TextAheadOf(stream, last);
    if (first == last || !ahead.Found) return ahead;
    const TextAhead start = TextAheadOf(stream, first);
    if (!start.Found || start.Upright != ahead.Upright) {
        ahead.Upright = false;
        return ahead;
    }
    ahead.Start = start.Start;
    ahead.PerTextUnit = start.PerTextUnit;
    return ahead;
}

double LimitWithinCell(double limit, const StreamContext& stream, int32_t index, const TextGraphicsState& state) {
    const TextRoom room = RoomOfOperator(stream, index);
    if (!room.Found || !(room.CellEnd < TextRoom::kNone)) return limit;
    // The line geometry measures from the line start, as if the text began
    // there.
    const double cell = ToLineSpace(state.CurrentX + (room.CellEnd - room.Gutter() - room.Start), state.CtmXScale,
                                    state.CtmXTranslation);
    if (!std::isfinite(cell)) return limit;
    return limit > 0 ? std::min(limit, cell) : cell;
}

bool ShiftStaysInColumn(double shift, const StreamContext& stream, int32_t index, const TextGraphicsState& state) {
    if (stream.Options().TextFitting == TextFittingMode::FitToPage || !(shift > 0)) return true;
    const TextRoom room = RoomOfOperator(stream, index);
    // A cell ahead on the row bounds the line instead.
    if (!room.Found || !(room.ColumnEnd < TextRoom::kNone) || room.CellEnd < TextRoom::kNone ||
        room.NextText < TextRoom::kNone)
        return true;
    const double k = std::abs(state.CtmXScale) > 1e-9 ? std::abs(state.CtmXScale) : 1.0;
    return room.LineEnd + shift * k <= room.ColumnEnd + 0.01;
}


namespace {

enum class CellAlignment { Left, Right, Centred };

using Cell = DrawnCells::Cell;

// The edges of every cell of the page, sorted, so that finding the cells
// that share an edge with one costs a few binary searches.
class EdgeIndex {
public:
    explicit EdgeIndex(const std::vector<std::vector<Cell>>& rows) {
        for (const std::vector<Cell>& row : rows)
            for (const Cell& c : row) {
                lefts_.push_back(c.X0);
                rights_.push_back(c.X1);
                middles_.push_back((c.X0 + c.X1) / 2);
            }
        std::sort(lefts_.begin(), lefts_.end());
        std::sort(rights_.begin(), rights_.end());
        std::sort(middles_.begin(), middles_.end());
    }

    // The alignment the cell shares with the other cells of its column: the
    // edge most of them have in common with it.
    CellAlignment Of(const Cell& cell) const {
        // The cell itself is counted once in each.
        const size_t left = Within(lefts_, cell.X0) - 1;
        const size_t right = Within(rights_, cell.X1) - 1;
        const size_t middle = Within(middles_, (cell.X0 + cell.X1) / 2) - 1;
        if (right > 0 && right > left && right >= middle) return CellAlignment::Right;
        if (middle > 0 && middle > left && middle > right) return CellAlignment::Centred;
        return CellAlignment::Left;
    }

private:
    static size_t Within(const std::vector<double>& sorted, double value) {
        const auto from = std::lower_bound(sorted.begin(), sorted.end(), value - T::kAlignSharedEdge);
        const auto to = std::upper_bound(from, sorted.end(), value + T::kAlignSharedEdge);
        return std::max<size_t>(1, static_cast<size_t>(to - from));
    }
    std::vector<double> lefts_, rights_, middles_;
};

// Moves what the operator shows by `move` page units before its first
// glyph (at the front) or after its last (at the back).
bool AddMove(ContentOperator& op, double move, double unit, bool front) {
    if (!(std::abs(unit) > 1e-9) || op.Operands.empty()) return false;
    const double n = Numbers::RoundHalfEven(-move / unit, 2);
    if (!std::isfinite(n)) return false;
    PdfObjPtr& operand = op.Operands.back();
    std::shared_ptr<PdfArray> array;
    if (op.Operator == "TJ") {
        const auto old = As<PdfArray>(operand);
        if (!old) return false;
        array = std::make_shared<PdfArray>(*old);
    } else if (op.Operator == "Tj" && op.Operands.size() == 1 && Is<PdfStr>(operand)) {
        array = std::make_shared<PdfArray>();
        array->Add(operand);
    } else {
        return false;
    }
    const PdfObjPtr number = MakeObj<PdfReal>(n);
    if (front) {
        array->Items.insert(array->Items.begin(), number);
    } else {
        array->Items.push_back(number);
    }
    operand = array;
    op.Operator = "TJ";
    op.Modified = true;
    return true;
}

// Moves pieces of what the operator shows (as it shows them now): each by
// its move (page units) before its first glyph,
// given back after its last. A Tj becomes a TJ.
bool AddPieceMoves(ContentOperator& op, const std::vector<Piece>& pieces, double unit,
                   const std::vector<std::pair<int32_t, double>>& moves) {
    if (!(std::abs(unit) > 1e-9) || op.Operands.empty()) return false;
    PdfObjPtr& operand = op.Operands.back();
    std::vector<PdfObjPtr> items;
    if (op.Operator == "TJ") {
        const auto old = As<PdfArray>(operand);
        if (!old) return false;
        items = old->Items;
    } else if (op.Operator == "Tj" && op.Operands.size() == 1 && Is<PdfStr>(operand)) {
        items.push_back(operand);
    } else {
        return false;
    }
    // (element, byte, TJ number) to insert, in shown order.
    std::vector<std::tuple<size_t, int32_t, double>> at;
    for (const auto& [piece, move] : moves) {
        if (piece < 0 || static_cast<size_t>(piece) >= pieces.size()) return false;
        const Piece& p = pieces[static_cast<size_t>(piece)];
        const double n = Numbers::RoundHalfEven(-move / unit, 2);
        if (!std::isfinite(n)) return false;
        at.emplace_back(p.FromElement, p.FromByte, n);
        at.emplace_back(p.ToElement, p.ToByte, -n);
    }
    std::stable_sort(at.begin(), at.end(), [](const auto& a, const auto& b) {
        return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) < std::get<0>(b) : std::get<1>(a) < std::get<1>(b);
    });
    std::vector<PdfObjPtr> out;
    size_t k = 0;
    for (size_t e = 0; e < items.size(); ++e) {
        const auto str = As<PdfStr>(items[e]);
        if (!str) {
            while (k < at.size() && std::get<0>(at[k]) == e) out.push_back(MakeObj<PdfReal>(std::get<2>(at[k++])));
            out.push_back(items[e]);
            continue;
        }
        const int32_t length = static_cast<int32_t>(str->GetBytes().size());
        int32_t from = 0;
        for (; k < at.size() && std::get<0>(at[k]) == e; ++k) {
            const int32_t cut = std::clamp(std::get<1>(at[k]), from, length);
            if (cut > from) out.push_back(from == 0 && cut == length ? items[e] : SliceShownString(*str, from, cut));
            from = cut;
            out.push_back(MakeObj<PdfReal>(std::get<2>(at[k])));
        }
        if (from < length || length == 0) out.push_back(from == 0 ? items[e] : SliceShownString(*str, from, length));
    }
    for (; k < at.size(); ++k) out.push_back(MakeObj<PdfReal>(std::get<2>(at[k])));
    operand = MakeObj<PdfArray>(std::move(out));
    op.Operator = "TJ";
    op.Modified = true;
    return true;
}


// An operator's glyphs as the stream shows them now.
struct NowText {
    const ContentOperator* Op = nullptr;
    int32_t Index = -1;
    double InkX0 = kNoEdge, InkX1 = -kNoEdge, Y = 0, Em = 0;
    // Page-space move of one TJ unit (a thousandth of the size, under Tz).
    double Unit = 0;
    bool Measured = true;
    bool Upright = true;
    // It shows glyphs now.
    bool Shows = false;
    struct Ink {
        int32_t Item, ByteStart, ByteLength;
        double X0, X1;
        int32_t Spaces, AllSpaces;
        // The widths of the space glyphs between it and the ink before.
        double SpaceWidths;
    };
    std::vector<Ink> Glyphs;
    std::vector<std::pair<size_t, int32_t>> Spaces;
    int32_t AllSpaces = 0;
};

// The glyphs of the stream as it is now, by text-showing operator in
// stream order (one that shows nothing now has none).
std::vector<NowText> ShownNow(const ContentOperatorList& operators, const FontMap& fonts) {
    std::vector<NowText> texts;
    std::vector<int32_t> at(operators.size(), -1);
    for (size_t i = 0; i < operators.size(); ++i) {
        if (!operators[i] || !IsTextShowOperator(operators[i]->Operator)) continue;
        at[i] = static_cast<int32_t>(texts.size());
        texts.emplace_back();
        texts.back().Op = operators[i].get();
        texts.back().Index = static_cast<int32_t>(i);
    }
    int32_t last = -1;
    SpaceRuns runs, all;
    double spaceWidths = 0;
    GlyphIterator::ForEach(operators, fonts, [&](const Glyph& g) {
        if (g.Depth != 0 || g.OperatorIndex < 0 || static_cast<size_t>(g.OperatorIndex) >= operators.size() ||
            at[static_cast<size_t>(g.OperatorIndex)] < 0 || g.Operator != operators[static_cast<size_t>(g.OperatorIndex)].get())
            return;
        NowText& t = texts[static_cast<size_t>(at[static_cast<size_t>(g.OperatorIndex)])];
        if (g.OperatorIndex != last) {
            if (last >= 0) texts[static_cast<size_t>(at[static_cast<size_t>(last)])].Spaces = runs.Totals();
            runs = SpaceRuns();
            all = SpaceRuns();
            spaceWidths = 0;
            t.Shows = true;
            t.Y = g.Start.Y;
            t.Em = g.EmSize;
            t.Unit = g.Rendering.A / 1000;
            last = g.OperatorIndex;
        }
        const Matrix& m = g.Rendering;
        t.Upright = t.Upright && std::abs(m.B) < 1e-6 && std::abs(m.C) < 1e-6 && m.A > 0 && m.D > 0;
        const bool blank = !g.Text.empty() && Unicode::IsBlank(g.Text);
        const int32_t spaces = runs.Next(g.Item, blank);
        t.AllSpaces = all.Next(0, blank);
        if (blank) {
            spaceWidths += std::abs(g.Width);
            return;
        }
        t.Measured = t.Measured && g.Font && g.Font->HasWidths;
        const double x0 = g.Start.X, x1 = g.Start.X + g.Width;
        t.InkX0 = std::min(t.InkX0, x0);
        t.InkX1 = std::max(t.InkX1, x1);
        t.Glyphs.push_back({g.Item, g.ByteStart, g.ByteLength, x0, x1, spaces, t.AllSpaces, spaceWidths});
        spaceWidths = 0;
    });
    if (last >= 0) texts[static_cast<size_t>(at[static_cast<size_t>(last)])].Spaces = runs.Totals();
    return texts;
}

// Whether two shown operands hold numbers at the same elements, and as
// many elements (two strings: none).
bool SameNumbers(const PdfObjPtr& a, const PdfObjPtr& b) {
    if (Is<PdfStr>(a) && Is<PdfStr>(b)) return true;
    const auto x = As<PdfArray>(a), y = As<PdfArray>(b);
    if (!x || !y || x->Items.size() != y->Items.size()) return false;
    for (size_t k = 0; k < x->Items.size(); ++k)
        if (Is<PdfStr>(x->Items[k]) != Is<PdfStr>(y->Items[k])) return false;
    return true;
}

// The pieces of a text as it shows now, cut at the elements its pieces as
// drawn were cut at; empty when they cannot be (the pieces as drawn part
// inside a string, or a piece now holds no ink).
std::vector<Piece> PiecesNow(const DrawnCells::Text& was, const NowText& now) {
    std::vector<Piece> pieces;
    if (was.Pieces.empty() || was.Tangled || !was.Op || was.Op->Operands.empty()) return pieces;
    if (!SameNumbers(was.Shown, was.Op->Operands.back())) {
        // Rewritten into other elements: the pieces are found again by the
        // runs of white space before them (word spaces that Tw widens), when
        // the text holds as many and a run parts each piece from the one
        // before.
        bool bySpaces = was.AllSpaces == now.AllSpaces;
        for (size_t k = 1; k < was.Pieces.size(); ++k)
            if (was.Pieces[k].FromAllSpaces <= was.Pieces[k - 1].ToAllSpaces) bySpaces = false;
        if (!bySpaces) {
            // Else at its column gaps as it shows now, when it shows as
            // many pieces.
            std::vector<Piece> cut(1);
            for (size_t k = 0; k < now.Glyphs.size(); ++k) {
                const NowText::Ink& g = now.Glyphs[k];
                const bool starts = k == 0 || PartsColumns(g.X0 - now.Glyphs[k - 1].X1, g.SpaceWidths, now.Em);
                if (starts && k > 0) cut.emplace_back();
                TakeGlyph(cut.back(), starts, g.Item, g.ByteStart, g.ByteLength, g.X0, g.X1, g.Spaces, g.AllSpaces);
            }
            if (now.Glyphs.empty() || cut.size() != was.Pieces.size()) return pieces;
            return cut;
        }
        pieces.resize(was.Pieces.size());
        std::vector<bool> started(pieces.size(), false);
        for (const NowText::Ink& g : now.Glyphs) {
            size_t k = 0;
            while (k + 1 < pieces.size() && g.AllSpaces >= was.Pieces[k + 1].FromAllSpaces) ++k;
            TakeGlyph(pieces[k], !started[k], g.Item, g.ByteStart, g.ByteLength, g.X0, g.X1, g.Spaces, g.AllSpaces);
            started[k] = true;
        }
        if (std::find(started.begin(), started.end(), false) != started.end()) pieces.clear();
        return pieces;
    }
    // A piece that begins inside the string the one before it ends in
    // begins after as many runs of white space now: the string must hold
    // as many.
    const auto runsOf = [](const std::vector<std::pair<size_t, int32_t>>& spaces, size_t element) {
        for (const auto& [e, runs] : spaces)
            if (e == element) return runs;
        return -1;
    };
    for (size_t k = 1; k < was.Pieces.size(); ++k) {
        const Piece& p = was.Pieces[k];
        const Piece& before = was.Pieces[k - 1];
        if (p.FromElement < before.ToElement) return pieces;
        if (p.FromElement == before.ToElement &&
            (p.FromSpaces <= 0 || runsOf(was.Spaces, p.FromElement) != runsOf(now.Spaces, p.FromElement)))
            return pieces;
    }
    // Whether a glyph now lies at or after the start of piece k.
    const auto inOrAfter = [&was](const NowText::Ink& g, size_t k) {
        const Piece& p = was.Pieces[k];
        const size_t element = ElementOf(g.Item);
        if (p.FromElement > was.Pieces[k - 1].ToElement) return element >= p.FromElement;
        return element > p.FromElement || (element == p.FromElement && g.Spaces >= p.FromSpaces);
    };
    pieces.resize(was.Pieces.size());
    std::vector<bool> started(pieces.size(), false);
    for (const NowText::Ink& g : now.Glyphs) {
        size_t k = 0;
        while (k + 1 < pieces.size() && inOrAfter(g, k + 1)) ++k;
        TakeGlyph(pieces[k], !started[k], g.Item, g.ByteStart, g.ByteLength, g.X0, g.X1, g.Spaces, g.AllSpaces);
        started[k] = true;
    }
    if (std::find(started.begin(), started.end(), false) != started.end()) pieces.clear();
    return pieces;
}

}  // namespace

void KeepCellAlignment(const ContentOperatorList& operators, const FontMap& fonts, const DrawnCells& drawn) {
    if (drawn.Texts.empty()) return;
    const std::vector<std::vector<Cell>>& rows = drawn.Rows;
    const EdgeIndex edges(rows);
    const auto rewritten = [&drawn](const Cell& cell) {
        return std::any_of(cell.Parts.begin(), cell.Parts.end(), [&drawn](const std::pair<int32_t, int32_t>& part) {
            const DrawnCells::Text& t = drawn.Texts[static_cast<size_t>(part.first)];
            return t.Op && !t.Op->Operands.empty() && t.Op->Operands.back() != t.Shown;
        });
    };
    // Only a right-aligned or centred cell whose text was rewritten can
    // move (running text is left-aligned): most pages stop here.
    bool candidate = false;
    for (const std::vector<Cell>& row : rows)
        for (const Cell& cell : row)
            candidate = candidate || (rewritten(cell) && edges.Of(cell) != CellAlignment::Left);
    if (!candidate) return;
    const std::vector<NowText> now = ShownNow(operators, fonts);
    std::unordered_map<const ContentOperator*, size_t> nowAt;
    for (size_t k = 0; k < now.size(); ++k) nowAt.emplace(now[k].Op, k);
    // The pieces of each text drawn in pieces, as it shows now.
    std::unordered_map<int32_t, std::vector<Piece>> piecesNow;
    for (size_t t = 0; t < drawn.Texts.size(); ++t) {
        const DrawnCells::Text& was = drawn.Texts[t];
        if (was.Pieces.empty()) continue;
        const auto found = nowAt.find(was.Op);
        if (found == nowAt.end()) continue;
        std::vector<Piece> pieces = PiecesNow(was, now[found->second]);
        if (!pieces.empty()) piecesNow.emplace(static_cast<int32_t>(t), std::move(pieces));
    }

    // Moves of pieces of texts, by operator: made once all are known, as
    // each rewrites the operand the others' places refer to.
    std::vector<std::pair<int32_t, std::vector<std::pair<int32_t, double>>>> pieceMoves;
    std::unordered_map<int32_t, size_t> pieceMovesAt;

    for (const std::vector<Cell>& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            const Cell& cell = row[c];
            // The cell's texts as they are now: its own operators and the
            // ones written after them on its baseline; or, for a cell of a
            // row drawn as one text, its pieces of the texts as they are now.
            size_t first = SIZE_MAX, last = 0;
            bool present = !cell.Parts.empty(), inPieces = false;
            for (const auto& [t, piece] : cell.Parts) {
                const DrawnCells::Text& was = drawn.Texts[static_cast<size_t>(t)];
                const auto found = nowAt.find(was.Op);
                if (found == nowAt.end() || was.Tangled || (piece >= 0 && !piecesNow.count(t))) {
                    present = false;
                    break;
                }
                inPieces = inPieces || piece >= 0;
                first = std::min(first, found->second);
                last = std::max(last, found->second);
            }
            if (!present || first == SIZE_MAX) continue;
            bool changed = false, measured = true, upright = true;
            double x0 = kNoEdge, x1 = -kNoEdge;
            // The texts (and pieces) that move with the cell: their index in
            // now, the text as drawn (-1: new) and its piece.
            struct Shown {
                size_t Now;
                int32_t Text, Piece;
            };
            std::vector<Shown> shown;
            auto take = [&](size_t k, int32_t text, int32_t piece, double from, double to) {
                measured = measured && now[k].Measured;
                upright = upright && now[k].Upright;
                shown.push_back({k, text, piece});
                if (to - from > 0.01) {
                    x0 = std::min(x0, from);
                    x1 = std::max(x1, to);
                }
            };
            if (inPieces) {
                for (const auto& [t, piece] : cell.Parts) {
                    const DrawnCells::Text& was = drawn.Texts[static_cast<size_t>(t)];
                    const size_t k = nowAt.find(was.Op)->second;
                    double from = now[k].InkX0, to = now[k].InkX1, wasFrom = was.InkX0, wasTo = was.InkX1;
                    if (piece >= 0) {
                        const Piece& p = piecesNow.find(t)->second[static_cast<size_t>(piece)];
                        const Piece& q = was.Pieces[static_cast<size_t>(piece)];
                        from = p.InkX0, to = p.InkX1, wasFrom = q.InkX0, wasTo = q.InkX1;
                    }
                    // A piece also moves when one before it in its text
                    // changed width.
                    if (std::abs(from - wasFrom) > T::kAlignLeastMove || std::abs(to - wasTo) > T::kAlignLeastMove)
                        changed = true;
                    take(k, t, piece, from, to);
                }
            } else {
                while (last + 1 < now.size() && !drawn.TextOf.count(now[last + 1].Op) &&
                       (!now[last + 1].Shows || std::abs(now[last + 1].Y - cell.Y) < T::kSameBaselineEm * cell.Em))
                    ++last;
                for (size_t k = first; k <= last; ++k) {
                    const NowText& b = now[k];
                    const auto old = drawn.TextOf.find(b.Op);
                    // A text of the cell that shows nothing now (its text
                    // went to another) has changed and does not move.
                    if (!b.Shows) {
                        changed = changed || old != drawn.TextOf.end();
                        continue;
                    }
                    if (std::abs(b.Y - cell.Y) >= T::kSameBaselineEm * cell.Em) continue;
                    int32_t text = -1;
                    if (old == drawn.TextOf.end()) {
                        changed = true;
                    } else {
                        text = old->second;
                        const DrawnCells::Text& was = drawn.Texts[static_cast<size_t>(text)];
                        if (std::abs((b.InkX1 - b.InkX0) - (was.InkX1 - was.InkX0)) > T::kAlignLeastMove)
                            changed = true;
                    }
                    take(k, text, -1, b.InkX0, b.InkX1);
                }
            }
            if (!changed || !measured || !upright || shown.empty() || !(x0 < x1)) continue;
            const CellAlignment alignment = edges.Of(cell);
            // A cell of a row drawn as one text moves with the width of the
            // cells before it in that text: a left-aligned one goes back to
            // where it began.
            if (alignment == CellAlignment::Left && !inPieces) continue;
            double move = alignment == CellAlignment::Right  ? cell.X1 - x1
                          : alignment == CellAlignment::Left ? cell.X0 - x0
                                                             : (cell.X0 + cell.X1 - x0 - x1) / 2;
            // Within the room between the neighbours on the row, a gutter
            // clear of each, never wider than the one the cell was drawn
            // with (a producer may set a cell's text closer to its rule).
            const double gutter = std::max(T::kAlignLeastGutter, T::kAlignGutterEm * cell.Em);
            const auto clear = [gutter](double had) { return std::max(0.0, std::min(gutter, had)); };
            double lo = -kNoEdge, hi = kNoEdge;
            if (c > 0) lo = row[c - 1].X1 + clear(cell.X0 - row[c - 1].X1);
            if (c + 1 < row.size()) hi = row[c + 1].X0 - clear(row[c + 1].X0 - cell.X1);
            const double mid = cell.Y + T::kRuleCrossEm * cell.Em;
            for (const Rule& rule : drawn.Rules) {
                if (rule.Y0 > mid || rule.Y1 < mid) continue;
                if (rule.X <= cell.X0 + T::kAlignSharedEdge) lo = std::max(lo, rule.X + clear(cell.X0 - rule.X));
                if (rule.X >= cell.X1 - T::kAlignSharedEdge) hi = std::min(hi, rule.X - clear(rule.X - cell.X1));
            }
            const double wanted = move;
            if (x0 + move < lo) move = lo - x0;
            if (x1 + move > hi) move = std::min(move, hi - x1);
            if (wanted * move <= 0 || std::abs(move) < T::kAlignLeastMove) continue;
            // Each text of the cell moves on its own and gives the move back
            // after its last glyph, however the next one is positioned.
            const bool movable = std::all_of(shown.begin(), shown.end(), [&now](const Shown& part) {
                const NowText& b = now[part.Now];
                return (b.Op->Operator == "Tj" || b.Op->Operator == "TJ") && std::abs(b.Unit) > 1e-9;
            });
            if (!movable) continue;
            for (const Shown& part : shown) {
                ContentOperator& op = *operators[static_cast<size_t>(now[part.Now].Index)];
                if (part.Piece < 0) {
                    if (AddMove(op, move, now[part.Now].Unit, true)) AddMove(op, -move, now[part.Now].Unit, false);
                    continue;
                }
                const auto [at, added] = pieceMovesAt.emplace(part.Text, pieceMoves.size());
                if (added) pieceMoves.emplace_back(part.Text, std::vector<std::pair<int32_t, double>>{});
                pieceMoves[at->second].second.emplace_back(part.Piece, move);
            }
        }
    }
    for (const auto& [t, moves] : pieceMoves) {
        const DrawnCells::Text& was = drawn.Texts[static_cast<size_t>(t)];
        const NowText& b = now[nowAt.find(was.Op)->second];
        AddPieceMoves(*operators[static_cast<size_t>(b.Index)], piecesNow.find(t)->second, b.Unit, moves);
    }
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer

