#pragma once

// JSON shapes of the encryption types: PdfPermissions (a set of flags,
// written as its member names joined by ", ") and PdfEncryptOptions. No
// command prints or reads them; the encrypt command builds its options from
// its own arguments.

#include <array>
#include <tuple>

#include "cli/json/JsonTypeInfo.h"
#include "operations/encrypt/PdfEncryptOptions.h"
#include "operations/encrypt/PdfPermissions.h"

namespace Vorn::Pagewright::Cli {

template <>
struct JsonEnumInfo<PdfPermissions> {
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfPermissions";
    static constexpr bool IsFlags = true;
    static constexpr std::array<JsonEnumMember<PdfPermissions>, 8> Members{{
        {"None", PdfPermissions::None},
        {"Print", PdfPermissions::Print},
        {"ModifyContents", PdfPermissions::ModifyContents},
        {"CopyText", PdfPermissions::CopyText},
        {"AddAnnotations", PdfPermissions::AddAnnotations},
        {"FillForms", PdfPermissions::FillForms},
        {"PrintHighQuality", PdfPermissions::PrintHighQuality},
        {"All", PdfPermissions::All},
    }};
};

template <>
struct JsonTypeInfo<PdfEncryptOptions> {
    using T = PdfEncryptOptions;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfEncryptOptions";
    static const auto& Members() {
        static const auto members =
            std::make_tuple(JsonField("UserPassword", &T::UserPassword),
                            JsonField("OwnerPassword", &T::OwnerPassword), JsonField("Permissions", &T::Permissions));
        return members;
    }
};

}  // namespace Vorn::Pagewright::Cli
