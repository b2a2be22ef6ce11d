// Ascii85Decode over arbitrary bytes.
#include <cstdint>
#include <exception>
#include <span>

#include "core/filters/StreamDecoders.h"
#include "core/support/Exceptions.h"

using namespace Vorn::Pagewright;

// Swallows both exception kinds, so a decoding error counts as a normal answer and only a crash,
// hang or sanitizer report stops the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        Engine::StreamDecoders::Ascii85Decode(std::span<const uint8_t>(data, size), size_t{1} << 24);
    } catch (const Exception&) {
    } catch (const std::exception&) {
    }
    return 0;
}
