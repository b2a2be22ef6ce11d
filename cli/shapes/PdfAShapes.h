/*
 * Describes the records of PDF/A checking and conversion. A violation is a small record of its
 * own, and the two results name similar things differently: TargetLevel and Violations after
 * validation, Level and RemainingViolations after conversion. Code that reads both must not assume
 * one set of keys.
 */
#pragma once

// JSON shapes of the PDF/A results: PdfAValidationResult (printed by
// pdfa-validate), PdfAConversionResult (printed by pdfa-convert) and their
// PdfAViolation records; PdfALevel in PdfALevelShapes.h.

#include <tuple>

#include "cli/json/JsonTypeInfo.h"
#include "cli/shapes/PdfALevelShapes.h"
#include "cli/shapes/WarningsShapes.h"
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

template <>
struct JsonTypeInfo<PdfAConversionResult> {
    using T = PdfAConversionResult;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfAConversionResult";
    static const auto& Members() {
        // ReadWarningsWhenAny has a setter as well as a getter: an empty list goes out as an empty
        // optional, and an empty optional coming in clears the vector, so the two directions
        // agree.
        static const auto members =
            std::make_tuple(JsonField("Success", &T::Success), JsonField("Level", &T::Level),
                            JsonField("ViolationsFixed", &T::ViolationsFixed),
                            JsonField("RemainingViolations", &T::RemainingViolations),
                            JsonField("IsCompliant", &T::IsCompliant),
                            CommonShapes::ReadWarningsWhenAny("Warnings", &T::Warnings));
        return members;
    }
};

}  // namespace Vorn::Pagewright::Cli
