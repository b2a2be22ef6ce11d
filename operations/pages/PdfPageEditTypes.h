#pragma once

// Options and results of page editing (PdfPageEditor).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Vorn::Pagewright {

// Sizes of blank pages (PdfPageEditor::GetPageSizePoints gives the points).
enum class PdfPageSize : int32_t {
    Letter = 0,   // 612 x 792
    Legal = 1,    // 612 x 1008
    A4 = 2,       // 595.28 x 841.89
    A3 = 3,       // 841.89 x 1190.55
    A5 = 4,       // 419.53 x 595.28
    Tabloid = 5,  // 792 x 1224
};

struct PdfPageEditOptions {
    // 1-based page numbers to change; none means every page. Numbers that
    // name no page are ignored.
    std::optional<std::vector<int32_t>> PageRange;
};

struct PdfPageEditResult {
    // Pages whose dictionary was changed.
    int32_t PagesModified = 0;
    // Content of a repaired input that could not be carried into the file
    // written whole.
    std::vector<std::u16string> Warnings;
};

// One blank page to insert: after the 1-based page AfterPage (0: before the
// first page); numbers below 0 or above the page count place nothing.
struct PdfBlankPageInsertion {
    int32_t AfterPage = 0;
    PdfPageSize Size = PdfPageSize::Letter;
};

}  // namespace Vorn::Pagewright
