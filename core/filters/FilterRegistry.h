#pragma once

// The one table from filter names (full and abbreviated) to decoders. Each
// decoder takes the encoded bytes and the filter's /DecodeParms dictionary
// (nullptr when there is none) and returns the decoded bytes.

#include <cstdint>
#include <span>
#include <string_view>

#include "core/objects/PdfDict.h"
#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Engine {

using FilterDecodeFn = Bytes (*)(std::span<const uint8_t> data, const PdfDict* parms);

struct FilterCodec {
    std::string_view name;
    FilterDecodeFn decode;
};

class FilterRegistry {
public:
    // The codec registered under this exact (case-sensitive) name, or nullptr.
    static const FilterCodec* Find(std::string_view name);
    // All registered names, in table order.
    static std::span<const FilterCodec> All();
};

}  // namespace Vorn::Pagewright::Engine
