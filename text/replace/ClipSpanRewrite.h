#pragma once

// Rewriting a match whose pieces a clipping path separates (a "W" or "W*"
// between its operators, as in the cells of a table). The span is not
// merged or repositioned: every operator keeps its place and is drawn in the
// fallback font of the first operator's style. The first shows the text
// before the match and the replacement, compressed by "Tz" when it would run
// into the next text on its line; the operators in between show nothing;
// the last keeps the text after the match. The fallback font is selected
// right before the first operator and the page font again right after the
// last, so text outside the span keeps its font. Widths are Helvetica
// estimates.
//
//   ClipOutcome done = RewriteSpanAcrossClip(stream, operators, span, pass);
//   if (done.Rewritten) ... style with done.Compression and done.HelveticaWidth ...

#include <cstdint>

#include "content/stream/ContentOperator.h"
#include "text/replace/RunContext.h"
#include "text/replace/SpanRewrite.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

struct ClipOutcome {
    // False: nothing was changed (no font is known to switch back to).
    bool Rewritten = false;
    // Horizontal scaling of the first operator's text, percent.
    int32_t Compression = 100;
    // Helvetica width of that text, thousandths of an em.
    int64_t HelveticaWidth = 0;
};

ClipOutcome RewriteSpanAcrossClip(StreamContext& stream, const ContentOperatorList& operators, const SpanMatch& span,
                                  SpanPass& pass);

}  // namespace Vorn::Pagewright::Engine::TextReplacer
