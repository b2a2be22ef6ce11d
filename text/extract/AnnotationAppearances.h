#pragma once

// What a viewer draws for a page's annotations: the normal appearance of
// each annotation it shows on screen, and where that appearance lands on the
// page. Text extraction reads those appearances with the page's text;
// find-replace counts what they show.
//
//   for each visible annotation:
//       if (auto stream = NormalAppearance(doc, annot)) ... Placement(doc, annot, *form) ...

#include <optional>

#include "content/interpret/Matrix.h"
#include "core/objects/PdfObjects.h"

namespace Vorn::Pagewright::Engine {
class PdfDocument;
}

namespace Vorn::Pagewright::Engine::AnnotationAppearances {

// Whether a viewer draws the annotation on screen: neither its Hidden nor its
// NoView flag (/F) is set.
bool Visible(PdfDocument& document, const PdfDict& annot);

// The stream the annotation shows in its normal appearance: /AP /N itself,
// or of a dictionary of states the one /AS names (the only one when there is
// no /AS); none when it shows nothing. The entry as written: a reference, or
// a stream written in place.
PdfObjPtr NormalAppearance(PdfDocument& document, const PdfDict& annot);

// The matrix from the appearance's form space to the page (its /Matrix
// included), as PDF places an appearance: the form's /BBox, transformed by
// its /Matrix, is fitted onto the annotation's /Rect. None when the
// rectangle or the box is missing or has no area.
std::optional<Matrix> Placement(PdfDocument& document, const PdfDict& annot, const PdfStream& appearance);

}  // namespace Vorn::Pagewright::Engine::AnnotationAppearances
