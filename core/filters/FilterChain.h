#pragma once

// Decoding a stream's data through its /Filter chain, each filter with its
// /DecodeParms, in /Filter order. PdfStream::GetDecodedData is defined here.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/filters/Predictors.h"
#include "core/objects/PdfDict.h"
#include "core/objects/PdfStream.h"
#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Engine {

class FilterChain {
public:
    // The stream's data decoded by every filter in turn; the data as stored
    // when there is no filter.
    static Bytes Decode(const PdfStream& stream);

    // Decode's first `limit` bytes, with `cut` set when the data decodes to
    // more. A final /FlateDecode stops inflating at the limit, so a stream
    // that inflates far past it costs no more than the limit; earlier
    // stages are decoded whole.
    static Bytes DecodeUpTo(const PdfStream& stream, size_t limit, bool& cut);

    // Decodes as Decode does and raises its errors, without keeping the
    // result: a final /FlateDecode (the filter of decompression bombs) is
    // inflated through a fixed scratch buffer, so memory stays bounded by
    // the earlier stages' output.
    static void CheckDecodable(const PdfStream& stream);

    // Filter names (without slash), in order. A name gives one item, an array
    // its name items; anything else none.
    static std::vector<std::string> GetFilters(const PdfStream& stream);
    // One parameter dictionary per position (nullptr where there is none).
    static std::vector<std::shared_ptr<PdfDict>> GetDecodeParms(const PdfStream& stream);
    // The value, resolved through the stream's resolver when it is a
    // reference. NotSupportedException when a reference cannot be resolved;
    // `key` ("/Filter" or "/DecodeParms") names the entry in the message.
    static PdfObjPtr ResolveParameter(const PdfStream& stream, const PdfObjPtr& value,
                                      std::string_view key);
    // One filter. NotSupportedException naming the whole chain for a filter
    // without a codec (including /Crypt).
    static Bytes ApplyFilter(std::string_view name, std::span<const uint8_t> data,
                             const PdfDict* parms, const std::vector<std::string>& chain);
    // The PNG or TIFF predictor named by /Predictor undone; unchanged without
    // parameters.
    static Bytes ApplyPredictor(Bytes data, const PdfDict* parms);
    // /Predictor, /Columns, /Colors and /BitsPerComponent as direct integers
    // cut to 32 bits, with their defaults.
    static PredictorParams ReadPredictorParams(const PdfDict& parms);
};

}  // namespace Vorn::Pagewright::Engine
