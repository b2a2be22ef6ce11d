/*
 * Gives the outcome of a form fill and the field alignment choice their JSON names, as constant
 * tables that generic JSON code can walk without knowing the types.
 */
#pragma once

// JSON shapes of form filling: PdfFormFillResult (printed by fill-form) and
// the PdfFormFieldAlignment enumeration (the --align value).

#include <array>
#include <tuple>

#include "cli/json/JsonTypeInfo.h"
#include "features/forms/PdfFormFill.h"

namespace Vorn::Pagewright::Cli {

template <>
struct JsonEnumInfo<PdfFormFieldAlignment> {
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfFormFieldAlignment";
    static constexpr bool IsFlags = false;
    // Each name is tied to its enumerator and not to a position, so reordering the enumeration
    // leaves the pairing intact. A new alignment needs a row here and a higher count.
    static constexpr std::array<JsonEnumMember<PdfFormFieldAlignment>, 4> Members{{
        {"Auto", PdfFormFieldAlignment::Auto},
        {"Left", PdfFormFieldAlignment::Left},
        {"Center", PdfFormFieldAlignment::Center},
        {"Right", PdfFormFieldAlignment::Right},
    }};
};

template <>
struct JsonTypeInfo<PdfFormFillResult> {
    using T = PdfFormFillResult;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfFormFillResult";
    static const auto& Members() {
        // Bound by field pointer, so changing the type of a field also changes the JSON form of
        // its member.
        static const auto members = std::make_tuple(
            JsonField("FieldsFilled", &T::FieldsFilled), JsonField("FieldsNotFound", &T::FieldsNotFound),
            JsonField("FilledFieldNames", &T::FilledFieldNames),
            JsonField("NotFoundFieldNames", &T::NotFoundFieldNames), JsonField("Warnings", &T::Warnings));
        return members;
    }
};

}  // namespace Vorn::Pagewright::Cli
