#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/OutcomeText.h"
#include "operations/optimize/ImageResampler.h"

using Vorn::Pagewright::Bytes;
using Vorn::Pagewright::Engine::ImageResampler;
using Vorn::Pagewright::Testing::Outcome;

namespace {

struct ResampleCase {
    const char* label;
    std::vector<int> pixels;
    int width, height, components, targetWidth, targetHeight;
    std::vector<int> expected;
};

Bytes SampleBytes(const std::vector<int>& values) { return Bytes(values.begin(), values.end()); }

std::vector<int> Resampled(const ResampleCase& c) {
    const Bytes src = SampleBytes(c.pixels);
    const Bytes out = ImageResampler::Resample(std::span<const uint8_t>(src), c.width, c.height, c.components,
                                               c.targetWidth, c.targetHeight);
    return std::vector<int>(out.begin(), out.end());
}

// A 10 x 10 RGB image whose sample (x, y, c) is 10 * x + y + c.
std::vector<int> Ramp10() {
    std::vector<int> v;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            for (int c = 0; c < 3; ++c) v.push_back(10 * x + y + c);
    return v;
}

}  // namespace

TEST(ImageResampler, BoxAverages) {
    const ResampleCase cases[] = {
        // Boxes are columns 0-1 and 2-3 over both rows: (10+20+50+60)/4, (30+40+70+80)/4.
        {"gray 4x2 to 2x1", {10, 20, 30, 40, 50, 60, 70, 80}, 4, 2, 1, 2, 1, {35, 55}},
        // Sums 5 over 3 pixels give 1: the fraction is dropped, not rounded.
        {"rgb 3x1 to 1x1", {1, 0, 255, 2, 1, 254, 2, 2, 0}, 3, 1, 3, 1, 1, {1, 1, 169}},
        {"cmyk 2x2 to 1x1", {0, 10, 20, 255, 1, 10, 20, 255, 2, 10, 21, 255, 3, 11, 21, 254}, 2, 2, 4, 1, 1,
         {1, 10, 20, 254}},
        // Bounds floor(5*t/2): boxes [0,2) and [2,5) of unequal width.
        {"gray 5x1 to 2x1", {0, 2, 10, 20, 30}, 5, 1, 1, 2, 1, {1, 20}},
        // Bounds floor(3*t/2) = 0,1,3: [0,1) and [1,3).
        {"gray 1x3 to 1x2", {9, 4, 7}, 1, 3, 1, 1, 2, {9, 5}},
        // Width grows while height shrinks: each target column covers one
        // source column (x1 <= x0 is widened to one pixel).
        {"gray 2x2 to 4x1", {10, 20, 30, 41}, 2, 2, 1, 4, 1, {20, 20, 30, 30}},
        // Nothing shrinks: a copy of the first w*h*c bytes, extra bytes dropped.
        {"copy when equal", {1, 2, 3, 4, 99}, 2, 2, 1, 2, 2, {1, 2, 3, 4}},
        {"copy when larger", {1, 2, 3, 4}, 2, 2, 1, 5, 7, {1, 2, 3, 4}},
    };
    for (const ResampleCase& c : cases) EXPECT_EQ(Resampled(c), c.expected) << c.label;
}

TEST(ImageResampler, TenByTen) {
    const std::vector<int> ramp = Ramp10();
    // To 10 x 10 and 20 x 20: the 300 source bytes unchanged.
    EXPECT_EQ(Resampled({"", ramp, 10, 10, 3, 10, 10, {}}), ramp);
    EXPECT_EQ(Resampled({"", ramp, 10, 10, 3, 20, 20, {}}), ramp);
    // To 5 x 20: pairs of columns averaged, each source row twice.
    const std::vector<int> out = Resampled({"", ramp, 10, 10, 3, 5, 20, {}});
    ASSERT_EQ(out.size(), 5u * 20u * 3u);
    for (int ty = 0; ty < 20; ++ty)
        for (int tx = 0; tx < 5; ++tx)
            for (int c = 0; c < 3; ++c) {
                const int y = ty / 2;
                const int expected = ((10 * (2 * tx) + y + c) + (10 * (2 * tx + 1) + y + c)) / 2;
                EXPECT_EQ(out[static_cast<size_t>((ty * 5 + tx) * 3 + c)], expected) << tx << "," << ty << "," << c;
            }
}

TEST(ImageResampler, Errors) {
    const Bytes four(4, 0);
    const std::span<const uint8_t> px(four);
    const Bytes sixteen(16, 0);
    const std::span<const uint8_t> px16(sixteen);
    auto call = [&](std::optional<std::span<const uint8_t>> p, int w, int h, int c, int tw, int th) {
        return Outcome([&] {
            ImageResampler::Resample(p, w, h, c, tw, th);
            return std::string("ok");
        });
    };
    struct ErrorCase {
        std::string got;
        const char* expected;
    } cases[] = {
        {call(std::nullopt, 0, 0, 2, 0, 0), "ArgumentNullException: Value cannot be null. (Parameter 'pixels')"},
        {call(px, 0, 1, 2, 1, 1),
         "ArgumentOutOfRangeException: Specified argument was out of the range of valid values. (Parameter 'width')"},
        {call(px, 1, 0, 2, 1, 1),
         "ArgumentOutOfRangeException: Specified argument was out of the range of valid values. (Parameter "
         "'height')"},
        {call(px, 1, 1, 2, 0, 1), "ArgumentOutOfRangeException: Must be 1, 3, or 4. (Parameter 'components')"},
        {call(px, 1, 1, 5, 1, 1), "ArgumentOutOfRangeException: Must be 1, 3, or 4. (Parameter 'components')"},
        {call(px, 1, 1, 1, 0, 1),
         "ArgumentOutOfRangeException: Specified argument was out of the range of valid values. (Parameter "
         "'targetWidth')"},
        {call(px, 1, 1, 1, 1, -3),
         "ArgumentOutOfRangeException: Specified argument was out of the range of valid values. (Parameter "
         "'targetHeight')"},
        // One byte short, checked after the target sizes.
        {call(px, 5, 1, 1, 0, 1),
         "ArgumentOutOfRangeException: Specified argument was out of the range of valid values. (Parameter "
         "'targetWidth')"},
        {call(px, 5, 1, 1, 1, 1), "ArgumentException: Pixel array too small: expected at least 5 bytes, got 4."},
        // The 64-bit product of the largest sizes.
        {call(px, 2147483647, 2147483647, 4, 1, 1),
         "ArgumentException: Pixel array too small: expected at least 18446744056529682436 bytes, got 4."},
        // A target past the image sample limit (2^28 bytes) is refused
        // before it is allocated.
        {call(px, 2, 2, 1, 65536, 1), "ok"},
        {call(px16, 2, 2, 4, 2147483647, 1),
         "ArgumentException: Target image too large: 2147483647 x 1 x 4 bytes exceed the limit of 268435456."},
        {call(px16, 2, 2, 1, 268435457, 1),
         "ArgumentException: Target image too large: 268435457 x 1 x 1 bytes exceed the limit of 268435456."},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
}
