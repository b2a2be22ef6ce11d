#pragma once

#include <cstdint>
#include <memory>

#include "core/objects/PdfDict.h"
#include "core/objects/PdfRef.h"

namespace Vorn::Pagewright::Engine {

// One page of the page list.
struct PdfPage {
    // The page object's reference; 0 0 for a page reached as a direct
    // dictionary.
    PdfRef Ref;
    // The page dictionary: the cached object itself, not a copy.
    std::shared_ptr<PdfDict> Dict;
    // From the inherited /MediaBox: item 2 - item 0 and item 3 - item 1; 0
    // without a usable box. Not normalised, /Rotate and /CropBox not applied.
    double Width = 0;
    double Height = 0;
    // 1-based position in the page list.
    int32_t PageNumber = 0;
};

}  // namespace Vorn::Pagewright::Engine
