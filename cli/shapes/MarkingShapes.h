/*
 * Holds the JSON member tables for placing watermarks and stamps: the options that steer each
 * operation and the results that report it. Options bind their settings directly, apart from the
 * page list, which goes through the shared integer array helper so that it can also be null.
 * Results pair their counts with warnings handled by a shared helper.
 */
#pragma once

// JSON shapes of the watermark and stamp types: WatermarkPosition,
// PdfWatermarkOptions (read by watermark), PdfWatermarkResult, PdfStampOptions
// (read by stamp) and PdfStampResult.

#include <array>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/json/JsonConverters.h"
#include "cli/json/JsonTypeInfo.h"
#include "cli/shapes/CommonShapes.h"
#include "cli/shapes/WarningsShapes.h"
#include "features/marking/StampTypes.h"
#include "features/marking/WatermarkTypes.h"

namespace Vorn::Pagewright::Cli {

template <>
struct JsonEnumInfo<WatermarkPosition> {
    static constexpr const char* TypeName = "Vorn.Pagewright.WatermarkPosition";
    static constexpr bool IsFlags = false;
    // Names are matched to enumerators row by row, so the enumeration may be reordered freely, but
    // a new position needs a row and a higher count.
    static constexpr std::array<JsonEnumMember<WatermarkPosition>, 4> Members{{
        {"Top", WatermarkPosition::Top},
        {"Bottom", WatermarkPosition::Bottom},
        {"Center", WatermarkPosition::Center},
        {"Across", WatermarkPosition::Across},
    }};
};

template <>
struct JsonTypeInfo<PdfWatermarkOptions> {
    using T = PdfWatermarkOptions;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfWatermarkOptions";
    static const auto& Members() {
        // PageRange is optional: null leaves it unset, while [1, 4] stores those two entries as
        // given. They are separate page entries as far as this table goes, not the ends of a span.
        static const auto members = std::make_tuple(
            JsonField("Position", &T::Position), JsonField("FontSize", &T::FontSize),
            JsonField("TextColor", &T::TextColor), JsonField("Opacity", &T::Opacity), CommonShapes::IntArray("PageRange", &T::PageRange));
        return members;
    }
};

template <>
struct JsonTypeInfo<PdfWatermarkResult> {
    using T = PdfWatermarkResult;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfWatermarkResult";
    static const auto& Members() {
        static const auto members =
            std::make_tuple(JsonField("PagesWatermarked", &T::PagesWatermarked), JsonField("TotalPages", &T::TotalPages),
                            CommonShapes::WarningsWhenAny("Warnings", &T::Warnings));
        return members;
    }
};

template <>
struct JsonTypeInfo<PdfStampOptions> {
    using T = PdfStampOptions;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfStampOptions";
    static const auto& Members() {
        // PageRange and StampPageNumber are separate settings, a nullable list and a single field,
        // and setting one does not change the other here.
        static const auto members = std::make_tuple(CommonShapes::IntArray("PageRange", &T::PageRange),
                                                    JsonField("StampPageNumber", &T::StampPageNumber),
                                                    JsonField("Opacity", &T::Opacity));
        return members;
    }
};

template <>
struct JsonTypeInfo<PdfStampResult> {
    using T = PdfStampResult;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfStampResult";
    static const auto& Members() {
        // Unlike the watermark result, this one has no total page count, so output code cannot
        // treat the two forms alike.
        static const auto members = std::make_tuple(JsonField("PagesStamped", &T::PagesStamped),
                                                    CommonShapes::WarningsWhenAny("Warnings", &T::Warnings));
        return members;
    }
};

}  // namespace Vorn::Pagewright::Cli
