#pragma once

// A text run: consecutive text-showing operators of one stream, with the
// font in force at each of them.
//
//   FontInfo* font = run.FontAt(k).get();       // k: position in the run
//   FontInfo* at = run.FontForOperator(i).get(); // i: index in the stream

#include <cstdint>
#include <vector>

#include "content/fonts/FontInfo.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

struct TextRun {
    // The font in force at the run's first text-showing operator.
    FontInfoPtr Font;
    // Indices of the run's text-showing operators in the stream, ascending.
    std::vector<int32_t> OperatorIndices;
    // The font at each of those operators (entries may be null).
    std::vector<FontInfoPtr> Fonts;

    // Fonts[k]; Font when k is outside the list.
    const FontInfoPtr& FontAt(int32_t k) const;
    // The font of the first position whose operator index is not below
    // operatorIndex; Font when there is none.
    const FontInfoPtr& FontForOperator(int32_t operatorIndex) const;
};

}  // namespace Vorn::Pagewright::Engine::TextReplacer
