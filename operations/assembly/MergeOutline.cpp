/*
 * Moves outlines between files by way of a plain tree of items. Collect reads a source's linked
 * items into OutlineItem values whose destinations and actions are still source objects, so they
 * can be changed before writing. Write then chains the top-level items of all inputs, in input
 * order, into a single outline, and copies each item's target through the copier of the input it
 * came from. Object numbers are taken before the dictionaries are written, because the items point
 * at each other in both directions.
 */
#include "operations/assembly/MergeOutline.h"

#include <unordered_set>
#include <utility>

#include "core/objects/PdfDict.h"
#include "core/objects/PdfInt.h"
#include "core/objects/PdfName.h"
#include "core/objects/PdfStr.h"
#include "core/support/Limits.h"
#include "core/write/PdfDocumentWriter.h"
#include "operations/assembly/PageCopy.h"

namespace Vorn::Pagewright::Engine::MergeOutline {

namespace {

// Reads the chain of items starting at `first` into `out`.
void ReadChain(PdfDocument& document, std::shared_ptr<PdfRef> current, int depth,
               std::unordered_set<int32_t>& visited, std::vector<OutlineItem>& out) {
    // Items below the limit are dropped, while the parent that leads to them is kept.
    if (depth > Limits::kMaxOutlineDepth) return;
    // `visited` is shared by the whole tree, so a /Next or /First that leads back to an item
    // already read ends the chain instead of looping. Siblings are read in this loop and only
    // children recurse, so a long flat outline does not deepen the stack.
    while (current && visited.insert(current->ObjectNumber).second) {
        auto dict = As<PdfDict>(document.ResolveObject(*current));
        // A broken item ends its chain, since its /Next cannot be read; the items before it are
        // kept.
        if (!dict) return;
        OutlineItem item;
        if (auto title = As<PdfStr>(dict->Get("Title"))) {
            // The stored value and its hex flag belong together and are handed on without
            // decoding.
            item.Title = title->Value;
            item.TitleIsHex = title->IsHex;
        }
        item.Dest = dict->Get("Dest");
        item.Action = dict->Get("A");
        if (auto first = dict->GetRef("First")) ReadChain(document, first, depth + 1, visited, item.Children);
        out.push_back(std::move(item));
        current = dict->GetRef("Next");
    }
}

// An item with the copier of its input, since the top level mixes items from several inputs. It
// points into the caller's lists, which must not change while writing.
struct Sibling {
    const OutlineItem* Item = nullptr;
    PdfObjectCopier* Copier = nullptr;
};

// New objects have generation 0.
std::shared_ptr<PdfRef> OutlineRef(int32_t number) { return MakeObj<PdfRef>(number, 0); }

// Numbers the siblings, then writes each (its children first) under parent.
std::vector<int32_t> WriteSiblings(PdfDocumentWriter& writer, const std::vector<Sibling>& siblings,
                                   int32_t parent) {
    std::vector<int32_t> numbers;
    numbers.reserve(siblings.size());
    // All the numbers are taken first because /Next names a sibling not yet written. With numbers
    // 10, 11 and 12, the middle item gets /Prev 10 and /Next 12.
    for (size_t i = 0; i < siblings.size(); ++i) numbers.push_back(TakeObjectNumber(writer));

    for (size_t i = 0; i < siblings.size(); ++i) {
        const OutlineItem& item = *siblings[i].Item;
        PdfObjectCopier& copier = *siblings[i].Copier;
        std::vector<int32_t> children;
        if (!item.Children.empty()) {
            std::vector<Sibling> pairs;
            pairs.reserve(item.Children.size());
            // Children come from the same source as their parent, so they use its copier.
            for (const OutlineItem& child : item.Children) pairs.push_back(Sibling{&child, &copier});
            children = WriteSiblings(writer, pairs, numbers[i]);
        }
        auto dict = MakeObj<PdfDict>();
        // /Title is required in an outline item, so a missing one is written as an empty string.
        dict->Set("Title", MakeObj<PdfStr>(item.Title.value_or(std::string()), item.Title && item.TitleIsHex));
        dict->Set("Parent", OutlineRef(parent));
        if (i > 0) dict->Set("Prev", OutlineRef(numbers[i - 1]));
        if (i + 1 < siblings.size()) dict->Set("Next", OutlineRef(numbers[i + 1]));
        if (!children.empty()) {
            dict->Set("First", OutlineRef(children.front()));
            dict->Set("Last", OutlineRef(children.back()));
            dict->Set("Count", MakeObj<PdfInt>(static_cast<int64_t>(children.size())));
        }
        // An item may not have both /Dest and /A, so the destination wins when the source gives
        // both.
        if (item.Dest) {
            dict->Set("Dest", copier.CopyObject(item.Dest));
        } else if (item.Action) {
            dict->Set("A", copier.CopyObject(item.Action));
        }
        writer.WriteObject(numbers[i], dict);
    }
    return numbers;
}

}  // namespace

// Gives an empty list when there is no catalog or no outline dictionary reached by a reference.
std::vector<OutlineItem> Collect(PdfDocument& document) {
    std::vector<OutlineItem> items;
    auto catalog = document.GetCatalog();
    if (!catalog) return items;
    auto outlinesRef = catalog->GetRef("Outlines");
    if (!outlinesRef) return items;
    auto outlines = As<PdfDict>(document.ResolveObject(*outlinesRef));
    if (!outlines) return items;
    std::unordered_set<int32_t> visited;
    if (auto first = outlines->GetRef("First")) ReadChain(document, first, 0, visited, items);
    return items;
}

std::shared_ptr<PdfRef> Write(PdfDocumentWriter& writer, const std::vector<InputOutline>& inputs) {
    std::vector<Sibling> top;
    for (const InputOutline& input : inputs)
        for (const OutlineItem& item : input.Items) top.push_back(Sibling{&item, input.Copier});
    // Returns before a number is taken, so an empty outline leaves nothing in the file and the
    // caller gets null.
    if (top.empty()) return nullptr;

    // The root's number is needed first, as the /Parent of the top-level items; its dictionary is
    // written last, once /First and /Last are known.
    const int32_t outlinesNumber = TakeObjectNumber(writer);
    const std::vector<int32_t> children = WriteSiblings(writer, top, outlinesNumber);
    auto outlines = MakeObj<PdfDict>();
    outlines->Set("Type", MakeObj<PdfName>("Outlines"));
    outlines->Set("First", OutlineRef(children.front()));
    outlines->Set("Last", OutlineRef(children.back()));
    outlines->Set("Count", MakeObj<PdfInt>(static_cast<int64_t>(children.size())));
    writer.WriteObject(outlinesNumber, outlines);
    return OutlineRef(outlinesNumber);
}

}  // namespace Vorn::Pagewright::Engine::MergeOutline
