/*
 * Copies chosen pages into a new file through a PdfObjectCopier, whose NumberMap decides what a
 * reference to a source object becomes. CopyPages reserves the new page numbers and enters them in
 * the map, may then map pages left behind to a shared null object, and finally writes page after
 * page through CopyPageWith. This order matters, because a mapping has to be in place before the
 * copier meets the reference. The functions at the end build the information, catalog and page
 * tree dictionaries without writing them.
 */
#include "operations/assembly/PageCopy.h"

#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/objects/PdfArray.h"
#include "core/objects/PdfInt.h"
#include "core/objects/PdfName.h"
#include "core/objects/PdfNull.h"
#include "core/objects/PdfStr.h"
#include "core/objects/PdfStream.h"
#include "core/support/Wrap.h"
#include "core/write/PdfDocumentWriter.h"
#include "operations/assembly/CatalogCarryOver.h"
#include "operations/assembly/OutlineReader.h"

namespace Vorn::Pagewright::Engine {

namespace {

// Attributes a page can take from its ancestors in the page tree. The copy gets a new parent, so
// they are written into the page itself. The walk below and CopyPageWith share this list and so
// look at the same values.
const std::array<std::string, 4> kInheritedKeys{"MediaBox", "CropBox", "Resources", "Rotate"};

// Walks every object the taken pages reach, as the copier will (page
// entries but /Parent, the inherited attributes, stream dictionaries),
// without entering pages; each page met that is not mapped yet (so not
// taken) is mapped to one null object, written on first need.
void MapUntakenPagesToNull(PdfDocument& source, PdfObjectCopier& copier, std::span<const int32_t> pageIndices,
                           const PageNumberSet& pages) {
    // A value still to visit. Depth counts the nesting of direct values and starts again at 0
    // behind a reference.
    struct Item {
        PdfObjPtr Value;
        int32_t Depth = 0;
    };
    // An explicit stack instead of recursion, so that long chains of references do not use up the
    // call stack.
    std::vector<Item> stack;
    for (const int32_t index : pageIndices) {
        const PdfPage& page = source.Pages[static_cast<size_t>(index)];
        if (!page.Dict) continue;
        for (const auto& [key, value] : page.Dict->Entries)
            if (key != "Parent") stack.push_back({value, 0});
        for (const std::string& key : kInheritedKeys)
            if (!page.Dict->ContainsKey(key)) stack.push_back({source.GetInheritedAttribute(page.Dict, key), 0});
    }

    std::unordered_set<int32_t> visited;
    int32_t nullNumber = 0;
    while (!stack.empty()) {
        Item item = std::move(stack.back());
        stack.pop_back();
        // The value is null here when, for instance, no ancestor has the inherited attribute.
        if (!item.Value || item.Depth >= PdfObjectCopier::kMaxDepth) continue;
        switch (item.Value->Kind()) {
            case PdfKind::Ref: {
                const int32_t number = As<PdfRef>(item.Value)->ObjectNumber;
                // Taken pages are already in the map, so this test has to come before the next
                // one: otherwise they would be mapped to null too. It also stops the walk from
                // entering them.
                if (copier.NumberMap.count(number)) continue;
                if (pages.Contains(number)) {
                    // 0 means that no null object has been written yet. If objects 5 and 9 are
                    // both pages left behind, the first one met writes the null object and the
                    // second reuses its number.
                    if (nullNumber == 0) {
                        nullNumber = TakeObjectNumber(copier.Writer);
                        copier.Writer.WriteObject(nullNumber, PdfNull::Instance());
                    }
                    copier.NumberMap[number] = nullNumber;
                    continue;
                }
                // Objects can be shared or refer to each other in a circle; each number is
                // followed once, so the walk ends.
                if (!visited.insert(number).second) continue;
                PdfObjPtr resolved = source.ResolveObject(number);
                // References of a stream are in its dictionary, so its data is not looked at.
                if (auto stream = As<PdfStream>(resolved)) {
                    if (stream->Dict) stack.push_back({stream->Dict, 0});
                } else {
                    stack.push_back({std::move(resolved), 0});
                }
                break;
            }
            case PdfKind::Dict:
                for (const auto& [key, value] : As<PdfDict>(item.Value)->Entries)
                    stack.push_back({value, item.Depth + 1});
                break;
            case PdfKind::Array:
                for (const PdfObjPtr& value : As<PdfArray>(item.Value)->Items) stack.push_back({value, item.Depth + 1});
                break;
            default: break;
        }
    }
}

// The page's /Annots without the links that lead to a page of the source
// left out of the new file (copied, such a link would lead to null) and
// without the widgets of signatures; none when every annotation stays.
std::shared_ptr<PdfArray> AnnotsWithoutLostLinks(PdfDocument& source, const PdfPage& page,
                                                 const std::unordered_set<int32_t>& taken,
                                                 std::optional<DestinationPages>& destinations) {
    if (!page.Dict) return nullptr;
    auto annots = As<PdfArray>(source.Resolve(page.Dict->Get("Annots")));
    if (!annots) return nullptr;
    auto kept = MakeObj<PdfArray>();
    bool dropped = false;
    for (const PdfObjPtr& item : annots->Items) {
        auto annot = As<PdfDict>(source.Resolve(item));
        // A signature's widget: its value signs the bytes of the source.
        if (annot && annot->GetName("Subtype") == "Widget" && IsSignedField(source, annot)) {
            dropped = true;
            continue;
        }
        if (annot && annot->GetName("Subtype") == "Link") {
            // Building the lookup reads the destination names of the whole document, so it waits
            // for the first link and is then kept by the caller for the following pages.
            if (!destinations) destinations.emplace(source);
            const int32_t target = destinations->ItemPage(*annot);
            // A target of -1, as for a link whose action is not GoTo, keeps the link: only one
            // known to lead to a page left behind is dropped.
            if (target >= 0 && !taken.contains(target)) {
                dropped = true;
                continue;
            }
        }
        // The item is kept as stored, so a reference stays a reference and goes through the
        // copier's number map.
        kept->Add(item);
    }
    // Without a dropped item the caller copies the page's own /Annots value, which may be a
    // reference, rather than this rebuilt array.
    return dropped ? kept : nullptr;
}

std::shared_ptr<PdfRef> CopyPageWith(PdfDocument& source, const PdfPage& page, PdfObjectCopier& copier,
                                     int32_t pageObjectNumber, int32_t pagesObjectNumber,
                                     const std::shared_ptr<PdfArray>& annots) {
    // Annotations often name their page in /P, which is how a copy can lead back here. A page
    // without a positive number cannot be referred to and needs no mapping.
    if (page.Ref.ObjectNumber > 0) copier.NumberMap[page.Ref.ObjectNumber] = pageObjectNumber;

    auto dict = MakeObj<PdfDict>();
    if (page.Dict) {
        for (const auto& [key, value] : page.Dict->Entries) {
            // Following /Parent would lead into the source's page tree; the new parent is set
            // below.
            if (key == "Parent") continue;
            dict->Set(key, copier.CopyObject(key == "Annots" && annots ? annots : value));
        }
        for (const std::string& key : kInheritedKeys) {
            if (page.Dict->ContainsKey(key)) continue;
            PdfObjPtr inherited = source.GetInheritedAttribute(page.Dict, key);
            if (inherited) dict->Set(key, copier.CopyObject(inherited));
        }
    }
    // A page the source left untyped is written as what it is.
    if (dict->GetName("Type") != "Page") dict->Set("Type", MakeObj<PdfName>("Page"));
    // The parent is named by number alone, so the page tree root can be written after its pages.
    dict->Set("Parent", MakeObj<PdfRef>(pagesObjectNumber, 0));
    copier.Writer.WriteObject(pageObjectNumber, dict);
    return MakeObj<PdfRef>(pageObjectNumber, 0);
}

}  // namespace

PageNumberSet::PageNumberSet(const PdfDocument& source) {
    for (const PdfPage& page : source.Pages)
        if (page.Ref.ObjectNumber > 0) numbers_.insert(page.Ref.ObjectNumber);
}

// Taking a number is separate from writing the object, so references can be made to objects that
// are written later, such as the page tree root.
int32_t TakeObjectNumber(PdfDocumentWriter& writer) {
    const int32_t number = writer.NextObjectNumber;
    writer.NextObjectNumber = Wrap::Add32(number, 1);
    return number;
}

std::shared_ptr<PdfRef> CopyPageAs(PdfDocument& source, const PdfPage& page, PdfObjectCopier& copier,
                                   int32_t pageObjectNumber, int32_t pagesObjectNumber) {
    // Passing no replacement array keeps the page's annotations as they are, links included.
    return CopyPageWith(source, page, copier, pageObjectNumber, pagesObjectNumber, nullptr);
}

std::vector<std::shared_ptr<PdfRef>> CopyPages(PdfDocument& source, PdfObjectCopier& copier,
                                               std::span<const int32_t> pageIndices, int32_t pagesObjectNumber,
                                               PagesNotTaken others, const PageNumberSet* pages,
                                               const std::function<void(size_t)>& copied) {
    PdfDocumentWriter& writer = copier.Writer;
    // The number of each copy, and of the first copy of each source page.
    std::vector<int32_t> numbers;
    numbers.reserve(pageIndices.size());
    std::unordered_map<int32_t, int32_t> firstCopy;
    for (const int32_t index : pageIndices) {
        const int32_t number = TakeObjectNumber(writer);
        numbers.push_back(number);
        const int32_t sourceNumber = source.Pages[static_cast<size_t>(index)].Ref.ObjectNumber;
        // For the indices {2, 0, 2} and a next number of 10, the copies get 10, 11 and 12. The
        // second emplace for page 2 fails, so references to that page go to 10.
        if (sourceNumber > 0 && firstCopy.emplace(sourceNumber, number).second)
            copier.NumberMap[sourceNumber] = number;
    }

    // Has to run after the loop above, which marks the taken pages in the map, and before the
    // first page is copied, as the copier would otherwise copy the pages left behind.
    if (others == PagesNotTaken::Null) {
        if (pages) {
            MapUntakenPagesToNull(source, copier, pageIndices, *pages);
        } else {
            MapUntakenPagesToNull(source, copier, pageIndices, PageNumberSet(source));
        }
    }

    // Holds page indices, not object numbers, to match what ItemPage returns.
    const std::unordered_set<int32_t> taken(pageIndices.begin(), pageIndices.end());
    std::optional<DestinationPages> destinations;
    std::vector<std::shared_ptr<PdfRef>> refs;
    refs.reserve(pageIndices.size());
    for (size_t i = 0; i < pageIndices.size(); ++i) {
        const PdfPage& page = source.Pages[static_cast<size_t>(pageIndices[i])];
        const std::shared_ptr<PdfArray> annots =
            others == PagesNotTaken::Null ? AnnotsWithoutLostLinks(source, page, taken, destinations) : nullptr;
        refs.push_back(CopyPageWith(source, page, copier, numbers[i], pagesObjectNumber, annots));
        // A repeated page's own copy names itself only while it is copied.
        auto first = firstCopy.find(page.Ref.ObjectNumber);
        // In the example above, CopyPageWith maps page 2 to 12 for the third copy; this puts 10
        // back for whatever is copied later.
        if (first != firstCopy.end()) copier.NumberMap[first->first] = first->second;
        // The callback may drop the parsed page, as nothing after it in this round uses it. A
        // caller that does so must not list the same page twice, since the second copy would find
        // no dictionary.
        if (copied) copied(i);
    }
    return refs;
}

// The dictionary is returned unwritten, so the caller can still add entries before giving it a
// number.
std::shared_ptr<PdfDict> CopyInfoWithProducer(const PdfDict& info, PdfObjectCopier& copier, bool dropDates) {
    auto copy = MakeObj<PdfDict>();
    for (const auto& [key, value] : info.Entries) {
        if (dropDates && (key == "CreationDate" || key == "ModDate" || key == "ModificationDate")) continue;
        copy->Set(key, copier.CopyObject(value));
    }
    copy->Set("Producer", MakeObj<PdfStr>("Vorn.Pagewright"));
    return copy;
}

std::shared_ptr<PdfDict> NewCatalog(int32_t pagesObjectNumber) {
    auto catalog = MakeObj<PdfDict>();
    catalog->Set("Type", MakeObj<PdfName>("Catalog"));
    catalog->Set("Pages", MakeObj<PdfRef>(pagesObjectNumber, 0));
    return catalog;
}

std::shared_ptr<PdfDict> NewPageTreeRoot(const std::vector<std::shared_ptr<PdfRef>>& kids) {
    auto root = MakeObj<PdfDict>();
    root->Set("Type", MakeObj<PdfName>("Pages"));
    auto array = MakeObj<PdfArray>();
    for (const auto& kid : kids) array->Add(kid);
    root->Set("Kids", array);
    // The tree is flat, with pages directly under the root, so the number of kids is also the page
    // count.
    root->Set("Count", MakeObj<PdfInt>(static_cast<int64_t>(kids.size())));
    return root;
}

}  // namespace Vorn::Pagewright::Engine
