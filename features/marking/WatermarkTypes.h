#pragma once

// Options and result of text watermarks.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "content/graphics/PdfColor.h"

namespace Vorn::Pagewright {

// Where the watermark line goes on the displayed page.
enum class WatermarkPosition : int32_t { Top = 0, Bottom = 1, Center = 2, Across = 3 };

class PdfWatermarkOptions {
public:
    WatermarkPosition Position = WatermarkPosition::Across;
    double FontSize = 48;
    // None: grey 0.75 0.75 0.75.
    std::optional<PdfColor> TextColor;
    // Fill and stroke opacity, clamped to 0..1 when used.
    double Opacity = 0.3;
    // 1-based pages to mark; none marks every page, an empty list none.
    std::optional<std::vector<int32_t>> PageRange;
};

class PdfWatermarkResult {
public:
    int32_t PagesWatermarked = 0;
    int32_t TotalPages = 0;
    // Objects a repaired input lost on the way; usually none.
    std::vector<std::u16string> Warnings;
};

}  // namespace Vorn::Pagewright
