/*
 * Finds an operator's marks by its address; For creates the entry and keeps its operator alive.
 */
#include "text/replace/OperatorMarks.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

OperatorMarks& OperatorMarkTable::For(const ContentOperatorPtr& op) {
    Entry& entry = entries_[op.get()];
    if (!entry.Operator) entry.Operator = op;
    return entry.Marks;
}

const OperatorMarks& OperatorMarkTable::Of(const ContentOperator* op) const {
    // One shared set of defaults, so reading adds no entry.
    static const OperatorMarks kUnmarked;
    const auto found = entries_.find(op);
    return found == entries_.end() ? kUnmarked : found->second.Marks;
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
