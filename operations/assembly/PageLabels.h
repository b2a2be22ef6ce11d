#pragma once

// Page labels (the catalog's /PageLabels number tree) read per page and
// written again for a new page order, so that every page keeps the label
// it showed.
//
//   std::vector<PageLabel> labels = ReadPageLabels(source);   // per page
//   std::vector<PageLabel> order{labels[2], labels[0]};
//   catalog.Set("PageLabels", PageLabelTree(order));

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfDict.h"

namespace Vorn::Pagewright::Engine {

struct PageLabel {
    // The numbering style (D, R, r, A, a); none for a label of the prefix
    // alone.
    std::optional<std::string> Style;
    // The prefix's bytes (none and empty alike).
    std::string Prefix;
    // The page's number in its range (the range's /St plus its offset).
    int64_t Number = 1;

    // The label that follows this one in the same range.
    PageLabel Next() const;
    bool operator==(const PageLabel&) const = default;
};

// Whether the document has a /PageLabels number tree.
bool HasPageLabels(PdfDocument& document);

// The label of every page of the page list, in order. A page before the
// first range (or every page, without /PageLabels) is numbered in decimal
// from its place in the page list, as readers show it.
std::vector<PageLabel> ReadPageLabels(PdfDocument& document);

// A /PageLabels number tree (one direct node) over the labels of the new
// file's pages, in order: a range starts wherever a label does not follow
// the one before it.
std::shared_ptr<PdfDict> PageLabelTree(std::span<const PageLabel> labels);

}  // namespace Vorn::Pagewright::Engine
