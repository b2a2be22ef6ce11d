#pragma once

// What the replacement engine knows about the operators of one stream
// beyond their keyword and operands: widths recorded for the layout passes,
// merged runs, placement tags of inserted groups. Kept beside the operator
// list, keyed by operator identity, for as long as the stream is worked on.
//
//   marks.For(op).WidthDelta = newWidth - oldWidth;
//   if (marks.Of(op.get()).WidthChangeEnd) ...

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "content/stream/ContentOperator.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

// Widths are in thousandths of an em; -1 marks an unset width.
struct OperatorMarks {
    // Summed glyph width of the operators of a multi-operator match, kept on
    // its first operator.
    int32_t OriginalRunWidth = -1;
    // Old and new width of a text that adaptive fitting left narrower.
    int32_t AdaptiveOldWidth = -1;
    int32_t AdaptiveNewWidth = -1;
    // New minus old width, and the old width, on the operator that starts a
    // width-changed span.
    int32_t WidthDelta = 0;
    int32_t OriginalWidth = 0;
    // The first operator of a merged multi-operator match holds its whole
    // text; the others of the match were emptied.
    bool HoldsMergedRun = false;
    // The operator that ends a width-changed span.
    bool WidthChangeEnd = false;
    // On an inserted "q": "BeforeBt" or "AfterEt", where its group goes once
    // it is moved out of the text object.
    std::optional<std::string> PlacementTag;
    // The text the operator shows after a replacement; none until replaced.
    std::optional<std::u16string> ReplacedText;
};

class OperatorMarkTable {
public:
    // The operator's marks, created with the defaults on first use.
    OperatorMarks& For(const ContentOperatorPtr& op);
    // The operator's marks; the defaults for one never marked.
    const OperatorMarks& Of(const ContentOperator* op) const;
    bool Contains(const ContentOperator* op) const { return entries_.find(op) != entries_.end(); }

private:
    struct Entry {
        // Held so that the key stays the address of a live operator.
        ContentOperatorPtr Operator;
        OperatorMarks Marks;
    };
    std::unordered_map<const ContentOperator*, Entry> entries_;
};

}  // namespace Vorn::Pagewright::Engine::TextReplacer
