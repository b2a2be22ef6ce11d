#pragma once

// Operators the replacement engine writes into a content stream: new
// ContentOperator objects with Modified set, whose numbers are PdfReal
// values rounded half to even.

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "content/stream/ContentOperator.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Numbers.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

inline ContentOperatorPtr NewOperator(const char* keyword, std::vector<PdfObjPtr> operands) {
    auto op = std::make_shared<ContentOperator>();
    op->Operator = keyword;
    op->Operands = std::move(operands);
    op->Modified = true;
    return op;
}

inline PdfObjPtr RoundedReal(double value, int decimals) {
    return MakeObj<PdfReal>(Numbers::RoundHalfEven(value, decimals));
}

// The number of U+0020 characters.
inline int32_t CountBlanks(std::u16string_view text) {
    return static_cast<int32_t>(std::count(text.begin(), text.end(), u' '));
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
