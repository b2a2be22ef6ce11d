#pragma once

// The searches a page's annotations show. Replacement changes a page's
// content and the forms its resources name, never an annotation; what an
// annotation draws (a free-text box, a field's widget, a stamp) is read as
// a reader sees it, with the text layout and matching page content is
// searched with, and every search it shows is named in one warning per
// page, so that no occurrence is left in silence. A text or choice field's
// widget that viewers draw afresh (/NeedAppearances, or no appearance of
// its own) shows its field's value and options instead: those are counted,
// and the fields named, in a warning of their own.
//
//   WarnAppearanceText(document, page, run, fileFonts, searchedForms);

#include "content/fonts/FontCache.h"
#include "core/document/PdfPage.h"
#include "core/support/InsertionOrderedMap.h"
#include "text/replace/RunContext.h"

namespace Vorn::Pagewright::Engine {
class PdfDocument;
}

namespace Vorn::Pagewright::Engine::TextReplacer {

// For each pair, the occurrences shown by the normal appearances of the
// page's visible annotations (the state /AS selects, and the forms they
// draw); a pair shown there gets a warning naming the count and the kinds
// of annotation. Fonts are read through fileFonts, as the file has them.
// Forms among searchedForms (object numbers) were searched as a page's
// forms, and replaced where they could be: they count nothing here.
void WarnAppearanceText(PdfDocument& document, const PdfPage& page, RunContext& run, FontCache& fileFonts,
                        const InsertionOrderedSet<int32_t>& searchedForms);

}  // namespace Vorn::Pagewright::Engine::TextReplacer
