/*
 * Copies a loaded document's pages, catalog and /Info into a new file and reports the references
 * that could not be resolved. Write runs the caller's build function inside PdfWriter, and that
 * function is expected to call WriteCatalogPagesAndInfo with two numbers it has already reserved.
 * One copier serves the pages, the catalog and /Info, so they share its number map and its list of
 * unresolved references.
 */
#include "operations/encrypt/RebuiltDocument.h"

#include <string>
#include <utility>
#include <vector>

#include "core/support/Text.h"
#include "core/write/PdfWriter.h"
#include "operations/assembly/PageCopy.h"

namespace Vorn::Pagewright::Engine::RebuiltDocument {

// The page's number is taken before the copy starts, so objects first reached through the page get
// later ones.
std::shared_ptr<PdfRef> CopyPageWithInheritedAttributes(PdfDocument& source, const PdfPage& page,
                                                        PdfObjectCopier& copier, int32_t pagesObjectNumber) {
    return CopyPageAs(source, page, copier, TakeObjectNumber(copier.Writer), pagesObjectNumber);
}

PdfObjPtr WriteCatalogPagesAndInfo(PdfDocument& source, PdfDocumentWriter& writer, int32_t catalogNumber,
                                   int32_t pagesNumber, bool indirectInfo, std::vector<PdfRef>* lost) {
    PdfObjectCopier copier(source, writer);
    std::shared_ptr<PdfDict> oldCatalog = source.GetCatalog();
    if (oldCatalog) {
        // With the old root mapped, a reference back to it leads to the new flat tree instead of
        // pulling the old tree into the file.
        if (auto pagesRef = oldCatalog->GetRef("Pages"); pagesRef && pagesRef->ObjectNumber > 0)
            copier.NumberMap[pagesRef->ObjectNumber] = pagesNumber;
    }

    // Every page is numbered before any is copied, so a link to a later page
    // names that page, not a copy of it outside the tree.
    std::vector<int32_t> all(source.Pages.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int32_t>(i);
    auto kids = MakeObj<PdfArray>();
    for (auto& ref : CopyPages(source, copier, all, pagesNumber, PagesNotTaken::Copied))
        kids->Items.push_back(std::move(ref));

    auto catalog = MakeObj<PdfDict>();
    catalog->Set("Type", MakeObj<PdfName>("Catalog"));
    catalog->Set("Pages", MakeObj<PdfRef>(pagesNumber, 0));
    if (oldCatalog) {
        for (const auto& [key, value] : oldCatalog->Entries) {
            // Both entries were set above for the new file; the old /Pages value must not take
            // their place.
            if (key == "Type" || key == "Pages") continue;
            catalog->Set(key, copier.CopyObject(value));
        }
    }
    writer.WriteObject(catalogNumber, catalog);

    auto tree = MakeObj<PdfDict>();
    tree->Set("Type", MakeObj<PdfName>("Pages"));
    // The tree is flat, so the number of kids is also the number of pages that /Count must give.
    const int64_t count = static_cast<int64_t>(kids->Items.size());
    tree->Set("Kids", kids);
    tree->Set("Count", MakeObj<PdfInt>(count));
    writer.WriteObject(pagesNumber, tree);

    PdfObjPtr info = source.Trailer() ? source.Trailer()->Get("Info") : nullptr;
    if (info) info = copier.CopyObject(info);
    // Collected after /Info is copied and before the early return, so losses from all three
    // sources are reported even when there is no /Info.
    if (lost) lost->insert(lost->end(), copier.Unresolved.begin(), copier.Unresolved.end());
    if (!info) return nullptr;
    if (indirectInfo && Is<PdfDict>(info)) {
        const int32_t number = TakeObjectNumber(writer);
        writer.WriteObject(number, info);
        return MakeObj<PdfRef>(number, 0);
    }
    return info;
}

Bytes Write(PdfDocument& source, const Builder& build, std::vector<std::u16string>* warnings,
            const std::optional<std::string>& outputPath) {
    std::vector<PdfRef> lost;
    PdfWriteOptions options;
    options.Layout = PdfWriteLayout::Built;
    // Captured by reference: the list is filled while PdfWriter runs below, which is why the
    // warning is made only afterwards.
    options.Build = [&build, &lost](PdfDocumentWriter& writer) { return build(writer, lost); };
    Bytes written;
    if (outputPath)
        PdfWriter::WriteFile(*outputPath, source, options);
    else
        written = PdfWriter::Write(source, options);
    if (warnings)
        if (std::string text = LostObjectsWarning(lost); !text.empty()) warnings->push_back(Text::Utf8Decode(text));
    return written;
}

}  // namespace Vorn::Pagewright::Engine::RebuiltDocument
