/*
 * Maps a form field and its kind to JSON by listing their names beside the C++ fields and
 * enumerators, so that generic JSON code can handle both.
 */
#pragma once

// JSON shapes of the form types: PdfFormField (printed by list-fields) and
// the PdfFormFieldType enumeration.

#include <array>
#include <tuple>

#include "cli/json/JsonTypeInfo.h"
#include "features/forms/PdfFormField.h"

namespace Vorn::Pagewright::Cli {

template <>
struct JsonEnumInfo<PdfFormFieldType> {
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfFormFieldType";
    static constexpr bool IsFlags = false;
    // Unknown is an ordinary row like the others, so a field of that kind also has a name in JSON.
    // The count of 7 must grow with the rows.
    static constexpr std::array<JsonEnumMember<PdfFormFieldType>, 7> Members{{
        {"Text", PdfFormFieldType::Text},
        {"Checkbox", PdfFormFieldType::Checkbox},
        {"Radio", PdfFormFieldType::Radio},
        {"Dropdown", PdfFormFieldType::Dropdown},
        {"Listbox", PdfFormFieldType::Listbox},
        {"Signature", PdfFormFieldType::Signature},
        {"Unknown", PdfFormFieldType::Unknown},
    }};
};

template <>
struct JsonTypeInfo<PdfFormField> {
    using T = PdfFormField;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfFormField";
    static const auto& Members() {
        // Type is bound as the enumeration itself, which is what connects this table to the names
        // listed above.
        static const auto members = std::make_tuple(
            JsonField("Name", &T::Name), JsonField("DisplayName", &T::DisplayName), JsonField("Type", &T::Type),
            JsonField("Value", &T::Value), JsonField("Options", &T::Options),
            JsonField("IsReadOnly", &T::IsReadOnly), JsonField("HasDuplicateWidgets", &T::HasDuplicateWidgets));
        return members;
    }
};

}  // namespace Vorn::Pagewright::Cli
