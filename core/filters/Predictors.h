#pragma once

// Undoing the PNG (10-15) and TIFF (2) predictors that may follow /FlateDecode
// and /LZWDecode. Parameters are 32-bit values; the row-length arithmetic
// wraps like 32-bit integers.

#include <cstdint>

#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Engine {

struct PredictorParams {
    int32_t predictor = 1;
    int32_t columns = 1;
    int32_t colors = 1;
    int32_t bitsPerComponent = 8;
};

class Predictors {
public:
    // Predictor below 2 or from 3 to 9: the data unchanged.
    static Bytes Apply(Bytes data, const PredictorParams& params);
    // Row length n (without the filter-type byte), b bytes per pixel.
    static Bytes UndoPng(Bytes data, int32_t rowLength, int32_t bytesPerPixel);
    static Bytes UndoTiff(Bytes data, int32_t rowLength, int32_t bytesPerPixel);
    static Bytes UndoTiff16(Bytes data, int32_t rowLength, int32_t colors);
    static uint8_t Paeth(uint8_t left, uint8_t up, uint8_t upperLeft);
};

}  // namespace Vorn::Pagewright::Engine
