#pragma once

// The zlib/deflate codec: the decoder behind /FlateDecode and our
// only compressor. Both directions use raw deflate (15-bit window); the zlib
// framing (78 9C header, big-endian Adler-32 trailer) is written and skipped
// here. Inflation tolerates a missing header, a missing or wrong checksum and
// truncated data.

#include <cstdint>
#include <span>

#include "core/filters/DecodeLimit.h"
#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Engine {

class FlateCodec {
public:
    // Inflates from offset 2 when the first byte names the deflate method
    // (low nibble 8), else from 0, retrying once from the other offset.
    // InvalidDataException when neither works.
    static Bytes Inflate(std::span<const uint8_t> data, size_t limit = kMaxDecodedSize);
    // Inflate's first `limit` bytes, with `cut` set when the data holds more:
    // what is past the limit is not decoded.
    static Bytes InflatePrefix(std::span<const uint8_t> data, size_t limit, bool& cut);
    // What Inflate would produce, counted without being kept: the output
    // passes through one fixed scratch buffer. The same errors as Inflate.
    static size_t InflatedSize(std::span<const uint8_t> data, size_t limit = kMaxDecodedSize);
    // Raw inflation of data[start..]: stops at the end of the deflate stream,
    // gives what was produced when the input ends early. InvalidDataException
    // for corrupt data, IOException "Stream was too long." past the limit.
    static Bytes InflateRaw(std::span<const uint8_t> data, size_t start,
                            size_t limit = kMaxDecodedSize);
    // A complete zlib stream at level 6, identical to zlib's compress2.
    static Bytes Deflate(std::span<const uint8_t> data);
    // The same at a level from 1 (fastest) to 9 (smallest), as compress2
    // writes it at that level.
    static Bytes Deflate(std::span<const uint8_t> data, int level);
    static uint32_t Adler32(std::span<const uint8_t> data);
};

}  // namespace Vorn::Pagewright::Engine
