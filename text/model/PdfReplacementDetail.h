#pragma once

// One text replacement made in a content stream: the page and the text before
// and after.

#include <cstdint>
#include <string>

namespace Vorn::Pagewright {

struct PdfReplacementDetail {
    // 1-based page on which the replacement was made.
    int32_t PageNumber = 0;
    // Text of the changed text operator(s) before the replacement.
    std::u16string OriginalText;
    // That text after the replacement.
    std::u16string ReplacementText;
};

}  // namespace Vorn::Pagewright
