/*
 * Decodes hex, base-85 and run-length data in one forward pass each, appending to a buffer that is
 * returned at the end. Each append is preceded by EnsureDecodedRoom with the caller's limit, so
 * the check comes before the output grows. The two text decoders carry a partial group across
 * skipped characters and write it out when the data ends.
 */
#include "core/filters/StreamDecoders.h"

#include <algorithm>

namespace Vorn::Pagewright::Engine {

namespace {

bool IsPdfWhitespace(uint8_t c) {
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void PushByte(Bytes& out, uint8_t b, size_t limit) {
    EnsureDecodedRoom(out.size(), 1, limit);
    out.push_back(b);
}

}  // namespace

Bytes StreamDecoders::AsciiHexDecode(std::span<const uint8_t> data, size_t limit) {
    Bytes out;
    out.reserve(data.size() / 2 + 1);
    // The pending first digit of a pair, or -1 when none is waiting; 0 is a valid digit and could
    // not mark that.
    int high = -1;
    for (uint8_t c : data) {
        if (c == '>') break;
        if (IsPdfWhitespace(c)) continue;
        int v = HexValue(c);
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            PushByte(out, static_cast<uint8_t>(high << 4 | v), limit);
            high = -1;
        }
    }
    // A lone final "4" gives the byte 0x40.
    if (high >= 0) PushByte(out, static_cast<uint8_t>(high << 4), limit);
    return out;
}

// Fills the group up to five digits with 84, the highest digit, then keeps the top count - 1
// bytes. "5s" has digits 20 and 82, pads to 1094984874 and yields one byte, 65. A single character
// yields nothing.
void StreamDecoders::FlushAscii85Group(Bytes& out, uint32_t value, int count, size_t limit) {
    for (int i = count; i < 5; ++i) value = value * 85u + 84u;
    for (int i = 0; i < count - 1; ++i)
        PushByte(out, static_cast<uint8_t>(value >> (24 - 8 * i)), limit);
}

Bytes StreamDecoders::Ascii85Decode(std::span<const uint8_t> data, size_t limit) {
    Bytes out;
    out.reserve(data.size() / 5 * 4 + 4);
    uint32_t value = 0;
    int count = 0;
    const uint8_t* d = data.data();
    const size_t size = data.size();
    for (size_t i = 0; i < size; ++i) {
        // Most of the data is whole groups of five digits.
        while (count == 0 && size - i >= 5) {
            const uint32_t d0 = d[i] - 33u, d1 = d[i + 1] - 33u, d2 = d[i + 2] - 33u, d3 = d[i + 3] - 33u,
                           d4 = d[i + 4] - 33u;
            // Bytes below '!' wrap to huge unsigned values and fail here too. A group with
            // whitespace, "z", "~" or another non-digit is left unconsumed for the character-wise
            // code below.
            if ((d0 | d1 | d2 | d3 | d4) > 127u || d0 > 84u || d1 > 84u || d2 > 84u || d3 > 84u || d4 > 84u) break;
            const uint32_t group = (((d0 * 85u + d1) * 85u + d2) * 85u + d3) * 85u + d4;
            EnsureDecodedRoom(out.size(), 4, limit);
            out.push_back(static_cast<uint8_t>(group >> 24));
            out.push_back(static_cast<uint8_t>(group >> 16));
            out.push_back(static_cast<uint8_t>(group >> 8));
            out.push_back(static_cast<uint8_t>(group));
            i += 5;
        }
        // The fast loop may have moved i to the end, past the for loop's own test.
        if (i >= size) break;
        uint8_t c = d[i];
        if (c == '~') {
            // A "~" without ">" right after it is skipped like any unknown character.
            if (i + 1 < size && d[i + 1] == '>') break;
            continue;
        }
        if (IsPdfWhitespace(c)) continue;
        if (c == 'z') {
            // A "z" inside a group first ends that group as a partial one, so its bytes precede
            // the four zeros.
            if (count > 0) FlushAscii85Group(out, value, count, limit);
            value = 0;
            count = 0;
            EnsureDecodedRoom(out.size(), 4, limit);
            out.insert(out.end(), 4, 0);
            continue;
        }
        if (c < '!' || c > 'u') continue;
        value = value * 85u + static_cast<uint32_t>(c - '!');
        if (++count == 5) {
            EnsureDecodedRoom(out.size(), 4, limit);
            for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(value >> (24 - 8 * k)));
            value = 0;
            count = 0;
        }
    }
    if (count > 0) FlushAscii85Group(out, value, count, limit);
    return out;
}

Bytes StreamDecoders::RunLengthDecode(std::span<const uint8_t> data, size_t limit) {
    Bytes out;
    size_t i = 0;
    while (i < data.size()) {
        uint8_t length = data[i++];
        if (length == 128) break;
        if (length < 128) {
            // A copy run longer than the remaining data is cut to what is there.
            size_t n = std::min<size_t>(static_cast<size_t>(length) + 1, data.size() - i);
            EnsureDecodedRoom(out.size(), n, limit);
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                       data.begin() + static_cast<std::ptrdiff_t>(i + n));
            i += n;
        } else {
            if (i >= data.size()) break;
            // Length 254 repeats the next byte 3 times, 129 repeats it 128 times.
            size_t n = 257u - length;
            EnsureDecodedRoom(out.size(), n, limit);
            out.insert(out.end(), n, data[i++]);
        }
    }
    return out;
}

}  // namespace Vorn::Pagewright::Engine
