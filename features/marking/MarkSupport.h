#pragma once

// Small pieces the stamp and watermark engines share: new objects of an
// incremental update.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/write/ObjectModification.h"

namespace Vorn::Pagewright::Engine::MarkSupport {

inline ObjectModification ObjectUpdate(int32_t number, int32_t generation, PdfObjPtr object) {
    ObjectModification mod;
    mod.ObjectNumber = number;
    mod.Generation = generation;
    mod.Object = std::move(object);
    return mod;
}

// The object resolved, when a dictionary.
inline std::shared_ptr<PdfDict> ResolvedDict(PdfDocument& document, const PdfObjPtr& obj) {
    return As<PdfDict>(document.Resolve(obj));
}

}  // namespace Vorn::Pagewright::Engine::MarkSupport
