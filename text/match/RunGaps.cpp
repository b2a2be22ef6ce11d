#include "text/match/RunGaps.h"

#include <algorithm>
#include <cmath>

#include "content/interpret/GlyphIterator.h"
#include "content/stream/ContentKeyword.h"
#include "text/match/WordGaps.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

Joint ClassifyJoint(const Engine::ShownExtent& before, const Engine::ShownExtent& after) {
    const double em = std::min(before.EmSize, after.EmSize);
    if (!(em > 0) || !std::isfinite(em)) return Joint::Touching;
    const double dx = after.Start.X - before.End.X, dy = after.Start.Y - before.End.Y;
    const Point u = before.Baseline;
    const double along = (dx * u.X + dy * u.Y) / em;
    const double across = (-dx * u.Y + dy * u.X) / em;
    if (!std::isfinite(along) || !std::isfinite(across)) return Joint::Touching;
    if (std::abs(across) < kSameLineEm) {
        if (along < -kRunBackEm || along > kRunBreakEm) return Joint::Break;
        return along >= WordGaps::kMinGapEm ? Joint::Gap : Joint::Touching;
    }
    // The next line of a paragraph: below, within a few lines' leading.
    if (across < 0 && -across <= kRunBreakEm) return Joint::NextLine;
    return Joint::Break;
}

RunLayout SplitRunsAtBreaks(const ContentOperatorList& operators, const FontDecoder::FontMap& fonts,
                            std::vector<TextRun> runs) {
    RunLayout layout;
    if (runs.empty()) return layout;
    // Laid out only as far as the last operator of a run.
    size_t end = 0;
    for (const TextRun& run : runs)
        if (!run.OperatorIndices.empty()) end = std::max(end, static_cast<size_t>(run.OperatorIndices.back()) + 1);
    end = std::min(end, operators.size());
    std::vector<ShownExtent> extents(operators.size());
    {
        ContentState state;
        for (size_t i = 0; i < end; ++i) {
            const ContentOperatorPtr& op = operators[i];
            if (!op) continue;
            state.Apply(*op, fonts);
            if (!ShowsText(KeywordOf(*op))) continue;
            extents[i] = GlyphIterator::Measure(*op, state);
            state.Advance(extents[i].Advance);
        }
    }
    auto flush = [&](TextRun& piece, std::vector<uint8_t>& gaps) {
        if (piece.OperatorIndices.size() > 1) {
            layout.Runs.push_back(std::move(piece));
            layout.GapBefore.push_back(std::move(gaps));
        }
        piece = TextRun{};
        gaps.clear();
    };
    for (TextRun& run : runs) {
        TextRun piece;
        std::vector<uint8_t> gaps;
        const ShownExtent* last = nullptr;
        for (size_t k = 0; k < run.OperatorIndices.size(); ++k) {
            const int32_t index = run.OperatorIndices[k];
            const FontInfoPtr& font = run.FontAt(static_cast<int32_t>(k));
            const ShownExtent& e = extents[static_cast<size_t>(index)];
            uint8_t gap = 0;
            if (e.HasGlyphs && last) {
                const Joint joint = ClassifyJoint(*last, e);
                if (joint == Joint::Break) {
                    flush(piece, gaps);
                } else {
                    gap = joint == Joint::Gap ? kGapOnLine : joint == Joint::NextLine ? kNextLine : 0;
                }
            }
            if (piece.OperatorIndices.empty()) piece.Font = font;
            piece.OperatorIndices.push_back(index);
            piece.Fonts.push_back(font);
            gaps.push_back(gap);
            if (e.HasGlyphs) last = &e;
        }
        flush(piece, gaps);
    }
    return layout;
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
