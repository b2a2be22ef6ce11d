#pragma once

// Reading the operands of content operators as the replacement engine does.

#include <cstdint>
#include <string>
#include <string_view>

#include "content/fonts/FontInfo.h"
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

// Width of a shown operand in thousandths of an em: a string's or a TJ
// array's; -1 for any other operand or without widths.
int32_t ShownOperandWidth(const FontInfo* font, const PdfObjPtr& operand);

// Tj, TJ, ' and ".
bool IsTextShowOperator(std::string_view keyword);

// The text the operator shows, decoded with the font: the string of Tj, '
// and " (at least three operands), the strings of a TJ array; "" when it
// shows none.
std::u16string DecodeShownText(const ContentOperator& op, FontInfo* font);

// The "BT" that opens the text block of the operator at index: searched
// backwards over at most 4000 operators, ending at "ET", "'" or "\""; failing
// that, FindLineStart(index).
int32_t FindTextObjectStart(const ContentOperatorList& operators, int32_t index);

// The "BT" of the operator's line: searched backwards over at most 300
// operators, ending at "ET", "'", "\"" or "T*"; failing that index - 5, not
// below 0.
int32_t FindLineStart(const ContentOperatorList& operators, int32_t index);

}  // namespace Vorn::Pagewright::Engine::TextReplacer
