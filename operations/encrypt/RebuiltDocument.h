#pragma once

// A new file built from the pages and the catalog of a loaded document, as
// decryption and encryption write it: every page copied with its inherited
// attributes made explicit under a flat page tree, the catalog's other
// entries carried over, and whatever the pages, the catalog and /Info do
// not reach left out.
//
//   PdfDocumentWriter writer(document.Version);
//   PdfObjPtr info = RebuiltDocument::WriteCatalogPagesAndInfo(document, writer, 1, 2, false);

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/write/PdfDocumentWriter.h"
#include "core/write/PdfObjectCopier.h"

namespace Vorn::Pagewright::Engine::RebuiltDocument {

// Writes one page under the writer's next number, with every entry but
// /Parent copied, /MediaBox, /CropBox, /Resources and /Rotate looked up the
// page tree when the page lacks them, and /Parent pagesObjectNumber 0 R. The
// page's own number is mapped first, so references back to it point at the
// copy. Returns the new page's reference.
std::shared_ptr<PdfRef> CopyPageWithInheritedAttributes(PdfDocument& source, const PdfPage& page,
                                                        PdfObjectCopier& copier, int32_t pagesObjectNumber);

// Maps the old page-tree root to pagesNumber, copies the pages in order,
// then writes the catalog (/Type /Catalog, /Pages, then the old catalog's
// other entries in order) under catalogNumber and the flat page tree
// (/Type /Pages, /Kids, /Count) under pagesNumber, both numbers reserved by
// the caller. Returns the trailer's new /Info value: the copy of the old one
// (a direct dictionary written as an object of its own when
// `indirectInfo`), or none when there is none. References written as null
// (nothing found for them) are added to `lost` when given.
PdfObjPtr WriteCatalogPagesAndInfo(PdfDocument& source, PdfDocumentWriter& writer, int32_t catalogNumber,
                                   int32_t pagesNumber, bool indirectInfo, std::vector<PdfRef>* lost = nullptr);

// Writes the objects `build` writes and the trailer it returns; `build`
// adds to its list the references it wrote as null. With an output path the
// file is written there and nothing returned, else the bytes are. Then
// `warnings`, when given, names those references (LostObjectsWarning).
using Builder = std::function<std::shared_ptr<PdfDict>(PdfDocumentWriter& writer, std::vector<PdfRef>& lost)>;
Bytes Write(PdfDocument& source, const Builder& build, std::vector<std::u16string>* warnings,
            const std::optional<std::string>& outputPath);

}  // namespace Vorn::Pagewright::Engine::RebuiltDocument
