// Undoes PNG and TIFF predictors over arbitrary rows. The first 7 bytes are
// the parameters: predictor, columns (32-bit big-endian), colours and bits
// per component (signed bytes); the rest is the data.
#include <cstdint>
#include <exception>

#include "core/filters/Predictors.h"
#include "core/support/Exceptions.h"

using namespace Vorn::Pagewright;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 7) return 0;
    Engine::PredictorParams p;
    p.predictor = data[0];
    p.columns = static_cast<int32_t>(static_cast<uint32_t>(data[1]) << 24 |
                                     static_cast<uint32_t>(data[2]) << 16 |
                                     static_cast<uint32_t>(data[3]) << 8 | data[4]);
    p.colors = static_cast<int8_t>(data[5]);
    p.bitsPerComponent = static_cast<int8_t>(data[6]);
    try {
        Engine::Predictors::Apply(Bytes(data + 7, data + size), p);
    } catch (const Exception&) {
    } catch (const std::exception&) {
    }
    return 0;
}
