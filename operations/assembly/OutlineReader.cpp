/*
 * Turns a document's outline tree into a flat list and finds the page that a destination leads to.
 * DestinationPages builds two tables when it is constructed, from page object number to page index
 * and from name to destination, and answers later lookups from them. Reader follows the /First and
 * /Next links depth first, asks one DestinationPages for the page of an item, and keeps one
 * visited set for the whole walk.
 */
#include "operations/assembly/OutlineReader.h"

#include <unordered_map>
#include <unordered_set>

#include "core/objects/PdfArray.h"
#include "core/objects/PdfDict.h"
#include "core/objects/PdfInt.h"
#include "core/objects/PdfName.h"
#include "core/objects/PdfStr.h"
#include "core/support/Limits.h"

namespace Vorn::Pagewright::Engine {

// The tables are filled once here, so pages added or reordered afterwards are not seen by a
// lookup.
DestinationPages::DestinationPages(PdfDocument& document) : doc_(document) {
    for (size_t i = 0; i < doc_.Pages.size(); ++i) {
        const int32_t number = doc_.Pages[i].Ref.ObjectNumber;
        // emplace keeps the first index when one page object is listed twice.
        if (number > 0) pageMap_.emplace(number, static_cast<int32_t>(i));
    }
    auto catalog = doc_.GetCatalog();
    if (!catalog) return;
    // The /Dests dictionary is read before the name tree. As emplace does not overwrite, a name
    // defined in both keeps its /Dests value.
    if (auto dests = As<PdfDict>(doc_.Resolve(catalog->Get("Dests"))))
        for (const auto& [key, value] : dests->Entries) named_.emplace(key, value);
    if (auto names = As<PdfDict>(doc_.Resolve(catalog->Get("Names")))) {
        std::unordered_set<int32_t> visited;
        WalkNameTree(names->Get("Dests"), 0, visited);
    }
}

int32_t DestinationPages::ItemPage(const PdfDict& item) {
    // A /Dest wins even when it leads nowhere: the result is then -1 and /A is not tried.
    if (item.ContainsKey("Dest")) return PageOf(item.Get("Dest"), 0);
    auto action = As<PdfDict>(doc_.Resolve(item.Get("A")));
    if (!action || action->GetName("S") != "GoTo") return -1;
    return PageOf(action->Get("D"), 0);
}

int32_t DestinationPages::PageOf(PdfObjPtr dest, int depth) {
    // The depth grows with each step through a /D entry or a name, so a name that is defined as
    // itself ends here with -1.
    if (!dest || depth > Limits::kMaxDestinationDepth) return -1;
    dest = doc_.Resolve(dest);
    if (auto array = As<PdfArray>(dest)) {
        if (array->Items.empty()) return -1;
        // The first element is not resolved: the page is recognised by the number in its
        // reference, which the resolved dictionary would no longer give.
        const PdfObjPtr& first = array->Items.front();
        if (auto ref = As<PdfRef>(first)) {
            auto it = pageMap_.find(ref->ObjectNumber);
            return it == pageMap_.end() ? -1 : it->second;
        }
        // With 5 pages, 0 to 4 are returned as they are, while 5 and -1 both give -1.
        if (auto n = As<PdfInt>(first))
            return n->Value >= 0 && n->Value < doc_.PageCount() ? static_cast<int32_t>(n->Value) : -1;
        return -1;
    }
    if (auto dict = As<PdfDict>(dest)) return PageOf(dict->Get("D"), depth + 1);
    if (auto name = As<PdfName>(dest)) return NamedPage(name->Value, depth);
    if (auto str = As<PdfStr>(dest)) return NamedPage(str->Value, depth);
    return -1;
}

int32_t DestinationPages::NamedPage(const std::string& key, int depth) {
    auto it = named_.find(key);
    return it == named_.end() ? -1 : PageOf(it->second, depth + 1);
}

void DestinationPages::WalkNameTree(const PdfObjPtr& node, int depth, std::unordered_set<int32_t>& visited) {
    if (depth > Limits::kMaxNameTreeDepth || !node) return;
    // Only nodes reached by reference can be marked as visited; direct ones are bounded by the
    // depth alone.
    if (auto ref = As<PdfRef>(node))
        if (!visited.insert(ref->ObjectNumber).second) return;
    auto dict = As<PdfDict>(doc_.Resolve(node));
    if (!dict) return;
    if (auto pairs = As<PdfArray>(doc_.Resolve(dict->Get("Names")))) {
        // Items alternate between key and value. A last key without a value is skipped, so five
        // items give two pairs.
        for (size_t i = 0; i + 1 < pairs->Items.size(); i += 2) {
            const PdfObjPtr& key = pairs->Items[i];
            if (auto str = As<PdfStr>(key)) {
                named_.emplace(str->Value, pairs->Items[i + 1]);
            } else if (auto name = As<PdfName>(key)) {
                named_.emplace(name->Value, pairs->Items[i + 1]);
            }
        }
    }
    if (auto kids = As<PdfArray>(doc_.Resolve(dict->Get("Kids"))))
        for (const PdfObjPtr& kid : kids->Items) WalkNameTree(kid, depth + 1, visited);
}

namespace OutlineReader {

namespace {

class Reader {
public:
    explicit Reader(PdfDocument& document) : doc_(document) {}

    std::vector<OutlineEntry> Read() {
        auto catalog = doc_.GetCatalog();
        // The entries are moved out of the reader, so one Reader serves one call of Read.
        if (!catalog) return std::move(entries_);
        auto outlines = As<PdfDict>(doc_.Resolve(catalog->Get("Outlines")));
        if (!outlines) return std::move(entries_);
        DestinationPages pages(doc_);
        // Points at a local object, so it is valid only during the walk and is cleared after it.
        pages_ = &pages;
        if (auto first = outlines->GetRef("First")) WalkChain(first, 1);
        pages_ = nullptr;
        return std::move(entries_);
    }

private:
    void WalkChain(std::shared_ptr<PdfRef> current, int level) {
        if (level > Limits::kMaxOutlineDepth) return;
        while (current) {
            if (!visited_.insert(current->ObjectNumber).second) return;
            auto item = As<PdfDict>(doc_.ResolveObject(*current));
            if (!item) return;
            OutlineEntry entry;
            if (auto title = As<PdfStr>(item->Get("Title"))) entry.Title = title->GetText();
            entry.Level = level;
            entry.PageIndex = pages_->ItemPage(*item);
            entries_.push_back(std::move(entry));
            // Children go before the next sibling, which gives the outline order. Only levels
            // recurse; siblings use the loop, so a long chain does not deepen the call stack.
            if (auto first = item->GetRef("First")) WalkChain(first, level + 1);
            current = item->GetRef("Next");
        }
    }

    PdfDocument& doc_;
    DestinationPages* pages_ = nullptr;
    std::vector<OutlineEntry> entries_;
    std::unordered_set<int32_t> visited_;
};

}  // namespace

std::vector<OutlineEntry> ReadOutline(PdfDocument& document) { return Reader(document).Read(); }

}  // namespace OutlineReader

}  // namespace Vorn::Pagewright::Engine
