#pragma once

// Copying pages of a loaded document into a new file, shared by every
// writer that builds a file from pages (merging, splitting, extraction,
// page editing).
//
//   PdfDocumentWriter writer(source.Version);
//   const int32_t catalog = TakeObjectNumber(writer);
//   const int32_t root = TakeObjectNumber(writer);
//   PdfObjectCopier copier(source, writer);
//   const std::vector<int32_t> taken{2, 0};   // 0-based, in the new order
//   auto kids = CopyPages(source, copier, taken, root, PagesNotTaken::Null);
//   ... write NewCatalog(root) under catalog, NewPageTreeRoot(kids) under root
//
// CopyPages numbers every page it will write before it copies any, so a
// link or destination on one page that names a later page names the page
// written, not a plain copy of the source page dragged in with its page
// tree.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <unordered_set>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/document/PdfPage.h"
#include "core/objects/PdfDict.h"
#include "core/objects/PdfRef.h"
#include "core/write/PdfDocumentWriter.h"
#include "core/write/PdfObjectCopier.h"

namespace Vorn::Pagewright::Engine {

// What references to pages of the source that are not copied become.
enum class PagesNotTaken {
    // Copied as any other object (with their /Parent chain).
    Copied,
    // One null object shared by all of them (written only when the source
    // has such pages).
    Null,
};

// The object numbers of a document's pages, gathered once per document and
// shared by the files written from it.
class PageNumberSet {
public:
    explicit PageNumberSet(const PdfDocument& source);
    bool Contains(int32_t objectNumber) const { return numbers_.count(objectNumber) != 0; }

private:
    std::unordered_set<int32_t> numbers_;
};

// Takes the writer's next object number (reads it and advances it by one).
int32_t TakeObjectNumber(PdfDocumentWriter& writer);

// Writes one page under pageObjectNumber (generation 0) and returns its
// reference: every entry of the page dictionary but /Parent, in order,
// copied through the copier; then /MediaBox, /CropBox, /Resources and
// /Rotate from the page tree when the page lacks them; then /Parent naming
// pagesObjectNumber. The source page's number is mapped to pageObjectNumber
// before anything is copied (a previous mapping is overwritten), so
// references back to the page name the new one.
std::shared_ptr<PdfRef> CopyPageAs(PdfDocument& source, const PdfPage& page, PdfObjectCopier& copier,
                                   int32_t pageObjectNumber, int32_t pagesObjectNumber);

// Copies the pages at the given 0-based indices of source.Pages, in order,
// and returns their references for the /Kids of pagesObjectNumber. Numbers
// are taken for all of them first; a source page taken twice is written
// twice, and references to it from elsewhere name its first copy. Indices
// must be valid. With PagesNotTaken::Null, what the taken pages reach is
// walked first (stopping at pages) and every other page met is mapped to
// one null object, and a link annotation of a taken page that leads to a
// page not taken is left out of its /Annots; `pages` are the source's page
// numbers (gathered here
// when not given: pass them when writing several files from one source).
// `copied`, when given, is called with i once the page at pageIndices[i] is
// written.
std::vector<std::shared_ptr<PdfRef>> CopyPages(PdfDocument& source, PdfObjectCopier& copier,
                                               std::span<const int32_t> pageIndices, int32_t pagesObjectNumber,
                                               PagesNotTaken others, const PageNumberSet* pages = nullptr,
                                               const std::function<void(size_t)>& copied = {});

// A new document information dictionary: the entries of info in order,
// each value copied through the copier (indirect values become objects of
// the new file), without /CreationDate, /ModDate and /ModificationDate when
// dropDates is set, then /Producer set to "Vorn.Pagewright" (in its place
// when present, else appended).
std::shared_ptr<PdfDict> CopyInfoWithProducer(const PdfDict& info, PdfObjectCopier& copier, bool dropDates);

// The /Type /Catalog and /Type /Pages dictionaries of a new file.
std::shared_ptr<PdfDict> NewCatalog(int32_t pagesObjectNumber);
std::shared_ptr<PdfDict> NewPageTreeRoot(const std::vector<std::shared_ptr<PdfRef>>& kids);

}  // namespace Vorn::Pagewright::Engine
