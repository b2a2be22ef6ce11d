/*
 * Describes page-editing input and output through one JsonEnumInfo table, which pairs names with
 * enum values, and several JsonTypeInfo specialisations, which pair names with struct fields. Code
 * that uses these shapes must include this header first, because C++ requires an explicit
 * specialisation to be declared before a use that would instantiate the template.
 */
#pragma once

// JSON shapes of the page-editing types: PdfPageSize, PdfBlankPageInsertion
// (and the "--insertions" array), PdfPageEditOptions, PdfPageEditResult and
// PdfRect.

#include <array>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/json/JsonTypeInfo.h"
#include "cli/shapes/CommonShapes.h"
#include "cli/shapes/WarningsShapes.h"
#include "content/graphics/PdfRect.h"
#include "operations/pages/PdfPageEditTypes.h"

namespace Vorn::Pagewright::Cli {

template <>
struct JsonEnumInfo<PdfPageSize> {
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfPageSize";
    // A page size is one choice, not a set to combine, so a value has a single name.
    static constexpr bool IsFlags = false;
    // The length is written out: a seventh entry needs the 6 raised too, or the list has too many
    // initialisers and does not compile.
    static constexpr std::array<JsonEnumMember<PdfPageSize>, 6> Members{{
        {"Letter", PdfPageSize::Letter},
        {"Legal", PdfPageSize::Legal},
        {"A4", PdfPageSize::A4},
        {"A3", PdfPageSize::A3},
        {"A5", PdfPageSize::A5},
        {"Tabloid", PdfPageSize::Tabloid},
    }};
};

template <>
struct JsonTypeInfo<PdfBlankPageInsertion> {
    using T = PdfBlankPageInsertion;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfBlankPageInsertion";
    static const auto& Members() {
        static const auto members = std::make_tuple(JsonField("AfterPage", &T::AfterPage), JsonField("Size", &T::Size));
        return members;
    }
};

// The "--insertions" value: a plain JSON array of insertions.
using PdfBlankPageInsertionArray = JsonArrayOf<PdfBlankPageInsertion>;

template <>
struct JsonTypeInfo<PdfPageEditOptions> {
    using T = PdfPageEditOptions;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfPageEditOptions";
    static const auto& Members() {
        // PageRange goes through the shared IntArray helper instead of JsonField.
        static const auto members = std::make_tuple(CommonShapes::IntArray("PageRange", &T::PageRange));
        return members;
    }
};

template <>
struct JsonTypeInfo<PdfPageEditResult> {
    using T = PdfPageEditResult;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfPageEditResult";
    static const auto& Members() {
        // With an empty Warnings vector the getter returns an empty optional, so PagesModified is
        // then the one member written.
        static const auto members = std::make_tuple(JsonField("PagesModified", &T::PagesModified),
                                                    CommonShapes::WarningsWhenAny("Warnings", &T::Warnings));
        return members;
    }
};

template <>
struct JsonTypeInfo<PdfRect> {
    using T = PdfRect;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfRect";
    static const auto& Members() {
        // A rectangle is a position and an extent, not two corners: a box from x 10 to x 110 has
        // Width 100.
        static const auto members = std::make_tuple(JsonField("X", &T::X), JsonField("Y", &T::Y),
                                                    JsonField("Width", &T::Width), JsonField("Height", &T::Height));
        return members;
    }
};

}  // namespace Vorn::Pagewright::Cli
