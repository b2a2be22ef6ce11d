#pragma once

// The outline part of merging: items collected from each input and written
// as one outline of the new file.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfObj.h"
#include "core/objects/PdfRef.h"
#include "core/write/PdfObjectCopier.h"

namespace Vorn::Pagewright::Engine::MergeOutline {

struct OutlineItem {
    // /Title as stored (digit text for a hex string); none without a string.
    std::optional<std::string> Title;
    bool TitleIsHex = false;
    // /Dest and /A as stored, unresolved; null when absent.
    PdfObjPtr Dest;
    PdfObjPtr Action;
    std::vector<OutlineItem> Children;
};

// The top-level items of the catalog's /Outlines when that is a reference
// to a dictionary: at most kMaxOutlineDepth levels below the top, each item
// read once (a link back to an item read ends its chain).
std::vector<OutlineItem> Collect(PdfDocument& document);

struct InputOutline {
    PdfObjectCopier* Copier = nullptr;
    std::vector<OutlineItem> Items;
};

// Writes one /Outlines dictionary over the top-level items of all inputs,
// in order (each item's destination copied through its input's copier);
// none when there are no items.
std::shared_ptr<PdfRef> Write(PdfDocumentWriter& writer, const std::vector<InputOutline>& inputs);

}  // namespace Vorn::Pagewright::Engine::MergeOutline
