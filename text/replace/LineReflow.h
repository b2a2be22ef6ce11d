#pragma once

// A replacement for a match that wraps over two or more text lines, spread
// word by word over those lines so that each line keeps its position.
//
//   if (TryReflowAcrossLines(stream, operators, reflow)) ... done ...

#include <cstdint>
#include <string>
#include <vector>

#include "content/stream/ContentOperator.h"
#include "text/replace/RunContext.h"
#include "text/replace/SpanRewrite.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

struct LineReflow {
    // The match's positions, texts around it and old widths.
    const SpanMatch& Span;
    // Start of each position's text in the run text, and the texts.
    const std::vector<size_t>& Starts;
    const std::vector<std::u16string>& Texts;
    // The match is [MatchStart, MatchEnd) of the run text.
    size_t MatchStart = 0;
    size_t MatchEnd = 0;
    // A "re", "W" or "W*" lies between the first and the last operator.
    bool ClipInside = false;
    // The match holds a word hyphenated at the end of its first line: the
    // replacement's first word is broken there in the same proportion.
    bool Hyphenated = false;
};

// True when the operators were rewritten; false leaves them unchanged
// (styling asked for, a font change, one line, no space to split at, a
// character the font lacks, unknown widths).
bool TryReflowAcrossLines(StreamContext& stream, const ContentOperatorList& operators, const LineReflow& reflow);

}  // namespace Vorn::Pagewright::Engine::TextReplacer
