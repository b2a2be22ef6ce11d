#pragma once

// Box-filter scaling of uncompressed 8-bit images. Pixels are row-major, top
// row first, each pixel its components in order, no row padding: sample c of
// pixel (x, y) is at y * width * components + x * components + c.
//
//   Bytes small = ImageResampler::Resample(pixels, 3000, 2000, 3, 1275, 850);

#include <cstdint>
#include <optional>
#include <span>

#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Engine {

class ImageResampler {
public:
    // targetWidth x targetHeight x components bytes, each target sample the
    // integer mean (fraction dropped) of the source samples its box covers;
    // a copy of the first width x height x components source bytes when no
    // dimension shrinks. A dimension that does not shrink is stretched or
    // kept, one source row or column per target row or column.
    //
    // Checks, in order: pixels absent (ArgumentNullException "pixels");
    // width, height below 1 (ArgumentOutOfRangeException); components not
    // 1, 3 or 4 ("Must be 1, 3, or 4."); targetWidth, targetHeight below 1;
    // fewer source bytes than width x height x components (ArgumentException
    // "Pixel array too small: expected at least N bytes, got M."); a source,
    // then a target, of more than Limits::kMaxImageSamples bytes
    // (ArgumentException "Source image too large: ..." or "Target image too
    // large: ..."). Extra source bytes are ignored.
    static Bytes Resample(std::optional<std::span<const uint8_t>> pixels, int32_t width, int32_t height,
                          int32_t components, int32_t targetWidth, int32_t targetHeight);
};

}  // namespace Vorn::Pagewright::Engine
