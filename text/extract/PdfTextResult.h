#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/extract/PdfPageTextList.h"

namespace Vorn::Pagewright {

// Plain text of the pages asked for, in document order.
struct PdfTextResult {
    PdfPageTextList Pages;
    // Pages whose content was read only in part, one warning each.
    std::vector<std::u16string> Warnings;

    // What FullText puts between two pages' texts.
    static constexpr std::u16string_view kPageSeparator = u"\n\n";

    // The Text of every page joined by kPageSeparator; "" without pages.
    // Computed on every call.
    std::u16string FullText() const;
};

}  // namespace Vorn::Pagewright
