/*
 * Looks up a run's font by position or stream index, returning a reference into the run that holds
 * only while the run stays unchanged.
 */
#include "text/match/TextRun.h"

#include <algorithm>

namespace Vorn::Pagewright::Engine::TextReplacer {

const FontInfoPtr& TextRun::FontAt(int32_t k) const {
    if (k < 0 || static_cast<size_t>(k) >= Fonts.size()) return Font;
    return Fonts[static_cast<size_t>(k)];
}

const FontInfoPtr& TextRun::FontForOperator(int32_t operatorIndex) const {
    // The binary search relies on ascending indices.
    const auto it = std::lower_bound(OperatorIndices.begin(), OperatorIndices.end(), operatorIndex);
    if (it == OperatorIndices.end()) return Font;
    return FontAt(static_cast<int32_t>(it - OperatorIndices.begin()));
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
