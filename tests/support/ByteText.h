#pragma once

// Bytes written as text in tests: literal bytes, hex digits in and out, and
// deterministic filler.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Testing {

// The bytes of a string as written.
inline Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline std::span<const uint8_t> S(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Bytes from hex digits; anything else between them (blanks) is skipped.
inline Bytes HexBytes(std::string_view hex) {
    Bytes out;
    int high = -1;
    for (char c : hex) {
        int v = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

// Upper-case hex digits, two per byte; with `blanks`, one blank between
// bytes for readable failure output.
inline std::string HexText(const Bytes& data, bool blanks = false) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < data.size(); ++i) {
        if (blanks && i > 0) out += ' ';
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}
inline std::string ToHex(const Bytes& data) { return HexText(data); }
inline std::string SpacedHex(const Bytes& data) { return HexText(data, true); }

// Deterministic pseudo-random bytes (xorshift), for inputs no table can hold.
inline Bytes PseudoRandomBytes(size_t n, uint32_t seed) {
    Bytes out(n);
    uint32_t x = seed ? seed : 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

}  // namespace Vorn::Pagewright::Testing
