/*
 * Describes the Bates stamping types to the JSON layer as compile-time specialisations, without
 * any parsing or printing code of its own. The enumeration is a table of names and values; the
 * options and the result are tuples that tie a JSON name to a pointer to member. A field that is
 * missing from its tuple is unknown to code that works from Members.
 */
#pragma once

// JSON shapes of the Bates types: BatesPosition, BatesStampOptions (read by
// bates-stamp) and BatesStampResult (printed by it).

#include <array>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/json/JsonConverters.h"
#include "cli/json/JsonTypeInfo.h"
#include "cli/shapes/CommonShapes.h"
#include "features/marking/BatesStampTypes.h"

namespace Vorn::Pagewright::Cli {

template <>
struct JsonEnumInfo<BatesPosition> {
    static constexpr const char* TypeName = "Vorn.Pagewright.BatesPosition";
    static constexpr bool IsFlags = false;
    // The count is part of the array type, so a further position needs both its row and a higher
    // number here; a seventh row alone does not compile.
    static constexpr std::array<JsonEnumMember<BatesPosition>, 6> Members{{
        {"TopLeft", BatesPosition::TopLeft},
        {"TopCenter", BatesPosition::TopCenter},
        {"TopRight", BatesPosition::TopRight},
        {"BottomLeft", BatesPosition::BottomLeft},
        {"BottomCenter", BatesPosition::BottomCenter},
        {"BottomRight", BatesPosition::BottomRight},
    }};
};

template <>
struct JsonTypeInfo<BatesStampOptions> {
    using T = BatesStampOptions;
    static constexpr const char* TypeName = "Vorn.Pagewright.BatesStampOptions";
    static const auto& Members() {
        // The tuple is built on the first call and shared by later ones; the language makes that
        // initialisation thread-safe. Prefix, Suffix and PageRange go through CommonShapes helpers
        // instead of plain JsonField, so keep the helper when moving or renaming an entry.
        static const auto members = std::make_tuple(
            CommonShapes::NullableText("Prefix", &T::Prefix),
            CommonShapes::NullableText("Suffix", &T::Suffix), JsonField("StartNumber", &T::StartNumber),
            JsonField("Digits", &T::Digits), JsonField("Position", &T::Position),
            JsonField("FontSize", &T::FontSize), JsonField("TextColor", &T::TextColor),
            JsonField("BackgroundColor", &T::BackgroundColor), JsonField("MarginInches", &T::MarginInches),
            JsonField("ConfidentialityLabel", &T::ConfidentialityLabel),
            JsonField("ConfidentialityPosition", &T::ConfidentialityPosition),
            JsonField("ConfidentialityFontSize", &T::ConfidentialityFontSize),
            CommonShapes::IntArray("PageRange", &T::PageRange),
            JsonField("SkipFirstPage", &T::SkipFirstPage),
            JsonField("CounterAdvancesOnSkippedPages", &T::CounterAdvancesOnSkippedPages),
            JsonField("AllowSignedInput", &T::AllowSignedInput),
            JsonField("WriteXmpMetadata", &T::WriteXmpMetadata));
        return members;
    }
};

// Warnings uses plain JsonField here, unlike SplitResult, whose JsonFieldNotNull leaves the member
// out when there is nothing to report.
template <>
struct JsonTypeInfo<BatesStampResult> {
    using T = BatesStampResult;
    static constexpr const char* TypeName = "Vorn.Pagewright.BatesStampResult";
    static const auto& Members() {
        static const auto members = std::make_tuple(
            JsonField("FirstNumber", &T::FirstNumber), JsonField("LastNumber", &T::LastNumber),
            JsonField("PagesStamped", &T::PagesStamped), JsonField("DigitsUsed", &T::DigitsUsed),
            JsonField("Warnings", &T::Warnings));
        return members;
    }
};

}  // namespace Vorn::Pagewright::Cli
