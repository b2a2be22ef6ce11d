/*
 * Follows a content stream's graphics and text state operator by operator, and measures how far
 * shown text moves the text position. Apply changes the state for one operator but does not move
 * past shown strings; that is done by Advance, or later by a DeferredAdvance that TextMatrixSlot
 * settles. MeasureAdvance and DeferredAdvance both measure through MeasureBytes, so an immediate
 * and a deferred result agree. The operand rule decides what a wrong operand does: under the
 * strict one it mostly reads as 0, otherwise the current value mostly stays.
 */
#include "content/interpret/ContentState.h"

#include <array>
#include <bit>
#include <cstdint>

#include "content/fonts/StringBytes.h"
#include "content/stream/ContentKeyword.h"
#include "core/objects/PdfNumber.h"
#include "core/objects/PdfObjects.h"

namespace Vorn::Pagewright::Engine {

namespace {

// NumberValue and NumberOr read through the pointer, without taking a
// reference to the operand.
[[gnu::always_inline]] inline std::optional<double> ValueOf(const PdfObj* obj) {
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

// Fewer than six operands give a default Matrix and extra ones are ignored, so a caller that needs
// exactly six, as cm does, has to check the count itself.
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

// An operand that is not a number reads as 0 under the strict rule and leaves the current value
// otherwise. Callers therefore pass the value they are about to overwrite.
double ContentState::Number(const PdfObjPtr& operand, double current) const {
    return ValueOr(operand, rules_.OperandRule == StateRules::Operands::Strict ? 0 : current);
}

void ContentState::MoveLine(double tx, double ty) {
    // The translation is the left factor, so the offset is measured in the line's own coordinates,
    // scaled and rotated with it. The start is the line matrix, not the text matrix: text already
    // shown on the line does not shift the next one.
    lineMatrix_ = Matrix::Multiply(Matrix::Translation(tx, ty), lineMatrix_);
    textMatrix_.Set(lineMatrix_);
}

// Only the text matrix moves; the line matrix stays at the line's start, where the next MoveLine
// needs it.
void ContentState::Advance(double tx) { textMatrix_.Set(Matrix::Multiply(Matrix::Translation(tx, 0), textMatrix_.Get())); }

// As Advance moves it.
void TextMatrixSlot::Settle() const {
    // Needs a pending advance: later_ is used without a null check. It is cleared first, so the
    // same advance is not added twice.
    DeferredAdvance* advance = later_;
    later_ = nullptr;
    matrix_ = Matrix::Multiply(Matrix::Translation(advance->Value(), 0), matrix_);
}

void ContentState::Apply(const ContentOperator& op, const FontDecoder::FontMap& fonts, Keyword keyword) {
    const auto& operands = op.Operands;
    const size_t count = operands.size();
    const bool strict = rules_.OperandRule == StateRules::Operands::Strict;
    TextState& text = graphics_.Text;

    // Operators with too few operands leave the state unchanged, apart from the cases below that
    // accept a shorter list.
    switch (keyword) {
        case Keyword::q:
            // The saved copy includes the text state, but not the line and text matrices or the
            // open marked content, which q and Q leave alone.
            saved_.push_back(graphics_);
            return;
        case Keyword::Q:
            // A Q without a matching q is ignored.
            if (saved_.empty()) return;
            if (rules_.SaveTextStateWithQ) {
                // text refers into graphics_, so the leading has to be copied before the
                // assignment replaces it.
                const double leading = text.Leading;
                graphics_ = std::move(saved_.back());
                if (!rules_.SaveLeadingWithQ) graphics_.Text.Leading = leading;
            } else {
                // Here the text state outlives Q: it is moved aside, the rest is restored, and it
                // is put back over the saved one.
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
                // Each component falls back on its own: a wrong second operand can leave the old
                // green while red and blue change.
                for (size_t i = 0; i < 3; ++i) rgb[i] = Number(operands[i], rgb[i]);
            }
            return;
        case Keyword::BT:
            // Both matrices restart with every BT; ET leaves them as they are.
            lineMatrix_ = Matrix::Identity();
            textMatrix_.Set(lineMatrix_);
            inText_ = true;
            return;
        case Keyword::ET:
            inText_ = false;
            return;
        case Keyword::BMC:
            // Pushes an entry even without text, so that the matching EMC has one to pop.
            BeginMarkedContent(nullptr);
            return;
        case Keyword::BDC: {
            std::shared_ptr<PdfStr> text;
            if (count >= 2) {
                // The text comes from the operand's own dictionary, or from the table of named
                // property lists when the operand is a name. Without either, the sequence is still
                // opened, with no replacement text.
                if (const auto properties = As<PdfDict>(operands[1])) {
                    text = As<PdfStr>(properties->Get("ActualText"));
                } else if (const auto name = As<PdfName>(operands[1]); name && named_) {
                    if (const auto it = named_->find(name->Value); it != named_->end()) text = it->second;
                }
            }
            BeginMarkedContent(text.get());
            return;
        }
        case Keyword::EMC:
            if (marked_.empty()) return;
            // Only the sequence that opened the text closes it; the end of one nested inside
            // leaves it open.
            if (marked_.back()) actualOpen_ = false;
            marked_.pop_back();
            return;
        case Keyword::Quote:
            if (count >= 1) MoveLine(0, -text.Leading);
            return;
        case Keyword::DoubleQuote:
            if (count < 1) return;
            // The operands are word spacing, character spacing and string. With one or two of them
            // the spacings stay and only the line moves.
            if (count >= 3) {
                text.WordSpacing = Number(operands[0], text.WordSpacing);
                text.CharSpacing = Number(operands[1], text.CharSpacing);
            }
            MoveLine(0, -text.Leading);
            return;
        case Keyword::Tf:
            // The strict rule wants both name and size; otherwise a name alone changes the font
            // and keeps the size.
            if (count < (strict ? 2u : 1u)) return;
            if (auto fontName = As<PdfName>(operands[0])) {
                text.FontResourceName = fontName->Value;
                const FontInfoPtr* entry = fonts.Find(fontName->Value);
                // A name that is not in the map clears the font but is still recorded, so text is
                // not measured with the previous font's widths.
                text.Font = entry ? *entry : nullptr;
            }
            // The size is read even when the first operand was not a name. A size that is not a
            // number becomes 0 under the strict rule and is ignored otherwise.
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
                // The old matrix counts only for operands that are not
                // numbers, under the tolerant rule.
                bool numbers = true;
                for (size_t k = 0; k < 6 && numbers; ++k) numbers = IsNumber(operands[k]);
                // When all six are numbers, or under the strict rule, Number does not use old, so
                // a default matrix will do. Otherwise the fallback is the text matrix, which
                // includes the advance of text shown so far, not the line matrix.
                const Matrix old = numbers || strict ? Matrix() : textMatrix_.Get();
                lineMatrix_ = Matrix{Number(operands[0], old.A), Number(operands[1], old.B),
                                     Number(operands[2], old.C), Number(operands[3], old.D),
                                     Number(operands[4], old.E), Number(operands[5], old.F)};
                textMatrix_.Set(lineMatrix_);
            }
            return;
        case Keyword::Td:
        case Keyword::TD:
            if (count >= 2) {
                const double ty = ToDouble(operands[1]);
                MoveLine(ToDouble(operands[0]), ty);
                // "0 -14 TD" moves down 14 and sets the leading to 14, so a following T* moves
                // down 14 again.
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

using Measure = TextMeasure;

// A one-byte string: one table entry per glyph. Each glyph's advance is
// added as it is computed, in order, so the total is the same double as a
// glyph-by-glyph walk gives. Out of line, so that the sum stays in a register.
[[gnu::noinline]] double MeasureByteCodes(const uint8_t* bytes, size_t count, const double* ems, const Measure& m) {
    double tx = 0;
    for (size_t i = 0; i < count; ++i) {
        const int32_t code = bytes[i];
        // The code's width / 1000, the same double as dividing here.
        const double em = ems ? ems[code] : 0;
        // With em 0.5, Size 10, CharSpacing 1 and Scale 1 a glyph advances 6; as code 32 with
        // WordSpacing 2 it advances 8. Without a width table only the spacings count.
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
// MeasureByteCodes computes for it, so that summing them in order gives its
// total. Null when the table was filled for another measure and the string
// is too short to pay for filling it again.
const double* ScaledAdvances(const ByteCodeTables& tables, const Measure& m, size_t count) {
    // The key compares the bits of the four doubles, so a table is reused only for exactly the
    // same measure.
    const std::array<uint64_t, 4> key{std::bit_cast<uint64_t>(m.Size), std::bit_cast<uint64_t>(m.CharSpacing),
                                      std::bit_cast<uint64_t>(m.WordSpacing), std::bit_cast<uint64_t>(m.Scale)};
    // The table holds one measure at a time: filling it for a new one replaces the old values,
    // although tables is const here.
    ByteCodeTables::ScaledAdvances& scaled = tables.Scaled;
    // Tested before the length, so short strings also use a table that already fits.
    if (scaled.Valid && scaled.Key == key) return scaled.Advance.data();
    // Filling costs 256 entries whatever the string's length: after a change of size a 10-byte
    // string is summed directly, while one of 24 bytes refills the table.
    if (count < kScaledTableMinBytes) return nullptr;
    for (int32_t code = 0; code < 256; ++code) {
        // These steps must stay the same, in the same order, as in MeasureByteCodes; otherwise
        // rounding would make the total depend on which way a string was measured.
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
    // A single byte left at the end is ignored.
    for (size_t i = 0; i + 2 <= count; i += 2) {
        // High byte first: 0x12 0x34 is code 0x1234. No word spacing is added, not even for code
        // 32, since that applies to one-byte codes.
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

// Codes of several lengths, cut by the font's codespace; word spacing on
// the one-byte code 32.
[[gnu::noinline]] double MeasureCutCodes(const uint8_t* bytes, size_t count, const FontInfo& font,
                                         const Measure& m) {
    double tx = 0;
    for (size_t i = 0, n = 0; i < count; i += n) {
        n = FontDecoder::CodeLength(&font, bytes + i, count - i);
        // A length of 0 would keep i in place and the loop would not end.
        if (n == 0) break;
        const int32_t code = FontDecoder::CodeValue(bytes + i, n);
        double width = 0;
        if (font.HasWidths) {
            const int32_t* w = font.Widths.Find(code);
            width = w ? *w : font.DefaultWidth;
        }
        double glyph = width / 1000 * m.Size + m.CharSpacing;
        if (FontDecoder::IsWordSpaceCode(code, n)) glyph += m.WordSpacing;
        tx += glyph * m.Scale;
    }
    return tx;
}

}  // namespace

double ContentState::MeasureBytes(std::span<const uint8_t> bytes, const FontInfo* font, const TextMeasure& m,
                                  const ByteCodeTables*& tables) {
    // Tested before IsType0, because a font with its own code lengths must not be cut into fixed
    // pairs.
    if (font && font->CodeLengths) return MeasureCutCodes(bytes.data(), bytes.size(), *font, m);
    if (font && font->IsType0) return MeasureCodes(bytes.data(), bytes.size(), font, m);
    // tables belongs to the caller and is looked up once, then reused for the other strings of the
    // same array. All calls that share it must therefore pass the same font.
    if (!tables && font && font->HasWidths) tables = &FontDecoder::ByteTables(*font);
    if (tables) {
        if (const double* advance = ScaledAdvances(*tables, m, bytes.size()))
            return SumAdvances(bytes.data(), bytes.size(), advance);
    }
    // Reached with no font, with no widths, or when ScaledAdvances declined to refill for a short
    // string.
    return MeasureByteCodes(bytes.data(), bytes.size(), tables ? tables->Ems.data() : nullptr, m);
}

double ContentState::MeasureAdvance(const PdfObj& shown) const {
    const TextState& text = graphics_.Text;
    const FontInfo* font = text.Font.get();
    const TextMeasure m = TextMeasure::Of(text);
    const ByteCodeTables* tables = nullptr;
    // The temporary StringBytes lives until the end of the full expression, so the span into its
    // decoded bytes stays valid for the whole call.
    if (shown.Kind() == PdfKind::Str)
        return MeasureBytes(StringBytes(static_cast<const PdfStr&>(shown)).Span(), font, m, tables);
    if (shown.Kind() != PdfKind::Array) return 0;
    double tx = 0;
    for (const PdfObjPtr& item : static_cast<const PdfArray&>(shown).Items) {
        if (const auto* str = As<PdfStr>(item.get())) {
            tx += MeasureBytes(StringBytes(*str).Span(), font, m, tables);
        } else if (const auto number = ValueOf(item.get())) {
            // Numbers in the array are subtracted: a positive one moves the next string back.
            // Items that are neither string nor number add nothing.
            tx -= NumberShift(*number, m);
        }
    }
    return tx;
}

void DeferredAdvance::Arm(const PdfObj& shown, const TextState& text) {
    // Everything Value needs is copied here (font reference, measure, bytes), so the state and the
    // shown object may change before the advance is asked for.
    font_ = text.Font;
    measure_ = TextMeasure::Of(text);
    value_.reset();
    bytes_.clear();
    items_.clear();
    array_ = shown.Kind() == PdfKind::Array;
    shown_ = array_ || shown.Kind() == PdfKind::Str;
    const auto append = [this](const PdfStr& str) {
        const StringBytes bytes(str);
        bytes_.append(reinterpret_cast<const char*>(bytes.begin()), bytes.size());
    };
    if (!array_) {
        if (shown_) append(static_cast<const PdfStr&>(shown));
        return;
    }
    for (const PdfObjPtr& item : static_cast<const PdfArray&>(shown).Items) {
        if (const auto* str = As<PdfStr>(item.get())) {
            // Strings are kept as offsets, not pointers, because bytes_ may move as it grows.
            // Strings of 3 and 2 bytes get offsets 0 and 3.
            const size_t offset = bytes_.size();
            append(*str);
            items_.push_back(Item{false, 0, offset, bytes_.size() - offset});
        } else if (const auto number = ValueOf(item.get())) {
            items_.push_back(Item{true, *number, 0, 0});
        }
    }
}

double DeferredAdvance::Value() {
    // Computed on the first call and kept until the next Arm, so asking again costs nothing.
    if (value_) return *value_;
    const FontInfo* font = font_.get();
    const ByteCodeTables* tables = nullptr;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes_.data());
    double tx = 0;
    if (shown_ && !array_) {
        tx = ContentState::MeasureBytes(std::span<const uint8_t>(data, bytes_.size()), font, measure_, tables);
    } else if (shown_) {
        // The same terms in the same order as MeasureAdvance, so both give the same double. An
        // object that was neither string nor array gives 0.
        for (const Item& item : items_) {
            if (item.IsNumber)
                tx -= ContentState::NumberShift(item.Number, measure_);
            else
                tx += ContentState::MeasureBytes(std::span<const uint8_t>(data + item.Offset, item.Length), font,
                                                 measure_, tables);
        }
    }
    value_ = tx;
    // The reference can go now: a later call returns the kept value before it touches the font.
    font_.reset();
    return tx;
}

void ContentState::BeginMarkedContent(const PdfStr* actualText) {
    // An /ActualText inside another one is read as part of it.
    const bool opens = !actualOpen_ && actualText;
    if (opens) {
        actual_.Text = actualText->GetText();
        // A new number for each opened text keeps two neighbouring sequences with equal text
        // apart. It comes from the outside counter when one is set, else from this state's own
        // last number.
        actual_.Id = spanIds_ ? ++*spanIds_ : actual_.Id + 1;
        actualOpen_ = true;
    }
    // One entry per sequence, true only for the one that opened the text. With one text nested in
    // another the entries are true, false, so the inner EMC changes nothing and the outer one
    // closes it.
    marked_.push_back(opens);
}

}  // namespace Vorn::Pagewright::Engine
