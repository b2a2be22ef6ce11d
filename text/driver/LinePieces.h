#pragma once

// Occurrences that cross a line break, replaced part by part. A phrase the
// page breaks over two or more lines is one occurrence with one glyph range
// per line piece; each piece is changed on its own line: word i of the
// replacement takes the place of word i of the match (the match's last word
// takes the replacement's words left over; a word the replacement has none
// for is left out, with the space beside it), so each operator that shows a
// matched word is rewritten like any operator whose text changed, fitted in
// the room of its own line. An occurrence is written whole or not at all:
// when one of its operators cannot be written, the walk reports it and the
// stream is walked again with the occurrence left as it was.
//
//   LinePieces pieces = LinePieces::Plan(found, stream);
//   if (const std::vector<FontDecoder::TjTextEdit>* edits = pieces.EditsOf(i)) ... rewrite operator i ...
//   else if (const LinePieces::SpanWord* word = pieces.SpanOf(i)) ... rewrite its span from its first operator ...

#include <cstdint>
#include <string>
#include <vector>

#include "content/fonts/FontDecoder.h"
#include "text/match/LayoutMatches.h"
#include "text/replace/RunContext.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

class LinePieces {
public:
    struct Occurrence {
        // What it reads (a line break read as a space) and what replaces it.
        std::u16string Matched;
        std::u16string Replacement;
        // The operators whose text changes, ascending.
        std::vector<int32_t> Operators;
        // Every operator that shows a glyph of it, ascending: those left as
        // they are when the occurrence cannot be written.
        std::vector<int32_t> Shown;
        // How many rewrites write it: one per operator with edits, one per
        // word drawn by several operators.
        size_t Rewrites = 0;
    };
    // A matched word drawn by several operators of one line (glyph by
    // glyph, or split where the producer placed its letters anew): it is
    // written as a span of its own, from its first operator.
    struct SpanWord {
        int32_t Occurrence = -1;
        // The operators that show it, ascending.
        std::vector<int32_t> Operators;
        // What the first operator shows before it and the last after it.
        std::u16string Prefix;
        std::u16string Suffix;
        std::u16string Matched;
        std::u16string Text;
    };

    // The occurrences of found that cross a line break and can be written
    // piece by piece: each matched word shown on one line, glyph after
    // glyph, no operator showing parts of two of them, no word hyphenated
    // over the break, no operator of theirs frozen or showing glyphs of
    // another occurrence. The others are left to the stages that write a
    // match as one span.
    static LinePieces Plan(const LayoutMatches& found, const StreamContext& stream);

    bool Empty() const { return occurrences_.empty(); }
    const std::vector<Occurrence>& Occurrences() const { return occurrences_; }
    // The occurrence (its index) whose words the operator at index shows
    // and changes; -1 for none.
    int32_t OccurrenceOf(int32_t index) const;
    // The edits of the operator at index, in the text it shows (ascending,
    // apart); nullptr for an operator no planned occurrence changes.
    const std::vector<FontDecoder::TjTextEdit>* EditsOf(int32_t index) const;
    // The text the operator at index shows as the layout read its glyphs:
    // the text the edits' offsets are in.
    const std::u16string* ShownTextOf(int32_t index) const;
    // The word drawn by several operators that the operator at index shows
    // part of; nullptr for none.
    const SpanWord* SpanOf(int32_t index) const;
    const std::vector<SpanWord>& Spans() const { return spans_; }

    // The text of an operator with its edits made, and (when ranges is
    // given) the stretches of the new words in it.
    static std::u16string Apply(std::u16string_view text, const std::vector<FontDecoder::TjTextEdit>& edits,
                                std::vector<TextRange>* ranges = nullptr);

private:
    struct OperatorPlan {
        int32_t Index = -1;
        int32_t Occurrence = -1;
        std::u16string Shown;
        std::vector<FontDecoder::TjTextEdit> Edits;
        // Index in spans_, -1 for none.
        int32_t Span = -1;
    };
    const OperatorPlan* Find(int32_t index) const;

    std::vector<Occurrence> occurrences_;
    std::vector<SpanWord> spans_;
    // Sorted by operator index.
    std::vector<OperatorPlan> operators_;
};

}  // namespace Vorn::Pagewright::Engine::TextReplacer
