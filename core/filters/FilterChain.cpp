/*
 * Turns a stream's stored bytes into decoded ones by running them through the codecs its
 * dictionary names, each stage reading the output of the one before. Decode, DecodeUpTo and
 * CheckDecodable take the same path: read the names, return early if there are none, read the
 * parameters, then find each codec through FilterRegistry. DecodeUpTo and CheckDecodable treat a
 * final Flate stage apart and call FlateCodec directly to bound the output or the memory. The
 * Flate and LZW codecs in turn call back into ApplyPredictor. No state is kept between calls.
 */
#include "core/filters/FilterChain.h"

#include <algorithm>

#include "core/filters/FilterRegistry.h"
#include "core/filters/FlateCodec.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/support/Wrap.h"

namespace Vorn::Pagewright::Engine {

namespace {

// The fallback is used whenever TryGetInt reports no integer. A wider integer keeps only its low
// 32 bits, so 4294967297 reads as 1.
int32_t IntOr(const PdfDict& d, const char* key, int32_t fallback) {
    int64_t v = 0;
    return d.TryGetInt(key, v) ? Wrap::Low32(v) : fallback;
}

}  // namespace

PdfObjPtr FilterChain::ResolveParameter(const PdfStream& stream, const PdfObjPtr& value,
                                        std::string_view key) {
    auto ref = As<PdfRef>(value);
    if (!ref) return value;
    PdfObjPtr resolved;
    if (stream.Resolver) resolved = stream.Resolver(*ref);
    // A reference that leads to the null object counts as unresolved and throws below, while a
    // direct null value has already been returned unchanged.
    if (Is<PdfNull>(resolved)) resolved = nullptr;
    if (resolved) return resolved;
    std::string message = "Stream ";
    message += key;
    message += " is an indirect reference (";
    Numbers::AppendInt(message, ref->ObjectNumber);
    message += ' ';
    Numbers::AppendInt(message, ref->Generation);
    message += " R) that cannot be resolved in this context.";
    throw NotSupportedException(Text::Latin1ToU16(message));
}

std::vector<std::string> FilterChain::GetFilters(const PdfStream& stream) {
    std::vector<std::string> names;
    if (!stream.Dict) return names;
    PdfObjPtr value = ResolveParameter(stream, stream.Dict->Get("Filter"), "/Filter");
    if (auto name = As<PdfName>(value)) {
        names.push_back(name->Value);
    } else if (auto array = As<PdfArray>(value)) {
        for (const PdfObjPtr& item : array->Items)
            if (auto n = As<PdfName>(ResolveParameter(stream, item, "/Filter")))
                names.push_back(n->Value);
    }
    return names;
}

std::vector<std::shared_ptr<PdfDict>> FilterChain::GetDecodeParms(const PdfStream& stream) {
    std::vector<std::shared_ptr<PdfDict>> parms;
    if (!stream.Dict) return parms;
    PdfObjPtr value = ResolveParameter(stream, stream.Dict->Get("DecodeParms"), "/DecodeParms");
    if (auto dict = As<PdfDict>(value)) {
        parms.push_back(std::move(dict));
    } else if (auto array = As<PdfArray>(value)) {
        // An item that is no dictionary is kept as nullptr, not dropped, so index i of the result
        // still stands for item i of the array: [null, dict] gives {nullptr, dict}.
        for (const PdfObjPtr& item : array->Items)
            parms.push_back(As<PdfDict>(ResolveParameter(stream, item, "/DecodeParms")));
    }
    return parms;
}

// The chain serves only the error message: an unknown Crypt after FlateDecode reports "PDF filter
// not supported: Crypt (filter chain: [FlateDecode,Crypt])".
Bytes FilterChain::ApplyFilter(std::string_view name, std::span<const uint8_t> data,
                               const PdfDict* parms, const std::vector<std::string>& chain) {
    if (const FilterCodec* codec = FilterRegistry::Find(name)) return codec->decode(data, parms);
    std::string message = "PDF filter not supported: ";
    message += name;
    message += " (filter chain: [";
    for (size_t i = 0; i < chain.size(); ++i) {
        if (i > 0) message += ',';
        message += chain[i];
    }
    message += "])";
    throw NotSupportedException(Text::Latin1ToU16(message));
}

PredictorParams FilterChain::ReadPredictorParams(const PdfDict& parms) {
    PredictorParams p;
    p.predictor = IntOr(parms, "Predictor", 1);
    p.columns = IntOr(parms, "Columns", 1);
    p.colors = IntOr(parms, "Colors", 1);
    p.bitsPerComponent = IntOr(parms, "BitsPerComponent", 8);
    return p;
}

Bytes FilterChain::ApplyPredictor(Bytes data, const PdfDict* parms) {
    if (!parms) return data;
    return Predictors::Apply(std::move(data), ReadPredictorParams(*parms));
}

Bytes FilterChain::Decode(const PdfStream& stream) {
    std::vector<std::string> filters = GetFilters(stream);
    // Returns before /DecodeParms is read, so an unresolvable reference there raises no error when
    // there is no filter to use it.
    if (filters.empty()) return Bytes(stream.Data.begin(), stream.Data.end());
    std::vector<std::shared_ptr<PdfDict>> parms = GetDecodeParms(stream);
    Bytes data;
    std::span<const uint8_t> current = stream.Data;
    for (size_t i = 0; i < filters.size(); ++i) {
        // The parameter list may be shorter than the filter list: with two filters and a single
        // dictionary, filter 0 gets the dictionary and filter 1 gets nullptr.
        const PdfDict* p = i < parms.size() ? parms[i].get() : nullptr;
        data = ApplyFilter(filters[i], current, p, filters);
        // The codec has finished reading the old buffer before its result replaces it in data. The
        // view must then move to the new buffer, as the old contents are gone.
        current = data;
    }
    return data;
}

Bytes FilterChain::DecodeUpTo(const PdfStream& stream, size_t limit, bool& cut) {
    cut = false;
    std::vector<std::string> filters = GetFilters(stream);
    Bytes data;
    if (filters.empty()) {
        const std::span<const uint8_t> stored = stream.Data.Span();
        // Ten stored bytes with a limit of 4 set cut and give the first 4; with a limit of 10 all
        // are returned and cut stays false.
        cut = stored.size() > limit;
        return Bytes(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(std::min(stored.size(), limit)));
    }
    std::vector<std::shared_ptr<PdfDict>> parms = GetDecodeParms(stream);
    std::span<const uint8_t> current = stream.Data;
    // Stops one short of the last filter, which is handled below. With a single filter the loop
    // does not run and current still views the stored bytes.
    for (size_t i = 0; i + 1 < filters.size(); ++i) {
        const PdfDict* p = i < parms.size() ? parms[i].get() : nullptr;
        data = ApplyFilter(filters[i], current, p, filters);
        current = data;
    }
    const std::string& last = filters.back();
    const PdfDict* p = filters.size() - 1 < parms.size() ? parms[filters.size() - 1].get() : nullptr;
    // The predictor after inflation never grows the data.
    if (last == "FlateDecode" || last == "Fl")
        data = ApplyPredictor(FlateCodec::InflatePrefix(current, limit, cut), p);
    else
        data = ApplyFilter(last, current, p, filters);
    // Codecs other than Flate have decoded their whole output by now, so the limit is enforced
    // here by dropping the excess.
    if (data.size() > limit) {
        data.resize(limit);
        cut = true;
    }
    return data;
}

void FilterChain::CheckDecodable(const PdfStream& stream) {
    std::vector<std::string> filters = GetFilters(stream);
    if (filters.empty()) return;
    // Read even when the last filter is Flate, which makes no use of its parameters below, so an
    // unresolvable reference still throws as it does in Decode.
    std::vector<std::shared_ptr<PdfDict>> parms = GetDecodeParms(stream);
    Bytes data;
    std::span<const uint8_t> current = stream.Data;
    for (size_t i = 0; i + 1 < filters.size(); ++i) {
        const PdfDict* p = i < parms.size() ? parms[i].get() : nullptr;
        data = ApplyFilter(filters[i], current, p, filters);
        current = data;
    }
    const std::string& last = filters.back();
    // The predictor after inflation never fails and never grows the data.
    if (last == "FlateDecode" || last == "Fl") {
        (void)FlateCodec::InflatedSize(current);
        return;
    }
    const PdfDict* p = filters.size() - 1 < parms.size() ? parms[filters.size() - 1].get() : nullptr;
    (void)ApplyFilter(last, current, p, filters);
}

// Decodes anew on each call and caches nothing; errors from the chain reach the caller.
Bytes PdfStream::GetDecodedData() const { return FilterChain::Decode(*this); }

}  // namespace Vorn::Pagewright::Engine
