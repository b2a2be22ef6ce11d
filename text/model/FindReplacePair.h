#pragma once

#include <string>

namespace Vorn::Pagewright {

// One text (or pattern) to find and what to put in its place. A pair whose
// Search is empty is skipped everywhere.
struct FindReplacePair {
    std::u16string Search;
    // Replacement text; for a pattern a replacement template ($1, ${name}...).
    std::u16string Replace;
    // Search is a regular expression.
    bool IsRegex = false;
};

}  // namespace Vorn::Pagewright
