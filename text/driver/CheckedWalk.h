#pragma once

// One stream's replacement, read again before it is kept. The walk rewrites
// the stream; the rewritten stream is laid out and checked against the
// stream as it was (EditCheck). Occurrences whose rewrite harms the text
// around them are left as they are, named in a warning, and the stream is
// walked again without them; what still cannot be explained after a few
// rounds leaves the whole stream as it was.
//
//   std::optional<StreamContext> stream;
//   ContentOperatorList operators = ContentStreamParser::Parse(data);
//   CheckedOutcome done = WalkChecked(make, stream, operators, data, fonts, box, pageNumber);

#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "content/layout/TextLayout.h"
#include "content/stream/ContentOperator.h"
#include "text/driver/StreamWalk.h"
#include "text/match/LayoutMatches.h"
#include "text/replace/EditCheck.h"
#include "text/replace/RunContext.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

struct CheckedOutcome {
    StreamOutcome Outcome;
    // The stream as it was before any change, parsed again, and its layout.
    ContentOperatorList BeforeOperators;
    std::optional<TextLayout> Before;
    // The occurrences of the run's pairs in Before, as every round matched
    // them (read from Before where it lay when they were found).
    std::shared_ptr<const LayoutMatches> Found;
    // The layout of the operators as they stand, when the walk changed them,
    // and its text read with LayoutMatches::ReadOptions.
    std::optional<TextLayout> After;
    std::optional<LayoutText> AfterText;
};

// make gives a new stream context for each round; stream holds the one of
// the round that is kept, operators the list parsed from source and, on
// return, the kept list.
CheckedOutcome WalkChecked(const std::function<StreamContext()>& make, std::optional<StreamContext>& stream,
                           ContentOperatorList& operators, std::span<const uint8_t> source, const FontMap& fonts,
                           std::optional<StreamBox> box, int32_t pageNumber);

}  // namespace Vorn::Pagewright::Engine::TextReplacer
