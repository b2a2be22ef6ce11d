#pragma once

// The occurrences of a run's searches in one stream's text as a reader reads
// it: the stream's layout (words parted by a space, lines of a block by a
// space, hyphenated words joined, ligatures read as their letters), searched
// block by block. Each occurrence knows its glyphs, line piece by line
// piece, and the operators that show them, so that the rewrites that work
// on operators replace what the page shows and nothing else.
//
//   TextLayout layout = TextLayout::OfOperators(operators, fonts);
//   LayoutMatches found = LayoutMatches::Find(layout, pairs, options, match);
//   if (found.InOperator(pair, 12)) ...   // an occurrence shown by operator 12 alone

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "content/layout/TextLayout.h"
#include "text/match/MatchFinder.h"

namespace Vorn::Pagewright::Engine {

// One occurrence of a search in the layout's text.
struct LayoutOccurrence {
    // Index of its pair in the pairs searched.
    int32_t Pair = -1;
    // Its stretch of the layout's text (LayoutMatches::Text), and what
    // replaces it there.
    int32_t Start = 0;
    int32_t Length = 0;
    std::u16string Replacement;
    // Its glyphs, one range per line piece in reading order: indexes into
    // the layout's Glyphs(), first and last along the line.
    struct Piece {
        int32_t Line = -1;
        int32_t FirstGlyph = -1;
        int32_t LastGlyph = -1;
    };
    std::vector<Piece> Pieces;
    // The operators (index in the stream) that show its glyphs, and of
    // those the range of the ones that show its own glyphs (the white space
    // between its words and copies drawn over it left out); -1 when the
    // layout knows no operator for them.
    int32_t FirstOperator = -1;
    int32_t LastOperator = -1;
    int32_t FirstAny = -1;
    int32_t LastAny = -1;
    // Operators that draw copies over its glyphs (fake bold, shadows).
    std::vector<int32_t> Copies;
    // Some of its glyphs are read through marked content's /ActualText that
    // says something else than they draw, or it is first drawn inside such
    // a sequence (its new text would go there): rewriting the glyphs would
    // leave that text saying something else, so the rewrites leave such an
    // occurrence as it is (InOperator, Across and AnyWithin do not count
    // it). A sequence whose text is what its glyphs draw (a ligature's
    // letters) is rewritten with them.
    bool ThroughActualText = false;
};

class LayoutMatches {
public:
    // The options the text is read with.
    static LayoutTextOptions ReadOptions();

    // Every occurrence of every pair (empty searches skipped), in pair
    // order and, per pair, in reading order.
    static LayoutMatches Find(const TextLayout& layout, const std::vector<FindReplacePair>& pairs,
                              const PdfFindReplaceOptions& options, MatchContext& match);
    // The same, given the layout's text read already (with ReadOptions).
    static LayoutMatches Find(const TextLayout& layout, LayoutText text, const std::vector<FindReplacePair>& pairs,
                              const PdfFindReplaceOptions& options, MatchContext& match);
    // The occurrences a reader finds who takes the page row by row across
    // its columns (LayoutTextOptions::ByRows) that lie over lines of more
    // than one block: a phrase read on from one column or table cell into
    // the next, which Find, block by block, does not join. In pair order
    // and, per pair, in that reading's order; their Start and Length refer
    // to that reading.
    static std::vector<LayoutOccurrence> AcrossBlocks(const TextLayout& layout,
                                                      const std::vector<FindReplacePair>& pairs,
                                                      const PdfFindReplaceOptions& options, MatchContext& match);
    // The same over a layout it keeps.
    static LayoutMatches Own(TextLayout layout, const std::vector<FindReplacePair>& pairs,
                             const PdfFindReplaceOptions& options, MatchContext& match);

    const TextLayout& Layout() const { return *layout_; }
    const LayoutText& Text() const { return text_; }
    const std::vector<LayoutOccurrence>& Occurrences() const { return occurrences_; }
    // Occurrences in what the glyphs of /ActualText sequences draw (the
    // text read with LayoutTextOptions::AsDrawn, which Start and Length
    // refer to) that the text read through /ActualText does not hold over
    // the same glyphs: what readers that do not follow /ActualText find.
    const std::vector<LayoutOccurrence>& DrawnUnderActualText() const { return drawnOnly_; }

    // Whether some occurrence of pair (its index) is shown by the operator
    // at index alone, or drawn again by it over one so shown.
    bool InOperator(int32_t pair, int32_t index) const;
    // Whether some occurrence of pair lies over the operators first..last:
    // its own glyphs within them (the white space before or after it may
    // be another operator's).
    bool Across(int32_t pair, int32_t first, int32_t last) const;
    // Whether some occurrence has its own glyphs within operators
    // first..last.
    bool AnyWithin(int32_t first, int32_t last) const;

    // The first and last glyph (in the order shown) of the operator at
    // index; -1, -1 for one that shows none.
    std::pair<int32_t, int32_t> GlyphsOf(int32_t index) const;
    // How two glyphs of the layout meet, the second shown after the first:
    // in one word (or either is white space, which the text shows itself),
    // a word apart on one line, the first at the end of its line and the
    // second on the next line of the block, or apart (another cell, column
    // or block, or back along the line: a text drawn over another).
    enum class Joint { Touching, Gap, NextLine, Break };
    Joint JointOf(int32_t before, int32_t after) const;

private:
    const TextLayout* layout_ = nullptr;
    std::shared_ptr<const TextLayout> owned_;
    LayoutText text_;
    // Per operator index: GlyphsOf.
    std::vector<std::pair<int32_t, int32_t>> operatorGlyphs_;
    // Per line: its position in its block.
    std::vector<int32_t> lineInBlock_;
    std::vector<LayoutOccurrence> occurrences_;
    std::vector<LayoutOccurrence> drawnOnly_;
    // (pair, operator) of the occurrences InOperator finds, sorted.
    std::vector<std::pair<int32_t, int32_t>> single_;
    // Occurrences that know their operators, by FirstOperator.
    std::vector<int32_t> byOperator_;
};

}  // namespace Vorn::Pagewright::Engine
