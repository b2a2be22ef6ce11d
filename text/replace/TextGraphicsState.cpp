#include "text/replace/TextGraphicsState.h"

#include "core/objects/PdfNumber.h"
#include "core/support/Numbers.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

void TextGraphicsState::Update(const ContentOperator& op, const FontMap& fonts) {
    const size_t depth = content_.SavedStates();
    content_.Apply(op, fonts);
    // q and Q move the derived values with the shared stack.
    if (content_.SavedStates() > depth) {
        SavedStates.push_back(GraphicsStateSnapshot{CtmXScale, CtmXTranslation});
    } else if (content_.SavedStates() < depth && !SavedStates.empty()) {
        CtmXScale = SavedStates.back().CtmXScale;
        CtmXTranslation = SavedStates.back().CtmXTranslation;
        SavedStates.pop_back();
    }
    UpdateDerived(op);
    ReadContentState();
    Paint.Update(op);
}

void TextGraphicsState::ReadContentState() {
    const GraphicsState& graphics = content_.Graphics();
    const TextState& text = graphics.Text;
    Font = text.Font;
    FontName = text.FontResourceName;
    FontSize = text.FontSize.value_or(12);
    HorizontalScale = text.HorizontalScaling;
    CharSpacing = text.CharSpacing;
    WordSpacing = text.WordSpacing;
    Leading = text.Leading;
    RenderMode = Numbers::SaturateToInt32(text.RenderMode);
    FillR = graphics.FillRgb[0];
    FillG = graphics.FillRgb[1];
    FillB = graphics.FillRgb[2];
    StrokeR = graphics.StrokeRgb[0];
    StrokeG = graphics.StrokeRgb[1];
    StrokeB = graphics.StrokeRgb[2];
}

void TextGraphicsState::UpdateDerived(const ContentOperator& op) {
    const std::string& name = op.Operator;
    const auto& operands = op.Operands;
    const size_t count = operands.size();

    if (name == "cm") {
        // Any cm with six operands or more; only a and e count.
        if (count < 6) return;
        const double a = NumberOr(operands[0], 1);
        const double e = NumberOr(operands[4], 0);
        // The translation goes through the scale in force before this cm.
        CtmXTranslation = CtmXScale * e + CtmXTranslation;
        CtmXScale = CtmXScale * a;
    } else if (name == "Tm") {
        if (count < 6) return;
        const double a = NumberOr(operands[0], TextMatrixA);
        const double d = NumberOr(operands[3], TextMatrixD);
        const double e = NumberOr(operands[4], 0);
        const double f = NumberOr(operands[5], 0);
        CurrentX = e * CtmXScale + CtmXTranslation;
        LineX = e;
        LineY = f;
        TextMatrixD = d == 0 ? 1 : d;
        TextMatrixA = a == 0 ? 1 : a;
    } else if (name == "Td" || name == "TD") {
        if (count < 2) return;
        const double tx = NumberOr(operands[0], 0);
        const double ty = NumberOr(operands[1], 0);
        LineX = LineX + tx * TextMatrixA;
        LineY = LineY + ty * TextMatrixD;
        CurrentX = CurrentX + tx * TextMatrixA * CtmXScale;
    } else if (name == "T*") {
        LineY = LineY - content_.Graphics().Text.Leading * TextMatrixD;
    } else if (name == "BT") {
        LineX = 0;
        LineY = 0;
        TextMatrixD = 1;
        TextMatrixA = 1;
        CurrentX = 0;
    } else if (name == "'" || name == "\"") {
        if (count < 1) return;
        LineY = LineY - content_.Graphics().Text.Leading * TextMatrixD;
    }
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
