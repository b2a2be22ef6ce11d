#pragma once

// Options and result of page stamping.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Vorn::Pagewright {

class PdfStampOptions {
public:
    // 1-based target pages to stamp; none: every page.
    std::optional<std::vector<int32_t>> PageRange;
    // 1-based page of the stamp document to draw.
    int32_t StampPageNumber = 1;
    // Fill and stroke opacity of the stamp; below 1 a graphics state is added.
    double Opacity = 1.0;
};

class PdfStampResult {
public:
    int32_t PagesStamped = 0;
    // Objects a repaired input lost on the way; usually none.
    std::vector<std::u16string> Warnings;
};

}  // namespace Vorn::Pagewright
