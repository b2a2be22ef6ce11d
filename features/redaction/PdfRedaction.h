#pragma once

// One redaction item and the result of a redaction run.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "content/graphics/PdfRect.h"

namespace Vorn::Pagewright {

// A text item (Text set) removes the glyphs that show the term from page and
// form content and rewrites field values holding it; an area item (Area set)
// removes the text drawn inside the rectangle and covers it. An item with an
// area ignores its text members.
struct PdfRedaction {
    std::optional<std::u16string> Text;
    bool IsRegex = false;
    bool CaseSensitive = true;
    // In content: the text shown in place of each match (literal). In field
    // values: a substitution template ($1, ${name}, $$, ...). None: the
    // matched codes are removed and field values lose the match.
    std::optional<std::u16string> ReplaceWith;
    // 1-based page the item is limited to; none for every page.
    std::optional<int32_t> PageNumber;
    // Paint a black box over each text match.
    bool DrawBox = true;
    std::optional<PdfRect> Area;
};

struct PdfRedactionResult {
    int32_t RedactionsApplied = 0;
    int32_t PagesModified = 0;
    std::vector<std::u16string> Warnings;
};

}  // namespace Vorn::Pagewright
