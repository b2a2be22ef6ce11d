#pragma once

#include <cstdint>

namespace Vorn::Pagewright::Engine {

// One row of the cross-reference map.
struct PdfCrossRefEntry {
    // Byte offset of the object's header ("N G obj"); 0 for free and
    // compressed entries.
    int64_t Offset = 0;
    int32_t ObjectNumber = 0;
    // 0 for compressed entries.
    int32_t Generation = 0;
    // For an object stored in an object stream, that stream's number; else 0.
    int32_t ObjStmNumber = 0;
    // For an object stored in an object stream, its index there.
    int32_t IndexInObjStm = 0;
    // True for objects in use (plain or compressed), false for free entries.
    bool InUse = false;

    // An object in use stored in the file at the offset.
    static PdfCrossRefEntry InFile(int32_t number, int64_t offset, int32_t generation) {
        PdfCrossRefEntry e;
        e.ObjectNumber = number;
        e.Offset = offset;
        e.Generation = generation;
        e.InUse = true;
        return e;
    }
};

}  // namespace Vorn::Pagewright::Engine
