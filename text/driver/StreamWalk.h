#pragma once

// The per-stream replacement: one walk over a parsed content stream that
// tracks the text state, matches every pair against the text of each
// text-showing operator and has the operators whose text changed rewritten.
// The stages record their changes in the stream's edit list; the operator
// list is rebuilt from it once, when the walk is done.
//
//   StreamContext stream = StreamContext::OwnCodeMap(run, pageNumber, 0, fonts);
//   if (StreamWalk(stream).ReplaceInContent(operators).Changed) ... serialise operators ...

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "content/stream/ContentOperator.h"
#include "text/driver/LinePieces.h"
#include "text/match/TextRun.h"
#include "text/match/WordGaps.h"
#include "text/replace/OperatorRewriter.h"
#include "text/replace/RunContext.h"
#include "text/replace/SpanRewrite.h"
#include "text/replace/TextGraphicsState.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

// What one stream walk reports.
struct StreamOutcome {
    // The operator list changed.
    bool Changed = false;
    // Some replacement was written in a font that cannot show all of its
    // characters (only with OwnCodeMap, where no fallback exists).
    bool LossyEncoding = false;
    // Some replacement text is shown in a fallback or CJK font.
    bool UsedFallbackFonts = false;
    // Occurrences across a line break that could not be written whole: the
    // operators that show them and the warning that names them. When some
    // of their operators were rewritten (Partial), the stream is to be
    // walked again with these operators left as they are.
    struct LeftOccurrence {
        std::vector<int32_t> Operators;
        std::u16string Warning;
        bool Partial = false;
    };
    std::vector<LeftOccurrence> LeftOut;
};

class StreamWalk {
public:
    explicit StreamWalk(StreamContext& stream) : stream_(stream) {}

    // Applies every pair to the stream's operators and replaces the list by
    // the rewritten one. The stream's details receive one entry per
    // (operator, pair) that matched, and the run's ReplacementCount grows by
    // as many; text that cannot be written is left unchanged with a warning.
    StreamOutcome ReplaceInContent(ContentOperatorList& operators);

private:
    // What the pairs did to one operator's text.
    struct OperatorMatches {
        bool Matched = false;
        // The new text, as pieces between the old text's gaps and whole.
        std::vector<std::u16string> Pieces;
        std::u16string Current;
        // The replaced stretches of Current (when styling).
        std::vector<TextRange> Ranges;
        // The one pair that matched and how often (several pairs: none).
        const FindReplacePair* OnlyPair = nullptr;
        int32_t PairsMatched = 0;
        int32_t OnlyOccurrences = 0;
    };
    // Applies every pair to the text of the operator at index as matching
    // reads it (spaced, which it changes); the details and the count grow.
    OperatorMatches MatchPairs(WordGaps::SpacedText& spaced, const std::u16string& oldText, size_t index);

    // What the walk has written of the occurrences across line breaks.
    struct PieceProgress {
        size_t Written = 0;
        bool Failed = false;
        std::u16string Warning;
    };
    // Writes the operator at index, which shows words of an occurrence
    // across a line break, with its edits (pieces); oldText is its text as
    // decoded. True when it was rewritten.
    bool WritePiece(const ContentOperatorList& operators, size_t index, const LinePieces& pieces,
                    const std::u16string& oldText, const TextGraphicsState& state, OperatorRewriter& rewriter,
                    std::vector<PieceProgress>& progress, StreamOutcome& outcome);
    // The words of such occurrences drawn by several operators, as runs of
    // their own (one per LinePieces::Spans entry; empty where the operators
    // are no run), and the pass their span rewrites share.
    struct SpanWords {
        std::vector<TextRun> Runs;
        std::optional<SpanPass> Pass;
    };
    // Writes the word drawn by several operators that begins at index (its
    // first operator), as the walk writes a span: true when it was
    // rewritten.
    bool WriteSpanWord(const ContentOperatorList& operators, size_t index, const LinePieces& pieces,
                       SpanWords& words, const TextGraphicsState& state, std::vector<PieceProgress>& progress,
                       StreamOutcome& outcome);

    // Fits and styles the first operator of a match over several operators,
    // which shows the new text of the whole match.
    void FitMergedRun(const ContentOperatorList& operators, size_t index, const std::u16string& text,
                      const TextGraphicsState& state);

    StreamContext& stream_;
};

}  // namespace Vorn::Pagewright::Engine::TextReplacer
