/*
 * Maps filter names to decoding functions through one constant table, where a full name and its
 * abbreviation share a function. The functions adapt the separate codecs to one signature; Flate
 * and LZW also pass their result through FilterChain::ApplyPredictor, which accepts null
 * parameters.
 */
#include "core/filters/FilterRegistry.h"

#include "core/filters/FilterChain.h"
#include "core/filters/FlateCodec.h"
#include "core/filters/LzwCodec.h"
#include "core/filters/StreamDecoders.h"
#include "core/support/Wrap.h"

namespace Vorn::Pagewright::Engine {

namespace {

Bytes DecodeFlate(std::span<const uint8_t> data, const PdfDict* parms) {
    return FilterChain::ApplyPredictor(FlateCodec::Inflate(data), parms);
}

Bytes DecodeLzw(std::span<const uint8_t> data, const PdfDict* parms) {
    int64_t earlyChange = 1;
    // Sets 1 again after a failed lookup, so the result does not depend on what TryGetInt leaves
    // in its output argument.
    if (!parms || !parms->TryGetInt("EarlyChange", earlyChange)) earlyChange = 1;
    return FilterChain::ApplyPredictor(LzwCodec::Decode(data, Wrap::Low32(earlyChange)), parms);
}

Bytes DecodeAsciiHex(std::span<const uint8_t> data, const PdfDict*) {
    return StreamDecoders::AsciiHexDecode(data);
}

Bytes DecodeAscii85(std::span<const uint8_t> data, const PdfDict*) {
    return StreamDecoders::Ascii85Decode(data);
}

Bytes DecodeRunLength(std::span<const uint8_t> data, const PdfDict*) {
    return StreamDecoders::RunLengthDecode(data);
}

// Image codecs are left to the consumer of the image data.
Bytes PassThrough(std::span<const uint8_t> data, const PdfDict*) {
    return Bytes(data.begin(), data.end());
}

// FilterChain compares against "FlateDecode" and "Fl" itself for its bounded decoding, so another
// Flate alias added only here would be decoded whole.
constexpr FilterCodec kCodecs[] = {
    {"FlateDecode", DecodeFlate},
    {"Fl", DecodeFlate},
    {"LZWDecode", DecodeLzw},
    {"LZW", DecodeLzw},
    {"ASCIIHexDecode", DecodeAsciiHex},
    {"AHx", DecodeAsciiHex},
    {"ASCII85Decode", DecodeAscii85},
    {"A85", DecodeAscii85},
    {"RunLengthDecode", DecodeRunLength},
    {"RL", DecodeRunLength},
    {"DCTDecode", PassThrough},
    {"DCT", PassThrough},
    {"JPXDecode", PassThrough},
    {"JBIG2Decode", PassThrough},
    {"CCITTFaxDecode", PassThrough},
    {"CCF", PassThrough},
};

}  // namespace

// The pointer refers into the constant table and stays valid for the whole run. The comparison is
// exact, so "flatedecode" gives nullptr, which FilterChain::ApplyFilter turns into an exception.
const FilterCodec* FilterRegistry::Find(std::string_view name) {
    for (const FilterCodec& c : kCodecs)
        if (c.name == name) return &c;
    return nullptr;
}

std::span<const FilterCodec> FilterRegistry::All() { return kCodecs; }

}  // namespace Vorn::Pagewright::Engine
