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

// The operators that move a ' or " to the next line, as it did itself
// (" also sets the word and character spacing), for code that replaces it.
inline ContentOperatorList LineMoveOf(const ContentOperator& op) {
    ContentOperatorList moves;
    const bool fullQuote = op.Operator == "\"" && op.Operands.size() >= 3;
    if (fullQuote) {
        moves.push_back(NewOperator("Tw", {op.Operands[0]}));
        moves.push_back(NewOperator("Tc", {op.Operands[1]}));
    }
    if (op.Operator == "'" || fullQuote) moves.push_back(NewOperator("T*", {}));
    return moves;
}

// The number of U+0020 characters.
inline int32_t CountBlanks(std::u16string_view text) {
    return static_cast<int32_t>(std::count(text.begin(), text.end(), u' '));
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
