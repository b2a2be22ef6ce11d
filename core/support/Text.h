#pragma once

// The explicit conversions between the three kinds of string. No other code
// converts between them.

#include <string>
#include <string_view>

#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Text {

// Latin-1 widening: each byte becomes the code unit of the same value.
std::u16string Latin1ToU16(std::string_view bytes);
std::u16string Latin1ToU16(const Bytes& bytes);
// Low-8-bit narrowing: each code unit keeps its low 8 bits.
std::string U16ToLow8(std::u16string_view text);
Bytes U16ToLow8Bytes(std::u16string_view text);
// ISO-8859-1 with "?" for code units above 255.
std::string U16ToIso88591(std::u16string_view text);
// ASCII with "?" for code units above 127.
std::string U16ToAscii(std::u16string_view text);
// ASCII with "?" for bytes above 127 (PDF syntax text to ASCII).
std::string BytesToAscii(std::string_view bytes);

// UTF-16BE: a trailing odd byte decodes to U+FFFD.
std::u16string Utf16BeDecode(const uint8_t* data, size_t size);
inline std::u16string Utf16BeDecode(const Bytes& b) { return Utf16BeDecode(b.data(), b.size()); }
Bytes Utf16BeEncode(std::u16string_view text);

// UTF-8: invalid sequences decode to U+FFFD; lone surrogates encode as U+FFFD.
std::u16string Utf8Decode(std::string_view utf8);
std::string Utf8Encode(std::u16string_view text);

// Conversions between Bytes and PDF syntax text (one char per byte).
inline std::string BytesToString(const Bytes& b) { return std::string(b.begin(), b.end()); }
inline Bytes StringToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

}  // namespace Vorn::Pagewright::Text
