#pragma once

// JSON shapes of the PDF/A results: PdfAValidationResult (printed by
// pdfa-validate) and its PdfAViolation records; PdfALevel in JsonShapesPdfA.h.

#include <tuple>

#include "cli/JsonShapesPdfA.h"
#include "cli/JsonTypeInfo.h"
#include "operations/pdfa/PdfAResults.h"

namespace Vorn::Pagewright::Cli {

template <>
struct JsonTypeInfo<PdfAViolation> {
    using T = PdfAViolation;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfAViolation";
    static const auto& Members() {
        static const auto members = std::make_tuple(JsonField("Code", &T::Code), JsonField("Message", &T::Message),
                                                    JsonField("CanAutoFix", &T::CanAutoFix));
        return members;
    }
};

template <>
struct JsonTypeInfo<PdfAValidationResult> {
    using T = PdfAValidationResult;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfAValidationResult";
    static const auto& Members() {
        static const auto members =
            std::make_tuple(JsonField("IsCompliant", &T::IsCompliant), JsonField("TargetLevel", &T::TargetLevel),
                            JsonField("Violations", &T::Violations));
        return members;
    }
};

}  // namespace Vorn::Pagewright::Cli
