#pragma once

// Text runs: the text-showing operators of one content stream that are
// separated only by operators that neither draw nor end the text, and the
// line geometry of a stretch of such a run. A phrase a producer split over
// several operators (a TJ per syllable, one Tj per glyph, a font change in
// a word) lies in one run.
//
//   std::vector<TextRun> runs = BuildTextRuns(operators, fonts);
//   auto lines = ComputeMatchLines(operators, runs[0], 0, 1);

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/fonts/FontDecoder.h"
#include "content/stream/ContentKeyword.h"
#include "content/stream/ContentOperator.h"
#include "text/match/TextOperands.h"
#include "text/match/TextRun.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

// Text state and positioning, marked content, graphics state and colour,
// path construction and painting except "re": operators that keep a run.
bool IsRunNeutralOperator(std::string_view keyword);
bool IsRunNeutral(Keyword keyword);

// The first position after first, up to last, whose font is not the very
// font at first: (true, it); else (false, where the scan stopped).
std::pair<bool, int32_t> HasFontChange(const TextRun& run, int32_t first, int32_t last);

// The runs of more than one text-showing operator, in stream order. "BT"
// and "ET" do not end a run; "Tf" selects the font from fonts.
std::vector<TextRun> BuildTextRuns(const ContentOperatorList& operators, const FontDecoder::FontMap& fonts);

// One text line that a multi-operator match occupies, in user space before
// the CTM.
struct MatchedLineGeom {
    double X = 0;
    double Y = 0;
    double FontSize = 12;
    // The text matrix's horizontal factor (0 counts as 1).
    double Scale = 1;
};

struct MatchLines {
    // Line index of each position first..last.
    std::vector<int32_t> LineOf;
    int32_t LineCount = 0;
    std::vector<MatchedLineGeom> Lines;
};

// The lines of run positions first..last (in the operand line model,
// LinePosition.h: a y kOperandSameLine or more apart, or a "cm" between,
// starts a line); none when the range holds "'", "\"" or "T*".
std::optional<MatchLines> ComputeMatchLines(const ContentOperatorList& operators, const TextRun& run,
                                            int32_t first, int32_t last);

}  // namespace Vorn::Pagewright::Engine::TextReplacer
