#pragma once

// Reading the operands of content operators as the replacement engine does.

#include <cstdint>

#include "content/stream/ContentOperator.h"
#include "core/objects/PdfObjects.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

// The value of a PdfInt or PdfReal operand; defaultValue for anything else,
// an absent operand included.
double ToNumber(const PdfObjPtr& operand, double defaultValue);

// The index of the very object op in the list, searched from hint to the end
// (from 0 when hint is negative), then over the whole list; -1 when absent.
int32_t IndexOfOperator(const ContentOperatorList& operators, const ContentOperator* op, int32_t hint);

// The operand a text-showing operator shows: for Tj and ' the last operand
// (at least one), for " the last (at least three), when it is a PdfStr; for
// TJ the last operand when it is a PdfArray. nullptr for any other operator
// or operand.
PdfObjPtr GetStringOperand(const ContentOperator& op);

// Whether a shown operand is written in hexadecimal: a PdfStr's own form, for
// an array the form of its first string (false without one).
bool IsHexOperand(const PdfObjPtr& operand);

}  // namespace Vorn::Pagewright::Engine::TextReplacer
