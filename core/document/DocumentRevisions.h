#pragma once

// Whether a file holds one revision only.

#include <string_view>

#include "core/document/PdfDocument.h"

namespace Vorn::Pagewright::Engine {

// No /Prev and a single end-of-file marker. An update (or an earlier
// revision left in the bytes) keeps old content that a copy of the input
// would carry along.
inline bool SingleRevision(const PdfDocument& document) {
    if (document.Trailer() && document.Trailer()->Get("Prev")) return false;
    const std::string_view data(reinterpret_cast<const char*>(document.Data.data()), document.Data.size());
    size_t markers = 0;
    for (size_t at = data.find("%%EOF"); at != std::string_view::npos; at = data.find("%%EOF", at + 5))
        if (++markers > 1) return false;
    return true;
}

}  // namespace Vorn::Pagewright::Engine
