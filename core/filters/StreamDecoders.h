#pragma once

// The simple text and run-length codecs of the PDF filter set. All are
// lenient: bytes they do not understand are skipped, an end marker or the end
// of the data stops them, and they raise nothing but the size limit.

#include <cstdint>
#include <span>

#include "core/filters/DecodeLimit.h"
#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Engine {

class StreamDecoders {
public:
    // /ASCIIHexDecode: hex digit pairs, whitespace skipped, ">" ends the data,
    // a final odd digit is padded with 0.
    static Bytes AsciiHexDecode(std::span<const uint8_t> data, size_t limit = kMaxDecodedSize);
    // /ASCII85Decode: base-85 groups, "z" for four zero bytes, "~>" ends.
    static Bytes Ascii85Decode(std::span<const uint8_t> data, size_t limit = kMaxDecodedSize);
    // /RunLengthDecode: length byte 0-127 copies L+1 bytes, 129-255 repeats
    // the next byte 257-L times, 128 ends.
    static Bytes RunLengthDecode(std::span<const uint8_t> data, size_t limit = kMaxDecodedSize);

private:
    // Writes the k-1 bytes of a partial group of k characters (k = 1..4).
    static void FlushAscii85Group(Bytes& out, uint32_t value, int count, size_t limit);
};

}  // namespace Vorn::Pagewright::Engine
