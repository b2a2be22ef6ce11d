/*
 * Feeds an operator to the line model first, then copies what the layout passes need beside it.
 * Apply does not advance x for shown text; that is left to its caller.
 */
#include "text/replace/LayoutTextState.h"

#include "content/stream/ContentKeyword.h"
#include "text/match/TextOperands.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

bool LayoutTextState::Apply(const ContentOperator& op, const FontMap& fonts) {
    const Keyword k = KeywordOf(op);
    const auto& o = op.Operands;
    const bool positioned = Line.Apply(op, &fonts);
    // BT also restarts x, yet the result stays what the line model reported.
    if (positioned || k == Keyword::BT) {
        X = Line.X;
    } else if (k == Keyword::Tf && o.size() >= 2) {
        const auto name = As<PdfName>(o[0]);
        // A first operand that is not a name clears the flag.
        FallbackName = name && name->Value.starts_with("__FB");
    } else if (k == Keyword::Tz && !o.empty()) {
        HorizontalScale = ToNumber(o[0], 100);
    } else if (k == Keyword::Tc && !o.empty()) {
        CharSpacing = ToNumber(o[0], 0);
    } else if (k == Keyword::Tw && !o.empty()) {
        WordSpacing = ToNumber(o[0], 0);
    }
    return positioned;
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
