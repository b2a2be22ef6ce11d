// The image replacement code's readers on arbitrary bytes: JPEG frame
// headers, PNG headers and chunks, PNG decoding, and the replacement streams
// built from either. Errors of the library's own kinds are expected answers.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/support/Exceptions.h"
#include "operations/images/ImageReplacer.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;

namespace {

template <class F>
void GuardedRead(F&& f) {
    try {
        f();
    } catch (const Exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    size_t sink = 0;
    GuardedRead([&] { sink += ImageReplacer::GetImageSize(bytes).Width; });
    GuardedRead([&] { sink += ImageReplacer::ReadJpegInfo(bytes).Components; });
    GuardedRead([&] { sink += ImageReplacer::ReadPngHeader(bytes).BitDepth; });
    GuardedRead([&] { sink += ImageReplacer::FindPngChunk(bytes, "PLTE").has_value(); });
    GuardedRead([&] { sink += ImageReplacer::ConcatIdat(bytes).size(); });
    GuardedRead([&] { sink += ImageReplacer::DecodePng(bytes).Pixels.size(); });
    GuardedRead([&] { sink += ImageReplacer::FromJpeg(bytes).Data.size(); });
    GuardedRead([&] { sink += ImageReplacer::FromPng(bytes).Data.size(); });
    GuardedRead([&] {
        sink += ImageReplacer::FromPngStreamed(bytes, [&](std::span<const uint8_t> piece) { sink += piece.size(); })
                    .has_value();
    });
    return sink == static_cast<size_t>(-1);
}
