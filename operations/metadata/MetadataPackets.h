#pragma once

// The XMP packets a document keeps beside the catalog's: /Metadata streams
// of pages, images, fonts, forms and any other object. Removing metadata
// removes them too.
//
//   MetadataPackets::Found found = MetadataPackets::Find(doc);

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "core/objects/PdfObjects.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;

namespace MetadataPackets {

struct Found {
    // Objects in use (the catalog included) whose dictionary holds
    // /Metadata, in ascending number order.
    std::vector<int32_t> Holders;
    // The objects those /Metadata entries name.
    std::unordered_set<int32_t> Packets;
};

// Dictionaries are looked at without reading stream data.
Found Find(PdfDocument& document);

// The object without its /Metadata entry: a dictionary copy, or a stream
// with a dictionary copy and the same stored data; the object itself when
// it has none.
PdfObjPtr WithoutMetadata(const PdfObjPtr& object);

}  // namespace MetadataPackets

}  // namespace Vorn::Pagewright::Engine
