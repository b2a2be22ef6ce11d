#pragma once

// Where the text-showing operators of a run lie apart, from their glyphs'
// positions: a word gap (the next operator starts a fifth of an em or more
// after the previous one's advance, or on the next line below) reads as a
// space, and a jump of more than three ems along the line, a move backwards,
// or a move to any other line ends the run, so that no match runs from one
// table cell or column into another. Ems are of the smaller of the two
// sizes. Glyphs are measured only as far as the last operator of the runs
// given.
//
//   RunLayout layout = SplitRunsAtBreaks(operators, fonts, BuildTextRuns(operators, fonts));
//   layout.GapBefore[r][k]  // a space before position k of layout.Runs[r]

#include <cstdint>
#include <vector>

#include "content/fonts/FontDecoder.h"
#include "content/interpret/GlyphIterator.h"
#include "content/stream/ContentOperator.h"
#include "text/match/TextRun.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

// Along the line, in ems: more than this ends a run.
inline constexpr double kRunBreakEm = 3.0;
// Backwards by more than this ends a run.
inline constexpr double kRunBackEm = 0.25;
// Across the line by less than this is the same line.
inline constexpr double kSameLineEm = 0.5;

inline constexpr uint8_t kGapOnLine = 1;
inline constexpr uint8_t kNextLine = 2;

// How the glyphs of two pieces of shown text meet: touching, a word gap on
// the line, the next line of a paragraph (below, within three ems), or a
// break (a jump, a move backwards, another line).
enum class Joint { Touching, Gap, NextLine, Break };
// The extent named in full: a unity unit may also hold text/replace's own
// ShownExtent of this namespace.
Joint ClassifyJoint(const Engine::ShownExtent& before, const Engine::ShownExtent& after);

struct RunLayout {
    // The runs cut at their breaks; pieces of one operator are dropped.
    std::vector<TextRun> Runs;
    // Per run, per position: a word gap lies between the last earlier
    // position that shows a glyph and this one (kGapOnLine), or this one
    // begins the next line (kNextLine); 0 for none.
    std::vector<std::vector<uint8_t>> GapBefore;
};

RunLayout SplitRunsAtBreaks(const ContentOperatorList& operators, const FontDecoder::FontMap& fonts,
                            std::vector<TextRun> runs);

}  // namespace Vorn::Pagewright::Engine::TextReplacer
