#pragma once

// Small operations on byte spans: joining, bounded slices and prefix
// comparison. All bounds are checked; nothing raises.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "core/support/Bytes.h"

namespace Vorn::Pagewright::ByteOps {

// The parts one after the other.
inline Bytes Concat(std::initializer_list<std::span<const uint8_t>> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Up to count bytes from start, clamped to the data; empty for a negative
// start, a start at or past the end, or a count below 1.
inline Bytes Slice(std::span<const uint8_t> data, int64_t start, int64_t count) {
    if (start < 0 || count <= 0 || static_cast<uint64_t>(start) >= data.size()) return {};
    uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), data.size() - static_cast<uint64_t>(start));
    auto first = data.begin() + static_cast<ptrdiff_t>(start);
    return Bytes(first, first + static_cast<ptrdiff_t>(n));
}

// True only when both hold at least n bytes and their first n agree.
inline bool PrefixEqual(std::span<const uint8_t> a, std::span<const uint8_t> b, int64_t n) {
    if (n < 0) return false;
    uint64_t un = static_cast<uint64_t>(n);
    if (a.size() < un || b.size() < un) return false;
    return std::equal(a.begin(), a.begin() + static_cast<ptrdiff_t>(un), b.begin());
}

}  // namespace Vorn::Pagewright::ByteOps
