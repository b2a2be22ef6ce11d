#pragma once

#include <cstdint>
#include <span>

#include "content/stream/ContentOperator.h"
#include "core/support/Limits.h"

namespace Vorn::Pagewright::Engine {

// Turns the decoded bytes of a content stream into its operators. Tolerant:
// bad syntax never raises; operands left over at the end are dropped; inline
// images are kept as opaque bytes. No references are built ("1 0 R" gives
// two integers and the name R); keywords, "]" and ">>" met where an operand
// is read become names.
class ContentStreamParser {
public:
    // Arrays and dictionaries nested deeper than this inside an operand are
    // skipped up to their balancing close and stand as empty containers.
    static constexpr int kMaxNesting = Limits::kMaxObjectNesting;

    // The operators in stream order. Each span (SourceOffset, SourceLength)
    // indexes into data; an operator without operands owns the white space
    // and comments before its keyword. OverflowException for an integer
    // outside 64 bits (no partial list).
    static ContentOperatorList Parse(std::span<const uint8_t> data);
};

}  // namespace Vorn::Pagewright::Engine
