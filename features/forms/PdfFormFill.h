#pragma once

// Options and result of filling a form.

#include <cstdint>
#include <string>
#include <vector>

#include "core/support/Bytes.h"
#include "core/support/InsertionOrderedMap.h"

namespace Vorn::Pagewright {

// Horizontal placement of filled text. Auto follows the field's /Q.
enum class PdfFormFieldAlignment { Auto, Left, Center, Right };

// Field name (or split name "name_k") to value text, in the caller's order.
using PdfFormFieldValues = InsertionOrderedMap<std::u16string, std::u16string>;

struct PdfFormFillOptions {
    // Anything but Auto also writes /Q into every text or choice field filled
    // with a non-empty value and into every widget given an appearance.
    PdfFormFieldAlignment Alignment = PdfFormFieldAlignment::Auto;
    // Accept split keys: "name_k" fills widget k of a field whose widgets
    // stand at distinct places; such a fill ends by flattening the form.
    bool SplitDuplicateWidgets = false;
};

struct PdfFormFillResult {
    // Fields (or split widgets) whose object was changed.
    int32_t FieldsFilled = 0;
    // Keys that reached no field or widget.
    int32_t FieldsNotFound = 0;
    // One entry per filled field or widget, in processing order.
    std::vector<std::u16string> FilledFieldNames;
    std::vector<std::u16string> NotFoundFieldNames;
    std::vector<std::u16string> Warnings;
};

// A fill over bytes: the result and the bytes of the filled file.
struct PdfFormFillOutput {
    PdfFormFillResult Result;
    Bytes Output;
};

}  // namespace Vorn::Pagewright
