#include "text/replace/CellRoom.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "content/fonts/FontDecoder.h"
#include "content/stream/ContentKeyword.h"
#include "text/match/TextOperands.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

// A gap wider than this many ems starts another cell.
constexpr double kCellGapEms = 3;
// Two texts share a baseline when their y differ by less than this many ems.
constexpr double kBaselineEms = 0.3;

struct Matrix {
    double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;
    // this, then m.
    Matrix Then(const Matrix& m) const {
        return {A * m.A + B * m.C, A * m.B + B * m.D, C * m.A + D * m.C, C * m.B + D * m.D,
                E * m.A + F * m.C + m.E, E * m.B + F * m.D + m.F};
    }
    double X(double x, double y) const { return x * A + y * C + E; }
    double Y(double x, double y) const { return x * B + y * D + F; }
    bool Upright() const { return std::abs(B) < 1e-6 && std::abs(C) < 1e-6 && A > 0 && D > 0; }
};

struct TextBox {
    int32_t Index = -1;
    double X0 = 0, X1 = 0, Y = 0, Em = 0;
};

// A vertical edge from Y0 to Y1 at X.
struct Rule {
    double X = 0, Y0 = 0, Y1 = 0;
};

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

Matrix MatrixOf(const ContentOperator& op) {
    return {Num(op, 0), Num(op, 1), Num(op, 2), Num(op, 3), Num(op, 4), Num(op, 5)};
}

// Text-space width of a shown operand without Tz: glyphs, Tc, Tw on single
// byte spaces, and TJ numbers.
double ShownWidth(const PdfObjPtr& operand, const FontInfo* font, double size, double tc, double tw) {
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
        return width;
    };
    if (const auto s = As<PdfStr>(operand)) return strWidth(*s);
    double width = 0;
    if (const auto array = As<PdfArray>(operand)) {
        for (const PdfObjPtr& item : array->Items) {
            if (const auto s = As<PdfStr>(item)) {
                width += strWidth(*s);
            } else if (Is<PdfInt>(item) || Is<PdfReal>(item)) {
                width -= ToNumber(item, 0) / 1000.0 * size;
            }
        }
    }
    return width;
}

void AddEdge(PageLayout& layout, double x, double y0, double y1) {
    if (!std::isfinite(x) || !std::isfinite(y0) || !std::isfinite(y1)) return;
    layout.Rules.push_back({x, std::min(y0, y1), std::max(y0, y1)});
}

void Read(const ContentOperatorList& operators, const FontMap& fonts, PageLayout& layout) {
    Matrix ctm;
    std::vector<Matrix> saved;
    Matrix tm, tlm;
    const FontInfo* font = nullptr;
    double size = 12, tc = 0, tw = 0, tz = 100, leading = 0;
    std::vector<std::tuple<const FontInfo*, double, double, double, double, double>> savedText;
    double px = 0, py = 0;  // current path point, page space
    auto nextLine = [&](double tx, double ty) {
        tlm = Matrix{1, 0, 0, 1, tx, ty}.Then(tlm);
        tm = tlm;
    };
    for (size_t i = 0; i < operators.size(); ++i) {
        if (!operators[i]) continue;
        const ContentOperator& op = *operators[i];
        const size_t n = op.Operands.size();
        switch (KeywordOf(op)) {
            case Keyword::q:
                saved.push_back(ctm);
                savedText.emplace_back(font, size, tc, tw, tz, leading);
                break;
            case Keyword::Q:
                if (!saved.empty()) {
                    ctm = saved.back();
                    saved.pop_back();
                    std::tie(font, size, tc, tw, tz, leading) = savedText.back();
                    savedText.pop_back();
                }
                break;
            case Keyword::cm:
                if (n >= 6) ctm = MatrixOf(op).Then(ctm);
                break;
            case Keyword::BT:
                tm = tlm = Matrix{};
                break;
            case Keyword::Tm:
                if (n >= 6) tm = tlm = MatrixOf(op);
                break;
            case Keyword::Td:
                if (n >= 2) nextLine(Num(op, 0), Num(op, 1));
                break;
            case Keyword::TD:
                if (n >= 2) {
                    leading = -Num(op, 1);
                    nextLine(Num(op, 0), Num(op, 1));
                }
                break;
            case Keyword::TStar:
                nextLine(0, -leading);
                break;
            case Keyword::TL:
                if (n >= 1) leading = Num(op, 0);
                break;
            case Keyword::Tc:
                if (n >= 1) tc = Num(op, 0);
                break;
            case Keyword::Tw:
                if (n >= 1) tw = Num(op, 0);
                break;
            case Keyword::Tz:
                if (n >= 1) tz = Num(op, 0);
                break;
            case Keyword::Tf:
                if (n >= 2) {
                    size = Num(op, 1);
                    font = nullptr;
                    if (const auto name = As<PdfName>(op.Operands[0]))
                        if (const FontInfoPtr* f = fonts.Find(name->Value)) font = f->get();
                }
                break;
            case Keyword::Quote:
            case Keyword::DoubleQuote:
            case Keyword::Tj:
            case Keyword::TJ: {
                if (n == 0) break;
                if (op.Operator == "\"" && n >= 3) {
                    tw = Num(op, 0);
                    tc = Num(op, 1);
                }
                if (op.Operator == "'" || op.Operator == "\"") nextLine(0, -leading);
                const double width = ShownWidth(op.Operands.back(), font, size, tc, tw) * tz / 100;
                const Matrix m = tm.Then(ctm);
                if (m.Upright() && std::isfinite(width)) {
                    TextBox box;
                    box.Index = static_cast<int32_t>(i);
                    box.X0 = m.X(0, 0);
                    box.X1 = m.X(width, 0);
                    box.Y = m.Y(0, 0);
                    box.Em = std::abs(size) * m.D;
                    if (box.X1 < box.X0) std::swap(box.X0, box.X1);
                    layout.Texts.push_back(box);
                }
                if (std::isfinite(width)) tm = Matrix{1, 0, 0, 1, width, 0}.Then(tm);
                break;
            }
            case Keyword::m:
                if (n >= 2 && ctm.Upright()) {
                    px = ctm.X(Num(op, 0), Num(op, 1));
                    py = ctm.Y(Num(op, 0), Num(op, 1));
                }
                break;
            case Keyword::l:
                if (n >= 2 && ctm.Upright()) {
                    const double x = ctm.X(Num(op, 0), Num(op, 1));
                    const double y = ctm.Y(Num(op, 0), Num(op, 1));
                    if (std::abs(x - px) < 0.5 && std::abs(y - py) > 2) AddEdge(layout, (x + px) / 2, py, y);
                    px = x;
                    py = y;
                }
                break;
            case Keyword::re:
                if (n >= 4 && ctm.Upright()) {
                    const double x = Num(op, 0), y = Num(op, 1), w = Num(op, 2), h = Num(op, 3);
                    const double y0 = ctm.Y(x, y), y1 = ctm.Y(x, y + h);
                    AddEdge(layout, ctm.X(x, y), y0, y1);
                    AddEdge(layout, ctm.X(x + w, y), y0, y1);
                }
                break;
            default:
                break;
        }
    }
}

// Names one operator list: its length and some 16 of its operators, spread
// over it, with their spans, numbers and strings (enough to tell the
// streams of a run apart, cheap enough for every query).
uint64_t Fingerprint(const ContentOperatorList& operators) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(operators.size());
    const size_t step = std::max<size_t>(1, operators.size() / 16);
    for (size_t i = 0; i < operators.size(); i += step) {
        const ContentOperator* op = operators[i].get();
        if (!op) continue;
        mix(reinterpret_cast<uintptr_t>(op));
        mix(static_cast<uint64_t>(op->SourceOffset) << 32 ^ static_cast<uint32_t>(op->SourceLength));
        for (const PdfObjPtr& operand : op->Operands) {
            const PdfObj* o = operand.get();
            if (const PdfStr* str = As<PdfStr>(o)) {
                mix(std::hash<std::string>{}(str->Value));
            } else if (Is<PdfInt>(o) || Is<PdfReal>(o)) {
                mix(std::hash<double>{}(ToNumber(operand, 0)));
            } else if (const PdfArray* array = As<PdfArray>(o)) {
                mix(array->Items.size());
                for (const PdfObjPtr& item : array->Items)
                    if (const PdfStr* piece = As<PdfStr>(item.get())) mix(std::hash<std::string>{}(piece->Value));
            }
        }
    }
    return h;
}

thread_local PageLayout layout;

const PageLayout& LayoutOf(const ContentOperatorList& operators, const FontMap& fonts) {
    const uint64_t print = Fingerprint(operators);
    if (layout.List == &operators && layout.Size == operators.size() && layout.Print == print) return layout;
    layout = PageLayout{};
    layout.List = &operators;
    layout.Size = operators.size();
    layout.Print = print;
    Read(operators, fonts, layout);
    return layout;
}

}  // namespace

void ForgetPageLayout() { layout = PageLayout{}; }

double CellRoom::RoomEnd() const {
    if (!Found || Continued) return kNone;
    double end = kNone;
    if (CellEnd < kNone) end = CellEnd - std::max(1.0, 0.2 * Em);
    if (NextText < kNone) end = std::min(end, NextText - 0.25 * Em);
    return end;
}

double ToLineSpace(double x, double ctmScale, double ctmTranslation) {
    if (!std::isfinite(x)) return x;
    const double s = ctmScale == 0 ? 1 : ctmScale;
    return (x - ctmTranslation) / s;
}

CellRoom FindCellRoom(const ContentOperatorList& operators, int32_t index, const FontMap& fonts, double oldWidth) {
    CellRoom room;
    if (index < 0 || static_cast<size_t>(index) >= operators.size()) return room;
    const PageLayout& layout = LayoutOf(operators, fonts);
    const auto it = std::lower_bound(layout.Texts.begin(), layout.Texts.end(), index,
                                     [](const TextBox& b, int32_t i) { return b.Index < i; });
    if (it == layout.Texts.end() || it->Index != index || !(it->Em > 0)) return room;
    const TextBox& self = *it;
    room.Found = true;
    room.StartX = self.X0;
    room.BaselineY = self.Y;
    room.Em = self.Em;
    const double oldEnd = oldWidth > 0 ? self.X0 + oldWidth : self.X1;

    // The rules and edges that cross the text's line, right of its start.
    const double mid = self.Y + 0.3 * self.Em;
    for (const Rule& r : layout.Rules)
        if (r.X > self.X0 + 0.5 && r.Y0 <= mid && r.Y1 >= mid) room.CellEnd = std::min(room.CellEnd, r.X);

    // The texts on the baseline right of the old text, left to right.
    std::vector<const TextBox*> after;
    for (const TextBox& b : layout.Texts) {
        if (b.Index == index || std::abs(b.Y - self.Y) >= kBaselineEms * self.Em) continue;
        if (b.X0 < oldEnd - 0.1 * self.Em || b.X0 >= room.CellEnd) continue;
        if (b.X1 - b.X0 < 0.01) continue;
        after.push_back(&b);
    }
    std::sort(after.begin(), after.end(), [](const TextBox* a, const TextBox* b) { return a->X0 < b->X0; });
    double end = oldEnd;
    for (const TextBox* b : after) {
        if (b->X0 - end > kCellGapEms * self.Em) {
            room.CellEnd = std::min(room.CellEnd, b->X0);
            break;
        }
        if (room.NextText == CellRoom::kNone) {
            room.NextText = b->X0;
            room.Continued = b->X0 - oldEnd < 0.15 * self.Em;
        }
        end = std::max(end, b->X1);
    }
    return room;
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer

namespace Vorn::Pagewright::Engine::TextReplacer {

double LimitWithinCell(double limit, const ContentOperatorList& operators, int32_t index, const FontMap& fonts,
                       const TextGraphicsState& state) {
    const CellRoom room = FindCellRoom(operators, index, fonts);
    if (!room.Found || !(room.CellEnd < CellRoom::kNone)) return limit;
    const double pad = std::max(1.0, 0.2 * room.Em);
    // The line geometry measures from the line start, as if the text began
    // there.
    const double cell =
        ToLineSpace(state.CurrentX + (room.CellEnd - pad - room.StartX), state.CtmXScale, state.CtmXTranslation);
    if (!std::isfinite(cell)) return limit;
    return limit > 0 ? std::min(limit, cell) : cell;
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
