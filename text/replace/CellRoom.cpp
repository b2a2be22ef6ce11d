#include "text/replace/CellRoom.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "content/fonts/FontDecoder.h"
#include "content/interpret/ContentState.h"
#include "content/layout/LayoutThresholds.h"
#include "content/stream/ContentKeyword.h"
#include "core/support/Numbers.h"
#include "text/match/TextOperands.h"
#include "text/replace/RunContext.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

// What the page layout reads, kept by the drawn-cells snapshot too.
namespace cell_room {

// A run of the glyphs of one text between gaps wider than an em (a cell of
// a row drawn as one text): its ink, and where it lies in the shown
// operand (element of the TJ array, 0 for a string, and byte; To is past
// its last glyph).
struct Piece {
    double InkX0 = 0, InkX1 = 0;
    size_t FromElement = 0, ToElement = 0;
    int32_t FromByte = 0, ToByte = 0;
};

struct TextBox {
    int32_t Index = -1;
    double X0 = 0, X1 = 0, Y = 0, Em = 0;
    ContentOperator* Op = nullptr;
    // Page-space move of one TJ unit (a thousandth of the size, under Tz).
    double Unit = 0;
    // The font was known, so the width is measured, not guessed.
    bool Measured = false;
    // A gap wider than an em lies inside the text.
    bool Wide = false;
    // From the first glyph's start to the last one's end.
    double InkX0 = 0, InkX1 = 0;
    // What it showed, and the state that measures it again.
    PdfObjPtr Shown;
    const FontInfo* Font = nullptr;
    double Size = 0, Tc = 0, Tw = 0, Tz = 100, Scale = 1;
    // With a wide gap inside: its runs of glyphs between such gaps (page
    // space), when there are two or more; the elements of the TJ numbers
    // that cut them.
    std::vector<Piece> Pieces;
    std::vector<size_t> Splits;
};

// A vertical edge from Y0 to Y1 at X.
struct Rule {
    double X = 0, Y0 = 0, Y1 = 0;
};

}  // namespace cell_room

namespace {

// Page-space x and y of the point (x, y) under m.
double XOf(const Matrix& m, double x, double y) { return x * m.A + y * m.C + m.E; }
double YOf(const Matrix& m, double x, double y) { return x * m.B + y * m.D + m.F; }
// m keeps text upright: no rotation, skew or mirroring.
bool Upright(const Matrix& m) { return std::abs(m.B) < 1e-6 && std::abs(m.C) < 1e-6 && m.A > 0 && m.D > 0; }

using cell_room::Rule;
using cell_room::TextBox;

struct PageLayout {
    const ContentOperatorList* List = nullptr;
    size_t Size = 0;
    uint64_t Print = 0;
    std::vector<TextBox> Texts;  // by operator index
    std::vector<Rule> Rules;
};

double Num(const ContentOperator& op, size_t i) {
    return i < op.Operands.size() ? ToNumber(op.Operands[i], 0) : 0;
}

// Whether a shown operand holds a gap wider than an em inside it (a TJ
// number, or a word space widened by Tw): cells of a row drawn as one text.
bool HoldsWideGap(const PdfObjPtr& operand, const FontInfo* font, double size, double tc, double tw) {
    if (!(std::abs(size) > 0)) return false;
    const double em = std::abs(size);
    // A word space (a quarter em, with Tc and Tw) wider than an em.
    const bool wideSpace = 0.25 * em + tc + tw > LayoutThresholds::kAlignCellJoinEm * em && !(font && font->IsType0);
    auto spaces = [&](const PdfStr& s) {
        if (!wideSpace) return false;
        for (uint8_t b : s.GetBytes())
            if (b == 32) return true;
        return false;
    };
    // Raw pointers: no reference counts touched on this path of every
    // rewritten text.
    if (Is<PdfStr>(operand.get())) return wideSpace && spaces(*As<PdfStr>(operand.get()));
    if (const PdfArray* array = As<PdfArray>(operand.get())) {
        for (const PdfObjPtr& item : array->Items) {
            if (const PdfStr* s = As<PdfStr>(item.get())) {
                if (spaces(*s)) return true;
            } else if ((Is<PdfInt>(item) || Is<PdfReal>(item)) &&
                       -ToNumber(item, 0) / 1000.0 * em > LayoutThresholds::kAlignCellJoinEm * em) {
                return true;
            }
        }
    }
    return false;
}

// Text-space advance of a shown operand without Tz (glyphs, Tc, Tw on
// single byte spaces, and TJ numbers), and where its first glyph starts and
// its last one ends (TJ numbers before or after them move only the pen).
struct ShownExtent {
    double Width = 0;
    double InkStart = 0;
    double InkEnd = 0;
};

ShownExtent ShownWidth(const PdfObjPtr& operand, const FontInfo* font, double size, double tc, double tw) {
    ShownExtent extent;
    bool inked = false;
    auto strWidth = [&](const PdfStr& s) {
        const Bytes bytes = s.GetBytes();
        const bool twoByte = font && font->IsType0;
        const size_t codes = twoByte ? bytes.size() / 2 : bytes.size();
        int32_t w = font ? FontDecoder::GetStringWidth(font, s) : -1;
        double width = w >= 0 ? w / 1000.0 * size : codes * 0.5 * size;
        width += codes * tc;
        if (!twoByte)
            for (uint8_t b : bytes)
                if (b == 32) width += tw;
        if (codes > 0) {
            if (!inked) extent.InkStart = extent.Width;
            inked = true;
            extent.InkEnd = extent.Width + width;
        }
        extent.Width += width;
    };
    if (const auto s = As<PdfStr>(operand)) {
        strWidth(*s);
    } else if (const auto array = As<PdfArray>(operand)) {
        for (const PdfObjPtr& item : array->Items) {
            if (const auto s = As<PdfStr>(item)) {
                strWidth(*s);
            } else if (Is<PdfInt>(item) || Is<PdfReal>(item)) {
                extent.Width -= ToNumber(item, 0) / 1000.0 * size;
            }
        }
    }
    if (!inked) extent.InkStart = extent.InkEnd = extent.Width;
    return extent;
}

// The runs of glyphs of a shown operand between gaps wider than an em (TJ
// numbers, or word spaces widened by Tw), in text space without Tz, as
// ShownWidth measures them. splits gets the elements of the TJ numbers that
// cut; with `at`, exactly those elements cut (the numbers of a row whose
// text was replaced, which a compensation may have narrowed).
std::vector<cell_room::Piece> PiecesOf(const PdfObjPtr& operand, const FontInfo* font, double size, double tc,
                                       double tw, std::vector<size_t>& splits,
                                       const std::vector<size_t>* at = nullptr) {
    std::vector<cell_room::Piece> pieces;
    splits.clear();
    const double em = std::abs(size);
    if (!(em > 0)) return pieces;
    const bool twoByte = font && font->IsType0;
    const bool wideSpace = 0.25 * em + tc + tw > LayoutThresholds::kAlignCellJoinEm * em && !twoByte;
    double x = 0;
    bool gap = true;
    auto width = [&](const PdfStr& s, int32_t from, int32_t to, size_t codes) {
        const int32_t w = font ? FontDecoder::GetStringWidth(font, *SliceShownString(s, from, to)) : -1;
        return (w >= 0 ? w / 1000.0 * size : codes * 0.5 * size) + codes * tc;
    };
    auto ink = [&](size_t e, int32_t from, int32_t to, double w) {
        if (gap || pieces.empty()) {
            pieces.push_back({x, x + w, e, e, from, to});
        } else {
            pieces.back().InkX1 = x + w;
            pieces.back().ToElement = e;
            pieces.back().ToByte = to;
        }
        gap = false;
        x += w;
    };
    auto str = [&](const PdfStr& s, size_t e) {
        const Bytes bytes = s.GetBytes();
        const int32_t n = static_cast<int32_t>(bytes.size());
        if (!wideSpace) {
            const size_t codes = twoByte ? bytes.size() / 2 : bytes.size();
            if (codes == 0) return;
            double w = width(s, 0, n, codes);
            if (!twoByte)
                for (uint8_t b : bytes)
                    if (b == 32) w += tw;
            ink(e, 0, n, w);
            return;
        }
        for (int32_t k = 0; k < n;) {
            if (bytes[static_cast<size_t>(k)] == 32) {
                x += width(s, k, k + 1, 1) + tw;
                gap = true;
                ++k;
                continue;
            }
            int32_t j = k;
            while (j < n && bytes[static_cast<size_t>(j)] != 32) ++j;
            ink(e, k, j, width(s, k, j, static_cast<size_t>(j - k)));
            k = j;
        }
    };
    if (const auto s = As<PdfStr>(operand)) {
        str(*s, 0);
    } else if (const auto array = As<PdfArray>(operand)) {
        for (size_t e = 0; e < array->Items.size(); ++e) {
            const PdfObjPtr& item = array->Items[e];
            if (const auto piece = As<PdfStr>(item)) {
                str(*piece, e);
            } else if (Is<PdfInt>(item) || Is<PdfReal>(item)) {
                const double move = -ToNumber(item, 0) / 1000.0 * size;
                x += move;
                const bool cut = at ? std::find(at->begin(), at->end(), e) != at->end()
                                    : move > LayoutThresholds::kAlignCellJoinEm * em;
                if (cut) {
                    if (!gap && !pieces.empty()) splits.push_back(e);
                    gap = true;
                }
            }
        }
    }
    return pieces;
}

// Whether two TJ arrays hold numbers at the same elements, and as many
// elements.
bool SameNumbers(const PdfObjPtr& a, const PdfObjPtr& b) {
    const auto x = As<PdfArray>(a), y = As<PdfArray>(b);
    if (!x || !y || x->Items.size() != y->Items.size()) return false;
    for (size_t k = 0; k < x->Items.size(); ++k)
        if (Is<PdfStr>(x->Items[k]) != Is<PdfStr>(y->Items[k])) return false;
    return true;
}

// Sets the box's pieces, from text space (without Tz) to page space; none
// unless there are two or more.
void PlacePieces(TextBox& box, std::vector<cell_room::Piece> pieces) {
    box.Pieces.clear();
    if (pieces.size() < 2) return;
    for (cell_room::Piece& p : pieces) {
        p.InkX0 = box.X0 + p.InkX0 * box.Tz / 100 * box.Scale;
        p.InkX1 = box.X0 + p.InkX1 * box.Tz / 100 * box.Scale;
        if (p.InkX1 < p.InkX0) std::swap(p.InkX0, p.InkX1);
    }
    box.Pieces = std::move(pieces);
}

void AddEdge(PageLayout& layout, double x, double y0, double y1) {
    if (!std::isfinite(x) || !std::isfinite(y0) || !std::isfinite(y1)) return;
    layout.Rules.push_back({x, std::min(y0, y1), std::max(y0, y1)});
}

// What operators showed before their rewrite, by operator.
class ShownBefore {
public:
    explicit ShownBefore(const std::vector<std::pair<const ContentOperator*, PdfObjPtr>>* before) {
        if (before)
            for (const auto& [op, shown] : *before) map_.emplace(op, shown);
    }
    // What the operator showed as drawn: its last operand, or what it
    // showed before its rewrite.
    const PdfObjPtr& Of(const ContentOperator& op) const {
        if (!map_.empty()) {
            const auto found = map_.find(&op);
            if (found != map_.end() && found->second) return found->second;
        }
        return op.Operands.back();
    }

private:
    // The first record of an operator is what it showed as drawn.
    std::unordered_map<const ContentOperator*, PdfObjPtr> map_;
};

// With `before`, the operators it holds are read as showing what they
// showed before.
void Read(const ContentOperatorList& operators, const FontMap& fonts, PageLayout& layout,
          const ShownBefore* before = nullptr) {
    // The text and graphics state as the text layout's interpreter follows
    // it (q and Q save and restore the text state with the CTM).
    ContentState state;
    double px = 0, py = 0;  // current path point, page space
    for (size_t i = 0; i < operators.size(); ++i) {
        if (!operators[i]) continue;
        const ContentOperator& op = *operators[i];
        const size_t n = op.Operands.size();
        const Keyword keyword = KeywordOf(op);
        const Matrix& ctm = state.Graphics().Ctm;
        switch (keyword) {
            case Keyword::Quote:
            case Keyword::DoubleQuote:
            case Keyword::Tj:
            case Keyword::TJ: {
                if (n == 0) break;
                // ' and " go to the next line first (" sets Tw and Tc).
                state.Apply(op, fonts, keyword);
                const TextState& text = state.Graphics().Text;
                const FontInfo* font = text.Font.get();
                const double size = text.FontSize.value_or(12), tc = text.CharSpacing, tw = text.WordSpacing,
                             tz = text.HorizontalScaling;
                const PdfObjPtr& operand = before ? before->Of(op) : op.Operands.back();
                const ShownExtent extent = ShownWidth(operand, font, size, tc, tw);
                const double width = extent.Width * tz / 100;
                const Matrix m = Matrix::Multiply(state.TextMatrix(), ctm);
                if (Upright(m) && std::isfinite(width)) {
                    TextBox box;
                    box.Index = static_cast<int32_t>(i);
                    box.X0 = XOf(m, 0, 0);
                    box.X1 = XOf(m, width, 0);
                    box.Y = YOf(m, 0, 0);
                    box.Em = std::abs(size) * m.D;
                    box.Op = operators[i].get();
                    box.Unit = size / 1000 * tz / 100 * m.A;
                    box.Measured = font != nullptr;
                    box.Wide = HoldsWideGap(operand, font, size, tc, tw);
                    box.Shown = operand;
                    box.Font = font;
                    box.Size = size;
                    box.Tc = tc;
                    box.Tw = tw;
                    box.Tz = tz;
                    box.Scale = m.A;
                    if (box.X1 < box.X0) std::swap(box.X0, box.X1);
                    box.InkX0 = XOf(m, extent.InkStart * tz / 100, 0);
                    box.InkX1 = XOf(m, extent.InkEnd * tz / 100, 0);
                    if (box.InkX1 < box.InkX0) std::swap(box.InkX0, box.InkX1);
                    if (box.Wide) PlacePieces(box, PiecesOf(operand, font, size, tc, tw, box.Splits));
                    layout.Texts.push_back(box);
                }
                if (std::isfinite(width)) state.Advance(width);
                break;
            }
            case Keyword::m:
                if (n >= 2 && Upright(ctm)) {
                    px = XOf(ctm, Num(op, 0), Num(op, 1));
                    py = YOf(ctm, Num(op, 0), Num(op, 1));
                }
                break;
            case Keyword::l:
                if (n >= 2 && Upright(ctm)) {
                    const double x = XOf(ctm, Num(op, 0), Num(op, 1));
                    const double y = YOf(ctm, Num(op, 0), Num(op, 1));
                    if (std::abs(x - px) < 0.5 && std::abs(y - py) > 2) AddEdge(layout, (x + px) / 2, py, y);
                    px = x;
                    py = y;
                }
                break;
            case Keyword::re:
                if (n >= 4 && Upright(ctm)) {
                    const double x = Num(op, 0), y = Num(op, 1), w = Num(op, 2), h = Num(op, 3);
                    const double y0 = YOf(ctm, x, y), y1 = YOf(ctm, x, y + h);
                    AddEdge(layout, XOf(ctm, x, y), y0, y1);
                    AddEdge(layout, XOf(ctm, x + w, y), y0, y1);
                }
                break;
            default:
                state.Apply(op, fonts, keyword);
                break;
        }
    }
}


}  // namespace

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

}  // namespace Vorn::Pagewright::Engine::TextReplacer


namespace Vorn::Pagewright::Engine::TextReplacer {

struct DrawnCells {
    std::vector<TextBox> Texts;
    std::vector<Rule> Rules;
};

namespace {

// Edges within this distance (page space) are shared.
constexpr double kEdgeTolerance = 0.5;
// Moves smaller than this are not made.
constexpr double kLeastMove = 0.05;
constexpr double kNoEdge = std::numeric_limits<double>::infinity();

struct Cell {
    std::vector<const TextBox*> Boxes;
    // Which piece of each box the cell holds (-1: all of it).
    std::vector<int32_t> Pieces;
    double X0 = 0, X1 = 0, Y = 0, Em = 0;
};

// The ink of a box, or of one of its pieces.
double InkX0(const TextBox& b, int32_t piece) { return piece < 0 ? b.InkX0 : b.Pieces[static_cast<size_t>(piece)].InkX0; }
double InkX1(const TextBox& b, int32_t piece) { return piece < 0 ? b.InkX1 : b.Pieces[static_cast<size_t>(piece)].InkX1; }

enum class CellAlignment { Left, Right, Centred };

bool RuleCrosses(const std::vector<Rule>& rules, double x0, double x1, double y, double em) {
    const double mid = y + LayoutThresholds::kRuleCrossEm * em;
    for (const Rule& r : rules)
        if (r.X > x0 && r.X < x1 && r.Y0 <= mid && r.Y1 >= mid) return true;
    return false;
}

// The rows of the texts (one baseline each), each cut into cells at gaps
// wider than an em and at rules.
std::vector<std::vector<Cell>> RowsOf(const std::vector<TextBox>& texts, const std::vector<Rule>& rules) {
    std::vector<const TextBox*> shown;
    for (const TextBox& b : texts)
        if (b.InkX1 - b.InkX0 > 0.01 && b.Em > 0 && std::isfinite(b.Y)) shown.push_back(&b);
    std::sort(shown.begin(), shown.end(), [](const TextBox* a, const TextBox* b) { return a->Y > b->Y; });
    std::vector<std::vector<Cell>> rows;
    for (size_t i = 0; i < shown.size();) {
        size_t j = i + 1;
        while (j < shown.size() &&
               std::abs(shown[j]->Y - shown[i]->Y) < LayoutThresholds::kSameBaselineEm * shown[i]->Em)
            ++j;
        // Each text, or each piece of a text that holds cells of its row.
        std::vector<std::pair<const TextBox*, int32_t>> line;
        for (size_t k = i; k < j; ++k) {
            if (shown[k]->Pieces.empty()) {
                line.emplace_back(shown[k], -1);
                continue;
            }
            for (size_t p = 0; p < shown[k]->Pieces.size(); ++p) line.emplace_back(shown[k], static_cast<int32_t>(p));
        }
        std::sort(line.begin(), line.end(), [](const auto& a, const auto& b) {
            return InkX0(*a.first, a.second) < InkX0(*b.first, b.second);
        });
        std::vector<Cell> cells;
        for (const auto& [b, piece] : line) {
            const double x0 = InkX0(*b, piece), x1 = InkX1(*b, piece);
            if (!cells.empty()) {
                Cell& c = cells.back();
                if (x0 - c.X1 <= LayoutThresholds::kAlignCellJoinEm * std::max(c.Em, b->Em) &&
                    !RuleCrosses(rules, c.X1, x0, c.Y, c.Em)) {
                    c.Boxes.push_back(b);
                    c.Pieces.push_back(piece);
                    c.X1 = std::max(c.X1, x1);
                    continue;
                }
            }
            cells.push_back(Cell{{b}, {piece}, x0, x1, b->Y, b->Em});
        }
        rows.push_back(std::move(cells));
        i = j;
    }
    return rows;
}

}  // namespace

bool EndsAtTextEdge(const DrawnCells& drawn, double x, double y, double em) {
    constexpr double kEdge = 1.0;
    if (!std::isfinite(x) || !std::isfinite(y) || !(em > 0)) return false;
    bool own = false;
    int32_t sharing = 0;
    for (const std::vector<Cell>& row : RowsOf(drawn.Texts, drawn.Rules))
        for (const Cell& c : row) {
            if (std::abs(c.X1 - x) > kEdge) continue;
            ++sharing;
            own |= std::abs(c.Y - y) < LayoutThresholds::kSameBaselineEm * em;
        }
    return own && sharing >= 3;
}

std::optional<DrawnBox> DrawnBoxOf(const DrawnCells& drawn, const ContentOperator* op) {
    if (!op) return std::nullopt;
    for (const TextBox& b : drawn.Texts)
        if (b.Op == op) return DrawnBox{b.InkX0, b.InkX1, b.Y, b.Em};
    return std::nullopt;
}

namespace {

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
        const auto from = std::lower_bound(sorted.begin(), sorted.end(), value - kEdgeTolerance);
        const auto to = std::upper_bound(from, sorted.end(), value + kEdgeTolerance);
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

// Moves pieces of what the operator shows (pieces of `now`, the operator's
// box as it is now): each by its move (page units) before its first glyph,
// given back after its last. A Tj becomes a TJ.
bool AddPieceMoves(ContentOperator& op, const TextBox& now, const std::vector<std::pair<int32_t, double>>& moves) {
    if (!(std::abs(now.Unit) > 1e-9) || op.Operands.empty()) return false;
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
        if (piece < 0 || static_cast<size_t>(piece) >= now.Pieces.size()) return false;
        const cell_room::Piece& p = now.Pieces[static_cast<size_t>(piece)];
        const double n = Numbers::RoundHalfEven(-move / now.Unit, 2);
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

}  // namespace

namespace {

// Whether the stream could hold a table: a vertical rule or rectangle edge,
// a text with a gap of more than an em inside it (cells of a row in one
// text), or two texts on one baseline. Only positions are followed, no
// widths are measured: a page of running text with one text per line is
// told from a table cheaply, and its cells are never read.
bool MayHoldCells(const ContentOperatorList& operators, const FontMap& fonts, const ShownBefore& before) {
    ContentState state;
    double px = 0, py = 0;
    // Baseline and em of each upright text.
    std::vector<std::pair<double, double>> lines;
    for (const ContentOperatorPtr& p : operators) {
        if (!p) continue;
        const ContentOperator& op = *p;
        const size_t n = op.Operands.size();
        const Keyword k = KeywordOf(op);
        const Matrix& ctm = state.Graphics().Ctm;
        switch (k) {
            case Keyword::Quote:
            case Keyword::DoubleQuote:
            case Keyword::Tj:
            case Keyword::TJ: {
                if (n == 0) break;
                state.Apply(op, fonts, k);
                const TextState& text = state.Graphics().Text;
                const double size = text.FontSize.value_or(12);
                if (HoldsWideGap(before.Of(op), text.Font.get(), size, text.CharSpacing, text.WordSpacing))
                    return true;
                const Matrix m = Matrix::Multiply(state.TextMatrix(), ctm);
                if (Upright(m) && std::isfinite(YOf(m, 0, 0))) lines.emplace_back(YOf(m, 0, 0), std::abs(size) * m.D);
                // The pen moves along the line by an unknown width: the next
                // text of the object is on this baseline unless moved.
                break;
            }
            case Keyword::m:
                if (n >= 2 && Upright(ctm)) {
                    px = XOf(ctm, Num(op, 0), Num(op, 1));
                    py = YOf(ctm, Num(op, 0), Num(op, 1));
                }
                break;
            case Keyword::l:
                if (n >= 2 && Upright(ctm)) {
                    const double x = XOf(ctm, Num(op, 0), Num(op, 1));
                    const double y = YOf(ctm, Num(op, 0), Num(op, 1));
                    if (std::abs(x - px) < 0.5 && std::abs(y - py) > 2) return true;
                    px = x;
                    py = y;
                }
                break;
            case Keyword::re:
                if (n >= 4 && Upright(ctm) && std::abs(Num(op, 3)) > 2) return true;
                break;
            default:
                state.Apply(op, fonts, k);
                break;
        }
    }
    std::sort(lines.begin(), lines.end());
    for (size_t i = 1; i < lines.size(); ++i)
        if (lines[i].first - lines[i - 1].first <
            LayoutThresholds::kSameBaselineEm * std::max(lines[i].second, lines[i - 1].second))
            return true;
    return false;
}

}  // namespace

bool HoldsCellsOfARow(const PdfObjPtr& operand, const FontInfo* font, double size, double tc, double tw) {
    return operand && HoldsWideGap(operand, font, size, tc, tw);
}

std::shared_ptr<const DrawnCells> ReadDrawnCells(
    const ContentOperatorList& operators, const FontMap& fonts,
    const std::vector<std::pair<const ContentOperator*, PdfObjPtr>>* before) {
    const ShownBefore shown(before);
    // Without a table the page has no cells to keep aligned.
    if (!MayHoldCells(operators, fonts, shown)) return std::make_shared<DrawnCells>();
    PageLayout read;
    Read(operators, fonts, read, &shown);
    auto drawn = std::make_shared<DrawnCells>();
    drawn->Texts = std::move(read.Texts);
    drawn->Rules = std::move(read.Rules);
    return drawn;
}

namespace {

// Whether some text shows another operand now, of another width.
bool AnyWidthChanged(const DrawnCells& drawn) {
    for (const TextBox& b : drawn.Texts) {
        if (!b.Op || b.Op->Operands.empty() || b.Op->Operands.back() == b.Shown) continue;
        // A row drawn as one text may keep its width while its cells change.
        if (!b.Pieces.empty()) return true;
        const ShownExtent now = ShownWidth(b.Op->Operands.back(), b.Font, b.Size, b.Tc, b.Tw);
        const double width = (now.InkEnd - now.InkStart) * b.Tz / 100 * b.Scale;
        if (!std::isfinite(width) || std::abs(width - (b.InkX1 - b.InkX0)) > kLeastMove) return true;
    }
    return false;
}

}  // namespace

void KeepCellAlignment(const ContentOperatorList& operators, const FontMap& fonts, const DrawnCells& drawn) {
    if (drawn.Texts.empty()) return;
    const std::vector<std::vector<Cell>> rows = RowsOf(drawn.Texts, drawn.Rules);
    const EdgeIndex edges(rows);
    // Only a right-aligned or centred cell whose text was rewritten can
    // move (running text is left-aligned): most pages stop here.
    const auto rewritten = [](const Cell& cell) {
        return std::any_of(cell.Boxes.begin(), cell.Boxes.end(), [](const TextBox* b) {
            return b->Op && !b->Op->Operands.empty() && b->Op->Operands.back() != b->Shown;
        });
    };
    bool candidate = false;
    for (const std::vector<Cell>& row : rows)
        for (const Cell& cell : row)
            candidate = candidate || (rewritten(cell) && edges.Of(cell) != CellAlignment::Left);
    if (!candidate || !AnyWidthChanged(drawn)) return;
    PageLayout now;
    Read(operators, fonts, now);
    std::unordered_map<const ContentOperator*, size_t> nowAt, drawnAt;
    for (size_t k = 0; k < now.Texts.size(); ++k) nowAt.emplace(now.Texts[k].Op, k);
    for (size_t k = 0; k < drawn.Texts.size(); ++k) drawnAt.emplace(drawn.Texts[k].Op, k);
    // A row drawn as one text is cut where it was cut as drawn.
    for (const TextBox& was : drawn.Texts) {
        if (was.Pieces.empty()) continue;
        const auto found = nowAt.find(was.Op);
        if (found == nowAt.end()) continue;
        TextBox& b = now.Texts[found->second];
        if (b.Op->Operands.empty() || !SameNumbers(was.Shown, b.Op->Operands.back())) continue;
        std::vector<size_t> splits;
        PlacePieces(b, PiecesOf(b.Op->Operands.back(), b.Font, b.Size, b.Tc, b.Tw, splits, &was.Splits));
    }

    // Moves of pieces of texts, by operator: made once all are known, as
    // each rewrites the operand the others' places refer to.
    std::vector<std::pair<const TextBox*, std::vector<std::pair<int32_t, double>>>> pieceMoves;
    std::unordered_map<const ContentOperator*, size_t> pieceMovesAt;

    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c) {
            const Cell& cell = rows[r][c];
            // The cell's texts as they are now: its own operators and the
            // ones written after them on its baseline; or, for a cell of a
            // row drawn as one text, its pieces of the texts as they are now.
            size_t first = SIZE_MAX, last = 0;
            bool present = true, pieced = false;
            for (size_t k = 0; k < cell.Boxes.size(); ++k) {
                const TextBox* b = cell.Boxes[k];
                const auto found = nowAt.find(b->Op);
                if (found == nowAt.end() ||
                    (cell.Pieces[k] >= 0 && now.Texts[found->second].Pieces.size() != b->Pieces.size())) {
                    present = false;
                    break;
                }
                pieced = pieced || cell.Pieces[k] >= 0;
                first = std::min(first, found->second);
                last = std::max(last, found->second);
            }
            if (!present || first == SIZE_MAX) continue;
            bool changed = false, measured = true, wide = false;
            double x0 = kNoEdge, x1 = -kNoEdge;
            // The texts (and pieces) that move with the cell.
            std::vector<std::pair<const TextBox*, int32_t>> shown;
            auto take = [&](const TextBox& b, int32_t piece) {
                measured = measured && b.Measured;
                shown.emplace_back(&b, piece);
                if (InkX1(b, piece) - InkX0(b, piece) > 0.01) {
                    x0 = std::min(x0, InkX0(b, piece));
                    x1 = std::max(x1, InkX1(b, piece));
                }
            };
            if (pieced) {
                for (size_t k = 0; k < cell.Boxes.size(); ++k) {
                    const TextBox* was = cell.Boxes[k];
                    const TextBox& b = now.Texts[nowAt.find(was->Op)->second];
                    const int32_t piece = cell.Pieces[k];
                    // A piece also moves when one before it in its text
                    // changed width.
                    if (std::abs(InkX0(b, piece) - InkX0(*was, piece)) > kLeastMove ||
                        std::abs(InkX1(b, piece) - InkX1(*was, piece)) > kLeastMove)
                        changed = true;
                    wide = wide || (piece < 0 && b.Wide);
                    take(b, piece);
                }
            } else {
                while (last + 1 < now.Texts.size() && !drawnAt.count(now.Texts[last + 1].Op) &&
                       std::abs(now.Texts[last + 1].Y - cell.Y) < LayoutThresholds::kSameBaselineEm * cell.Em)
                    ++last;
                for (size_t k = first; k <= last; ++k) {
                    const TextBox& b = now.Texts[k];
                    if (std::abs(b.Y - cell.Y) >= LayoutThresholds::kSameBaselineEm * cell.Em) continue;
                    const auto old = drawnAt.find(b.Op);
                    if (old == drawnAt.end()) {
                        changed = true;
                    } else {
                        const TextBox& was = drawn.Texts[old->second];
                        if (std::abs((b.InkX1 - b.InkX0) - (was.InkX1 - was.InkX0)) > kLeastMove) changed = true;
                    }
                    wide = wide || b.Wide;
                    take(b, -1);
                }
            }
            if (!changed || !measured || wide || shown.empty() || !(x0 < x1)) continue;
            const CellAlignment alignment = edges.Of(cell);
            // A cell of a row drawn as one text moves with the width of the
            // cells before it in that text: a left-aligned one goes back to
            // where it began.
            if (alignment == CellAlignment::Left && !pieced) continue;
            double move = alignment == CellAlignment::Right  ? cell.X1 - x1
                          : alignment == CellAlignment::Left ? cell.X0 - x0
                                                             : (cell.X0 + cell.X1 - x0 - x1) / 2;
            // Within the room between the neighbours on the row, a gutter
            // clear of each, never wider than the one the cell was drawn
            // with (a producer may set a cell's text closer to its rule).
            const double gutter = std::max(1.0, 0.25 * cell.Em);
            const auto clear = [gutter](double had) { return std::max(0.0, std::min(gutter, had)); };
            double lo = -kNoEdge, hi = kNoEdge;
            if (c > 0) lo = rows[r][c - 1].X1 + clear(cell.X0 - rows[r][c - 1].X1);
            if (c + 1 < rows[r].size()) hi = rows[r][c + 1].X0 - clear(rows[r][c + 1].X0 - cell.X1);
            const double mid = cell.Y + LayoutThresholds::kRuleCrossEm * cell.Em;
            for (const Rule& rule : drawn.Rules) {
                if (rule.Y0 > mid || rule.Y1 < mid) continue;
                if (rule.X <= cell.X0 + kEdgeTolerance) lo = std::max(lo, rule.X + clear(cell.X0 - rule.X));
                if (rule.X >= cell.X1 - kEdgeTolerance) hi = std::min(hi, rule.X - clear(rule.X - cell.X1));
            }
            const double wanted = move;
            if (x0 + move < lo) move = lo - x0;
            if (x1 + move > hi) move = std::min(move, hi - x1);
            if (wanted * move <= 0 || std::abs(move) < kLeastMove) continue;
            // Each text of the cell moves on its own and gives the move back
            // after its last glyph, however the next one is positioned.
            const bool movable = std::all_of(shown.begin(), shown.end(), [](const auto& part) {
                const TextBox* b = part.first;
                return (b->Op->Operator == "Tj" || b->Op->Operator == "TJ") && std::abs(b->Unit) > 1e-9;
            });
            if (!movable) continue;
            for (const auto& [b, piece] : shown) {
                if (piece < 0) {
                    if (AddMove(*b->Op, move, b->Unit, true)) AddMove(*b->Op, -move, b->Unit, false);
                    continue;
                }
                const auto [at, added] = pieceMovesAt.emplace(b->Op, pieceMoves.size());
                if (added) pieceMoves.emplace_back(b, std::vector<std::pair<int32_t, double>>{});
                pieceMoves[at->second].second.emplace_back(piece, move);
            }
        }
    }
    for (const auto& [b, moves] : pieceMoves) AddPieceMoves(*b->Op, *b, moves);
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
