#pragma once

// Appearances a form lacks. A text or choice widget whose field holds a
// value but whose normal appearance is missing or draws nothing (an empty
// "/Tx BMC EMC", say) shows nothing in a viewer that does not rebuild
// appearances, and nothing once flattened: such widgets get one built from
// their /DA and the value. The fonts the form's /DA strings name and its
// /DR lacks are supplied as standard Type 1 fonts.
//
//   auto outcome = MissingAppearances::Complete(doc, fields, resolve);
//   for (auto& w : outcome.Appearances) { ... w.Stream ... }

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/objects/PdfObjects.h"
#include "features/forms/FormFieldInfo.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;

class MissingAppearances {
public:
    // Resolves a value as the document will read it once pending changes
    // are written (a reference to a changed or new object gives that).
    using Lookup = std::function<PdfObjPtr(const PdfObjPtr&)>;

    struct Written {
        // The widget by reference, and the dictionary it resolves to.
        PdfRef Widget;
        std::shared_ptr<PdfDict> WidgetDict;
        // Its new normal appearance (no object number yet).
        std::shared_ptr<PdfStream> Stream;
    };
    struct Outcome {
        std::vector<Written> Appearances;
        // Some field with a value is still left without an appearance to
        // show it (a widget stored directly, an unusable rectangle, a
        // button state that has no appearance).
        bool Lacking = false;
    };

    // `fields` as FormFieldReader reads them; each field and widget is read
    // through `resolve`, so that values and appearances a fill is about to
    // write count.
    static Outcome Complete(PdfDocument& document, const std::vector<FormFieldInfo>& fields, const Lookup& resolve);

    // The stream decodes and holds no operator that paints or shows text.
    // A stream that does not decode counts as drawing.
    static bool DrawsNothing(const PdfStream& stream);

    // The font names the /DA strings give (form, fields, widgets), each once,
    // that `fonts` (the form's /DR /Font, possibly null) does not hold.
    static std::vector<std::string> FontsToSupply(PdfDocument& document, const PdfDict& form,
                                                  const std::vector<FormFieldInfo>& fields, const Lookup& resolve,
                                                  const PdfDict* fonts);
    // A direct Type 1 dictionary of the standard font a /DA font name
    // stands for (ZaDb ZapfDingbats, Helv Helvetica, TiRo Times-Roman, ...;
    // Helvetica for a name that is no standard abbreviation).
    static std::shared_ptr<PdfDict> StandardFont(const std::string& name);
};

}  // namespace Vorn::Pagewright::Engine
