#pragma once

// The partial text and graphics state the replacement walk keeps while it
// goes over a stream's operators: just enough to know the font and size of
// each text-showing operator, where its line starts on the page, the
// horizontal scale from text space to the page, and the colours and text
// matrix values that styling needs.
//
//   TextReplacer::TextGraphicsState state;
//   for (const ContentOperatorPtr& op : operators) {
//       state.Update(*op, fonts);
//       ... state.Font, state.FontSize, state.CurrentX ...
//   }

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "content/fonts/FontDecoder.h"
#include "content/fonts/FontInfo.h"
#include "content/stream/ContentOperator.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

using FontMap = FontDecoder::FontMap;

// What q saves and Q restores.
class GraphicsStateSnapshot {
public:
    FontInfoPtr Font;
    std::optional<std::string> FontName;
    double CtmXScale = 0;
    double CtmXTranslation = 0;
    double FillR = 0, FillG = 0, FillB = 0;
    double StrokeR = 0, StrokeG = 0, StrokeB = 0;
    double HorizontalScale = 0;
    double CharSpacing = 0;
    double WordSpacing = 0;
    double FontSize = 0;
    int32_t RenderMode = 0;
};

// The horizontal part of the CTM, the text matrix's a and d and its line
// translation, the text state parameters and the colours. A new instance
// holds the start values of a stream. Shown text never advances it.
class TextGraphicsState {
public:
    double CtmXScale = 1;
    double CtmXTranslation = 0;
    // The font selected by the last Tf (nullptr when its name is not in the
    // fonts map), and that Tf's name operand.
    FontInfoPtr Font;
    std::optional<std::string> FontName;
    double FontSize = 12;
    double HorizontalScale = 100;  // Tz, percent
    double CharSpacing = 0;        // Tc
    double WordSpacing = 0;        // Tw
    double Leading = 0;            // TL
    int32_t RenderMode = 0;        // Tr
    double FillR = 0, FillG = 0, FillB = 0;
    double StrokeR = 0, StrokeG = 0, StrokeB = 0;
    double TextMatrixA = 1;
    double TextMatrixD = 1;
    // Translation of the text line matrix, in text-matrix units.
    double LineX = 0;
    double LineY = 0;
    // Page-space x of the current line's start.
    double CurrentX = 0;
    std::vector<GraphicsStateSnapshot> SavedStates;

    // Applies one operator's effect (cm, q, Q, Tf, Tz, Tc, Tw, Tr, rg, g, RG,
    // G, Tm, Td, TD, TL, T*, BT, ' and "); any other operator, or one with
    // too few operands, changes nothing.
    void Update(const ContentOperator& op, const FontMap& fonts);
    // Text-matrix a times the CTM x scale.
    double EffectiveXScale() const { return TextMatrixA * CtmXScale; }
};

}  // namespace Vorn::Pagewright::Engine::TextReplacer
