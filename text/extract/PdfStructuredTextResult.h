#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Vorn::Pagewright {

// The text of one line of the page's text layout (a line of a paragraph,
// a cell of a table row), its words parted by single spaces, and where it
// starts.
struct PdfTextBlock {
    std::u16string Text;
    // The origin of the line's first glyph, in the page's default user
    // space.
    double X = 0;
    double Y = 0;
    // The font resource's /BaseFont name, else the resource name; none when
    // no font was selected or the name is not a font resource.
    std::optional<std::u16string> FontName;
    // The size of the Tf in force at the line's first glyph; 12 before any.
    double FontSize = 0;
};

// One page of structured text.
struct PdfStructuredPage {
    // 1-based.
    int32_t PageNumber = 0;
    // The blocks' texts joined by single spaces, trimmed.
    std::u16string Text;
    std::vector<PdfTextBlock> TextBlocks;
};

// Structured text of the pages asked for, in document order.
struct PdfStructuredTextResult {
    std::vector<PdfStructuredPage> Pages;
    // Pages whose content was read only in part, one warning each.
    std::vector<std::u16string> Warnings;
};

}  // namespace Vorn::Pagewright
