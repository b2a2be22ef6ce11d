#pragma once

// Draws one page of a stamp document over (overlay) or under (underlay)
// pages of a target document, upright as each page is viewed (turned with
// its /Rotate). The stamp's content is wrapped in q ... Q, an overlaid
// page's own content too (so its leftover state cannot move the stamp),
// its resource names get the prefix "_S_" and its resources are merged into
// each stamped page's; everything they reference is copied into the target
// as new objects above the target's largest number.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/write/PdfUpdateWriter.h"
#include "core/document/PdfDocument.h"
#include "core/support/InsertionOrderedMap.h"
#include "core/write/ObjectModification.h"
#include "core/write/StreamModification.h"

namespace Vorn::Pagewright::Engine {

class StampEngineResult {
public:
    std::vector<StreamModification> StreamModifications;
    // The copied stamp objects, then the rewritten page dictionaries.
    std::vector<ObjectModification> ObjectModifications;
    int32_t PagesStamped = 0;
    // A stamp page that could not be read or was empty, and each selected
    // page left unstamped because its content could not be read.
    std::vector<std::u16string> Warnings;
};

// Resource category (Font, XObject, ...) to new name to value.
using StampCategories = InsertionOrderedMap<std::string, InsertionOrderedMap<std::string, PdfObjPtr>>;
// Old resource name to new name, in the order first met.
using StampNameMap = InsertionOrderedMap<std::string, std::string>;

struct PreparedStamp {
    StampNameMap NameMap;
    StampCategories Categories;
    // The content added to each page: "q\n", the opacity state, the
    // renamed stamp content, "\nQ\n".
    Bytes Content;
};

namespace StampEngine {

inline constexpr const char* kPrefix = "_S_";
inline constexpr const char* kOpacityState = "_S_OpGS";

// ArgumentException "Stamp page N is out of range (1-M)." for a page the
// stamp document does not have. With a writer, each page's records go to it
// as the page is done (StreamModifications then stays empty, and
// ObjectModifications holds the copies only); the pages are visited one at
// a time.
StampEngineResult Apply(PdfDocument& target, PdfDocument& stamp, int32_t stampPageNumber, bool overlay,
                        const std::optional<std::vector<int32_t>>& pageRange, double opacity,
                        PdfUpdateWriter* writer = nullptr);
// Categories and content from the stamp page (values still objects of the
// stamp document).
PreparedStamp PrepareStamp(PdfDocument& stamp, const std::shared_ptr<PdfDict>& resources, const Bytes& content,
                           double opacity);
// Rewrites /old to /new in the name tokens of the content (never inside
// strings or inline image data) when the name is followed by white space
// (09-0D, 20, 85, A0), one of / [ ] < > (, or the end of the content; the
// entries are applied one after the other in map order.
Bytes RewriteNames(const Bytes& content, const StampNameMap& names);
// first, LF, second.
Bytes JoinContent(const Bytes& first, const Bytes& second);
// The page's dictionary without /Contents, its inherited resources merged
// with the stamp categories.
std::shared_ptr<PdfDict> BuildPageDict(PdfDocument& target, const PdfPage& page, const StampCategories& categories);

}  // namespace StampEngine

}  // namespace Vorn::Pagewright::Engine
