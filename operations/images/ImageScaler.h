#pragma once

// Rescales the placements of replaced images: for each Do of a replaced
// image in a page's own content, the cm that sets its box (at the same q/Q
// level) gets new operands for the scale mode. Only the page's own
// /Resources /XObject names count; forms are not entered.
//
// A cm that governs several Do of replaced images is rescaled once, for the
// first of them; a content stream shared by pages is rewritten once.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "content/stream/ContentOperator.h"
#include "core/document/PdfPage.h"
#include "core/objects/PdfObj.h"
#include "core/support/InsertionOrderedMap.h"
#include "core/write/StreamModification.h"
#include "operations/images/PdfImageTypes.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;

class ImageScalingInfo {
public:
    int32_t ObjectNumber = 0;
    int32_t OldWidth = 0;
    int32_t OldHeight = 0;
    int32_t NewWidth = 0;
    int32_t NewHeight = 0;
};

class ImageScaler {
public:
    using Infos = InsertionOrderedMap<int32_t, ImageScalingInfo>;
    using Names = InsertionOrderedMap<std::string, int32_t>;

    // At most one modification per page, in page order. Never raises: a
    // page whose content cannot be read or rewritten is left alone.
    static std::vector<StreamModification> ScalePlacements(PdfDocument& document, ImageScaleMode mode,
                                                           const Infos& infos);
    // The page's own /Resources /XObject entries that are references.
    static Names GetXObjectNames(PdfDocument& document, const PdfPage& page);
    // Rewrites the governing cm of each Do of a replaced image. drawn, when
    // given, holds the Do operators that draw image XObjects; other Do are
    // left alone. Whether any operator changed.
    static bool RewritePlacements(const ContentOperatorList& operators, const Names& names, ImageScaleMode mode,
                                  const Infos& infos,
                                  const std::unordered_set<const ContentOperator*>* drawn = nullptr);
    // Index of the cm that governs the Do at doIndex, if any.
    static std::optional<size_t> FindPlacementCm(const ContentOperatorList& operators, size_t doIndex);
    // An integer within 0.0001 of one, else a real rounded to four decimals.
    static PdfObjPtr MakeNumber(double value);
};

}  // namespace Vorn::Pagewright::Engine
