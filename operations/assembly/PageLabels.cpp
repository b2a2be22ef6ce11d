/*
 * Expands the ranges of a page label tree into one label per page, and packs such a list into
 * ranges again. WalkNumberTree gathers the ranges in a map sorted by first page index, and
 * ReadPageLabels looks up the range that covers a page. PageLabelTree goes the other way and uses
 * PageLabel::Next to tell whether a label merely continues its range.
 */
#include "operations/assembly/PageLabels.h"

#include <algorithm>
#include <map>
#include <unordered_set>
#include <utility>

#include "core/objects/PdfArray.h"
#include "core/objects/PdfInt.h"
#include "core/objects/PdfName.h"
#include "core/objects/PdfRef.h"
#include "core/objects/PdfStr.h"
#include "core/support/Limits.h"

namespace Vorn::Pagewright::Engine {

namespace {

// The ranges of a number tree's /Nums (first definition of a key wins),
// walking /Kids to the name-tree depth limit, each node read once.
void WalkNumberTree(PdfDocument& doc, const PdfObjPtr& node, int depth, std::unordered_set<int32_t>& visited,
                    std::map<int64_t, std::shared_ptr<PdfDict>>& ranges) {
    if (depth > Limits::kMaxNameTreeDepth) return;
    // Only nodes reached by reference can be recognised again; nested direct nodes are bounded by
    // the depth.
    if (auto ref = As<PdfRef>(node); ref && !visited.insert(ref->ObjectNumber).second) return;
    auto dict = As<PdfDict>(doc.Resolve(node));
    if (!dict) return;
    if (auto nums = As<PdfArray>(doc.Resolve(dict->Get("Nums")))) {
        for (size_t i = 0; i + 1 < nums->Items.size(); i += 2) {
            auto key = As<PdfInt>(doc.Resolve(nums->Items[i]));
            auto range = As<PdfDict>(doc.Resolve(nums->Items[i + 1]));
            // A range whose key lies past the last page is kept here, but no page comes to use it.
            if (key && range && key->Value >= 0) ranges.emplace(key->Value, range);
        }
    }
    if (auto kids = As<PdfArray>(doc.Resolve(dict->Get("Kids"))))
        for (const PdfObjPtr& kid : kids->Items) WalkNumberTree(doc, kid, depth + 1, visited, ranges);
}

}  // namespace

PageLabel PageLabel::Next() const {
    PageLabel next = *this;
    // Stops at the same limit as ReadPageLabels, so a run of pages held at INT32_MAX still counts
    // as one range.
    if (next.Number < INT32_MAX) ++next.Number;
    return next;
}

bool HasPageLabels(PdfDocument& document) {
    std::shared_ptr<PdfDict> catalog = document.GetCatalog();
    return catalog && As<PdfDict>(document.Resolve(catalog->Get("PageLabels"))) != nullptr;
}

std::vector<PageLabel> ReadPageLabels(PdfDocument& document) {
    std::map<int64_t, std::shared_ptr<PdfDict>> ranges;
    if (std::shared_ptr<PdfDict> catalog = document.GetCatalog()) {
        std::unordered_set<int32_t> visited;
        WalkNumberTree(document, catalog->Get("PageLabels"), 0, visited, ranges);
    }
    std::vector<PageLabel> labels;
    labels.reserve(document.Pages.size());
    for (size_t i = 0; i < document.Pages.size(); ++i) {
        const int64_t index = static_cast<int64_t>(i);
        PageLabel label;
        label.Style = "D";
        label.Number = index + 1;
        // upper_bound gives the first range that starts after the page, so the one before it
        // covers the page. With ranges at 0 and 4, page index 3 finds 4 and steps back to 0, while
        // index 5 finds the end and steps back to 4. At begin() no range covers the page and the
        // decimal default stays.
        auto range = ranges.upper_bound(index);
        if (range != ranges.begin()) {
            --range;
            const PdfDict& dict = *range->second;
            label.Style = dict.GetName("S");
            label.Prefix.clear();
            if (auto prefix = As<PdfStr>(document.Resolve(dict.Get("P")))) {
                const Bytes bytes = prefix->GetBytes();
                label.Prefix.assign(bytes.begin(), bytes.end());
            }
            // A missing /St, or one below 1, counts as 1.
            int64_t start = 1;
            if (auto st = As<PdfInt>(document.Resolve(dict.Get("St"))); st && st->Value >= 1) start = st->Value;
            // For a range at index 4 with /St 10, page index 6 gets 10 + (6 - 4) = 12.
            label.Number = std::min<int64_t>(start + (index - range->first), INT32_MAX);
        }
        labels.push_back(std::move(label));
    }
    return labels;
}

std::shared_ptr<PdfDict> PageLabelTree(std::span<const PageLabel> labels) {
    auto nums = MakeObj<PdfArray>();
    for (size_t i = 0; i < labels.size(); ++i) {
        const PageLabel& label = labels[i];
        // Next keeps style and prefix, so a change in either starts a range just as a jump in the
        // number does. Decimal labels 1, 2, 5, 6 give two ranges: one at index 0 and one at index
        // 2 with /St 5.
        if (i > 0 && labels[i - 1].Next() == label) continue;
        auto range = MakeObj<PdfDict>();
        if (label.Style) range->Set("S", MakeObj<PdfName>(*label.Style));
        if (!label.Prefix.empty()) range->Set("P", MakeObj<PdfStr>(label.Prefix));
        // 1 is what a reader assumes without /St, as ReadPageLabels does, so it is left out.
        if (label.Number != 1) range->Set("St", MakeObj<PdfInt>(label.Number));
        nums->Add(MakeObj<PdfInt>(static_cast<int64_t>(i)));
        nums->Add(range);
    }
    auto tree = MakeObj<PdfDict>();
    tree->Set("Nums", nums);
    return tree;
}

}  // namespace Vorn::Pagewright::Engine
