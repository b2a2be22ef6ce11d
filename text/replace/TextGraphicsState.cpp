#include "text/replace/TextGraphicsState.h"

#include "core/support/Numbers.h"
#include "text/replace/TextOperands.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

// The operand's value when it is a number.
bool NumberAt(const ContentOperator& op, size_t index, double& out) {
    if (index >= op.Operands.size()) return false;
    const PdfObjPtr& operand = op.Operands[index];
    if (!Is<PdfInt>(operand) && !Is<PdfReal>(operand)) return false;
    out = ToNumber(operand, 0);
    return true;
}

double NumberOr(const ContentOperator& op, size_t index, double fallback) {
    double value = fallback;
    NumberAt(op, index, value);
    return value;
}

}  // namespace

void TextGraphicsState::Update(const ContentOperator& op, const FontMap& fonts) {
    const std::string& name = op.Operator;
    const size_t count = op.Operands.size();
    if (name.empty()) return;

    if (name == "cm") {
        if (count < 6) return;
        const double a = NumberOr(op, 0, 1);
        const double e = NumberOr(op, 4, 0);
        // The translation goes through the scale in force before this cm.
        CtmXTranslation = CtmXScale * e + CtmXTranslation;
        CtmXScale = CtmXScale * a;
    } else if (name == "q") {
        GraphicsStateSnapshot s;
        s.Font = Font;
        s.FontName = FontName;
        s.CtmXScale = CtmXScale;
        s.CtmXTranslation = CtmXTranslation;
        s.FillR = FillR;
        s.FillG = FillG;
        s.FillB = FillB;
        s.StrokeR = StrokeR;
        s.StrokeG = StrokeG;
        s.StrokeB = StrokeB;
        s.HorizontalScale = HorizontalScale;
        s.CharSpacing = CharSpacing;
        s.WordSpacing = WordSpacing;
        s.FontSize = FontSize;
        s.RenderMode = RenderMode;
        SavedStates.push_back(std::move(s));
    } else if (name == "Q") {
        if (SavedStates.empty()) return;
        GraphicsStateSnapshot s = std::move(SavedStates.back());
        SavedStates.pop_back();
        Font = std::move(s.Font);
        FontName = std::move(s.FontName);
        CtmXScale = s.CtmXScale;
        CtmXTranslation = s.CtmXTranslation;
        FillR = s.FillR;
        FillG = s.FillG;
        FillB = s.FillB;
        StrokeR = s.StrokeR;
        StrokeG = s.StrokeG;
        StrokeB = s.StrokeB;
        HorizontalScale = s.HorizontalScale;
        CharSpacing = s.CharSpacing;
        WordSpacing = s.WordSpacing;
        FontSize = s.FontSize;
        RenderMode = s.RenderMode;
    } else if (name == "Tf") {
        if (count < 1) return;
        if (auto fontName = As<PdfName>(op.Operands[0])) {
            FontName = fontName->Value;
            const FontInfoPtr* found = fonts.Find(fontName->Value);
            Font = found ? *found : nullptr;
        }
        if (count >= 2) NumberAt(op, 1, FontSize);
    } else if (name == "Tz") {
        NumberAt(op, 0, HorizontalScale);
    } else if (name == "Tc") {
        NumberAt(op, 0, CharSpacing);
    } else if (name == "Tw") {
        NumberAt(op, 0, WordSpacing);
    } else if (name == "Tr") {
        if (count < 1) return;
        if (auto i = As<PdfInt>(op.Operands[0])) {
            RenderMode = Numbers::SaturateToInt32(i->Value);
        } else if (auto r = As<PdfReal>(op.Operands[0])) {
            RenderMode = Numbers::SaturateToInt32(r->Value);
        }
    } else if (name == "rg") {
        if (count < 3) return;
        NumberAt(op, 0, FillR);
        NumberAt(op, 1, FillG);
        NumberAt(op, 2, FillB);
    } else if (name == "g") {
        if (count < 1) return;
        FillR = FillG = FillB = NumberOr(op, 0, 0);
    } else if (name == "RG") {
        if (count < 3) return;
        StrokeR = ToNumber(op.Operands[0], StrokeR);
        StrokeG = ToNumber(op.Operands[1], StrokeG);
        StrokeB = ToNumber(op.Operands[2], StrokeB);
    } else if (name == "G") {
        if (count < 1) return;
        StrokeR = StrokeG = StrokeB = ToNumber(op.Operands[0], 0);
    } else if (name == "Tm") {
        if (count < 6) return;
        const double a = NumberOr(op, 0, TextMatrixA);
        const double d = NumberOr(op, 3, TextMatrixD);
        const double e = NumberOr(op, 4, 0);
        const double f = NumberOr(op, 5, 0);
        CurrentX = e * CtmXScale + CtmXTranslation;
        LineX = e;
        LineY = f;
        TextMatrixD = d == 0 ? 1 : d;
        TextMatrixA = a == 0 ? 1 : a;
    } else if (name == "Td" || name == "TD") {
        if (count < 2) return;
        const double tx = NumberOr(op, 0, 0);
        const double ty = NumberOr(op, 1, 0);
        LineX = LineX + tx * TextMatrixA;
        LineY = LineY + ty * TextMatrixD;
        CurrentX = CurrentX + tx * TextMatrixA * CtmXScale;
        if (name == "TD") Leading = -ty;
    } else if (name == "TL") {
        if (count < 1) return;
        Leading = ToNumber(op.Operands[0], Leading);
    } else if (name == "T*") {
        LineY = LineY - Leading * TextMatrixD;
    } else if (name == "BT") {
        LineX = 0;
        LineY = 0;
        TextMatrixD = 1;
        TextMatrixA = 1;
        CurrentX = 0;
    } else if (name == "'" || name == "\"") {
        if (count < 1) return;
        LineY = LineY - Leading * TextMatrixD;
        // aw ac string ": the operator sets word and character spacing
        // before it shows its string.
        if (name == "\"" && count >= 3) {
            NumberAt(op, 0, WordSpacing);
            NumberAt(op, 1, CharSpacing);
        }
    }
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
