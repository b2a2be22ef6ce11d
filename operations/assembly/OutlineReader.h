#pragma once

// Reads a document's outline (bookmarks) into a flat list in outline order
// (each item, then its children, then its next sibling), each entry with
// its level and the page its destination leads to: explicit destinations,
// GoTo actions, and named destinations of the catalog's /Dests and of the
// /Names /Dests name tree.
//
//   for (const OutlineEntry& e : OutlineReader::ReadOutline(doc)) { ... }
//
// Bad outline data never raises: an unresolvable item ends its chain, an
// unresolvable destination leads to no page, and loops end at a visited set
// or at the depth limits of Limits.h.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/document/PdfDocument.h"

namespace Vorn::Pagewright::Engine {

struct OutlineEntry {
    // The /Title string as text (UTF-16BE after FE FF, else one character
    // per byte); empty without a string.
    std::u16string Title;
    // 1 for the outline's top-level items.
    int32_t Level = 0;
    // 0-based index into the page list; -1 when no page is found.
    int32_t PageIndex = -1;
};

// The page a destination leads to: explicit destinations (a page
// reference or a page index first), GoTo actions, and named destinations of
// the catalog's /Dests and of the /Names /Dests name tree.
class DestinationPages {
public:
    explicit DestinationPages(PdfDocument& document);
    // 0-based index into the page list; -1 when no page is found.
    int32_t PageOf(PdfObjPtr dest, int depth = 0);
    // An outline item's or a link's /Dest, else its GoTo action's /D.
    int32_t ItemPage(const PdfDict& item);

private:
    int32_t NamedPage(const std::string& key, int depth);
    void WalkNameTree(const PdfObjPtr& node, int depth, std::unordered_set<int32_t>& visited);

    PdfDocument& doc_;
    std::unordered_map<int32_t, int32_t> pageMap_;
    std::unordered_map<std::string, PdfObjPtr> named_;
};

namespace OutlineReader {

std::vector<OutlineEntry> ReadOutline(PdfDocument& document);

}  // namespace OutlineReader

}  // namespace Vorn::Pagewright::Engine
