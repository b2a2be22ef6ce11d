#pragma once

// Where the text-showing operators of a run lie apart, as the stream's
// layout reads their glyphs: a word break between them reads as a space, the
// next line of a block as a line break, and any other line (another cell,
// column or block) or a move back along the line ends the run, so that no
// match runs from one table cell or column into another.
//
//   RunLayout runs = SplitRunsAtBreaks(drawn, BuildTextRuns(operators, fonts));
//   runs.GapBefore[r][k]  // a space before position k of runs.Runs[r]

#include <cstdint>
#include <vector>

#include "text/match/LayoutMatches.h"
#include "text/match/TextRun.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

inline constexpr uint8_t kGapOnLine = 1;
inline constexpr uint8_t kNextLine = 2;

struct RunLayout {
    // The runs cut at their breaks; pieces of one operator are dropped.
    std::vector<TextRun> Runs;
    // Per run, per position: a word gap lies between the last earlier
    // position that shows a glyph and this one (kGapOnLine), or this one
    // begins the next line (kNextLine); 0 for none.
    std::vector<std::vector<uint8_t>> GapBefore;
};

// drawn: the layout of the operators the runs index, before any change.
RunLayout SplitRunsAtBreaks(const LayoutMatches& drawn, std::vector<TextRun> runs);

}  // namespace Vorn::Pagewright::Engine::TextReplacer
