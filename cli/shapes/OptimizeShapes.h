/*
 * Describes the input and output of one command as two JsonTypeInfo specialisations. Each
 * Members() builds its tuple on the first call and hands out the same one afterwards. The options
 * use plain fields throughout, while the result passes its warnings through a getter that tests
 * for an empty list.
 */
#pragma once

// JSON shapes of the optimisation types: PdfOptimizeOptions (read from the
// --options value of optimize) and PdfOptimizeResult (printed by it).

#include <tuple>

#include "cli/json/JsonTypeInfo.h"
#include "operations/optimize/PdfOptimizeOptions.h"
#include "cli/shapes/WarningsShapes.h"
#include "operations/optimize/PdfOptimizeResult.h"

namespace Vorn::Pagewright::Cli {

template <>
struct JsonTypeInfo<PdfOptimizeOptions> {
    using T = PdfOptimizeOptions;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfOptimizeOptions";
    static const auto& Members() {
        // The quoted names are what callers write in their options, so changing one breaks
        // existing input even though the code still compiles.
        static const auto members = std::make_tuple(
            JsonField("CompressStreams", &T::CompressStreams),
            JsonField("RemoveDuplicateObjects", &T::RemoveDuplicateObjects),
            JsonField("RemoveMetadata", &T::RemoveMetadata), JsonField("DownsampleImages", &T::DownsampleImages),
            JsonField("MaxImageDpi", &T::MaxImageDpi));
        return members;
    }
};

template <>
struct JsonTypeInfo<PdfOptimizeResult> {
    using T = PdfOptimizeResult;
    static constexpr const char* TypeName = "Vorn.Pagewright.PdfOptimizeResult";
    static const auto& Members() {
        // WarningsWhenAny wraps the vector in an optional: an empty vector gives an empty
        // optional, one warning gives a list of one. It has no setter, unlike ReadWarningsWhenAny.
        static const auto members = std::make_tuple(
            JsonField("OriginalSize", &T::OriginalSize), JsonField("OptimizedSize", &T::OptimizedSize),
            JsonField("BytesSaved", &T::BytesSaved), JsonField("ReductionPercent", &T::ReductionPercent),
            JsonField("StreamsCompressed", &T::StreamsCompressed),
            JsonField("DuplicatesRemoved", &T::DuplicatesRemoved),
            JsonField("ImagesDownsampled", &T::ImagesDownsampled),
            CommonShapes::WarningsWhenAny("Warnings", &T::Warnings));
        return members;
    }
};

}  // namespace Vorn::Pagewright::Cli
