/*
 * Turns predicted rows back into plain samples. Apply derives the row and pixel sizes in bytes
 * from the parameters and hands the buffer to one undo method. UndoPng builds a new, smaller
 * buffer without the filter-type bytes and drops an incomplete last row; the TIFF methods add in
 * place and leave such a row as it was.
 */
#include "core/filters/Predictors.h"

#include <cstdlib>

#include "core/support/Wrap.h"

namespace Vorn::Pagewright::Engine {

Bytes Predictors::Apply(Bytes data, const PredictorParams& params) {
    if (params.predictor < 2) return data;
    int32_t bitsPerPixel = Wrap::Mul32(params.colors, params.bitsPerComponent);
    // Whole bytes per pixel, rounded up as PNG defines it (12-bit pixels
    // take 2 bytes).
    int32_t bytesPerPixel = Wrap::Add32(bitsPerPixel, 7) / 8;
    if (bytesPerPixel < 1) bytesPerPixel = 1;
    // For 10 columns, 3 colors and 4 bits, a pixel is 12 bits or 2 bytes, and a row is (120 + 7) /
    // 8 = 15 bytes.
    int32_t rowLength = Wrap::Add32(Wrap::Mul32(Wrap::Mul32(params.columns, params.colors),
                                                params.bitsPerComponent),
                                    7) /
                        8;
    if (params.predictor >= 10) return UndoPng(std::move(data), rowLength, bytesPerPixel);
    if (params.predictor == 2) {
        if (params.bitsPerComponent == 16 && params.colors > 0)
            return UndoTiff16(std::move(data), rowLength, params.colors);
        return UndoTiff(std::move(data), rowLength, bytesPerPixel);
    }
    return data;
}

// Picks the neighbour closest to left + up - upperLeft. Ties go to left, then up, and this order
// must stay or the rows decode differently. For 10, 20, 15 the estimate is 15, so upperLeft wins.
uint8_t Predictors::Paeth(uint8_t left, uint8_t up, uint8_t upperLeft) {
    int p = left + up - upperLeft;
    int pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - upperLeft);
    if (pa <= pb && pa <= pc) return left;
    if (pb <= pc) return up;
    return upperLeft;
}

Bytes Predictors::UndoPng(Bytes data, int32_t rowLength, int32_t bytesPerPixel) {
    // Data shorter than one full row comes back unchanged, its filter byte included. The 64-bit
    // sum keeps rowLength + 1 from overflowing.
    if (rowLength <= 0 || static_cast<int64_t>(data.size()) < int64_t{rowLength} + 1) return data;
    const size_t n = static_cast<size_t>(rowLength);
    const size_t b = static_cast<size_t>(bytesPerPixel < 1 ? 1 : bytesPerPixel);
    const size_t rows = data.size() / (n + 1);
    Bytes out(rows * n);
    for (size_t r = 0; r < rows; ++r) {
        const uint8_t type = data[r * (n + 1)];
        const uint8_t* src = data.data() + r * (n + 1) + 1;
        uint8_t* row = out.data() + r * n;
        // Neighbours come from the output, already restored, not from the source. Above the first
        // row and left of the first pixel they count as 0.
        const uint8_t* prev = r > 0 ? out.data() + (r - 1) * n : nullptr;
        for (size_t j = 0; j < n; ++j) {
            uint8_t left = j >= b ? row[j - b] : 0;
            uint8_t up = prev ? prev[j] : 0;
            uint8_t upperLeft = prev && j >= b ? prev[j - b] : 0;
            uint8_t add = 0;
            switch (type) {
                case 1: add = left; break;
                case 2: add = up; break;
                // The sum is an int, so 255 + 255 is halved without losing its carry.
                case 3: add = static_cast<uint8_t>((left + up) / 2); break;
                case 4: add = Paeth(left, up, upperLeft); break;
                // Type 0 and unknown types copy the row as it is.
                default: break;
            }
            row[j] = static_cast<uint8_t>(src[j] + add);
        }
    }
    return out;
}

Bytes Predictors::UndoTiff(Bytes data, int32_t rowLength, int32_t bytesPerPixel) {
    if (rowLength <= 0) return data;
    const size_t n = static_cast<size_t>(rowLength);
    const size_t b = static_cast<size_t>(bytesPerPixel < 1 ? 1 : bytesPerPixel);
    const size_t rows = data.size() / n;
    for (size_t r = 0; r < rows; ++r) {
        uint8_t* row = data.data() + r * n;
        // Going left to right makes row[j - b] an already restored value. With b = 1, the bytes
        // 10, 5, 250 become 10, 15, 9, since sums wrap at 256.
        for (size_t j = b; j < n; ++j) row[j] = static_cast<uint8_t>(row[j] + row[j - b]);
    }
    return data;
}

Bytes Predictors::UndoTiff16(Bytes data, int32_t rowLength, int32_t colors) {
    // 16-bit samples are big-endian; the difference carries across bytes.
    if (rowLength <= 0 || colors <= 0) return data;
    const size_t n = static_cast<size_t>(rowLength);
    const size_t stride = static_cast<size_t>(colors) * 2;
    const size_t rows = data.size() / n;
    for (size_t r = 0; r < rows; ++r) {
        uint8_t* row = data.data() + r * n;
        for (size_t j = stride; j + 1 < n; j += 2) {
            unsigned prev = (row[j - stride] << 8) | row[j - stride + 1];
            // A previous sample 00 FF plus a difference 00 01 gives 01 00, which adding byte by
            // byte would miss.
            unsigned cur = ((row[j] << 8) | row[j + 1]) + prev;
            row[j] = static_cast<uint8_t>(cur >> 8);
            row[j + 1] = static_cast<uint8_t>(cur);
        }
    }
    return data;
}

}  // namespace Vorn::Pagewright::Engine
