#pragma once

// The text state the layout post-passes follow: the simple line model (the
// text matrix's a and d, the line origin through Tm, Td, TD and BT), the
// font and size of Tf, Tz, Tc and Tw, and a running x that shown text
// advances. q and Q do not restore any of it.

#include <string>

#include "content/stream/ContentOperator.h"
#include "text/replace/TextGraphicsState.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

struct LayoutTextState {
    // The font of the last Tf (nullptr when its name is not in the map), and
    // whether that name is a fallback font's ("__FB...").
    FontInfoPtr Font;
    bool FallbackName = false;
    double FontSize = 12;
    double HorizontalScale = 100;
    double CharSpacing = 0;
    double WordSpacing = 0;
    double A = 1;
    double D = 1;
    double LineX = 0;
    double LineY = 0;
    // Where the next shown text starts.
    double X = 0;

    // Applies BT, Tm, Td, TD, Tf, Tz, Tc and Tw (with enough operands).
    // True for a positioning operator (Tm, Td, TD) that moved the line:
    // the running x is then the new line origin.
    bool Apply(const ContentOperator& op, const FontMap& fonts);
};

}  // namespace Vorn::Pagewright::Engine::TextReplacer
