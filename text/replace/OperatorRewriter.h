#pragma once

// Rewriting a text-showing operator whose text a replacement changed. A long
// string whose middle grew is written as prefix, fitted middle and suffix
// (FitToPage, Adaptive); otherwise the operator's string or array is encoded
// again in its own font, the width change is recorded for the layout
// passes, and the text is fitted by the options' mode: in Adaptive mode a
// wider text first moves the rest of its line right, else has only its
// changed middle fitted, else is fitted whole.
//
//   OperatorRewriter rewriter(stream);
//   RewriteOutcome r = rewriter.RewriteChangedOperator(operators, i, oldText, current, &ranges, state);

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/fonts/FontDecoder.h"
#include "content/interpret/Matrix.h"
#include "content/stream/ContentOperator.h"
#include "text/match/MatchFinder.h"
#include "text/match/TextOperands.h"
#include "text/replace/RunContext.h"
#include "text/replace/SpanRewrite.h"
#include "text/replace/TextGraphicsState.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

struct RewriteOutcome {
    // False: the operator was left exactly as it was (no usable shown
    // operand).
    bool Handled = false;
    // Operators inserted around the text operator (as edits of the stream).
    int32_t Inserted = 0;
    bool UsedFallbackFonts = false;
    // Not handled on purpose: the warning that says why the new text does
    // not fit where it would go (empty otherwise).
    std::u16string Unfit;
};

class OperatorRewriter {
public:
    explicit OperatorRewriter(StreamContext& stream) : stream_(stream) {}

    // Rewrites the text-showing operator (Tj, ', ", TJ) at index so that it
    // shows currentText, in its own font, then fits it by the options' mode.
    // state is the walk's state already updated for this operator;
    // changedRanges (the ranges of currentText that replacements produced)
    // is read only when styling is enabled. With OwnCodeMap text is encoded
    // through the font's own code map. Marks the operator Modified and
    // records WidthDelta, OriginalWidth, WidthChangeEnd and, in Adaptive
    // mode, AdaptiveOldWidth and AdaptiveNewWidth in the stream's marks. The
    // adaptive fit is capped when more text follows on the line.
    // pieceEdits: the changed pieces of a TJ (words between its gaps).
    RewriteOutcome RewriteChangedOperator(const ContentOperatorList& operators, int32_t index,
                                          std::u16string_view oldText, std::u16string_view currentText,
                                          const std::vector<TextRange>* changedRanges,
                                          const TextGraphicsState& state,
                                          const std::vector<FontDecoder::TjTextEdit>* pieceEdits = nullptr);

private:
    void MovePlacedWordRest(const ContentOperatorList& operators, size_t index, double tail,
                            const Engine::Matrix& line);
    bool TryLongText(const ContentOperatorList& operators, int32_t index, std::u16string_view oldText,
                     std::u16string_view currentText, const TextGraphicsState& state, int32_t oldWidth, bool hex,
                     bool preserve, const std::vector<TextRange>* changedRanges, RewriteOutcome& rewrite);
    // The tail shift for a text widened from oldWidth to newWidth; whether it
    // was applied.
    bool TryTailShift(const ContentOperatorList& operators, int32_t index, const TextGraphicsState& state,
                      int32_t oldWidth, int32_t newWidth);
    // Whether text (newWidth thousandths) shown by the operator at index,
    // from where its pen starts, runs past the page's right margin.
    bool RunsPastMargin(const ContentOperatorList& operators, int32_t index, const TextGraphicsState& state,
                        std::u16string_view text, int32_t newWidth);

    // The block starts of the list being rewritten, built on first use.
    const BlockStarts* StartsFor(const ContentOperatorList& operators);
    const DrawnCells* DrawnText(const ContentOperatorList& operators);

    // The state as a reader has it at the operator, with the edits made so
    // far; queried in rising order.
    const ContentState& PenAt(const ContentOperatorList& operators, int32_t index);
    // The operator's last word goes on in the next text, placed by a move
    // where its pen ends (before the rewrite).
    bool LastWordGoesOn(const ContentOperatorList& operators, int32_t index, std::u16string_view oldText,
                        std::u16string_view newText, const TextGraphicsState& state);

    StreamContext& stream_;
    std::optional<BlockStarts> starts_;
    const ContentOperatorList* penList_ = nullptr;
    std::optional<PenCursor> pens_;
};

}  // namespace Vorn::Pagewright::Engine::TextReplacer
