#pragma once

#include <cstdint>

namespace Vorn::Pagewright {

// What PdfOptimizer does to a file.
struct PdfOptimizeOptions {
    // Flate-compress every stream that has no filter.
    bool CompressStreams = true;
    // Drop objects identical to a lower-numbered one; references name that one.
    bool RemoveDuplicateObjects = true;
    // Leave /Info (and the Info dictionary object) out of the new file, and
    // every XMP packet: the catalog's and those of pages and other objects.
    bool RemoveMetadata = false;
    // Downsample 8-bit images larger than the target size.
    bool DownsampleImages = false;
    // The resolution that sets the target size; 0 or less: no downsampling.
    int32_t MaxImageDpi = 150;
};

}  // namespace Vorn::Pagewright
