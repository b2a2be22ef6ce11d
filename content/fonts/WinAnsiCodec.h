#pragma once

// The one-byte code table that text decoding falls back to: Windows-1252,
// except that its five undefined codes (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to
// the characters of the same value.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/objects/PdfStr.h"
#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Engine {

class WinAnsiCodec {
public:
    // Each byte through the table.
    static std::u16string Decode(std::span<const uint8_t> bytes);
    static std::u16string Decode(const Bytes& bytes) { return Decode(std::span<const uint8_t>(bytes)); }
    // One byte per character: its code in the table; a character below 256
    // the table replaced (U+0080, U+0082..U+008C, ...) as its own value;
    // anything else "?".
    static Bytes Encode(std::u16string_view text);
    // A new string of Encode's bytes: hexadecimal text (two upper-case digits
    // per byte) marked hexadecimal, or a literal string of one character per
    // byte.
    static std::shared_ptr<PdfStr> ToPdfStr(std::u16string_view text, bool hex);

    // Code -> character.
    static const std::array<char16_t, 256>& Table();
    static char16_t DecodeByte(uint8_t code) { return Table()[code]; }
    // A character below 256 outside 0x80..0x9F is its own code: the table
    // keeps those codes' values and holds every character once.
    static bool IsOwnCode(char16_t c) { return c < 0x80 || (c >= 0xA0 && c <= 0xFF); }
    // The reverse map: the code of a character of the table.
    static bool TryGetCode(char16_t c, uint8_t& code);
    // The byte Encode writes for c, when it is not "?": the table's code,
    // else c itself when below 256.
    static bool TryGetByte(char16_t c, uint8_t& code) {
        if (IsOwnCode(c)) {
            code = static_cast<uint8_t>(c);
            return true;
        }
        if (TryGetCode(c, code)) return true;
        if (c < 256) {
            code = static_cast<uint8_t>(c);
            return true;
        }
        return false;
    }
};

}  // namespace Vorn::Pagewright::Engine
