/*
 * Follows a content stream operator by operator, keeping the font, spacing, colours and horizontal
 * position that text replacement reads. Each operator goes first to the shared content state, then
 * to the x-only values derived here, and last to the paint record. The public text state and
 * colour members are copies refreshed at the end of every update.
 */
#include "text/replace/TextGraphicsState.h"

#include "content/stream/ContentKeyword.h"
#include "core/objects/PdfNumber.h"
#include "core/support/Numbers.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

void TextGraphicsState::Update(const ContentOperator& op, const FontMap& fonts) {
    // The depth is read before Apply because only its change shows whether a q or Q took effect; a
    // Q that leaves the depth unchanged restores nothing here.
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
    // Runs after Apply, so the leading it reads from content_ is already current, while the
    // Leading member still holds the previous copy.
    UpdateDerived(op, KeywordOf(op));
    ReadContentState();
    Paint.Update(op);
}

void TextGraphicsState::ReadContentState() {
    const GraphicsState& graphics = content_.Graphics();
    const TextState& text = graphics.Text;
    // The font and its name change on few operators: compared rather than
    // copied after each one.
    if (Font != text.Font) Font = text.Font;
    if (FontName != text.FontResourceName) FontName = text.FontResourceName;
    // Until a size is set, 12 stands in, matching the member's initial value.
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

void TextGraphicsState::UpdateDerived(const ContentOperator& op, Keyword keyword) {
    const auto& operands = op.Operands;
    const size_t count = operands.size();

    switch (keyword) {
        case Keyword::cm: {
            // Any cm with six operands or more; only a and e count.
            if (count < 6) return;
            const double a = NumberOr(operands[0], 1);
            const double e = NumberOr(operands[4], 0);
            // The translation goes through the scale in force before this cm.
            CtmXTranslation = CtmXScale * e + CtmXTranslation;
            CtmXScale = CtmXScale * a;
            return;
        }
        case Keyword::Tm: {
            if (count < 6) return;
            const double a = NumberOr(operands[0], TextMatrixA);
            const double d = NumberOr(operands[3], TextMatrixD);
            const double e = NumberOr(operands[4], 0);
            const double f = NumberOr(operands[5], 0);
            CurrentX = e * CtmXScale + CtmXTranslation;
            LineX = e;
            LineY = f;
            // A zero is stored as 1, so later Td and T* moves still have an effect.
            TextMatrixD = d == 0 ? 1 : d;
            TextMatrixA = a == 0 ? 1 : a;
            return;
        }
        case Keyword::Td:
        case Keyword::TD: {
            if (count < 2) return;
            const double tx = NumberOr(operands[0], 0);
            const double ty = NumberOr(operands[1], 0);
            LineX = LineX + tx * TextMatrixA;
            LineY = LineY + ty * TextMatrixD;
            // A move is relative, so only the scales apply: tx 10 with a = 2 and CTM scale 0.5
            // adds 20 to LineX and 10 here.
            CurrentX = CurrentX + tx * TextMatrixA * CtmXScale;
            return;
        }
        case Keyword::TStar:
            LineY = LineY - content_.Graphics().Text.Leading * TextMatrixD;
            return;
        case Keyword::BT:
            LineX = 0;
            LineY = 0;
            TextMatrixD = 1;
            TextMatrixA = 1;
            CurrentX = 0;
            return;
        case Keyword::Quote:
        case Keyword::DoubleQuote:
            if (count < 1) return;
            LineY = LineY - content_.Graphics().Text.Leading * TextMatrixD;
            return;
        default:
            return;
    }
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
