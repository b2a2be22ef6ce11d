#pragma once

// Writing a new file's pages from a loaded document: one page copied with
// the attributes it inherits from the page tree made explicit.

#include <cstdint>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfRef.h"
#include "core/write/PdfDocumentWriter.h"
#include "core/write/PdfObjectCopier.h"

namespace Vorn::Pagewright::Engine::PageTreeCopy {

// Writes the page under the writer's next number and returns its reference.
// The source page's own number is mapped to the new one first, so
// references back to the page name the copy. Every entry but /Parent is
// copied through the copier, in order; then /MediaBox, /CropBox, /Resources
// and /Rotate are added from the page tree when the page lacks them; last
// /Parent names parentNumber, which the caller writes.
PdfRef CopyPage(PdfDocument& source, const PdfPage& page, PdfObjectCopier& copier, PdfDocumentWriter& writer,
                int32_t parentNumber);

}  // namespace Vorn::Pagewright::Engine::PageTreeCopy
