#include "text/replace/LayoutTextState.h"

#include "text/replace/TextOperands.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

bool LayoutTextState::Apply(const ContentOperator& op, const FontMap& fonts) {
    const std::string& k = op.Operator;
    const auto& o = op.Operands;
    if (k == "Tm" && o.size() >= 6) {
        A = ToNumber(o[0], 1);
        if (A == 0) A = 1;
        D = ToNumber(o[3], 1);
        if (D == 0) D = 1;
        LineX = ToNumber(o[4], 0);
        LineY = ToNumber(o[5], 0);
        X = LineX;
        return true;
    }
    if ((k == "Td" || k == "TD") && o.size() >= 2) {
        LineX += ToNumber(o[0], 0) * A;
        LineY += ToNumber(o[1], 0) * D;
        X = LineX;
        return true;
    }
    if (k == "BT") {
        A = D = 1;
        LineX = LineY = X = 0;
    } else if (k == "Tf" && o.size() >= 2) {
        FontSize = ToNumber(o[1], FontSize);
        const auto name = As<PdfName>(o[0]);
        const FontInfoPtr* found = name ? fonts.Find(name->Value) : nullptr;
        Font = found ? *found : nullptr;
        FallbackName = name && name->Value.starts_with("__FB");
    } else if (k == "Tz" && !o.empty()) {
        HorizontalScale = ToNumber(o[0], 100);
    } else if (k == "Tc" && !o.empty()) {
        CharSpacing = ToNumber(o[0], 0);
    } else if (k == "Tw" && !o.empty()) {
        WordSpacing = ToNumber(o[0], 0);
    }
    return false;
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
