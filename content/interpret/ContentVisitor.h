#pragma once

// What ContentWalker reports while it walks: shown text, images, forms and
// every other operator, each with the state in force.

#include <memory>
#include <optional>
#include <string>

#include "content/interpret/ContentState.h"

namespace Vorn::Pagewright::Engine {

// One Tj, ', " (String set) or TJ (Array set), after the walker applied the
// operator's own state change (the line move of ' and ", their spacing).
class ShownText {
public:
    ShownText(const ContentOperator& op, const PdfObjPtr& shown, const PdfStr* str, const PdfArray* array,
              ContentState& state, int depth)
        : Operator(op), Shown(shown), String(str), Array(array), State(state), Depth(depth), state_(state) {}

    const ContentOperator& Operator;
    // The shown operand (String or Array) as the operator holds it.
    const PdfObjPtr& Shown;
    const PdfStr* String;
    const PdfArray* Array;
    const ContentState& State;
    // 0 for the stream the walk began with, 1 inside a form it drew, ...
    int Depth;

    // The text decoded through the state's font (FontDecoder::DecodeText,
    // or GetTjArrayText for TJ); decoded on first call. Raises what the
    // decoder raises.
    const std::u16string& Text() const;
    // ContentState::MeasureAdvance of the shown operand.
    double MeasuredAdvance() const;
    // In place of returning MeasuredAdvance: the text matrix moves by
    // advance, armed with this operand, once it is next needed
    // (ContentState::AdvanceLater). The visitor then returns none.
    void AdvanceLater(DeferredAdvance& advance) const {
        advance.Arm(*Shown, State.Graphics().Text);
        state_.AdvanceLater(advance);
    }

private:
    ContentState& state_;
    mutable std::optional<std::u16string> text_;
};

// An image XObject drawn by Do (Dict set) or an inline image (BI).
struct ImageDraw {
    const ContentOperator& Operator;
    // The XObject name; empty for an inline image.
    std::string Name;
    // The image stream's dictionary, read without its data: the resolved
    // stream's when the document holds it already, else as stored in the
    // file (its strings not decrypted). Names and numbers (/Width, /Height,
    // /ColorSpace, /BitsPerComponent, /Filter) are those of the stream.
    std::shared_ptr<PdfDict> Dict;
    // The reference the resources name it by (none for a direct object),
    // for a visitor that needs the data.
    std::optional<PdfRef> Ref;
    const ContentState& State;
    int Depth;
};

// A form XObject drawn by Do.
struct FormDraw {
    const ContentOperator& Operator;
    std::string Name;
    std::shared_ptr<PdfStream> Stream;
    // A six-element /Matrix.
    std::optional<Matrix> FormMatrix;
    // The form's /Resources, else those of the stream that draws it.
    std::shared_ptr<PdfDict> Resources;
    const ContentState& State;
    // Depth of the stream that draws the form.
    int Depth;
    // False when the depth limit, a cycle or the operator budget stops the
    // walker from entering the form whatever the visitor answers.
    bool Enterable;
};

class ContentVisitor {
public:
    virtual ~ContentVisitor() = default;
    // How far the text matrix moves after the text (unscaled text space,
    // along its x axis); none leaves it where it is. A visitor that wants
    // the fonts' measure returns text.MeasuredAdvance(), or calls
    // text.AdvanceLater and returns none.
    virtual std::optional<double> OnShowText(const ShownText&) { return std::nullopt; }
    virtual void OnImage(const ImageDraw&) {}
    // Whether the walker enters the form (only when Enterable).
    virtual bool OnForm(const FormDraw&) { return true; }
    // Every operator that is not shown text, an image or a form Do (an
    // unresolvable Do included), after its state change.
    virtual void OnOperator(const ContentOperator&, const ContentState&, int /*depth*/) {}
};

}  // namespace Vorn::Pagewright::Engine
