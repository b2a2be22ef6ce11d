#pragma once

// The operand line model: the text matrix's a and d (0 counts as 1) and the
// line origin through Tm, Td, TD and BT, with the font and size of Tf, read
// from the operators alone. Edits that move positioning operands (the tail
// shift, column gaps, the lines of a match across operators) follow it; where
// glyphs are on the page is the text layout's (content/layout). Rotation,
// skew and the advance of shown text are not modelled.
//
//   LinePosition line;
//   for (const ContentOperatorPtr& op : operators) line.Apply(*op, &fonts);

#include <cmath>
#include <string>

#include "content/fonts/FontDecoder.h"
#include "content/layout/LayoutThresholds.h"
#include "content/stream/ContentKeyword.h"
#include "content/stream/ContentOperator.h"
#include "text/match/TextOperands.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

// The text matrix's a and d and the line origin, with the font and size
// that Tf selects.
struct LinePosition {
    double A = 1;
    double D = 1;
    double X = 0;
    double Y = 0;
    double Size = 12;
    FontInfoPtr Font;

    // Tm, Td, TD, BT and Tf; fonts, when given, resolves Tf's name. True
    // for a Tm, Td or TD that moved the line.
    bool Apply(const ContentOperator& op, const FontDecoder::FontMap* fonts) {
        const Keyword k = KeywordOf(op);
        const auto& o = op.Operands;
        if (k == Keyword::Tm && o.size() >= 6) {
            A = ToNumber(o[0], 1);
            if (A == 0) A = 1;
            D = ToNumber(o[3], 1);
            if (D == 0) D = 1;
            X = ToNumber(o[4], 0);
            Y = ToNumber(o[5], 0);
            return true;
        }
        if ((k == Keyword::Td || k == Keyword::TD) && o.size() >= 2) {
            X += ToNumber(o[0], 0) * A;
            Y += ToNumber(o[1], 0) * D;
            return true;
        }
        if (k == Keyword::BT) {
            A = D = 1;
            X = Y = 0;
        } else if (k == Keyword::Tf && o.size() >= 2) {
            Size = ToNumber(o[1], Size);
            if (fonts) {
                const auto name = As<PdfName>(o[0]);
                const FontInfoPtr* found = name ? fonts->Find(name->Value) : nullptr;
                Font = found ? *found : nullptr;
            }
        }
        return false;
    }
    // The origin is on the line of baseline y.
    bool OnLine(double y) const { return std::abs(Y - y) < LayoutThresholds::kOperandSameLine; }
};

}  // namespace Vorn::Pagewright::Engine::TextReplacer
