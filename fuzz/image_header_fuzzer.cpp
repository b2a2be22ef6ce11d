// The image replacement code's readers on arbitrary bytes: JPEG frame
// headers, PNG headers and chunks, PNG decoding, and the replacement streams
// built from either. Errors of the system's kinds are expected answers.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/support/Exceptions.h"
#include "operations/images/ImageReplacer.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;

namespace {

template <class F>
void Guarded(F&& f) {
    try {
        f();
    } catch (const Exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    size_t sink = 0;
    Guarded([&] { sink += ImageReplacer::GetImageSize(bytes).Width; });
    Guarded([&] { sink += ImageReplacer::ReadJpegInfo(bytes).Components; });
    Guarded([&] { sink += ImageReplacer::ReadPngHeader(bytes).BitDepth; });
    Guarded([&] { sink += ImageReplacer::FindPngChunk(bytes, "PLTE").has_value(); });
    Guarded([&] { sink += ImageReplacer::ConcatIdat(bytes).size(); });
    Guarded([&] { sink += ImageReplacer::DecodePng(bytes).Pixels.size(); });
    Guarded([&] { sink += ImageReplacer::FromJpeg(bytes).Data.size(); });
    Guarded([&] { sink += ImageReplacer::FromPng(bytes).Data.size(); });
    return sink == static_cast<size_t>(-1);
}
