#pragma once

// Changes to one content stream's operator list, recorded while the stages
// walk the list and applied once when they are done: the list itself stays
// as parsed during the walk (indices hold), and rebuilding it costs
// O(operators + edits) however many operators are inserted.
//
//   OperatorEdits edits;
//   edits.InsertBefore(text, MakeTz(80));
//   edits.InsertAfter(text, MakeTz(100));
//   operators = edits.Apply(operators);
//
// Edits are keyed by operator identity. An edit may be anchored on an
// operator that another edit inserted: it takes effect around that operator
// where it lands. Several insertions before (or after) one operator appear
// in the order they were recorded, all next to it.

#include <cstddef>
#include <unordered_map>

#include "content/stream/ContentOperator.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

class OperatorEdits {
public:
    // op goes right before anchor (after the operators inserted there so far).
    void InsertBefore(const ContentOperatorPtr& anchor, ContentOperatorPtr op);
    // op goes after anchor and after the operators inserted after it so far.
    void InsertAfter(const ContentOperatorPtr& anchor, ContentOperatorPtr op);
    // anchor is written as these operators (none: removed); what is inserted
    // around anchor stays around them. A later replacement of the same
    // operator takes the place of an earlier one.
    void Replace(const ContentOperatorPtr& anchor, ContentOperatorList replacement);

    bool Empty() const { return entries_.empty(); }
    // The operators recorded right before (after) anchor so far; empty when
    // none.
    const ContentOperatorList& InsertedBefore(const ContentOperator* anchor) const;
    const ContentOperatorList& InsertedAfter(const ContentOperator* anchor) const;
    // What anchor is written as, when it is replaced; null otherwise.
    const ContentOperatorList* ReplacementOf(const ContentOperator* anchor) const;
    // Operators inserted or given as replacements so far.
    size_t OperatorCount() const { return operatorCount_; }

    // The list with every edit applied, in one pass. Edits anchored on an
    // operator that is neither in the list nor inserted have no effect; an
    // operator reached twice through edits is written once.
    ContentOperatorList Apply(const ContentOperatorList& operators) const;

private:
    struct Entry {
        // Held so that the key stays the address of a live operator.
        ContentOperatorPtr Anchor;
        ContentOperatorList Before;
        ContentOperatorList After;
        bool Replaced = false;
        ContentOperatorList Replacement;
    };
    Entry& EntryFor(const ContentOperatorPtr& anchor);

    std::unordered_map<const ContentOperator*, Entry> entries_;
    size_t operatorCount_ = 0;
};

}  // namespace Vorn::Pagewright::Engine::TextReplacer
