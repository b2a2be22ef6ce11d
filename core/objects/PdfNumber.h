#pragma once

// Numbers as PDF writes them: an integer or a real object, read as a double.

#include <optional>

#include "core/objects/PdfInt.h"
#include "core/objects/PdfObj.h"
#include "core/objects/PdfReal.h"

namespace Vorn::Pagewright::Engine {

// The value of a PdfInt or PdfReal; none for any other object or nullptr.
inline std::optional<double> NumberValue(const PdfObjPtr& obj) {
    if (auto i = As<PdfInt>(obj)) return static_cast<double>(i->Value);
    if (auto r = As<PdfReal>(obj)) return r->Value;
    return std::nullopt;
}

// The value of a PdfInt or PdfReal, defaultValue for anything else.
inline double NumberOr(const PdfObjPtr& obj, double defaultValue) {
    const std::optional<double> v = NumberValue(obj);
    return v ? *v : defaultValue;
}

}  // namespace Vorn::Pagewright::Engine
