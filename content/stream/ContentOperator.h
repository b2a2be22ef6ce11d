#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/objects/PdfObj.h"
#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Engine {

// One content-stream operator: its keyword, its operands and the span of
// source bytes it was parsed from. Held by shared_ptr: engines find "the
// same operator" by identity after inserting operators around it.
class ContentOperator {
public:
    // The keyword as written, e.g. "Tj", "cm", "BI".
    std::string Operator;
    // The operands in source order (each operator owns its list).
    std::vector<PdfObjPtr> Operands;
    // For a parsed "BI": the bytes of its whole span, through the closing "EI"
    // when one was found.
    std::optional<Bytes> InlineImageData;
    // Mark on a "q" inserted by text replacement: "BeforeBt" or "AfterEt".
    std::optional<std::string> PlacementTag;
    // The text the operator shows after a replacement; none until replaced.
    std::optional<std::u16string> ReplacedText;
    // First byte of the span in the parsed data, counted from 0.
    int32_t SourceOffset = 0;
    // Bytes in the span; 0 for an operator built in code.
    int32_t SourceLength = 0;
    // Text replacement bookkeeping (widths in thousandths of an em, -1 unset).
    int32_t OriginalRunWidth = -1;
    int32_t AdaptiveOldWidth = -1;
    int32_t AdaptiveNewWidth = -1;
    int32_t WidthDelta = 0;
    int32_t OriginalWidth = 0;
    // Changed or created by an engine: rendered from Operands and Operator
    // rather than copied from the source span.
    bool Modified = false;
    // Text replacement: the first operator of a merged multi-operator match.
    bool HoldsMergedRun = false;
    // Text replacement: the operator that ends a width-changed span.
    bool WidthChangeEnd = false;
};

using ContentOperatorPtr = std::shared_ptr<ContentOperator>;
using ContentOperatorList = std::vector<ContentOperatorPtr>;

}  // namespace Vorn::Pagewright::Engine
