#pragma once

// Reading the operands of content operators as the replacement engine does.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// Where the block-start searches below stop, for every position of one
// operator list: built once in one pass, they answer in constant time. Valid
// for that list object while its length and keywords stay as they are (the
// replacement walk changes operands only).
class BlockStarts {
public:
    explicit BlockStarts(const ContentOperatorList& operators);
    bool Covers(const ContentOperatorList& operators) const {
        return &operators == list_ && operators.size() == count_;
    }
    // The nearest "BT" before index within `window` operators when no
    // stopping operator lies between; -1 otherwise.
    int32_t Before(int32_t index, int32_t window, bool stopAtTStar) const;

private:
    const ContentOperatorList* list_;
    size_t count_;
    // For each position i (0..count): the nearest index below i holding a
    // "BT", an "ET", "'" or "\"", and one of those or "T*"; -1 for none.
    std::vector<int32_t> lastBt_, lastObjectStop_, lastLineStop_;
};

// The "BT" that opens the text block of the operator at index: searched
// backwards over at most 4000 operators, ending at "ET", "'" or "\""; failing
// that, FindLineStart(index). starts, when it covers the list, answers the
// search.
int32_t FindTextObjectStart(const ContentOperatorList& operators, int32_t index,
                            const BlockStarts* starts = nullptr);

// The "BT" of the operator's line: searched backwards over at most 300
// operators, ending at "ET", "'", "\"" or "T*"; failing that index - 5, not
// below 0.
int32_t FindLineStart(const ContentOperatorList& operators, int32_t index, const BlockStarts* starts = nullptr);

// The bytes from..to of a string, in the same form (hexadecimal or literal).
std::shared_ptr<PdfStr> SliceShownString(const PdfStr& s, int32_t from, int32_t to);

}  // namespace Vorn::Pagewright::Engine::TextReplacer
