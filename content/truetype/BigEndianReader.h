#pragma once

// Checked big-endian reads over a byte span, for binary font data. Offsets
// are 64-bit; every read is bounds-checked and a read outside the data
// raises InvalidDataException, so callers that must never fail catch it at
// one point.

#include <cstdint>
#include <span>
#include <string>

#include "core/support/Exceptions.h"
#include "core/support/Numbers.h"

namespace Vorn::Pagewright::Engine {

class BigEndianReader {
public:
    explicit BigEndianReader(std::span<const uint8_t> data) : data_(data) {}

    int64_t Size() const { return static_cast<int64_t>(data_.size()); }

    // True when [offset, offset + count) lies inside the data.
    bool Has(int64_t offset, int64_t count) const {
        return offset >= 0 && count >= 0 && offset <= Size() && count <= Size() - offset;
    }

    uint8_t U8(int64_t offset) const {
        Check(offset, 1);
        return data_[static_cast<size_t>(offset)];
    }
    uint16_t U16(int64_t offset) const {
        Check(offset, 2);
        const uint8_t* p = data_.data() + offset;
        return static_cast<uint16_t>(p[0] << 8 | p[1]);
    }
    int16_t I16(int64_t offset) const { return static_cast<int16_t>(U16(offset)); }
    uint32_t U32(int64_t offset) const {
        Check(offset, 4);
        const uint8_t* p = data_.data() + offset;
        return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
               static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
    }
    int32_t I32(int64_t offset) const { return static_cast<int32_t>(U32(offset)); }

    // Four bytes as ASCII text (bytes above 0x7F become "?").
    std::string Tag(int64_t offset) const {
        Check(offset, 4);
        std::string tag(4, '?');
        for (int i = 0; i < 4; ++i) {
            uint8_t b = data_[static_cast<size_t>(offset + i)];
            if (b < 0x80) tag[i] = static_cast<char>(b);
        }
        return tag;
    }

    std::span<const uint8_t> Data() const { return data_; }

private:
    void Check(int64_t offset, int64_t count) const {
        if (!Has(offset, count))
            throw InvalidDataException("Font data read out of bounds at offset " + Numbers::FormatInt(offset) +
                                       ".");
    }

    std::span<const uint8_t> data_;
};

}  // namespace Vorn::Pagewright::Engine
