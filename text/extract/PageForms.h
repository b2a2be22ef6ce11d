#pragma once

// The form XObjects a page names directly in its (inherited) /XObject
// dictionary, which extraction reads one after the other after the page
// content, and the walk both extractors share: one ContentWalker per page,
// so each form's operators and each font object are read once for the page.
// A form drawn by a stream is entered where it is drawn unless the page
// names it (then it is read in its own turn).

#include <memory>
#include <unordered_set>
#include <vector>

#include "content/interpret/ContentWalker.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;
struct PdfPage;

struct PageForms {
    // The page's resources (null when not a dictionary).
    std::shared_ptr<PdfDict> Resources;
    // Streams whose /Subtype is /Form, in dictionary order (a form named
    // under two keys is listed twice).
    std::vector<std::shared_ptr<PdfStream>> Listed;
    std::unordered_set<const PdfStream*> Named;

    static PageForms Of(PdfDocument& doc, const PdfPage& page);
    // Whether a walk enters the form where a stream draws it.
    bool EnterWhereDrawn(const FormDraw& draw) const { return Named.count(draw.Stream.get()) == 0; }
    // The options of an extraction walk: the font is the last Tf's whatever
    // q/Q did; the streams extraction gives are bounded by their size, the
    // forms they draw by the walker's limits.
    static WalkOptions ExtractionWalk();
};

}  // namespace Vorn::Pagewright::Engine
