#pragma once

// /LZWDecode: variable-width codes of 9 to 12 bits, most significant bit
// first, with clear (256) and end-of-data (257) codes and the /EarlyChange
// parameter. Lenient: a code that makes no sense ends the output.

#include <cstdint>
#include <span>

#include "core/filters/DecodeLimit.h"
#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Engine {

class LzwCodec {
public:
    static Bytes Decode(std::span<const uint8_t> data, int32_t earlyChange = 1,
                        size_t limit = kMaxDecodedSize);

    // Reads codes most significant bit first. When the data runs out with
    // fewer bits than asked for, those bits padded with low zero bits form a
    // last code.
    class BitReader {
    public:
        explicit BitReader(std::span<const uint8_t> data) : data_(data) {}
        // False when no bits are left.
        bool ReadBits(int n, int32_t& code);

    private:
        std::span<const uint8_t> data_;
        size_t position_ = 0;
        int bitCount_ = 0;
        uint32_t bitBuffer_ = 0;
    };
};

}  // namespace Vorn::Pagewright::Engine
