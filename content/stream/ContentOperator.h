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
// same operator" by identity after inserting operators around it, and keep
// what they know about an operator in tables of their own keyed by it.
class ContentOperator {
public:
    // Provided, so that making one in the parser's arena does not first
    // zero the whole object.
    ContentOperator() noexcept {}

    // The keyword as written, e.g. "Tj", "cm", "BI".
    std::string Operator;
    // The operands in source order (each operator owns its list).
    std::vector<PdfObjPtr> Operands;
    // For a parsed "BI": the bytes of its whole span, through the closing "EI"
    // when one was found.
    std::optional<Bytes> InlineImageData;
    // First byte of the span in the parsed data, counted from 0.
    int32_t SourceOffset = 0;
    // Bytes in the span; 0 for an operator built in code.
    int32_t SourceLength = 0;
    // Changed or created by an engine: rendered from Operands and Operator
    // rather than copied from the source span.
    bool Modified = false;
};

using ContentOperatorPtr = std::shared_ptr<ContentOperator>;
using ContentOperatorList = std::vector<ContentOperatorPtr>;

}  // namespace Vorn::Pagewright::Engine
