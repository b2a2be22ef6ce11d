#pragma once

// Matches that span several text-showing operators of one text run (a word
// split into syllables, glyphs or font changes): the joined text of each
// run is searched with every pair, and each match that touches two or more
// operators is rewritten as one span (SpanRewrite), or, when a clipping
// path separates its pieces, piece by piece in a fallback font
// (ClipSpanRewrite). Matches inside one operator are left to the
// per-operator walk, which runs after this pass, skips the operators
// rewritten here (they are Modified) and fits and styles the first operator
// of a merged span; the spans drawn in fallback fonts are styled here.
//
//   bool changed = ReplaceAcrossOperators(stream, operators);

#include "content/fonts/FontInfo.h"
#include "content/stream/ContentOperator.h"
#include "text/replace/RunContext.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

// Applies the run's pairs across operators; details and the replacement
// count go to the stream and the run. True when any match was replaced.
// *lossyEncoding (when given) is set when, without a document, a new text
// was written in a font that cannot show all of it.
bool ReplaceAcrossOperators(StreamContext& stream, const ContentOperatorList& operators,
                            bool* lossyEncoding = nullptr);

// Width of what a Tj or TJ shows, in text-space units at font size (before
// Tz, Tc, Tw and the matrices); 0 for any other operator.
double MeasureShownText(const ContentOperator& op, const FontInfo* font, double fontSize);

}  // namespace Vorn::Pagewright::Engine::TextReplacer
