#pragma once

// Edits handed to the rewriters in tests.

#include <cstdint>
#include <utility>

#include "core/objects/PdfObjects.h"
#include "core/write/ObjectModification.h"

namespace Vorn::Pagewright::Testing {

// Object number gen replaced by obj.
inline Engine::ObjectModification ReplaceObject(int32_t number, int32_t gen, Engine::PdfObjPtr obj) {
    Engine::ObjectModification m;
    m.ObjectNumber = number;
    m.Generation = gen;
    m.Object = std::move(obj);
    return m;
}

}  // namespace Vorn::Pagewright::Testing
