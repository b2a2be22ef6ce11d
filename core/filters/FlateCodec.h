#pragma once

// The zlib/deflate codec: the decoder behind /FlateDecode and our
// only compressor. Both directions use raw deflate (15-bit window); the zlib
// framing (78 9C header, big-endian Adler-32 trailer) is written and skipped
// here. Inflation tolerates a missing header, a missing or wrong checksum and
// truncated data.

#include <cstdint>
#include <functional>
#include <memory>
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

// A zlib stream made piece by piece: the bytes Deflate gives for all the
// pieces joined, at the same level, handed to the sink in order as they are
// made, so neither the data nor its encoding is held whole.
class FlateEncoder {
public:
    using Sink = std::function<void(std::span<const uint8_t>)>;
    FlateEncoder(int level, Sink sink);
    ~FlateEncoder();
    FlateEncoder(const FlateEncoder&) = delete;
    FlateEncoder& operator=(const FlateEncoder&) = delete;

    void Write(std::span<const uint8_t> data);
    // The end of the data: the rest of the stream and its Adler-32 trailer.
    void Finish();

private:
    struct State;
    void Run(std::span<const uint8_t> data, bool finish);
    std::unique_ptr<State> state_;
};

// Raw inflation (15-bit window) fed piece by piece: the bytes InflateRaw
// produces from the same data joined, as they come.
class FlateDecoder {
public:
    FlateDecoder();
    ~FlateDecoder();
    FlateDecoder(const FlateDecoder&) = delete;
    FlateDecoder& operator=(const FlateDecoder&) = delete;

    // Inflates from `in` into `out`; `used` is set to the input consumed.
    // Returns the bytes written: fewer than out's size when the input is used
    // up or the deflate stream ended. InvalidDataException for corrupt data.
    size_t Run(std::span<const uint8_t> in, size_t& used, std::span<uint8_t> out);
    // The end of the deflate stream was reached.
    bool Ended() const { return ended_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    bool ended_ = false;
};

}  // namespace Vorn::Pagewright::Engine
