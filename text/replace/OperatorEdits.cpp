/*
 * Records insertions and replacements around operators and merges them into a new list on request.
 * The recording methods share one entry per anchor, reached through EntryFor, and the queries read
 * those entries without creating any. Apply leaves both the given list and the recorded edits as
 * they are.
 */
#include "text/replace/OperatorEdits.h"

#include <unordered_set>
#include <utility>
#include <vector>

namespace Vorn::Pagewright::Engine::TextReplacer {

OperatorEdits::Entry& OperatorEdits::EntryFor(const ContentOperatorPtr& anchor) {
    // References to elements of an unordered_map survive later insertions, so the lists handed out
    // by the queries stay valid while other anchors are added.
    Entry& entry = entries_[anchor.get()];
    if (!entry.Anchor) entry.Anchor = anchor;
    return entry;
}

void OperatorEdits::InsertBefore(const ContentOperatorPtr& anchor, ContentOperatorPtr op) {
    if (!anchor || !op) return;
    EntryFor(anchor).Before.push_back(std::move(op));
    ++operatorCount_;
}

void OperatorEdits::InsertAfter(const ContentOperatorPtr& anchor, ContentOperatorPtr op) {
    if (!anchor || !op) return;
    EntryFor(anchor).After.push_back(std::move(op));
    ++operatorCount_;
}

void OperatorEdits::Replace(const ContentOperatorPtr& anchor, ContentOperatorList replacement) {
    if (!anchor) return;
    Entry& entry = EntryFor(anchor);
    // The earlier replacement leaves the count before the new one enters it: going from 3
    // operators to 1 lowers it by 2.
    operatorCount_ -= entry.Replacement.size();
    // Set apart from the list, since an empty replacement means removal and not "no replacement".
    entry.Replaced = true;
    entry.Replacement.clear();
    for (ContentOperatorPtr& op : replacement)
        if (op) entry.Replacement.push_back(std::move(op));
    operatorCount_ += entry.Replacement.size();
}

const ContentOperatorList& OperatorEdits::InsertedBefore(const ContentOperator* anchor) const {
    static const ContentOperatorList none;
    const auto found = entries_.find(anchor);
    return found == entries_.end() ? none : found->second.Before;
}

const ContentOperatorList& OperatorEdits::InsertedAfter(const ContentOperator* anchor) const {
    static const ContentOperatorList none;
    const auto found = entries_.find(anchor);
    return found == entries_.end() ? none : found->second.After;
}

const ContentOperatorList* OperatorEdits::ReplacementOf(const ContentOperator* anchor) const {
    const auto found = entries_.find(anchor);
    return found == entries_.end() || !found->second.Replaced ? nullptr : &found->second.Replacement;
}

ContentOperatorList OperatorEdits::Apply(const ContentOperatorList& operators) const {
    if (entries_.empty()) return operators;
    ContentOperatorList out;
    // An upper bound, because each entry is expanded at most once.
    out.reserve(operators.size() + operatorCount_);

    // An explicit stack instead of recursion: edits anchored on inserted
    // operators nest without bound on the call stack.
    struct Item {
        // Points into the caller's list or into entries_, neither of which changes during the
        // walk.
        const ContentOperatorPtr* Op;
        bool Expand;
    };
    std::vector<Item> stack;
    std::unordered_set<const ContentOperator*> expanded;
    for (const ContentOperatorPtr& top : operators) {
        stack.push_back({&top, true});
        while (!stack.empty()) {
            const Item item = stack.back();
            stack.pop_back();
            const ContentOperatorPtr& op = *item.Op;
            // An item with Expand off is written as it is; looking it up again would drop it as
            // already expanded. Null operators pass through too.
            const auto found = item.Expand && op ? entries_.find(op.get()) : entries_.end();
            if (found == entries_.end()) {
                out.push_back(op);
                continue;
            }
            // A second visit adds nothing, which also ends the walk when edits refer to each other
            // in a circle.
            if (!expanded.insert(op.get()).second) continue;
            const Entry& entry = found->second;
            // Pushed in reverse: before, the operator (or its replacement),
            // after come off the stack in that order.
            for (auto it = entry.After.rbegin(); it != entry.After.rend(); ++it) stack.push_back({&*it, true});
            if (entry.Replaced) {
                for (auto it = entry.Replacement.rbegin(); it != entry.Replacement.rend(); ++it)
                    stack.push_back({&*it, true});
            } else {
                stack.push_back({&op, false});
            }
            // With B1 and B2 before A and C after it, the pushes are C, A, B2, B1, so out receives
            // B1, B2, A, C.
            for (auto it = entry.Before.rbegin(); it != entry.Before.rend(); ++it) stack.push_back({&*it, true});
        }
    }
    return out;
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
