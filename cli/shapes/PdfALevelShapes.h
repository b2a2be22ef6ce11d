/*
 * Gives five conformance levels their JSON names in one compile-time table.
 */
#pragma once

// JSON shape of the PDF/A conformance level.

#include <array>

#include "cli/json/JsonTypeInfo.h"
#include "operations/pdfa/PdfALevel.h"

namespace Vorn::Pagewright::Cli {

template <>
struct JsonEnumInfo<PdfALevel> {
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfALevel";
    static constexpr bool IsFlags = false;
    // A new level needs both an entry here and a larger array length; the entry alone does not
    // compile.
    static constexpr std::array<JsonEnumMember<PdfALevel>, 5> Members{{
        {"PdfA1b", PdfALevel::PdfA1b},
        {"PdfA2b", PdfALevel::PdfA2b},
        {"PdfA3b", PdfALevel::PdfA3b},
        {"PdfA2u", PdfALevel::PdfA2u},
        {"PdfA3u", PdfALevel::PdfA3u},
    }};
};

}  // namespace Vorn::Pagewright::Cli
