#pragma once

// Checked big-endian fields over byte spans, for binary formats (font
// programs, cross-reference stream rows). Offsets are 64-bit; every access is
// bounds-checked: a read outside the data raises InvalidDataException, so
// callers that must never fail catch it at one point; a write outside the
// data is a caller error and raises InvalidOperationException.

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

    // An unsigned field of `width` bytes (0 for width 0); a field wider than
    // eight bytes keeps its low 64 bits.
    uint64_t UInt(int64_t offset, int64_t width) const {
        Check(offset, width);
        uint64_t value = 0;
        const uint8_t* p = data_.data() + offset;
        for (int64_t i = 0; i < width; ++i) value = value << 8 | p[i];
        return value;
    }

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
            throw InvalidDataException("Data read out of bounds at offset " + Numbers::FormatInt(offset) +
                                       ".");
    }

    std::span<const uint8_t> data_;
};

// Writes fields one after another from the start of a byte span.
class BigEndianWriter {
public:
    explicit BigEndianWriter(std::span<uint8_t> data) : data_(data) {}

    int64_t Position() const { return static_cast<int64_t>(pos_); }

    // The low `width` bytes of value, most significant first; bytes beyond
    // the value's eight are 0.
    void UInt(uint64_t value, int width) {
        if (width < 0 || static_cast<size_t>(width) > data_.size() - pos_)
            throw InvalidOperationException("Data write out of bounds at offset " +
                                            Numbers::FormatInt(Position()) + ".");
        for (int i = width - 1; i >= 0; --i)
            data_[pos_++] = i < 8 ? static_cast<uint8_t>(value >> (8 * i)) : 0;
    }

private:
    std::span<uint8_t> data_;
    size_t pos_ = 0;
};

}  // namespace Vorn::Pagewright::Engine
