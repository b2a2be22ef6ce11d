/*
 * Gathers the form XObjects in a page's resources and sets the options for walking them. Without a
 * page dictionary, resources or an /XObject dictionary, the lists stay empty.
 */
#include "text/extract/PageForms.h"

#include "core/document/PdfDocument.h"

namespace Vorn::Pagewright::Engine {

PageForms PageForms::Of(PdfDocument& doc, const PdfPage& page) {
    PageForms forms;
    if (!page.Dict) return forms;
    forms.Resources = doc.PageResources(page);
    auto xobjects = forms.Resources ? As<PdfDict>(doc.Resolve(forms.Resources->Get("XObject"))) : nullptr;
    if (!xobjects) return forms;
    for (const auto& [key, value] : xobjects->Entries) {
        // Most are images: their dictionary tells, their data stays unread.
        if (auto ref = As<PdfRef>(value)) {
            auto dict = doc.PeekDictionary(*ref);
            if (!dict || dict->GetName("Subtype") != std::optional<std::string>("Form")) continue;
        }
        // A value that is not a reference skipped the check above, so the subtype is tested here
        // for both kinds.
        auto form = As<PdfStream>(doc.Resolve(value));
        if (!form || form->Dict->GetName("Subtype") != std::optional<std::string>("Form")) continue;
        forms.Listed.push_back(form);
        // Raw pointers stay valid because Listed owns the same streams; EnterWhereDrawn matches by
        // address, not by key.
        forms.Named.insert(form.get());
    }
    return forms;
}

WalkOptions PageForms::ExtractionWalk() {
    WalkOptions options;
    options.Rules.SaveTextStateWithQ = false;
    options.BudgetGivenStreams = false;
    return options;
}

}  // namespace Vorn::Pagewright::Engine
