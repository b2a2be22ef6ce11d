#pragma once

// Integers kept in a few bytes each, for long lists held until they are
// read back in order: each value is stored as its difference from the one
// before it, zigzag encoded (the sign in the low bit), 7 bits a byte, low
// bits first. Differences wrap around 64 bits, so every value comes back
// exactly; small steps (numbers counting up, offsets a page apart) take one
// or two bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/support/Exceptions.h"

namespace Vorn::Pagewright::PackedIntegers {

inline void Append(std::vector<uint8_t>& out, int64_t value, int64_t previous) {
    const uint64_t d = static_cast<uint64_t>(value) - static_cast<uint64_t>(previous);
    uint64_t z = (d << 1) ^ (static_cast<int64_t>(d) < 0 ? ~uint64_t{0} : 0);
    while (z >= 0x80) {
        out.push_back(static_cast<uint8_t>(z | 0x80));
        z >>= 7;
    }
    out.push_back(static_cast<uint8_t>(z));
}

// The value whose difference from previous starts at `at` (moved past it).
// The bytes are the caller's own list: running out of them is a fault.
inline int64_t Read(const std::vector<uint8_t>& bytes, size_t& at, int64_t previous) {
    uint64_t z = 0;
    for (int shift = 0;; shift += 7) {
        if (at >= bytes.size() || shift > 63) throw InvalidOperationException("Packed integer list is damaged.");
        const uint8_t b = bytes[at++];
        z |= static_cast<uint64_t>(b & 0x7F) << shift;
        if (b < 0x80) break;
    }
    const uint64_t d = (z >> 1) ^ (z & 1 ? ~uint64_t{0} : 0);
    return static_cast<int64_t>(static_cast<uint64_t>(previous) + d);
}

}  // namespace Vorn::Pagewright::PackedIntegers
