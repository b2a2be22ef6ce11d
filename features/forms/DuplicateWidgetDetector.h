#pragma once

// Whether a field's widgets stand at distinct places, and their split order:
// widget k of the list is addressed as "name_k". Only reads the document.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/InsertionOrderedMap.h"
#include "features/forms/FormFieldInfo.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;

struct WidgetPlacement {
    PdfRef Reference{0, 0};
    double CenterX = 0;
    double CenterY = 0;
    double Height = 0;
    // 1-based page listing the widget in /Annots; -1 for none.
    int32_t PageNumber = -1;
};

namespace DuplicateWidgetDetector {

// The widgets' references in split order when the field has at least two
// widget kids (references without /T, each with a /Rect of 4 items) of
// which two stand at distinct places; else none. Never raises.
std::optional<std::vector<PdfRef>> GetSplittableWidgets(PdfDocument& doc, const FormFieldInfo& field);

struct SplitName {
    std::u16string FieldName;
    int32_t WidgetNumber = 0;
};
// "name_k" with k decimal ASCII digits fitting a 32-bit integer, k >= 1.
std::optional<SplitName> TryParseSplitName(std::u16string_view key);

// Object number to the 1-based page whose /Annots lists it first.
InsertionOrderedMap<int32_t, int32_t> BuildWidgetPageMap(PdfDocument& doc);

}  // namespace DuplicateWidgetDetector

}  // namespace Vorn::Pagewright::Engine
