/*
 * Cuts runs of text-showing operators wherever the layout reports a break between their glyphs,
 * and records the smaller gaps inside each piece that is kept. SplitRunsAtBreaks walks every run
 * once and hands finished pieces to flush, which keeps Runs and GapBefore parallel.
 */
#include "text/match/RunGaps.h"

#include <utility>

namespace Vorn::Pagewright::Engine::TextReplacer {

RunLayout SplitRunsAtBreaks(const LayoutMatches& drawn, std::vector<TextRun> runs) {
    RunLayout layout;
    auto flush = [&](TextRun& piece, std::vector<uint8_t>& gaps) {
        if (piece.OperatorIndices.size() > 1) {
            layout.Runs.push_back(std::move(piece));
            layout.GapBefore.push_back(std::move(gaps));
        }
        // Needed on both paths: a moved-from piece has unspecified contents, and a dropped
        // single-operator piece must not leak into the next one.
        piece = TextRun{};
        gaps.clear();
    };
    for (TextRun& run : runs) {
        TextRun piece;
        std::vector<uint8_t> gaps;
        // The last glyph of the last position that showed any.
        int32_t last = -1;
        for (size_t k = 0; k < run.OperatorIndices.size(); ++k) {
            const int32_t index = run.OperatorIndices[k];
            const FontInfoPtr& font = run.FontAt(static_cast<int32_t>(k));
            const auto [first, end] = drawn.GlyphsOf(index);
            uint8_t gap = 0;
            if (first >= 0 && last >= 0) {
                const LayoutMatches::Joint joint = drawn.JointOf(last, first);
                if (joint == LayoutMatches::Joint::Break) flush(piece, gaps);
                else if (joint == LayoutMatches::Joint::Gap) gap = kGapOnLine;
                else if (joint == LayoutMatches::Joint::NextLine) gap = kNextLine;
            }
            if (piece.OperatorIndices.empty()) piece.Font = font;
            piece.OperatorIndices.push_back(index);
            piece.Fonts.push_back(font);
            gaps.push_back(gap);
            // An operator without glyphs leaves this as it was, so joints are measured across it:
            // with glyphs at positions 0 and 2 only, position 2 is compared with position 0.
            if (first >= 0) last = end;
        }
        flush(piece, gaps);
    }
    return layout;
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
