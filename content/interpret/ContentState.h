#pragma once

// The state machine of a content stream: one call per operator updates the
// graphics state, the q/Q stack and the text and line matrices. Shown text
// does not move the text matrix by itself; Advance does, by what the caller
// decides (ContentWalker asks its visitor).
//
//   ContentState state(rules);
//   for (const auto& op : operators) state.Apply(*op, fonts);
//   state.Graphics().Text.FontSize.value_or(12);
//
// Usable without a walker by engines that walk an operator list themselves.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/fonts/FontDecoder.h"
#include "content/interpret/GraphicsState.h"
#include "content/stream/ContentKeyword.h"
#include "content/stream/ContentOperator.h"

namespace Vorn::Pagewright::Engine {

// The font's size, Tc, Tw and Tz (as a factor) a shown string is measured
// with.
struct TextMeasure {
    double Size = 0;
    double CharSpacing = 0;
    double WordSpacing = 0;
    double Scale = 1;

    static TextMeasure Of(const TextState& text) {
        return {text.FontSize.value_or(0), text.CharSpacing, text.WordSpacing, text.HorizontalScaling / 100};
    }
};

// The advance of one shown string or TJ array as ContentState measures it,
// taken when first asked for, which may be never: most text is followed by
// an operator that sets the text matrix anew. It keeps a copy of the shown
// bytes and TJ numbers (the operand itself may be read anew by a streaming
// read) and the font and measure the text was shown with.
class DeferredAdvance {
public:
    void Arm(const PdfObj& shown, const TextState& text);
    // The measure, taken once.
    double Value();
    void Clear() {
        font_.reset();
        value_ = 0;
    }

private:
    // One item of a TJ array: a string's bytes in bytes_, or a number.
    struct Item {
        bool IsNumber = false;
        double Number = 0;
        size_t Offset = 0;
        size_t Length = 0;
    };

    std::string bytes_;
    // Empty for a string, which is all of bytes_.
    std::vector<Item> items_;
    bool array_ = false;
    bool shown_ = false;
    FontInfoPtr font_;
    TextMeasure measure_;
    std::optional<double> value_;
};

// The text matrix with, possibly, an advance still to be measured. Reading
// it applies the advance; setting it drops the advance unmeasured. A copy
// takes the matrix with its advance applied.
class TextMatrixSlot {
public:
    TextMatrixSlot() = default;
    TextMatrixSlot(const TextMatrixSlot& other) : matrix_(other.Get()) {}
    TextMatrixSlot& operator=(const TextMatrixSlot& other) {
        matrix_ = other.Get();
        later_ = nullptr;
        return *this;
    }

    const Matrix& Get() const {
        if (later_) Settle();
        return matrix_;
    }
    void Set(const Matrix& m) {
        matrix_ = m;
        later_ = nullptr;
    }
    void Defer(DeferredAdvance& advance) {
        if (later_) Settle();
        later_ = &advance;
    }

private:
    void Settle() const;

    mutable Matrix matrix_;
    mutable DeferredAdvance* later_ = nullptr;
};

// The replacement text (/ActualText) of a marked-content sequence, and a
// number that tells the sequences of one walk apart (from 1).
struct ActualTextSpan {
    std::u16string Text;
    int64_t Id = 0;
};

// The /ActualText of the marked-content property lists a stream's resources
// name (their /Properties entry), by name: what the glyphs of a
// "/Span /MC0 BDC ... EMC" read as. Lists without one are left out.
using NamedActualTexts = std::unordered_map<std::string, std::shared_ptr<PdfStr>>;

class ContentState {
public:
    explicit ContentState(StateRules rules = {}, GraphicsState start = {}) : rules_(rules), graphics_(start) {}

    // Applies one operator; fonts resolve Tf. Operators it does not track
    // change nothing.
    void Apply(const ContentOperator& op, const FontDecoder::FontMap& fonts) { Apply(op, fonts, KeywordOf(op)); }
    // The same for a caller that has classified the operator already.
    void Apply(const ContentOperator& op, const FontDecoder::FontMap& fonts, Keyword keyword);
    // Moves the text matrix by tx (unscaled text space) along its x axis.
    void Advance(double tx);
    // The same by advance's value, taken only when the text matrix is next
    // read or moved; an operator that sets the matrix anew before that (BT,
    // Td, TD, T*, ', ", a Tm of six numbers) drops it unmeasured. advance
    // stays armed, unchanged and alive until it is taken or dropped: it is
    // taken before a form is entered.
    void AdvanceLater(DeferredAdvance& advance) { textMatrix_.Defer(advance); }
    // How far a shown string or TJ array moves the text matrix as the font's
    // widths measure it, with Tc, Tw (single-byte code 32), Tz and the TJ
    // numbers; a font without widths counts its glyphs 0 wide.
    double MeasureAdvance(const PdfObj& shown) const;
    // A string's advance from its bytes (StringBytes) with a given font (may
    // be null) and measure; tables caches the font's byte tables between
    // the strings of one TJ (null at first).
    static double MeasureBytes(std::span<const uint8_t> bytes, const FontInfo* font, const TextMeasure& measure,
                               const ByteCodeTables*& tables);
    // How far a TJ number moves the text back.
    static double NumberShift(double number, const TextMeasure& measure) {
        return number / 1000 * measure.Size * measure.Scale;
    }

    const GraphicsState& Graphics() const { return graphics_; }
    GraphicsState& Graphics() { return graphics_; }
    const Matrix& TextMatrix() const { return textMatrix_.Get(); }
    const Matrix& LineMatrix() const { return lineMatrix_; }
    bool InTextObject() const { return inText_; }
    // The outermost marked-content sequence open with an /ActualText in its
    // properties: what its glyphs read as, together; none outside one.
    const ActualTextSpan* ActualText() const { return actualOpen_ ? &actual_ : nullptr; }
    // Opens a marked-content sequence (BMC, BDC) whose properties hold
    // actualText (null: none). Apply opens BDC's with inline properties, and
    // named ones through the texts UseNamedActualTexts gave; a caller that
    // resolves named properties itself opens them here instead of applying
    // the BDC.
    void BeginMarkedContent(const PdfStr* actualText);
    // The texts of the property lists the stream's resources name (null:
    // none); they must outlive the state.
    void UseNamedActualTexts(const NamedActualTexts* named) { named_ = named; }
    // Numbers the sequences from a counter shared with other states (the
    // streams and forms of one walk), so that their numbers differ; the
    // counter must outlive this state. Without it a state counts from 1.
    void NumberSpansWith(int64_t* counter) { spanIds_ = counter; }
    // Starts inside a sequence opened by the stream that draws this one (a
    // form drawn inside it): its glyphs read as part of that sequence, and
    // no EMC of this stream closes it.
    void ContinueActualText(const ActualTextSpan& open) {
        actual_ = open;
        actualOpen_ = true;
    }
    size_t SavedStates() const { return saved_.size(); }
    const StateRules& Rules() const { return rules_; }

    // An integer or real operand as a double; anything else 0.
    static double ToDouble(const PdfObjPtr& operand);
    static bool IsNumber(const PdfObjPtr& operand);
    static Matrix MatrixFromOperands(std::span<const PdfObjPtr> operands);

private:
    // operand as the rules read it into a value that had `current`.
    double Number(const PdfObjPtr& operand, double current) const;
    void MoveLine(double tx, double ty);

    StateRules rules_;
    GraphicsState graphics_;
    std::vector<GraphicsState> saved_;
    TextMatrixSlot textMatrix_;
    Matrix lineMatrix_;
    bool inText_ = false;
    // Per open marked-content sequence, whether it opened actual_.
    std::vector<bool> marked_;
    ActualTextSpan actual_;
    bool actualOpen_ = false;
    int64_t* spanIds_ = nullptr;
    const NamedActualTexts* named_ = nullptr;
};

}  // namespace Vorn::Pagewright::Engine
