/*
 * Carries catalog entries of a source document over to a new file made of some of its pages:
 * outline, form, named destinations, page labels and viewer settings. CarryOverCatalog drives the
 * work and sends its copies through one PdfObjectCopier. The copier's NumberMap must hold the kept
 * pages beforehand, because a page missing from it may be mapped to null. Outline items, form
 * fields and destinations are then filtered by the set of kept page indices. The signature
 * functions decide which fields are left out as signed and count them for a warning.
 */
#include "operations/assembly/CatalogCarryOver.h"

#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/objects/PdfArray.h"
#include "core/objects/PdfNull.h"
#include "core/objects/PdfRef.h"
#include "core/support/Limits.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "operations/assembly/MergeOutline.h"
#include "operations/assembly/OutlineReader.h"
#include "operations/assembly/PageCopy.h"
#include "operations/assembly/PageLabels.h"

namespace Vorn::Pagewright::Engine {

namespace {

// The items that keep their page, an item that loses it replaced by its
// kept children.
std::vector<MergeOutline::OutlineItem> KeptItems(std::vector<MergeOutline::OutlineItem> items,
                                                 DestinationPages& pages, const std::unordered_set<int32_t>& kept) {
    std::vector<MergeOutline::OutlineItem> out;
    for (MergeOutline::OutlineItem& item : items) {
        // ItemPage takes a dictionary, so the item's destination and action are put into a
        // temporary one.
        PdfDict target;
        if (item.Dest) target.Set("Dest", item.Dest);
        if (item.Action) target.Set("A", item.Action);
        const int32_t page = pages.ItemPage(target);
        std::vector<MergeOutline::OutlineItem> children = KeptItems(std::move(item.Children), pages, kept);
        // A negative page means none was found, and such an item stays. With only page 0 kept, A
        // (page 0) > B (page 1) > C (page 0) becomes A > C.
        if (page >= 0 && !kept.contains(page)) {
            for (MergeOutline::OutlineItem& child : children) out.push_back(std::move(child));
            continue;
        }
        item.Children = std::move(children);
        out.push_back(std::move(item));
    }
    return out;
}

// Whether a field (or one of its kids) has a widget among `widgets`, and
// whether it has any widget at all.
struct WidgetSearch {
    PdfDocument& doc;
    const std::unordered_set<int32_t>& widgets;
    std::unordered_set<int32_t> visited;
    // Runs on over all fields searched with one object, so once the limit is passed every later
    // field is answered with 1.
    int64_t visits = 0;

    // 1: a widget on a kept page; 0: widgets, none kept; -1: no widget.
    int Find(const PdfObjPtr& field, int depth) {
        // Giving up answers 1, so a field too deep or too costly to search is kept rather than
        // dropped.
        if (depth > Limits::kMaxFieldTreeDepth || ++visits > Limits::kMaxFieldTreeVisits) return 1;
        auto ref = As<PdfRef>(field);
        // A reference seen before answers -1, which ends cycles and leaves the parent's result
        // unchanged.
        if (ref && !visited.insert(ref->ObjectNumber).second) return -1;
        auto dict = As<PdfDict>(doc.Resolve(field));
        if (!dict) return -1;
        int found = -1;
        // /Rect alone is enough to count as a widget. Only a reference can match, since the set
        // holds object numbers.
        if (dict->GetName("Subtype") == std::optional<std::string>("Widget") || dict->ContainsKey("Rect")) {
            if (ref && widgets.contains(ref->ObjectNumber)) return 1;
            found = 0;
        }
        if (auto kids = As<PdfArray>(doc.Resolve(dict->Get("Kids"))))
            for (const PdfObjPtr& kid : kids->Items) {
                // A 1 ends the search and a 0 outranks -1: kids answering -1, 0, -1 give 0.
                const int k = Find(kid, depth + 1);
                if (k == 1) return 1;
                if (k == 0) found = 0;
            }
        return found;
    }
};

// The labels of the new file's pages.
std::vector<PageLabel> SequenceLabels(const std::vector<PageLabel>& labels, std::span<const int32_t> sequence) {
    // A negative index stands for an added page, which continues the label before it. For the
    // sequence -1, 0, -1, 2 the result is a filled-in label numbered 1, label 0, the Next() of
    // label 0, and label 2. Other indices must be below labels.size(), as they are not checked
    // here.
    std::vector<PageLabel> out;
    out.reserve(sequence.size());
    size_t leading = 0;
    for (const int32_t index : sequence) {
        if (index >= 0) {
            out.push_back(labels[static_cast<size_t>(index)]);
        } else if (!out.empty()) {
            out.push_back(out.back().Next());
        } else {
            ++leading;
            out.push_back({});
        }
    }
    // Added before any page: the style and prefix of the first page's
    // range, numbered from 1.
    PageLabel start;
    // out[leading] belongs to the first source page. When the sequence has added pages only, the
    // loop does not run and the default style and prefix stay.
    for (size_t i = leading; i < out.size(); ++i) {
        start = out[i];
        break;
    }
    for (size_t i = 0; i < leading; ++i) {
        out[i].Style = start.Style;
        out[i].Prefix = start.Prefix;
        out[i].Number = static_cast<int64_t>(i) + 1;
    }
    return out;
}

// The name-value pairs of a name tree in tree order (keys as they stand).
void NameTreePairs(PdfDocument& source, const PdfObjPtr& node, int depth, std::unordered_set<int32_t>& visited,
                   std::vector<std::pair<PdfObjPtr, PdfObjPtr>>& out) {
    if (depth > Limits::kMaxNameTreeDepth || !node) return;
    // Stops cycles between nodes and reads a shared node once; direct nodes have no number, so the
    // depth limit bounds those.
    if (auto ref = As<PdfRef>(node))
        if (!visited.insert(ref->ObjectNumber).second) return;
    auto dict = As<PdfDict>(source.Resolve(node));
    if (!dict) return;
    // A last key without a value is ignored: five items give the pairs (0, 1) and (2, 3).
    if (auto pairs = As<PdfArray>(source.Resolve(dict->Get("Names"))))
        for (size_t i = 0; i + 1 < pairs->Items.size(); i += 2) out.emplace_back(pairs->Items[i], pairs->Items[i + 1]);
    if (auto kids = As<PdfArray>(source.Resolve(dict->Get("Kids"))))
        for (const PdfObjPtr& kid : kids->Items) NameTreePairs(source, kid, depth + 1, visited, out);
}

// Named destinations lead to the pages of the new file only: those that
// lead to a page left out are not carried over (copied, they would lead to
// null). Without such a destination the entries are copied as they stand.
class NamedDestinationFilter {
public:
    // Keeps references only, so the document, the copier and the set must outlive the filter.
    NamedDestinationFilter(PdfDocument& source, PdfObjectCopier& copier, const std::unordered_set<int32_t>& kept)
        : source_(source), copier_(copier), kept_(kept) {}

    // The catalog's /Dests dictionary.
    PdfObjPtr Dests(const PdfObjPtr& value) {
        auto dests = As<PdfDict>(source_.Resolve(value));
        if (!dests) return copier_.CopyObject(value);
        auto copy = MakeObj<PdfDict>();
        bool dropped = false;
        for (const auto& [key, dest] : dests->Entries) {
            if (Lost(dest))
                dropped = true;
            else
                copy->Set(key, copier_.CopyObject(dest));
        }
        // The rebuilt dictionary is used only after a loss; otherwise the value itself is copied,
        // not its resolved form.
        return dropped ? copy : copier_.CopyObject(value);
    }

    // The catalog's /Names dictionary, its /Dests tree flattened when it
    // loses an entry.
    PdfObjPtr Names(const PdfObjPtr& value) {
        auto names = As<PdfDict>(source_.Resolve(value));
        if (!names || !names->ContainsKey("Dests")) return copier_.CopyObject(value);
        std::vector<std::pair<PdfObjPtr, PdfObjPtr>> pairs;
        std::unordered_set<int32_t> visited;
        NameTreePairs(source_, names->Get("Dests"), 0, visited, pairs);
        auto keptPairs = MakeObj<PdfArray>();
        bool dropped = false;
        for (const auto& [key, dest] : pairs) {
            if (Lost(dest)) {
                dropped = true;
                continue;
            }
            keptPairs->Add(copier_.CopyObject(key));
            keptPairs->Add(copier_.CopyObject(dest));
        }
        if (!dropped) return copier_.CopyObject(value);
        auto copy = MakeObj<PdfDict>();
        for (const auto& [key, entry] : names->Entries) {
            if (key != "Dests") {
                copy->Set(key, copier_.CopyObject(entry));
                continue;
            }
            // A single root node holding all pairs needs no /Kids or /Limits. The pairs keep their
            // source order, which matters because readers expect sorted keys.
            auto tree = MakeObj<PdfDict>();
            tree->Set("Names", keptPairs);
            copy->Set(key, tree);
        }
        return copy;
    }

private:
    bool Lost(const PdfObjPtr& dest) {
        // Built on the first check, so a source without named destinations never pays for it.
        if (!pages_) pages_.emplace(source_);
        const int32_t page = pages_->PageOf(dest);
        // A destination whose page cannot be found is not lost, so it is carried over.
        return page >= 0 && !kept_.contains(page);
    }

    PdfDocument& source_;
    PdfObjectCopier& copier_;
    const std::unordered_set<int32_t>& kept_;
    std::optional<DestinationPages> pages_;
};

}  // namespace

void CarryOverCatalog(PdfDocument& source, PdfObjectCopier& copier, std::span<const int32_t> keptPageIndices,
                      PdfDict& catalog, std::span<const int32_t> pageSequence,
                      const std::optional<std::vector<PageLabel>>* labels) {
    std::shared_ptr<PdfDict> from = source.GetCatalog();
    if (!from) return;
    std::unordered_set<int32_t> kept(keptPageIndices.begin(), keptPageIndices.end());
    // Every page left out is null here, also those the kept pages do not
    // reach (a named destination of a removed page): copied, it would bring
    // its page tree along.
    int32_t nullNumber = 0;
    // This mapping has to come before the copies below, which would otherwise follow references
    // into left-out pages. Without these three entries the loop runs over an empty span and writes
    // no null object.
    const bool reachesPages = from->ContainsKey("AcroForm") || from->ContainsKey("Names") || from->ContainsKey("Dests");
    for (const PdfPage& page : reachesPages ? std::span<const PdfPage>(source.Pages) : std::span<const PdfPage>()) {
        if (page.Ref.ObjectNumber <= 0 || copier.NumberMap.count(page.Ref.ObjectNumber)) continue;
        // All left-out pages share one null object, written when the first is met: with pages 0
        // and 2 of four kept, 1 and 3 map to the same number.
        if (nullNumber == 0) {
            nullNumber = TakeObjectNumber(copier.Writer);
            copier.Writer.WriteObject(nullNumber, PdfNull::Instance());
        }
        copier.NumberMap[page.Ref.ObjectNumber] = nullNumber;
    }

    std::vector<MergeOutline::OutlineItem> items = MergeOutline::Collect(source);
    if (!items.empty()) {
        DestinationPages pages(source);
        items = KeptItems(std::move(items), pages, kept);
        if (!items.empty())
            if (std::shared_ptr<PdfRef> outlines = MergeOutline::Write(copier.Writer, {{&copier, std::move(items)}}))
                catalog.Set("Outlines", outlines);
    }

    if (auto form = As<PdfDict>(source.Resolve(from->Get("AcroForm")))) {
        // Object numbers of the annotations on kept pages. The kept indices must be valid for
        // source.Pages, as they are not checked here.
        std::unordered_set<int32_t> widgets;
        for (const int32_t index : kept) {
            const PdfPage& page = source.Pages[static_cast<size_t>(index)];
            auto annots = page.Dict ? As<PdfArray>(source.Resolve(page.Dict->Get("Annots"))) : nullptr;
            if (!annots) continue;
            for (const PdfObjPtr& annot : annots->Items)
                if (auto ref = As<PdfRef>(annot)) widgets.insert(ref->ObjectNumber);
        }
        auto copy = MakeObj<PdfDict>();
        for (const auto& [key, value] : form->Entries) {
            if (key != "Fields") {
                copy->Set(key, copier.CopyObject(value));
                continue;
            }
            auto fields = As<PdfArray>(source.Resolve(value));
            if (!fields) continue;
            auto keptFields = MakeObj<PdfArray>();
            // One search serves all fields, so its visited set and visit count are shared.
            WidgetSearch search{source, widgets, {}, 0};
            // Only the answer 0 drops an unsigned field; one without any widget (-1) stays, since
            // it lost nothing with the pages.
            for (const PdfObjPtr& field : fields->Items)
                if (!IsSignedField(source, field) && search.Find(field, 0) != 0)
                    keptFields->Add(copier.CopyObject(field));
            copy->Set("Fields", keptFields);
        }
        catalog.Set("AcroForm", copy);
    }

    NamedDestinationFilter destinations(source, copier, kept);
    if (PdfObjPtr value = from->Get("Names")) catalog.Set("Names", destinations.Names(value));
    if (PdfObjPtr value = from->Get("Dests")) catalog.Set("Dests", destinations.Dests(value));
    std::optional<std::vector<PageLabel>> read;
    // A null pointer means the caller has not read the labels. A pointer to an empty optional
    // means there are none, and nothing is read again.
    if (!labels) {
        read = SourceLabels(source);
        labels = &read;
    }
    // An empty pageSequence means the new file has just the kept pages, in the given order. The
    // inner `kept` is a list of labels and hides the page set.
    if (*labels) {
        const std::vector<PageLabel> kept =
            SequenceLabels(**labels, pageSequence.empty() ? keptPageIndices : pageSequence);
        if (!kept.empty()) catalog.Set("PageLabels", PageLabelTree(kept));
    }
    for (const char* key : {"Lang", "PageMode", "ViewerPreferences"})
        if (PdfObjPtr value = from->Get(key)) catalog.Set(key, copier.CopyObject(value));
}

// Looks up /FT and /V with inheritance, so a kid whose parent holds them counts as signed too. A
// missing or null /V means unsigned, and the field's own kids are not searched.
bool IsSignedField(PdfDocument& source, const PdfObjPtr& field) {
    auto dict = As<PdfDict>(source.Resolve(field));
    if (!dict) return false;
    auto type = As<PdfName>(source.GetInheritedAttribute(dict, "FT"));
    if (!type || type->Value != "Sig") return false;
    PdfObjPtr value = source.GetInheritedAttribute(dict, "V");
    return value && !Is<PdfNull>(value);
}

int32_t SignedFieldCount(PdfDocument& source) {
    std::shared_ptr<PdfDict> catalog = source.GetCatalog();
    auto form = catalog ? As<PdfDict>(source.Resolve(catalog->Get("AcroForm"))) : nullptr;
    auto fields = form ? As<PdfArray>(source.Resolve(form->Get("Fields"))) : nullptr;
    if (!fields) return 0;
    int32_t count = 0;
    int64_t visits = 0;
    std::unordered_set<int32_t> visited;
    std::vector<std::pair<PdfObjPtr, int>> stack;
    for (const PdfObjPtr& field : fields->Items) stack.emplace_back(field, 0);
    // The explicit stack keeps deep trees off the call stack. At the visit limit the walk ends
    // with the count so far, which may then be too low.
    while (!stack.empty() && ++visits <= Limits::kMaxFieldTreeVisits) {
        auto [field, depth] = stack.back();
        stack.pop_back();
        if (auto ref = As<PdfRef>(field); ref && !visited.insert(ref->ObjectNumber).second) continue;
        auto dict = As<PdfDict>(source.Resolve(field));
        if (!dict) continue;
        // The dictionary must hold /V itself, so a kid that only inherits it is not counted. The
        // kids of a counted field are skipped: one signature with three widgets below it counts as
        // 1.
        if (dict->ContainsKey("V") && IsSignedField(source, field)) {
            ++count;
            continue;
        }
        // A field at the depth limit is still judged itself, but its kids are not.
        if (depth >= Limits::kMaxFieldTreeDepth) continue;
        if (auto kids = As<PdfArray>(source.Resolve(dict->Get("Kids"))))
            for (const PdfObjPtr& kid : kids->Items) stack.emplace_back(kid, depth + 1);
    }
    return count;
}

void AddSignaturesRemovedWarning(PdfDocument& source, std::vector<std::u16string>* warnings) {
    // Without a list to add to, the field tree is not walked at all.
    if (!warnings) return;
    if (const int32_t count = SignedFieldCount(source); count > 0)
        warnings->push_back(Text::Latin1ToU16(Numbers::FormatInt(count)) +
                            u" digital signature(s) removed: a file made of pages cannot keep them.");
}

std::optional<std::vector<PageLabel>> SourceLabels(PdfDocument& source) {
    // An empty optional tells a source without labels apart from one that has them, so that
    // CarryOverCatalog adds no /PageLabels for it.
    if (!HasPageLabels(source)) return std::nullopt;
    return ReadPageLabels(source);
}

}  // namespace Vorn::Pagewright::Engine
