#pragma once

// The text state the layout post-passes follow: the simple line model with
// the font and size of Tf, plus Tz, Tc and Tw, whether the font is a fallback
// font's, and a running x that shown text advances. q and Q do not restore
// any of it.

#include "content/stream/ContentOperator.h"
#include "text/match/LinePosition.h"
#include "text/replace/TextGraphicsState.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

struct LayoutTextState {
    // The text matrix's a and d, the line origin, the font (nullptr when
    // Tf's name is not in the map) and the size.
    LinePosition Line;
    // The last Tf named a fallback font ("__FB...").
    bool FallbackName = false;
    double HorizontalScale = 100;
    double CharSpacing = 0;
    double WordSpacing = 0;
    // Where the next shown text starts.
    double X = 0;

    // Applies BT, Tm, Td, TD, Tf, Tz, Tc and Tw (with enough operands).
    // True for a positioning operator (Tm, Td, TD) that moved the line:
    // the running x is then the new line origin.
    bool Apply(const ContentOperator& op, const FontMap& fonts);
};

}  // namespace Vorn::Pagewright::Engine::TextReplacer
