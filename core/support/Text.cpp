/*
 * Converts text between UTF-16 units and bytes, replacing what cannot be represented instead of
 * failing. The single-byte conversions go element by element, so the output has as many elements
 * as the input. UTF-16BE moves whole units and does not look at surrogates, while the UTF-8 pair
 * works on code points and must check sequences in both directions. Nothing is kept between calls.
 */
#include "core/support/Text.h"

namespace Vorn::Pagewright::Text {

std::u16string Latin1ToU16(std::string_view bytes) {
    std::u16string out(bytes.size(), u'\0');
    // The unsigned cast matters where char is signed: byte 0xE9 would otherwise widen to 0xFFE9
    // instead of 0x00E9.
    for (size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
    return out;
}

std::u16string Latin1ToU16(const Bytes& bytes) {
    std::u16string out(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i) out[i] = bytes[i];
    return out;
}

std::string U16ToLow8(std::u16string_view text) {
    std::string out(text.size(), '\0');
    // The high byte is dropped without a mark: U+20AC becomes 0xAC.
    for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(text[i] & 0xFF);
    return out;
}

Bytes U16ToLow8Bytes(std::u16string_view text) {
    Bytes out(text.size());
    for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<uint8_t>(text[i] & 0xFF);
    return out;
}

std::string U16ToIso88591(std::u16string_view text) {
    std::string out(text.size(), '\0');
    // The test is per code unit, so a surrogate pair gives two question marks.
    for (size_t i = 0; i < text.size(); ++i)
        out[i] = text[i] > 0xFF ? '?' : static_cast<char>(text[i]);
    return out;
}

std::string U16ToAscii(std::u16string_view text) {
    std::string out(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i)
        out[i] = text[i] > 0x7F ? '?' : static_cast<char>(text[i]);
    return out;
}

std::string BytesToAscii(std::string_view bytes) {
    std::string out(bytes);
    for (auto& c : out)
        if (static_cast<unsigned char>(c) > 0x7F) c = '?';
    return out;
}

std::u16string Utf16BeDecode(const uint8_t* data, size_t size) {
    std::u16string out;
    // The extra unit is room for the U+FFFD that an odd trailing byte adds.
    out.reserve(size / 2 + 1);
    size_t i = 0;
    for (; i + 1 < size; i += 2) out.push_back(static_cast<char16_t>((data[i] << 8) | data[i + 1]));
    if (i < size) out.push_back(u'\uFFFD');
    return out;
}

Bytes Utf16BeEncode(std::u16string_view text) {
    Bytes out;
    out.reserve(text.size() * 2);
    // Surrogates are written as they stand, paired or not, so decoding the result gives back the
    // same units.
    for (char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c >> 8));
        out.push_back(static_cast<uint8_t>(c & 0xFF));
    }
    return out;
}

namespace {

// Above the BMP the value less 0x10000 is split into two 10-bit halves: U+1F600 leaves 0xF600,
// giving 0xD83D and 0xDE00.
void AppendCodePoint(std::u16string& out, uint32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

}  // namespace

std::u16string Utf8Decode(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0, n = s.size();
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    while (i < n) {
        unsigned char b = byte(i);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int len;
        uint32_t cp, min;
        // Bytes 0xC0 and 0xC1 are left out because they could start nothing but overlong forms,
        // and 0xF5 and above because they would pass U+10FFFF. They fall to the last branch
        // together with stray continuation bytes.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            cp = b & 0x1F;
            min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            cp = b & 0x0F;
            min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            cp = b & 0x07;
            min = 0x10000;
        } else {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        // Consume the longest valid prefix; a broken sequence is one U+FFFD.
        size_t j = i + 1;
        bool ok = true;
        // On a break j stays at the byte that did not fit, which is then decoded afresh: E2 82 41
        // gives one U+FFFD and then "A".
        for (int k = 1; k < len; ++k, ++j) {
            if (j >= n || (byte(j) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (byte(j) & 0x3F);
            // The second byte already settles the range, so the value is tested with the remaining
            // bits as zero. ED A0 gives 0x360, shifted to 0xD800, a surrogate; F4 90 gives
            // 0x110000, too large. The second byte is not consumed in these cases and earns its
            // own U+FFFD.
            if (k == 1) {
                // Reject overlong forms, surrogates and values past U+10FFFF early.
                uint32_t partial = cp << (6 * (len - 2));
                if ((len == 3 && (partial < 0x800 || (partial >= 0xD800 && partial <= 0xDFFF))) ||
                    (len == 4 && (partial < 0x10000 || partial > 0x10FFFF))) {
                    ok = false;
                    break;
                }
            }
        }
        if (!ok || cp < min) {
            out.push_back(u'\uFFFD');
            i = j > i + 1 ? j : i + 1;
            continue;
        }
        AppendCodePoint(out, cp);
        i = j;
    }
    return out;
}

std::string Utf8Encode(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        // A high surrogate followed by a low one is joined, and the extra step of i skips the low
        // half. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        // The shortest form that holds the value is chosen, 6 bits to each continuation byte:
        // U+20AC becomes E2 82 AC.
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace Vorn::Pagewright::Text
