#pragma once

// A stream's decoded data read front to back in pieces, for consumers that
// use it once in order (image rows): only a row or a window of it lives at a
// time. The chains read this way are no filter and a single /FlateDecode,
// with or without a PNG predictor; for any other chain Open gives none and
// the caller decodes the stream whole.
//
//   if (auto reader = DecodedReader::Open(stream)) {
//       while (size_t n = reader->Read(row.data(), row.size())) { ... }
//       reader->Drain();
//   }
//
// The bytes are those FilterChain::Decode gives, as far as they go. Where
// whole decoding would retry from the other zlib offset, the reader raises
// instead: the caller's fallback then decodes whole and reproduces it.

#include <cstdint>
#include <memory>

#include "core/filters/DecodeLimit.h"
#include "core/objects/PdfStream.h"

namespace Vorn::Pagewright::Engine {

class DecodedReader {
public:
    // None when the stream's filter chain is not read this way. The reader
    // reads the stream's data in place: the stream must outlive it.
    static std::unique_ptr<DecodedReader> Open(const PdfStream& stream, size_t limit = kMaxDecodedSize);
    ~DecodedReader();
    DecodedReader(const DecodedReader&) = delete;
    DecodedReader& operator=(const DecodedReader&) = delete;

    // The next bytes into out, n of them unless the data ends first. Raises
    // InvalidDataException for corrupt data and "Stream was too long." once
    // more than the limit was inflated.
    size_t Read(uint8_t* out, size_t n);
    // Decodes what is left and keeps none of it, raising what decoding the
    // whole stream would.
    void Drain();

private:
    struct State;
    explicit DecodedReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace Vorn::Pagewright::Engine
