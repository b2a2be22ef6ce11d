#pragma once

// The state a content stream's operators build up, as ContentState tracks
// it: the graphics state that q saves and Q restores (with the text state
// inside it), and the rules by which operators with odd operands change it.

#include <array>
#include <optional>
#include <string>

#include "content/fonts/FontInfo.h"
#include "content/interpret/Matrix.h"

namespace Vorn::Pagewright::Engine {

// Tf, Tc, Tw, Tz, TL, Tr and Ts. Positions (the text and line matrices) are
// not part of it: ContentState keeps them per text object.
struct TextState {
    // Selected by the last Tf naming a font resource; null when that name is
    // not in the font map (or before any Tf).
    FontInfoPtr Font;
    // The name operand of the last Tf that had one.
    std::optional<std::string> FontResourceName;
    // None until a Tf gives a size; consumers choose their own default.
    std::optional<double> FontSize;
    double CharSpacing = 0;
    double WordSpacing = 0;
    // Tz, in percent.
    double HorizontalScaling = 100;
    double Leading = 0;
    // Tr as given (a real stays a real).
    double RenderMode = 0;
    double Rise = 0;
};

struct GraphicsState {
    Matrix Ctm;
    // Red, green, blue as rg/g and RG/G set them; other colour operators are
    // not tracked.
    std::array<double, 3> FillRgb{0, 0, 0};
    std::array<double, 3> StrokeRgb{0, 0, 0};
    TextState Text;
};

// How the tracking treats operands and q/Q. The defaults are PDF's meaning
// read tolerantly; each consumer states where it keeps rules of its own.
struct StateRules {
    enum class Operands {
        // Tf with only a name selects the font; an operand that is not a
        // number leaves its value unchanged (g and G give black).
        Tolerant,
        // Tf needs a name and a size; an operand that is not a number
        // counts as 0.
        Strict,
    };
    Operands OperandRule = Operands::Tolerant;
    // q/Q save and restore the text state with the CTM and colours. When
    // false the text state runs on through Q as set last.
    bool SaveTextStateWithQ = true;
    // Whether TL is part of what Q restores with the text state. When false
    // the leading runs on through Q as set last.
    bool SaveLeadingWithQ = true;
};

}  // namespace Vorn::Pagewright::Engine
