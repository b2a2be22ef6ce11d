#pragma once

// Rewriting a match that spans several text-showing operators of one run:
// the first operator shows the text before the match and the replacement,
// the operators in between show nothing, the last keeps the text after the
// match, and the moves between them are neutralised so that the new text
// stays on its line and the text after the span keeps its place.
//
// When the first operator's font lacks a character of the new text, the
// new text goes out through fallback fonts instead. In Adaptive mode a
// wider text first moves the rest of its line right when the line allows.
//
//   SpanPass pass(operators, fonts, runs, edits);
//   SpanMatch span{run, t, u, prefix, replacement, suffix, widths, matched};
//   SpanOutcome done = RewriteSpan(stream, operators, span, pass);

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "content/stream/ContentOperator.h"
#include "text/match/TextRuns.h"
#include "text/replace/LineGeometry.h"
#include "text/replace/RunContext.h"
#include "text/replace/TextGraphicsState.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

// Makes the text-showing operator show text in font: Tj, ' and " get a
// string in the old string's form, TJ a rewritten array (noCompensation
// passed through); with a document glyphs may be added to the font. Clears
// the operator's ReplacedText; marks it Modified when it changed.
void SetShownText(OperatorMarkTable& marks, const ContentOperatorPtr& op, std::u16string_view text,
                  FontInfo* font, PdfDocument* document, bool noCompensation);

// Whether the font's own code map (WinAnsi without a font) holds every
// character of the text.
bool CanShowInOwnCodeMap(FontInfo* font, std::u16string_view text);

// One match over run positions First < Last.
struct SpanMatch {
    const TextRun& Run;
    int32_t First = 0;
    int32_t Last = 0;
    // Text of the first operator before the match; of the last after it.
    std::u16string Prefix;
    std::u16string Replacement;
    std::u16string Suffix;
    // Old width of each operator of the span (thousandths of an em, 0 when
    // unknown), First to Last.
    std::vector<int32_t> Widths;
    // The run text the match covers.
    std::u16string Matched;
};

// The text and graphics state at operators of one stream, as the walk
// would have it once the operator is applied. Queries in rising order cost
// the operators between them; one before the last query starts again from
// the current run's first operator (or from the stream start).
class SpanStateCursor {
public:
    SpanStateCursor(const ContentOperatorList& operators, const FontMap& fonts)
        : operators_(operators), fonts_(fonts) {}
    // Queries that follow concern the run whose first operator is at index.
    void BeginRun(int32_t index);
    const TextGraphicsState& At(int32_t index);

private:
    void Advance(size_t to);

    const ContentOperatorList& operators_;
    const FontMap& fonts_;
    TextGraphicsState state_;
    // Operators applied so far: [0, next_).
    size_t next_ = 0;
    int32_t runStart_ = -1;
    std::optional<TextGraphicsState> mark_;
    size_t markNext_ = 0;
};

// The state as a reader has it (shown text advances the pen) at operators
// of one stream, with the edits recorded so far applied. Queries in rising
// order cost the operators between them; one before the last query starts
// again from the current run's first operator (or from the stream start).
class PenCursor {
public:
    PenCursor(const ContentOperatorList& operators, const FontMap& fonts, const OperatorEdits& edits)
        : operators_(operators), fonts_(fonts), edits_(edits) {}
    void BeginRun(int32_t index);
    // The state once the operator at index applied its own state change,
    // before its text advances the pen.
    const ContentState& At(int32_t index);

private:
    void Step(const ContentOperator& op, ContentState& state) const;
    void Advance(size_t to);

    const ContentOperatorList& operators_;
    const FontMap& fonts_;
    const OperatorEdits& edits_;
    ContentState state_;
    ContentState result_;
    size_t next_ = 0;
    int32_t runStart_ = -1;
    std::optional<ContentState> mark_;
    size_t markNext_ = 0;
};

// What the span rewrites of one pass over a stream share.
struct SpanPass {
    SpanPass(const ContentOperatorList& operators, const FontMap& fonts, const std::vector<TextRun>& runs,
             const OperatorEdits& edits)
        : Runs(runs), States(operators, fonts), Pens(operators, fonts, edits) {}
    const std::vector<TextRun>& Runs;
    SpanStateCursor States;
    PenCursor Pens;
};

struct SpanOutcome {
    // False: nothing was changed.
    bool Rewritten = false;
    // The first font lacks a character of the new text: it went out
    // through fallback fonts.
    bool ThroughFallback = false;
};

SpanOutcome RewriteSpan(StreamContext& stream, const ContentOperatorList& operators, const SpanMatch& span,
                        SpanPass& pass);

// The match rewritten glyph by glyph when its operators lie on one line:
// only the changed words are drawn anew, the other glyphs keep their
// operators, codes, TJ numbers and places (a wider text moves the rest of
// its line segment right by its growth). None when it does not apply
// (a fitting mode, unless the new text moves nothing after it; styling, no
// document, a span over lines, operators already rewritten); nothing is
// changed then.
std::optional<SpanOutcome> RewriteSpanGlyphs(StreamContext& stream, const ContentOperatorList& operators,
                                             const SpanMatch& span, SpanPass& pass);

// Neutralises the moves between operators l and m of a span on one line
// (Td/TD to 0 0, a Tm of the line to the Tm before the span) and carries
// what they moved to the first Td after the span. suffixKept: the last
// operator still shows text, so its own move is kept.
void NeutraliseSpanMoves(const ContentOperatorList& operators, int32_t l, int32_t m, bool suffixKept);

}  // namespace Vorn::Pagewright::Engine::TextReplacer
