#pragma once

// An indirect object replaced or added by an incremental update or a full
// rewrite. A PdfStream is written with its data, anything else as its PDF text.

#include <cstdint>

#include "core/objects/PdfObj.h"

namespace Vorn::Pagewright::Engine {

class ObjectModification {
public:
    ObjectModification() = default;

    // Number of the object to replace, or of a new object.
    int32_t ObjectNumber = 0;
    // Generation written in the object header and the cross-reference entry.
    int32_t Generation = 0;
    // The new object; must be set (a missing object raises
    // NullReferenceException when written).
    PdfObjPtr Object;
};

}  // namespace Vorn::Pagewright::Engine
