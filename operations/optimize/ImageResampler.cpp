/*
 * Scales an image by averaging, for each target pixel, the block of source pixels that BoxOf
 * assigns to it. Resample first checks its arguments and sizes, then returns a plain copy if
 * neither dimension shrinks. Otherwise it walks the target row by row, sums each component over
 * the block and divides by the number of pixels in it. Nothing is kept between calls.
 */
#include "operations/optimize/ImageResampler.h"

#include <string>

#include "core/support/Exceptions.h"
#include "core/support/Limits.h"
#include "core/support/Numbers.h"

namespace Vorn::Pagewright::Engine {

namespace {

// Source index range [begin, end) of target index t out of `target` over a
// source of `size`: floor(size * t / target) to floor(size * (t + 1) /
// target), at least one wide and never past the source. Sizes are below
// 2^31, so the products fit in 64 bits.
struct ResampleBox {
    int64_t begin;
    int64_t end;
};

// Going from 5 to 2 gives [0, 2) and [2, 5): each box starts where the one before ends, so no
// source index is skipped or counted twice.
ResampleBox BoxOf(int64_t size, int64_t target, int64_t t) {
    const int64_t b = size * t / target;
    int64_t e = size * (t + 1) / target;
    // When stretching, the floors can meet: from 2 to 3, t = 0 gives 0 and 0, widened to [0, 1).
    // The result repeats index 0 for t = 1 and uses index 1 for t = 2.
    if (e <= b) e = b + 1;
    if (e > size) e = size;
    return {b, e};
}

// Decimal text of a byte count, which may pass the int64 range.
std::string FormatByteCount(uint64_t value) {
    if (value <= static_cast<uint64_t>(INT64_MAX)) return Numbers::FormatInt(static_cast<int64_t>(value));
    // Dividing by 10 brings the value back into the signed range; the last digit is then appended
    // as text.
    return Numbers::FormatInt(static_cast<int64_t>(value / 10)) + Numbers::FormatInt(static_cast<int64_t>(value % 10));
}

ArgumentException TooLarge(const char* which, int32_t width, int32_t height, int32_t components) {
    return ArgumentException(std::string(which) + " image too large: " + Numbers::FormatInt(width) + " x " +
                             Numbers::FormatInt(height) + " x " + Numbers::FormatInt(components) +
                             " bytes exceed the limit of " + Numbers::FormatInt(Limits::kMaxImageSamples) + ".");
}

}  // namespace

Bytes ImageResampler::Resample(std::optional<std::span<const uint8_t>> pixels, int32_t width, int32_t height,
                               int32_t components, int32_t targetWidth, int32_t targetHeight) {
    if (!pixels) throw ArgumentNullException("pixels");
    if (width < 1) throw ArgumentOutOfRangeException("width");
    if (height < 1) throw ArgumentOutOfRangeException("height");
    if (components != 1 && components != 3 && components != 4)
        throw ArgumentOutOfRangeException("components", "Must be 1, 3, or 4.");
    if (targetWidth < 1) throw ArgumentOutOfRangeException("targetWidth");
    if (targetHeight < 1) throw ArgumentOutOfRangeException("targetHeight");

    // The source need in 64 bits, unsigned (below 2^64).
    const int64_t comps = components;
    const uint64_t need = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * static_cast<uint64_t>(comps);
    const uint64_t have = pixels->size();
    if (have < need)
        throw ArgumentException("Pixel array too small: expected at least " + FormatByteCount(need) + " bytes, got " +
                                FormatByteCount(have) + ".");

    const std::span<const uint8_t> src = *pixels;
    const int64_t limit = Limits::kMaxImageSamples;
    if (need > static_cast<uint64_t>(limit)) throw TooLarge("Source", width, height, components);
    // Both dimensions must hold or grow. Going from 100 x 50 to 50 x 80 still runs the loops,
    // averaging two columns per pixel while some rows repeat.
    if (targetWidth >= width && targetHeight >= height)
        return Bytes(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(need));

    // The target is limited before anything is allocated.
    const int64_t targetPixels = static_cast<int64_t>(targetWidth) * targetHeight;
    // Dividing the limit instead of multiplying the pixel count keeps the test itself from
    // overflowing.
    if (targetPixels > limit / comps) throw TooLarge("Target", targetWidth, targetHeight, components);
    const int64_t rowStride = static_cast<int64_t>(width) * comps;
    Bytes out(static_cast<size_t>(targetPixels * comps));
    size_t at = 0;
    uint64_t sums[4];
    for (int64_t ty = 0; ty < targetHeight; ++ty) {
        const ResampleBox r = BoxOf(height, targetHeight, ty);
        for (int64_t tx = 0; tx < targetWidth; ++tx) {
            const ResampleBox c = BoxOf(width, targetWidth, tx);
            for (int64_t k = 0; k < comps; ++k) sums[k] = 0;
            for (int64_t y = r.begin; y < r.end; ++y) {
                const uint8_t* row = src.data() + y * rowStride;
                for (int64_t x = c.begin; x < c.end; ++x) {
                    const uint8_t* px = row + x * comps;
                    for (int64_t k = 0; k < comps; ++k) sums[k] += px[k];
                }
            }
            // Each box is at least one wide, so the count is never zero. The mean of bytes fits a
            // byte: 10, 20, 25 and 30 sum to 85, and 85 / 4 is stored as 21.
            const auto count = static_cast<uint64_t>((r.end - r.begin) * (c.end - c.begin));
            for (int64_t k = 0; k < comps; ++k) out[at++] = static_cast<uint8_t>(sums[k] / count);
        }
    }
    return out;
}

}  // namespace Vorn::Pagewright::Engine
