#pragma once

// The page-editing engine over a loaded document. Rotation and the crop box
// change page dictionaries: they return object modifications for an
// incremental update. Reordering, deletion and blank-page insertion write a
// new file (catalog 1, page-tree root 2, the pages copied with their
// inherited attributes, the Info dictionary with a new producer).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfDict.h"
#include "core/objects/PdfRef.h"
#include "core/support/Bytes.h"
#include "core/write/ObjectModification.h"
#include "core/write/PdfDocumentWriter.h"
#include "core/write/PdfObjectCopier.h"

namespace Vorn::Pagewright::Engine {

// One blank page to insert: its size in points and the page it follows.
struct BlankPageSpec {
    double Width = 0;
    double Height = 0;
    int32_t AfterPage = 0;
};

namespace PageOperations {

// ArgumentException "Rotation must be a multiple of 90 degrees." (parameter
// degrees) unless degrees % 90 is 0.
void CheckRotation(int32_t degrees);

// Each selected page (every page for none) gets /Rotate = its current
// rotation (the inherited /Rotate when an integer, else 0) plus degrees,
// normalised to 0..359. Modifications in page order; pagesChanged (when
// given) receives the number of pages changed. A page held directly in /Kids
// is changed through its parent's replacement. ArgumentOutOfRangeException
// "Page number n is out of range. Document has N pages." (parameter
// pageNumbers) at the first listed number the document has no page for,
// here, in SetCropBox and in DeletePages.
std::vector<ObjectModification> Rotate(PdfDocument& document, int32_t degrees,
                                       const std::optional<std::vector<int32_t>>& pages,
                                       int32_t* pagesChanged = nullptr);
// Each selected page gets /CropBox [x y x+width y+height], each rounded to
// two decimals (ties to even); one array shared by every page.
std::vector<ObjectModification> SetCropBox(PdfDocument& document, const std::optional<std::vector<int32_t>>& pages,
                                           double x, double y, double width, double height,
                                           int32_t* pagesChanged = nullptr);

// A new file holding the pages of `order` in that order. ArgumentException
// "Duplicate page number n in order." / "Page number n is out of range
// (1-N)." at the first bad number; "Cannot delete all pages." for an empty
// order.
// `warnings`, when given, receives what could not be copied (see
// LostObjectsWarning), here and below.
Bytes Reorder(PdfDocument& document, const std::vector<int32_t>& order, std::vector<std::u16string>* warnings = nullptr);
// Reorder to the pages not named; ArgumentException "Cannot delete all
// pages." when none remains.
Bytes DeletePages(PdfDocument& document, const std::vector<int32_t>& pagesToDelete, std::vector<std::u16string>* warnings = nullptr);
// A new file with the blank pages after the pages they name (0: first),
// in the given order among those of one page.
Bytes InsertBlankPages(PdfDocument& document, const std::vector<BlankPageSpec>& insertions, std::vector<std::u16string>* warnings = nullptr);

// Writes a blank page (/Type /Page, /Parent, /MediaBox [0 0 w h]) under the
// writer's next number.
PdfRef CreateBlankPage(PdfDocumentWriter& writer, int32_t rootNumber, double width, double height);
// The source Info dictionary under the writer's next number: its entries in
// order but "Producer", values copied through the copier (so references
// name objects of the new file), then /Producer (Vorn.Pagewright). None
// when the source has no Info dictionary.
std::optional<int32_t> CopyInfoWithProducer(PdfDocument& document, PdfObjectCopier& copier,
                                            PdfDocumentWriter& writer);
// A shallow copy: the same keys in the same order, values shared.
std::shared_ptr<PdfDict> CloneDict(const PdfDict& dict);

}  // namespace PageOperations

}  // namespace Vorn::Pagewright::Engine
