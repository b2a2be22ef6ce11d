#pragma once

// Hexadecimal digits of font data: CMap tokens, glyph names, string codes.

#include <cstdint>
#include <string>

#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Engine::FontHex {

// The value of a hexadecimal digit, or -1.
inline int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two upper-case digits per byte.
inline void AppendBytes(std::string& out, const uint8_t* data, size_t size) {
    static const char kDigits[] = "0123456789ABCDEF";
    out.reserve(out.size() + 2 * size);
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
    }
}
inline std::string FromBytes(const Bytes& bytes) {
    std::string out;
    AppendBytes(out, bytes.data(), bytes.size());
    return out;
}

}  // namespace Vorn::Pagewright::Engine::FontHex
