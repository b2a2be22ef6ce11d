#pragma once

// The partial text and graphics state the replacement walk keeps while it
// goes over a stream's operators: just enough to know the font and size of
// each text-showing operator, where its line starts on the page, the
// horizontal scale from text space to the page, and the colours and text
// matrix values that styling needs.
//
// ContentState interprets the operators (q/Q, the text state, the font and
// the colours); this class adds the x-only values the replacement derives
// itself: the horizontal part of the CTM, the text matrix's a and d, the line
// translation and the page-space x of the line start. They differ from the
// full matrices on skewed input and are kept as they are.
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
#include "content/interpret/ContentState.h"
#include "content/stream/ContentKeyword.h"
#include "content/stream/ContentOperator.h"
#include "text/replace/PaintState.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

using FontMap = FontDecoder::FontMap;

// What q saves and Q restores of the derived values; ContentState saves the
// font, the text state parameters but the leading, and the colours.
class GraphicsStateSnapshot {
public:
    double CtmXScale = 0;
    double CtmXTranslation = 0;
};

// The horizontal part of the CTM, the text matrix's a and d and its line
// translation, the text state parameters and the colours. A new instance
// holds the start values of a stream. Shown text never advances it. The
// text state and colour members are read from the ContentState after each
// operator; assigning them does not change what follows.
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
    // The operators that set the colours and line width in force.
    PaintState Paint;
    // One entry per q that no Q has popped yet, in step with content_.
    std::vector<GraphicsStateSnapshot> SavedStates;

    // Applies one operator's effect (cm, q, Q, Tf, Tz, Tc, Tw, Tr, rg, g, RG,
    // G, Tm, Td, TD, TL, T*, BT, ' and "); any other operator, or one with
    // too few operands, changes nothing.
    void Update(const ContentOperator& op, const FontMap& fonts);
    // Text-matrix a times the CTM x scale.
    double EffectiveXScale() const { return TextMatrixA * CtmXScale; }

private:
    // Applies the x-only effects of cm, Tm, Td, TD, T*, BT, ' and ".
    void UpdateDerived(const ContentOperator& op, Keyword keyword);
    // Copies the text state and colours from content_.
    void ReadContentState();

    // Operands read tolerantly; Q restores the text state but the leading.
    ContentState content_{StateRules{StateRules::Operands::Tolerant, true, false}};
};

}  // namespace Vorn::Pagewright::Engine::TextReplacer
