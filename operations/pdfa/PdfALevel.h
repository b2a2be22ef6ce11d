#pragma once

#include <cstdint>

namespace Vorn::Pagewright {

// PDF/A conformance levels (part and conformance letter).
enum class PdfALevel : int32_t {
    PdfA1b = 0,
    PdfA2b = 1,
    PdfA3b = 2,
    PdfA2u = 3,
    PdfA3u = 4,
};

}  // namespace Vorn::Pagewright
