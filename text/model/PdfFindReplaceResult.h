#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/model/PdfReplacementDetailList.h"

namespace Vorn::Pagewright {

// What one find/replace call did.
struct PdfFindReplaceResult {
    // Replacements made.
    int32_t TotalReplacements = 0;
    // Content streams rewritten: each page whose own content changed once,
    // each changed form XObject stream once more.
    int32_t PagesModified = 0;
    // Pages that passed the PageRange filter.
    int32_t PagesSearched = 0;
    // In page order; per page the page content's details, then its forms'.
    PdfReplacementDetailList Details;
    // In the order they arose.
    std::vector<std::u16string> Warnings;
    // Pages whose replaced text lies in an invisible text layer, ascending.
    std::vector<int32_t> InvisibleTextLayerPages;
};

}  // namespace Vorn::Pagewright
