#pragma once

// The form XObjects a page draws under redaction areas, each with the areas
// in its own space (the union over every use), and their rewrite with the
// glyphs, paths and images inside those areas taken out.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/stream/ContentOperator.h"
#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Limits.h"
#include "features/redaction/AreaImages.h"
#include "features/redaction/RedactionEngine.h"

namespace Vorn::Pagewright::Engine::RedactionEngine {

class AreaFormPass {
public:
    explicit AreaFormPass(PdfDocument& document)
        : doc_(document), budget_(static_cast<int64_t>(document.Data.size()) / 16 + 256) {}

    // Walks one stream (areas in its space), noting the forms it draws under
    // an area. A form drawn elsewhere as well is copied for this use: the Do
    // of a page's operators is renamed in `ops` (then true), that of a form
    // when the form is rewritten.
    bool Visit(ContentOperatorList& ops, const std::shared_ptr<PdfDict>& resources, const std::vector<PdfRect>& areas,
               int32_t page, AreaImagePass& images, int depth = 0, std::optional<size_t> parent = std::nullopt);
    // Rewrites every form noted (after the text pass's change of it, when
    // there is one): its glyphs, paths and images under the areas.
    void Rewrite(RedactionResult& result, AreaImagePass& images);

private:
    struct Form {
        PdfRef Ref;
        std::shared_ptr<PdfStream> Stream;
        // The form copied (Ref's own number when this is no copy).
        int32_t Origin = 0;
        int32_t FirstPage = 0;
        std::shared_ptr<PdfDict> DrawerResources;
        std::vector<PdfRect> Areas;
        // Forms it draws that were copied: the Do's index among its Do
        // operators and the new name.
        std::vector<std::pair<size_t, std::string>> Renames;
    };

    PdfDocument& doc_;
    int64_t budget_;
    std::vector<Form> forms_;
    std::unordered_map<int32_t, size_t> index_;
    // Copy number to original number.
    std::unordered_map<int32_t, int32_t> copies_;
};

}  // namespace Vorn::Pagewright::Engine::RedactionEngine
