/*
 * Describes image search results, replacement settings and replacement results to the JSON code as
 * tables of named members. Most members are bound straight to a field, and the integer lists go
 * through JsonArrayOf so that they read and write as arrays named "System.Int32[]" in errors. The
 * page and index lists of the options may also be null, while the page list of a found image has
 * no null state.
 */
#pragma once

// JSON shapes of the image types: ImageScaleMode, PdfImageInfo and
// PdfImageFinderResult (printed by find-images), PdfImageReplaceOptions (read
// from the --options value of replace-image) and PdfImageReplaceResult.

#include <array>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/json/JsonTypeInfo.h"
#include "cli/shapes/CommonShapes.h"
#include "cli/shapes/WarningsShapes.h"
#include "operations/images/PdfImageTypes.h"

namespace Vorn::Pagewright::Cli {

template <>
struct JsonEnumInfo<ImageScaleMode> {
    static constexpr const char* TypeName = "Vorn.Pagewright.ImageScaleMode";
    static constexpr bool IsFlags = false;
    // The table length is fixed at 3, so a new scale mode needs a row and a higher count together.
    static constexpr std::array<JsonEnumMember<ImageScaleMode>, 3> Members{{
        {"MatchOriginalSize", ImageScaleMode::MatchOriginalSize},
        {"KeepReplacementSize", ImageScaleMode::KeepReplacementSize},
        {"ScaleToFit", ImageScaleMode::ScaleToFit},
    }};
};

template <>
struct JsonTypeInfo<PdfImageInfo> {
    using T = PdfImageInfo;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfImageInfo";
    static const auto& Members() {
        // PageNumbers is a plain vector in the object but an array value in JSON, so its accessors
        // wrap and unwrap it. The getter copies the vector, since it sees the object as const; the
        // setter moves the items in and replaces the whole list instead of adding to it.
        static const auto members = std::make_tuple(
            JsonField("Index", &T::Index),
            JsonProperty<T, JsonArrayOf<int32_t>>(
                "PageNumbers", [](const T& o) { return JsonArrayOf<int32_t>{o.PageNumbers}; },
                [](T& o, JsonArrayOf<int32_t> v) { o.PageNumbers = std::move(v.Items); }),
            JsonField("PixelWidth", &T::PixelWidth), JsonField("PixelHeight", &T::PixelHeight),
            JsonField("ColorSpace", &T::ColorSpace), JsonField("Format", &T::Format),
            JsonField("BitsPerComponent", &T::BitsPerComponent), JsonField("Data", &T::Data));
        return members;
    }
};

template <>
struct JsonTypeInfo<PdfImageFinderResult> {
    using T = PdfImageFinderResult;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfImageFinderResult";
    static const auto& Members() {
        static const auto members = std::make_tuple(JsonField("Images", &T::Images),
                                                    JsonField("TotalImages", &T::TotalImages),
                                                    JsonField("PagesSearched", &T::PagesSearched));
        return members;
    }
};

template <>
struct JsonTypeInfo<PdfImageReplaceOptions> {
    using T = PdfImageReplaceOptions;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfImageReplaceOptions";
    static const auto& Members() {
        // Both lists keep input order and repeats: [3, 1, 3] arrives as three entries, with no
        // sorting or merging at this level. Null clears a list, whereas [] stores one that is
        // present and empty, so code testing the optional sees two different cases.
        static const auto members = std::make_tuple(CommonShapes::IntArray("PageRange", &T::PageRange),
                                                    CommonShapes::IntArray("ImageIndices", &T::ImageIndices),
                                                    JsonField("ScaleMode", &T::ScaleMode));
        return members;
    }
};

template <>
struct JsonTypeInfo<PdfImageReplaceResult> {
    using T = PdfImageReplaceResult;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfImageReplaceResult";
    static const auto& Members() {
        // ImagesFound and ImagesReplaced are separate members, each with its own field, and
        // neither is computed from the other here.
        static const auto members = std::make_tuple(JsonField("ImagesReplaced", &T::ImagesReplaced),
                                                    JsonField("ImagesFound", &T::ImagesFound),
                                                    JsonField("PagesSearched", &T::PagesSearched),
                                                    CommonShapes::WarningsWhenAny("Warnings", &T::Warnings));
        return members;
    }
};

}  // namespace Vorn::Pagewright::Cli
