#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vorn::Pagewright {

// What PdfOptimizer did.
struct PdfOptimizeResult {
    // Input and output file lengths in bytes.
    int64_t OriginalSize = 0;
    int64_t OptimizedSize = 0;
    // OriginalSize - OptimizedSize (negative when the file grew).
    int64_t BytesSaved = 0;
    // BytesSaved / OriginalSize * 100, rounded to 2 decimals, ties to even;
    // 0 for an empty input.
    double ReductionPercent = 0;
    // Streams written Flate-compressed because they had no filter.
    int32_t StreamsCompressed = 0;
    // Objects dropped as duplicates.
    int32_t DuplicatesRemoved = 0;
    // Images written at a smaller size.
    int32_t ImagesDownsampled = 0;
    // Objects referenced but unreadable, so not in the output.
    std::vector<std::u16string> Warnings;
};

}  // namespace Vorn::Pagewright
