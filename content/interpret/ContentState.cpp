#include "content/interpret/ContentState.h"

#include <array>
#include <bit>
#include <cstdint>

#include "content/fonts/StringBytes.h"
#include "content/stream/ContentKeyword.h"
#include "core/objects/PdfNumber.h"

namespace Vorn::Pagewright::Engine {

namespace {

// NumberValue and NumberOr read through the pointer, without taking a
// reference to the operand.
inline std::optional<double> ValueOf(const PdfObj* obj) {
    if (const auto* i = As<PdfInt>(obj)) return static_cast<double>(i->Value);
    if (const auto* r = As<PdfReal>(obj)) return r->Value;
    return std::nullopt;
}

inline double ValueOr(const PdfObjPtr& obj, double defaultValue) {
    const std::optional<double> v = ValueOf(obj.get());
    return v ? *v : defaultValue;
}

}  // namespace

double ContentState::ToDouble(const PdfObjPtr& operand) { return ValueOr(operand, 0); }

bool ContentState::IsNumber(const PdfObjPtr& operand) { return ValueOf(operand.get()).has_value(); }

Matrix ContentState::MatrixFromOperands(std::span<const PdfObjPtr> operands) {
    Matrix m;
    if (operands.size() < 6) return m;
    m.A = ToDouble(operands[0]);
    m.B = ToDouble(operands[1]);
    m.C = ToDouble(operands[2]);
    m.D = ToDouble(operands[3]);
    m.E = ToDouble(operands[4]);
    m.F = ToDouble(operands[5]);
    return m;
}

double ContentState::Number(const PdfObjPtr& operand, double current) const {
    return ValueOr(operand, rules_.OperandRule == StateRules::Operands::Strict ? 0 : current);
}

void ContentState::MoveLine(double tx, double ty) {
    lineMatrix_ = Matrix::Multiply(Matrix::Translation(tx, ty), lineMatrix_);
    textMatrix_ = lineMatrix_;
}

void ContentState::Advance(double tx) { textMatrix_ = Matrix::Multiply(Matrix::Translation(tx, 0), textMatrix_); }

void ContentState::Apply(const ContentOperator& op, const FontDecoder::FontMap& fonts, Keyword keyword) {
    const auto& operands = op.Operands;
    const size_t count = operands.size();
    const bool strict = rules_.OperandRule == StateRules::Operands::Strict;
    TextState& text = graphics_.Text;

    switch (keyword) {
        case Keyword::q:
            saved_.push_back(graphics_);
            return;
        case Keyword::Q:
            if (saved_.empty()) return;
            if (rules_.SaveTextStateWithQ) {
                const double leading = text.Leading;
                graphics_ = std::move(saved_.back());
                if (!rules_.SaveLeadingWithQ) graphics_.Text.Leading = leading;
            } else {
                TextState current = std::move(text);
                graphics_ = std::move(saved_.back());
                graphics_.Text = std::move(current);
            }
            saved_.pop_back();
            return;
        case Keyword::cm:
            // Exactly six: a cm with more or fewer operands is not a matrix.
            if (count == 6) graphics_.Ctm = Matrix::Multiply(MatrixFromOperands(operands), graphics_.Ctm);
            return;
        case Keyword::g:
        case Keyword::G:
            if (count >= 1) {
                auto& rgb = keyword == Keyword::g ? graphics_.FillRgb : graphics_.StrokeRgb;
                rgb[0] = rgb[1] = rgb[2] = ValueOr(operands[0], 0);
            }
            return;
        case Keyword::rg:
        case Keyword::RG:
            if (count >= 3) {
                auto& rgb = keyword == Keyword::rg ? graphics_.FillRgb : graphics_.StrokeRgb;
                for (size_t i = 0; i < 3; ++i) rgb[i] = Number(operands[i], rgb[i]);
            }
            return;
        case Keyword::BT:
            textMatrix_ = lineMatrix_ = Matrix::Identity();
            inText_ = true;
            return;
        case Keyword::ET:
            inText_ = false;
            return;
        case Keyword::Quote:
            if (count >= 1) MoveLine(0, -text.Leading);
            return;
        case Keyword::DoubleQuote:
            if (count < 1) return;
            if (count >= 3) {
                text.WordSpacing = Number(operands[0], text.WordSpacing);
                text.CharSpacing = Number(operands[1], text.CharSpacing);
            }
            MoveLine(0, -text.Leading);
            return;
        case Keyword::Tf:
            if (count < (strict ? 2u : 1u)) return;
            if (auto fontName = As<PdfName>(operands[0])) {
                text.FontResourceName = fontName->Value;
                const FontInfoPtr* entry = fonts.Find(fontName->Value);
                text.Font = entry ? *entry : nullptr;
            }
            if (count >= 2 && (strict || IsNumber(operands[1]))) text.FontSize = ToDouble(operands[1]);
            return;
        case Keyword::Tc:
            if (count >= 1) text.CharSpacing = Number(operands[0], text.CharSpacing);
            return;
        case Keyword::Tw:
            if (count >= 1) text.WordSpacing = Number(operands[0], text.WordSpacing);
            return;
        case Keyword::Tz:
            if (count >= 1) text.HorizontalScaling = Number(operands[0], text.HorizontalScaling);
            return;
        case Keyword::TL:
            if (count >= 1) text.Leading = Number(operands[0], text.Leading);
            return;
        case Keyword::Tr:
            if (count >= 1) text.RenderMode = Number(operands[0], text.RenderMode);
            return;
        case Keyword::Ts:
            if (count >= 1) text.Rise = Number(operands[0], text.Rise);
            return;
        case Keyword::Tm:
            if (count >= 6) {
                const Matrix& old = textMatrix_;
                lineMatrix_ = Matrix{Number(operands[0], old.A), Number(operands[1], old.B),
                                     Number(operands[2], old.C), Number(operands[3], old.D),
                                     Number(operands[4], old.E), Number(operands[5], old.F)};
                textMatrix_ = lineMatrix_;
            }
            return;
        case Keyword::Td:
        case Keyword::TD:
            if (count >= 2) {
                const double ty = ToDouble(operands[1]);
                MoveLine(ToDouble(operands[0]), ty);
                if (keyword == Keyword::TD) text.Leading = -ty;
            }
            return;
        case Keyword::TStar:
            MoveLine(0, -text.Leading);
            return;
        default:
            return;
    }
}

namespace {

// The spacing and scale a shown string is measured with, read once.
struct Measure {
    double Size;
    double CharSpacing;
    double WordSpacing;
    double Scale;
};

// A one-byte string: one table entry per glyph. Each glyph's advance is
// added as it is computed, in order, so the total is the same double as a
// glyph-by-glyph walk gives. Out of line, so that the sum stays in a register.
[[gnu::noinline]] double MeasureBytes(const uint8_t* bytes, size_t count, const double* ems, const Measure& m) {
    double tx = 0;
    for (size_t i = 0; i < count; ++i) {
        const int32_t code = bytes[i];
        // The code's width / 1000, the same double as dividing here.
        const double em = ems ? ems[code] : 0;
        double glyph = em * m.Size + m.CharSpacing;
        if (code == 32) glyph += m.WordSpacing;
        tx += glyph * m.Scale;
    }
    return tx;
}

// Strings at least this long fill the font's table of scaled advances when
// it was filled for another measure; shorter ones are summed directly.
constexpr size_t kScaledTableMinBytes = 24;

// The advance of every code for this measure, each the same double as
// MeasureBytes computes for it, so that summing them in order gives its
// total. Null when the table was filled for another measure and the string
// is too short to pay for filling it again.
const double* ScaledAdvances(const ByteCodeTables& tables, const Measure& m, size_t count) {
    const std::array<uint64_t, 4> key{std::bit_cast<uint64_t>(m.Size), std::bit_cast<uint64_t>(m.CharSpacing),
                                      std::bit_cast<uint64_t>(m.WordSpacing), std::bit_cast<uint64_t>(m.Scale)};
    ByteCodeTables::ScaledAdvances& scaled = tables.Scaled;
    if (scaled.Valid && scaled.Key == key) return scaled.Advance.data();
    if (count < kScaledTableMinBytes) return nullptr;
    for (int32_t code = 0; code < 256; ++code) {
        double glyph = tables.Ems[code] * m.Size + m.CharSpacing;
        if (code == 32) glyph += m.WordSpacing;
        scaled.Advance[code] = glyph * m.Scale;
    }
    scaled.Key = key;
    scaled.Valid = true;
    return scaled.Advance.data();
}

// The same sum from a table of scaled advances.
[[gnu::noinline]] double SumAdvances(const uint8_t* bytes, size_t count, const double* advance) {
    double tx = 0;
    for (size_t i = 0; i < count; ++i) tx += advance[bytes[i]];
    return tx;
}

// Two-byte codes, widths from the font's map (DefaultWidth when absent).
[[gnu::noinline]] double MeasureCodes(const uint8_t* bytes, size_t count, const FontInfo* font, const Measure& m) {
    double tx = 0;
    for (size_t i = 0; i + 2 <= count; i += 2) {
        const int32_t code = bytes[i] << 8 | bytes[i + 1];
        double width = 0;
        if (font && font->HasWidths) {
            const int32_t* w = font->Widths.Find(code);
            width = w ? *w : font->DefaultWidth;
        }
        const double glyph = width / 1000 * m.Size + m.CharSpacing;
        tx += glyph * m.Scale;
    }
    return tx;
}

}  // namespace

double ContentState::MeasureAdvance(const PdfObj& shown) const {
    const TextState& text = graphics_.Text;
    const FontInfo* font = text.Font.get();
    const Measure m{text.FontSize.value_or(0), text.CharSpacing, text.WordSpacing, text.HorizontalScaling / 100};
    const bool twoByte = font && font->IsType0;
    const ByteCodeTables* tables = nullptr;
    auto measureString = [&](const PdfStr& str) {
        const StringBytes bytes(str);
        if (twoByte) return MeasureCodes(bytes.begin(), bytes.size(), font, m);
        if (!tables && font && font->HasWidths) tables = &FontDecoder::ByteTables(*font);
        if (tables) {
            if (const double* advance = ScaledAdvances(*tables, m, bytes.size()))
                return SumAdvances(bytes.begin(), bytes.size(), advance);
        }
        return MeasureBytes(bytes.begin(), bytes.size(), tables ? tables->Ems.data() : nullptr, m);
    };
    if (shown.Kind() == PdfKind::Str) return measureString(static_cast<const PdfStr&>(shown));
    if (shown.Kind() != PdfKind::Array) return 0;
    double tx = 0;
    for (const PdfObjPtr& item : static_cast<const PdfArray&>(shown).Items) {
        if (const auto* str = As<PdfStr>(item.get())) {
            tx += measureString(*str);
        } else if (const auto number = ValueOf(item.get())) {
            tx -= *number / 1000 * m.Size * m.Scale;
        }
    }
    return tx;
}

}  // namespace Vorn::Pagewright::Engine
