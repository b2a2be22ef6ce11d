// Inflates arbitrary bytes; inputs up to 64 KiB are also compressed and must
// inflate back to themselves.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <span>

#include "core/filters/FlateCodec.h"
#include "core/support/Exceptions.h"

using namespace Vorn::Pagewright;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> input(data, size);
    try {
        Engine::FlateCodec::Inflate(input, size_t{1} << 24);
    } catch (const Exception&) {
    } catch (const std::exception&) {
    }
    if (size <= 65536) {
        Bytes z = Engine::FlateCodec::Deflate(input);
        Bytes back = Engine::FlateCodec::Inflate(z);
        if (!std::equal(back.begin(), back.end(), input.begin(), input.end())) std::abort();
    }
    return 0;
}
