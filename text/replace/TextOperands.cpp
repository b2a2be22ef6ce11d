/*
 * Looks up what the replacement code needs from content operators: numbers with a fallback, an
 * operator's place in its list, and the string or array it shows. A miss comes back as a plain
 * value.
 */
#include "text/replace/TextOperands.h"

#include "core/objects/PdfNumber.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

double ToNumber(const PdfObjPtr& operand, double defaultValue) { return NumberOr(operand, defaultValue); }

int32_t IndexOfOperator(const ContentOperatorList& operators, const ContentOperator* op,
                                      int32_t hint) {
    const int32_t count = static_cast<int32_t>(operators.size());
    for (int32_t i = hint < 0 ? 0 : hint; i < count; ++i) {
        if (operators[i].get() == op) return i;
    }
    // A hint beyond the operator, or beyond the end of the list, makes the first loop miss, so
    // this pass also covers the entries in front of the hint.
    for (int32_t i = 0; i < count; ++i) {
        if (operators[i].get() == op) return i;
    }
    return -1;
}

PdfObjPtr GetStringOperand(const ContentOperator& op) {
    if (op.Operands.empty()) return nullptr;
    const PdfObjPtr& last = op.Operands.back();
    if (op.Operator == "Tj" || op.Operator == "'") return Is<PdfStr>(last) ? last : nullptr;
    // This operator takes word spacing, character spacing and then the string, hence three
    // operands.
    if (op.Operator == "\"") return op.Operands.size() >= 3 && Is<PdfStr>(last) ? last : nullptr;
    if (op.Operator == "TJ") return Is<PdfArray>(last) ? last : nullptr;
    return nullptr;
}

bool IsHexOperand(const PdfObjPtr& operand) {
    if (auto s = As<PdfStr>(operand)) return s->IsHex;
    if (auto a = As<PdfArray>(operand)) {
        for (const PdfObjPtr& item : a->Items) {
            if (auto s = As<PdfStr>(item)) return s->IsHex;
        }
    }
    return false;
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
