/*
 * Lays out the glyphs of text-showing operators by moving a pen along the baseline in text space
 * and mapping each pen position to page space through the text matrix and CTM. Layout handles one
 * operator, reports its glyphs through a callback and returns how far the pen went; the caller
 * must hand that distance to ContentState::Advance before the next operator. ForEach runs that
 * cycle over a whole stream, Collect gathers its glyphs, and GlyphVisitorAdapter does the layout
 * for a walker. Measure uses the same arithmetic without a callback, so it gives an extent but
 * builds no glyphs.
 */
#include "content/interpret/GlyphIterator.h"

#include <array>
#include <cmath>

#include "content/fonts/FontDecoder.h"
#include "content/fonts/StringBytes.h"
#include "content/stream/ContentKeyword.h"
#include "core/objects/PdfNumber.h"

namespace Vorn::Pagewright::Engine {

// Normalises the image of the text-space x axis, so A = 0, B = 12 gives (0, 1). The negated test
// also catches a NaN length; a font size of zero, which makes both parts zero, falls back to (1,
// 0).
Point Glyph::Baseline() const {
    const double len = std::hypot(Rendering.A, Rendering.B);
    if (!(len > 0) || !std::isfinite(len)) return Point{1, 0};
    return Point{Rendering.A / len, Rendering.B / len};
}

namespace {

// Lays out one operator: construct it from the state, feed it strings and numbers in operand
// order, then read Pen or Extent. It keeps references to the state and the callback, so both must
// outlive it, and the state must not advance meanwhile.
class Layouter {
public:
    Layouter(const ContentOperator& op, const ContentState& state, int32_t index, int depth,
             const GlyphIterator::GlyphCallback& fn)
        : state_(state), fn_(fn) {
        const TextState& text = state.Graphics().Text;
        font_ = text.Font.get();
        // Without a size from any Tf the glyphs are still laid out, with zero width; only
        // character and word spacing then move the pen.
        size_ = text.FontSize.value_or(0);
        scale_ = text.HorizontalScaling / 100;
        twoByte_ = font_ && font_->IsType0;
        widthScale_ = font_ ? font_->FontMatrix[0] : 0.001;
        glyph_.Operator = &op;
        glyph_.OperatorIndex = index;
        glyph_.Depth = depth;
        glyph_.Font = font_;
        glyph_.FontSize = size_;
        glyph_.RenderMode = state.Graphics().Text.RenderMode;
        // One operator lies wholly inside or outside a sequence, so this is set once for all its
        // glyphs.
        if (const ActualTextSpan* actual = state.ActualText()) {
            glyph_.ActualTextSpan = actual->Id;
            glyph_.ActualText = actual->Text;
        }
        // [size·Th 0 0 size 0 rise] × Tm × CTM, before any advance.
        base_ = Matrix::Multiply(state.TextMatrix(), state.Graphics().Ctm);
        glyph_.EmSize = std::hypot(base_.C, base_.D) * std::abs(size_);
        rise_ = text.Rise;
        // A move along the baseline changes only the translation of the
        // glyph's matrices: their other parts, and the length of the x axis,
        // are computed once for every glyph (as Multiply and Apply would).
        at_ = Matrix::Multiply(Matrix::Translation(0, rise_), base_);
        baseLength_ = std::hypot(at_.A, at_.B);
        rendering_ = Matrix::Multiply(Matrix{size_ * scale_, 0, 0, size_, 0, 0}, at_);
        riseC_ = rise_ * base_.C;
        riseD_ = rise_ * base_.D;
        // These products look like plain zeros, but zero times an infinite or NaN element is NaN.
        // Keeping them gives the same result as the full matrix multiplication.
        zeroX_ = 0 * at_.A + 0 * at_.C;
        zeroY_ = 0 * at_.B + 0 * at_.D;
        zeroC_ = at_.C * 0;
        zeroD_ = at_.D * 0;
    }

    // Reads codes from the string's bytes and moves the pen past each. The pen is not reset, so
    // the strings of one TJ continue from one another.
    void String(const PdfStr& str, int32_t item) {
        const StringBytes bytes(str);
        const TextState& text = state_.Graphics().Text;
        const bool variable = font_ && font_->CodeLengths;
        const int32_t* byteWidths =
            font_ && font_->HasWidths && !twoByte_ ? FontDecoder::ByteTables(*font_).Widths.data() : nullptr;
        // One-byte codes that each read as one unit are read from the font's
        // table, without building a text per glyph.
        const bool measureOnly = !fn_;
        const char16_t* unitTexts = !measureOnly && !twoByte_ && !variable ? FontDecoder::SingleUnitCodeTexts(font_) : nullptr;
        // What stays the same for every glyph of the string, read once.
        const bool hasWidths = font_ && font_->HasWidths;
        const std::array<double, 256>* exactWidths = byteWidths && font_->ExactWidths ? font_->ExactWidths.get() : nullptr;
        const double charSpacing = text.CharSpacing, wordSpacing = text.WordSpacing;
        glyph_.Item = item;
        size_t step = twoByte_ ? 2 : 1;
        for (size_t i = 0; i < bytes.size(); i += step) {
            // With variable code lengths the step is measured anew at each code. A zero step would
            // loop forever and a code cut off by the string's end cannot be read, so either ends
            // the string.
            if (variable) step = FontDecoder::CodeLength(font_, bytes.begin() + i, bytes.size() - i);
            if (step == 0 || i + step > bytes.size()) break;
            // Two-byte codes have the high byte first: 01 41 reads as 0x0141, which is 321.
            const int32_t code = variable  ? FontDecoder::CodeValue(bytes.begin() + i, step)
                                 : twoByte_ ? (bytes[i] << 8 | bytes[i + 1])
                                            : bytes[i];
            double width = 0;
            if (hasWidths) {
                const int32_t* w = byteWidths ? &byteWidths[code] : font_->Widths.Find(code);
                const int32_t units = w ? *w : font_->DefaultWidth;
                double exact = units;
                if (exactWidths) {
                    const double written = (*exactWidths)[static_cast<size_t>(code)];
                    // The fractional width is taken only when its whole part agrees with the
                    // integer width: 500.6 replaces 500, but 512.3 does not.
                    if (std::trunc(written) == units) exact = written;
                } else if (twoByte_ && font_->ExactCodeWidths) {
                    const auto it = font_->ExactCodeWidths->find(code);
                    if (it != font_->ExactCodeWidths->end() && std::trunc(it->second) == units) exact = it->second;
                }
                width = exact * widthScale_;
            }
            // Spacing is added before horizontal scaling, so Tz scales it too. A width of 0.5 at
            // size 12 with Tc 1 and Tz 50 gives (6 + 1) × 0.5 = 3.5; a one-byte code 32 with Tw 2
            // gives 4.5.
            double tx = width * size_ + charSpacing;
            if (code == 32 && step == 1) tx += wordSpacing;
            tx *= scale_;

            if (measureOnly) {
                // The first pen is noted here, not at construction, so that TJ numbers ahead of
                // the first glyph count in its start.
                if (!any_) firstPen_ = pen_;
                any_ = true;
                pen_ += tx;
                lastEnd_ = pen_;
                continue;
            }
            // Translation(pen, rise) × base, then [size·Th 0 0 size 0 0] × that.
            const double e = pen_ * base_.A + riseC_ + base_.E;
            const double f = pen_ * base_.B + riseD_ + base_.F;
            glyph_.Rendering = rendering_;
            glyph_.Rendering.E = zeroX_ + e;
            glyph_.Rendering.F = zeroY_ + f;
            glyph_.Start = Point{zeroX_ + e, zeroY_ + f};
            glyph_.End = Point{at_.A * tx + zeroC_ + e, at_.B * tx + zeroD_ + f};
            // Leaves out Tc and Tw but includes Tz and the page scale: 0.5 at size 12, Tz 50 and a
            // baseline scale of 2 gives 6. A negative font size makes it negative.
            glyph_.Width = width * size_ * scale_ * baseLength_;
            glyph_.Advance = tx;
            glyph_.Pen = pen_;
            glyph_.Code = code;
            glyph_.ByteStart = static_cast<int32_t>(i);
            glyph_.ByteLength = static_cast<int32_t>(step);
            // Moves only after Start and Pen were taken from the old position.
            pen_ += tx;
            if (unitTexts) {
                const char16_t unit = unitTexts[static_cast<uint8_t>(code)];
                if (glyph_.Text.size() == 1)
                    glyph_.Text[0] = unit;
                else
                    glyph_.Text.assign(1, unit);
            } else {
                // The glyph object is reused and AppendCodeText adds to the string, so the
                // previous glyph's text must be cleared first.
                glyph_.Text.clear();
                FontDecoder::AppendCodeText(font_, code, glyph_.Text);
            }
            // The callback sees the one reused glyph, which the next code overwrites; a caller
            // that keeps it must copy it.
            fn_(glyph_);
        }
    }

    // Numbers are thousandths of the font size and are subtracted: 120 at size 10 and Tz 100 moves
    // the pen back 1.2, and a negative number moves it forward.
    void Number(double n) { pen_ -= n / 1000 * size_ * scale_; }

    double Pen() const { return pen_; }
    // Meaningful only after measuring with an empty callback, since the glyph-building path does
    // not record the first and last pen. A TJ number after the last glyph counts in Advance but
    // not in End.
    ShownExtent Extent() const {
        ShownExtent e;
        e.HasGlyphs = any_;
        e.Advance = pen_;
        if (!any_) return e;
        const Matrix start = Matrix::Multiply(Matrix::Translation(firstPen_, rise_), base_);
        const Matrix end = Matrix::Multiply(Matrix::Translation(lastEnd_, rise_), base_);
        e.Start = Point{start.E, start.F};
        e.End = Point{end.E, end.F};
        const double len = std::hypot(base_.A, base_.B);
        if (len > 0 && std::isfinite(len)) e.Baseline = Point{base_.A / len, base_.B / len};
        e.EmSize = glyph_.EmSize;
        return e;
    }

private:
    const ContentState& state_;
    const GlyphIterator::GlyphCallback& fn_;
    FontInfo* font_ = nullptr;
    double size_ = 0;
    double scale_ = 1;
    double widthScale_ = 0.001;
    double rise_ = 0;
    bool twoByte_ = false;
    Matrix base_;
    // The parts of the glyphs' matrices that do not move with the pen.
    Matrix at_;
    Matrix rendering_;
    double riseC_ = 0, riseD_ = 0, zeroX_ = 0, zeroY_ = 0, zeroC_ = 0, zeroD_ = 0;
    double baseLength_ = 0;
    // In text space from the operator's start, with Tz already applied but not the text matrix.
    double pen_ = 0;
    bool any_ = false;
    double firstPen_ = 0;
    double lastEnd_ = 0;
    Glyph glyph_;
};

}  // namespace

double GlyphIterator::Layout(const ContentOperator& op, const ContentState& state, int32_t operatorIndex, int depth,
                             const GlyphCallback& fn) {
    const auto& operands = op.Operands;
    if (operands.empty()) return 0;
    switch (KeywordOf(op)) {
        case Keyword::Tj:
        case Keyword::Quote:
        case Keyword::DoubleQuote: {
            // The string is the last operand, also for the double quote operator, whose two
            // spacing numbers come before it.
            const PdfStr* str = As<PdfStr>(operands.back().get());
            if (!str) return 0;
            Layouter layout(op, state, operatorIndex, depth, fn);
            layout.String(*str, -1);
            return layout.Pen();
        }
        case Keyword::TJ: {
            const PdfArray* array = As<PdfArray>(operands.back().get());
            if (!array) return 0;
            Layouter layout(op, state, operatorIndex, depth, fn);
            // Elements that are neither string nor number are passed over but still counted, so
            // Item stays the index in the array.
            for (size_t k = 0; k < array->Items.size(); ++k) {
                const PdfObjPtr& item = array->Items[k];
                if (const PdfStr* s = As<PdfStr>(item.get()))
                    layout.String(*s, static_cast<int32_t>(k));
                else if (const auto number = NumberValue(item))
                    layout.Number(*number);
            }
            return layout.Pen();
        }
        default:
            return 0;
    }
}

ShownExtent GlyphIterator::Measure(const ContentOperator& op, const ContentState& state) {
    // Static because the layouter keeps a reference: a temporary passed to its constructor would
    // be gone before String tests it.
    static const GlyphCallback none;
    const auto& operands = op.Operands;
    if (operands.empty()) return {};
    Layouter layout(op, state, -1, 0, none);
    if (const PdfStr* str = As<PdfStr>(operands.back().get()); str && KeywordOf(op) != Keyword::TJ && ShowsText(KeywordOf(op))) {
        layout.String(*str, -1);
    } else if (const PdfArray* array = As<PdfArray>(operands.back().get()); array && KeywordOf(op) == Keyword::TJ) {
        for (const PdfObjPtr& item : array->Items) {
            if (const PdfStr* s = As<PdfStr>(item.get()))
                layout.String(*s, -1);
            else if (const auto number = NumberValue(item))
                layout.Number(*number);
        }
    }
    // An operator that shows no text, or whose last operand has the wrong type, reaches this with
    // nothing laid out and gives no glyphs and a zero advance.
    return layout.Extent();
}

void GlyphIterator::ForEach(const ContentOperatorList& operators, const FontDecoder::FontMap& fonts,
                            const GlyphCallback& fn, const GraphicsState& start, StateRules rules,
                            const NamedActualTexts* named, const ActualTextSpan* open) {
    ContentState state(rules, start);
    state.UseNamedActualTexts(named);
    // Must come before the first operator, so that glyphs shown ahead of any marked content of the
    // stream's own already belong to the outer sequence.
    if (open) state.ContinueActualText(*open);
    for (size_t i = 0; i < operators.size(); ++i) {
        const ContentOperatorPtr& op = operators[i];
        if (!op) continue;
        // The order matters: Apply brings in the operator's own changes, Layout reads the
        // resulting state, and Advance then moves the text matrix so the next operator starts
        // where this one ended. Null operators are skipped but keep their place in the index.
        state.Apply(*op, fonts);
        if (!ShowsText(KeywordOf(*op))) continue;
        state.Advance(Layout(*op, state, static_cast<int32_t>(i), 0, fn));
    }
}

// Each glyph is copied, but its Operator and Font stay raw pointers, so the operators and fonts
// must outlive the result.
std::vector<Glyph> GlyphIterator::Collect(const ContentOperatorList& operators, const FontDecoder::FontMap& fonts,
                                          const GraphicsState& start, StateRules rules) {
    std::vector<Glyph> glyphs;
    ForEach(operators, fonts, [&](const Glyph& g) { glyphs.push_back(g); }, start, rules);
    return glyphs;
}

// The returned advance is the layout's own, so an empty callback still yields it. The inner
// visitor is not told of shown text.
std::optional<double> GlyphVisitorAdapter::OnShowText(const ShownText& shown) {
    return GlyphIterator::Layout(shown.Operator, shown.State, -1, shown.Depth, fn_);
}

}  // namespace Vorn::Pagewright::Engine
