/*
 * Edits the pages of a loaded PDF in two ways. Rotation and cropping go through EditPages, which
 * changes clones of page dictionaries and gathers them in a PageDictEdits as modifications.
 * Reordering, deleting and inserting blanks turn their input into a list of 0-based page indexes,
 * from which WritePagesFile builds a whole new file. There one writer hands out the object numbers
 * and one copier serves pages, catalog and Info, so the order of the steps matters. Page numbers
 * given by callers are 1-based.
 */
#include "operations/pages/PageOperations.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "operations/assembly/CatalogCarryOver.h"
#include "operations/assembly/PageCopy.h"

namespace Vorn::Pagewright::Engine::PageOperations {

namespace {

// Collects the changed page dictionaries as modifications. A page held
// directly in its parent's /Kids has no number of its own: the parent is
// replaced instead, with a /Kids array whose item is the changed page (one
// replacement per parent, however many of its kids change).
class PageDictEdits {
public:
    explicit PageDictEdits(PdfDocument& document) : document_(document) {}

    // False when the page cannot be replaced (a direct page whose parent is
    // not a numbered dictionary holding it in a direct /Kids array).
    bool Replace(const PdfPage& page, std::shared_ptr<PdfDict> changed) {
        // A numbered page is replaced under its own number and generation, so references to it
        // still hold and its parent needs no change.
        if (page.Ref.ObjectNumber > 0) {
            ObjectModification mod;
            mod.ObjectNumber = page.Ref.ObjectNumber;
            mod.Generation = page.Ref.Generation;
            mod.Object = std::move(changed);
            mods_.push_back(std::move(mod));
            return true;
        }
        std::shared_ptr<PdfRef> parentRef = page.Dict ? page.Dict->GetRef("Parent") : nullptr;
        if (!parentRef || parentRef->ObjectNumber <= 0) return false;
        auto it = parents_.find(parentRef->ObjectNumber);
        // The first changed kid of a parent builds the replacement and later kids find it here. A
        // second replacement would start again from the original /Kids and lose the earlier
        // change.
        if (it == parents_.end()) {
            auto parent = As<PdfDict>(document_.ResolveObject(*parentRef));
            auto kids = parent ? As<PdfArray>(parent->Get("Kids")) : nullptr;
            if (!kids) return false;
            std::shared_ptr<PdfDict> parentCopy = CloneDict(*parent);
            // The copy has an item list of its own, so changed pages go into it while the loaded
            // array keeps the originals to compare with.
            auto kidsCopy = MakeObj<PdfArray>(kids->Items);
            parentCopy->Set("Kids", kidsCopy);
            ObjectModification mod;
            mod.ObjectNumber = parentRef->ObjectNumber;
            mod.Generation = parentRef->Generation;
            mod.Object = parentCopy;
            it = parents_.emplace(parentRef->ObjectNumber, Parent{kids, kidsCopy}).first;
            // The modification holds the parent copy, which holds kidsCopy, so pages put into that
            // array after this point still reach the result.
            mods_.push_back(std::move(mod));
        }
        // The page is found by identity in the original /Kids.
        bool found = false;
        const Parent& p = it->second;
        // Both arrays have the same length and order, so an index found in one serves the other:
        // with kids A, B, C and B changed, slot 1 of the copy is replaced.
        for (size_t i = 0; i < p.Original->Items.size(); ++i) {
            if (p.Original->Items[i] == page.Dict) {
                p.Copy->Items[i] = changed;
                found = true;
            }
        }
        return found;
    }

    // Moves the list out, so it is called once, after the last Replace.
    std::vector<ObjectModification> Take() { return std::move(mods_); }

private:
    // The two /Kids arrays of one replaced parent: the loaded one, which is searched, and the one
    // in the replacement, which is written to.
    struct Parent {
        std::shared_ptr<PdfArray> Original;
        std::shared_ptr<PdfArray> Copy;
    };

    PdfDocument& document_;
    std::vector<ObjectModification> mods_;
    // Replacements already made, by the parent's object number.
    std::unordered_map<int32_t, Parent> parents_;
};

// A page list naming a page the document lacks would leave that page's work
// silently undone: the first such number is refused.
void CheckPageNumbers(PdfDocument& document, const std::vector<int32_t>& pages) {
    const int32_t count = document.PageCount();
    for (int32_t n : pages)
        if (n < 1 || n > count)
            throw ArgumentOutOfRangeException("pageNumbers", "Page number " + Numbers::FormatInt(n) +
                                                                 " is out of range. Document has " +
                                                                 Numbers::FormatInt(count) + " pages.");
}

// No list and an empty list both give an empty set, so the caller must still look at `pages` to
// tell "every page" from "no page".
std::unordered_set<int32_t> SelectedPageNumbers(const std::optional<std::vector<int32_t>>& pages) {
    std::unordered_set<int32_t> set;
    if (pages) set.insert(pages->begin(), pages->end());
    return set;
}

// The selected pages, each changed by `edit` into a clone of its dictionary.
template <class Edit>
std::vector<ObjectModification> EditPages(PdfDocument& document, const std::optional<std::vector<int32_t>>& pages,
                                          int32_t* pagesChanged, Edit edit) {
    // The whole list is checked before the first edit, so a bad number throws with nothing half
    // done and pagesChanged untouched.
    if (pages) CheckPageNumbers(document, *pages);
    const std::unordered_set<int32_t> selected = SelectedPageNumbers(pages);
    PageDictEdits edits(document);
    int32_t changed = 0;
    for (const PdfPage& page : document.Pages) {
        // Without a list every page passes; with an empty one none does. The loop runs over the
        // document's pages, so modifications follow page order and a number listed twice has no
        // further effect.
        if (pages && !selected.contains(page.PageNumber)) continue;
        if (!page.Dict) continue;
        std::shared_ptr<PdfDict> clone = CloneDict(*page.Dict);
        edit(page, *clone);
        // A page that cannot be replaced is not counted, and the remaining pages are still edited.
        if (edits.Replace(page, std::move(clone))) ++changed;
    }
    if (pagesChanged) *pagesChanged = changed;
    return edits.Take();
}

// Writes the new file: the pages of `order` (source page indexes, 0-based)
// with the blank pages of `blanks` (indexed by the page they follow, 0 for
// before the first) between them.
Bytes WritePagesFile(PdfDocument& document, const std::vector<int32_t>& order,
                   const std::vector<std::vector<BlankPageSpec>>* blanks, std::vector<std::u16string>* warnings) {
    PdfDocumentWriter writer(document.Version);
    // The catalog and the page-tree root take their numbers first, because pages name the root as
    // /Parent, but they are written later, once their contents are known.
    const int32_t catalogNumber = writer.NextObjectNumber++;
    const int32_t rootNumber = writer.NextObjectNumber++;
    PdfObjectCopier copier(document, writer);
    auto kids = MakeObj<PdfArray>();
    // Every kept page is numbered before any is copied, so a link to a kept
    // page names its copy; a reference to a page left out becomes null
    // instead of dragging that page (and its page tree) into the file.
    const std::vector<std::shared_ptr<PdfRef>> copies =
        CopyPages(document, copier, order, rootNumber, PagesNotTaken::Null);
    // The source page of each page of the new file, for its label.
    std::vector<int32_t> sequence;
    // Adds the blanks of one slot to kids and sequence together; the two must match entry for
    // entry, or labels would go to the wrong pages.
    auto addBlanks = [&](size_t after) {
        if (!blanks || after >= blanks->size()) return;
        for (const BlankPageSpec& b : (*blanks)[after]) {
            kids->Add(MakeObj<PdfRef>(CreateBlankPage(writer, rootNumber, b.Width, b.Height)));
            sequence.push_back(kBlankPage);
        }
    };
    addBlanks(0);
    // In a three-page file with one blank each at slots 0 and 2, kids become blank, page 1, page
    // 2, blank, page 3, and sequence becomes kBlankPage, 0, 1, kBlankPage, 2.
    for (size_t i = 0; i < order.size(); ++i) {
        kids->Add(copies[i]);
        sequence.push_back(order[i]);
        addBlanks(static_cast<size_t>(document.Pages[static_cast<size_t>(order[i])].PageNumber));
    }

    auto catalog = MakeObj<PdfDict>();
    catalog->Set("Type", MakeObj<PdfName>("Catalog"));
    catalog->Set("Pages", MakeObj<PdfRef>(rootNumber, 0));
    // Comes after the loop because it needs the finished sequence, and after CopyPages so that the
    // kept pages are already numbered.
    CarryOverCatalog(document, copier, order, *catalog, sequence);
    writer.WriteObject(catalogNumber, catalog);
    auto root = MakeObj<PdfDict>();
    root->Set("Type", MakeObj<PdfName>("Pages"));
    // The new tree is flat and each kid is a page, so the number of kids, blanks included, is the
    // page count that /Count must give.
    const int64_t count = kids->Count();
    root->Set("Kids", kids);
    root->Set("Count", MakeObj<PdfInt>(count));
    writer.WriteObject(rootNumber, root);

    std::optional<int32_t> info = CopyInfoWithProducer(document, copier, writer);
    auto trailer = MakeObj<PdfDict>();
    trailer->Set("Root", MakeObj<PdfRef>(catalogNumber, 0));
    if (info) trailer->Set("Info", MakeObj<PdfRef>(*info, 0));
    AddSignaturesRemovedWarning(document, warnings);
    // Read after the last copy, Info included, so that copier.Unresolved covers the whole file. An
    // empty text means there is nothing to report.
    if (warnings)
        if (std::string text = LostObjectsWarning(copier.Unresolved); !text.empty())
            warnings->push_back(Text::Utf8Decode(text));
    return writer.Finish(trailer);
}

std::shared_ptr<PdfReal> RoundedCoordinate(double value) { return MakeObj<PdfReal>(Numbers::RoundHalfEven(value, 2)); }

std::string PageNumberText(int64_t value) { return Numbers::FormatInt(value); }

}  // namespace

// The remainder keeps the sign of degrees, so negative multiples pass too: -90 % 90 is 0, while
// -45 % 90 is -45 and is refused.
void CheckRotation(int32_t degrees) {
    if (degrees % 90 != 0) throw ArgumentException("Rotation must be a multiple of 90 degrees.", "degrees");
}

std::vector<ObjectModification> Rotate(PdfDocument& document, int32_t degrees,
                                       const std::optional<std::vector<int32_t>>& pages, int32_t* pagesChanged) {
    CheckRotation(degrees);
    // Brings the angle into 0..359: -90 becomes -90 + 360 = 270, and 450 becomes 90.
    const int64_t angle = ((degrees % 360) + 360) % 360;
    return EditPages(document, pages, pagesChanged, [&](const PdfPage& page, PdfDict& clone) {
        // The sum is set on the page itself even when the current value comes from a parent, so
        // siblings inheriting that value keep theirs.
        int64_t current = 0;
        if (auto rotate = As<PdfInt>(document.GetInheritedAttribute(page.Dict, "Rotate")))
            current = rotate->Value % 360;
        // A negative /Rotate leaves current negative, hence the second + 360: angle 90 with
        // current -180 gives -90, then 270.
        clone.Set("Rotate", MakeObj<PdfInt>(((angle + current) % 360 + 360) % 360));
    });
}

std::vector<ObjectModification> SetCropBox(PdfDocument& document, const std::optional<std::vector<int32_t>>& pages,
                                           double x, double y, double width, double height,
                                           int32_t* pagesChanged) {
    // The far corner is summed before it is rounded: x 10.004 and width 100.004 give 110.01, where
    // rounding each first would give 110.
    auto box = MakeObj<PdfArray>(std::vector<PdfObjPtr>{RoundedCoordinate(x), RoundedCoordinate(y), RoundedCoordinate(x + width),
                                                        RoundedCoordinate(y + height)});
    return EditPages(document, pages, pagesChanged, [&](const PdfPage&, PdfDict& clone) { clone.Set("CropBox", box); });
}

Bytes Reorder(PdfDocument& document, const std::vector<int32_t>& order, std::vector<std::u16string>* warnings) {
    const int32_t count = document.PageCount();
    if (order.empty()) throw ArgumentException("Cannot delete all pages.");
    // One slot more than there are pages, so 1-based numbers index it directly and slot 0 stays
    // unused.
    std::vector<bool> seen(static_cast<size_t>(count) + 1, false);
    std::vector<int32_t> indexes;
    indexes.reserve(order.size());
    for (int32_t n : order) {
        // This test must come before `seen` is indexed, since a number outside 1..count has no
        // slot there.
        if (n < 1 || n > count)
            throw ArgumentException("Page number " + PageNumberText(n) + " is out of range (1-" + PageNumberText(count) + ").");
        if (seen[static_cast<size_t>(n)]) throw ArgumentException("Duplicate page number " + PageNumberText(n) + " in order.");
        seen[static_cast<size_t>(n)] = true;
        indexes.push_back(n - 1);
    }
    // Pages missing from the order are simply left out, which is what DeletePages builds on.
    return WritePagesFile(document, indexes, nullptr, warnings);
}

Bytes DeletePages(PdfDocument& document, const std::vector<int32_t>& pagesToDelete,
                  std::vector<std::u16string>* warnings) {
    CheckPageNumbers(document, pagesToDelete);
    const std::unordered_set<int32_t> deleted(pagesToDelete.begin(), pagesToDelete.end());
    std::vector<int32_t> remaining;
    // With five pages and {2, 4, 2} to delete, 1, 3 and 5 remain. The result is ascending and free
    // of duplicates, so it passes Reorder's own checks.
    for (int32_t n = 1; n <= document.PageCount(); ++n)
        if (!deleted.contains(n)) remaining.push_back(n);
    if (remaining.empty()) throw ArgumentException("Cannot delete all pages.");
    return Reorder(document, remaining, warnings);
}

Bytes InsertBlankPages(PdfDocument& document, const std::vector<BlankPageSpec>& insertions,
                       std::vector<std::u16string>* warnings) {
    const int32_t count = document.PageCount();
    // Slot 0 holds blanks before the first page and slot n those after page n, so three pages need
    // four slots.
    std::vector<std::vector<BlankPageSpec>> groups(static_cast<size_t>(count) + 1);
    // An AfterPage outside 0..count is dropped without an error; the others keep their given order
    // within a slot.
    for (const BlankPageSpec& b : insertions)
        if (b.AfterPage >= 0 && b.AfterPage <= count) groups[static_cast<size_t>(b.AfterPage)].push_back(b);
    std::vector<int32_t> order;
    order.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) order.push_back(i);
    return WritePagesFile(document, order, &groups, warnings);
}

// Only the root's number is needed here, so the page can be written before the root exists. It has
// no /Contents, which makes it an empty page.
PdfRef CreateBlankPage(PdfDocumentWriter& writer, int32_t rootNumber, double width, double height) {
    const int32_t number = writer.NextObjectNumber++;
    auto page = MakeObj<PdfDict>();
    page->Set("Type", MakeObj<PdfName>("Page"));
    page->Set("Parent", MakeObj<PdfRef>(rootNumber, 0));
    page->Set("MediaBox", MakeObj<PdfArray>(std::vector<PdfObjPtr>{MakeObj<PdfInt>(0), MakeObj<PdfInt>(0),
                                                                   RoundedCoordinate(width), RoundedCoordinate(height)}));
    writer.WriteObject(number, page);
    return PdfRef(number, 0);
}

std::optional<int32_t> CopyInfoWithProducer(PdfDocument& document, PdfObjectCopier& copier,
                                            PdfDocumentWriter& writer) {
    std::shared_ptr<PdfDict> source = document.GetInfo();
    if (!source) return std::nullopt;
    // Taken only once a source dictionary is known to exist, so no number is left without an
    // object.
    const int32_t number = writer.NextObjectNumber++;
    auto info = MakeObj<PdfDict>();
    // The source's "Producer" is skipped because the new one is set after the loop.
    for (const auto& [key, value] : source->Entries)
        if (key != "Producer") info->Set(key, copier.CopyObject(value));
    info->Set("Producer", MakeObj<PdfStr>("Vorn.Pagewright"));
    writer.WriteObject(number, info);
    return number;
}

std::shared_ptr<PdfDict> CloneDict(const PdfDict& dict) {
    auto clone = MakeObj<PdfDict>();
    // Copies the entry list but shares the values, so callers may set keys on the clone but must
    // not change a value in place: the source would change too.
    clone->Entries = dict.Entries;
    return clone;
}

}  // namespace Vorn::Pagewright::Engine::PageOperations
