#pragma once

#include <string>
#include <string_view>

namespace Vorn::Pagewright::Cli {

// Invariant lower-casing by simple case mapping, one code point at a time
// (a surrogate pair maps as its code point; a lone surrogate stays). A
// mapping that would change the number of code units is not applied, and
// U+0130 (capital I with dot above) keeps its case.
std::u16string ToLowerInvariant(std::u16string_view text);

}  // namespace Vorn::Pagewright::Cli
