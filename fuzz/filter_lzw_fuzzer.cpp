// LZW-decodes arbitrary bytes; the first byte picks the early-change value.
#include <cstdint>
#include <exception>
#include <span>

#include "core/filters/LzwCodec.h"
#include "core/support/Exceptions.h"

using namespace Vorn::Pagewright;

// Returns at once on empty input, because the first byte is a parameter: its lowest bit gives 0 or
// 1 (0x03 gives 1). The bytes after it, possibly none, are decoded.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    int32_t earlyChange = data[0] & 1;
    try {
        Engine::LzwCodec::Decode(std::span<const uint8_t>(data + 1, size - 1), earlyChange,
                                 size_t{1} << 24);
    } catch (const Exception&) {
    } catch (const std::exception&) {
    }
    return 0;
}
