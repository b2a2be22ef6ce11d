#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Vorn::Pagewright {

// The plain text of one page.
struct PdfPageText {
    // 1-based.
    int32_t PageNumber = 0;
    std::u16string Text;
};

// Plain text of the pages asked for, in document order.
struct PdfTextResult {
    std::vector<PdfPageText> Pages;

    // What FullText puts between two pages' texts.
    static constexpr std::u16string_view kPageSeparator = u"\n\n";

    // The Text of every page joined by kPageSeparator; "" without pages.
    // Computed on every call.
    std::u16string FullText() const;
};

}  // namespace Vorn::Pagewright
