#pragma once

// Word gaps: where two pieces of shown text on one line are two words as the
// layout reads them (a TJ number, or the position of the next piece, parts
// them) and neither side is white space, no space glyph separates them (TeX
// places its words so). Matching reads one space
// there, as a reader does; a replacement keeps a gap wherever its words
// meet where the matched words met at a gap, so that the new words stay
// between the numbers of the old ones.
//
//   WordGaps::TjText tj = WordGaps::ReadTjArray(font, array, drawn, i);  // "Sometexthere", gaps {4, 8}
//   auto pieces = WordGaps::Cut(tj.Text, tj.Gaps);               // "Some", "text", "here"
//   WordGaps::SpacedText read = WordGaps::Spaced(tj);            // "Some text here"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content/fonts/FontInfo.h"
#include "core/objects/PdfObjects.h"
#include "text/match/LayoutMatches.h"
#include "text/match/MatchFinder.h"

namespace Vorn::Pagewright::Engine::WordGaps {

// A TJ array's text (FontDecoder::GetTjArrayText) and the positions in it,
// ascending and strictly inside the text, where two of its strings lie a
// word apart, as the stream's layout reads their glyphs (drawn, of the
// stream before any change; the TJ is the operator at index there).
struct TjText {
    std::u16string Text;
    std::vector<int32_t> Gaps;
    // Per gap: the strings lie a cell apart (or the second is drawn back
    // over the first), not just a word.
    std::vector<bool> CellGaps;
};
TjText ReadTjArray(FontInfo* font, const PdfArray& array, const LayoutMatches& drawn, int32_t index);

// The text with one space at each gap.
std::u16string WithSpaces(const TjText& tj);

// The text cut at the gaps (one piece without gaps).
std::vector<std::u16string> Cut(std::u16string_view text, const std::vector<int32_t>& gaps);

// A text as matching reads it: one U+0020 at each gap, and which of its
// units are such spaces (no glyph shows them; the gap does): kWordGap, or
// kCellGap for a gap between cells, which no match runs across.
inline constexpr uint8_t kWordGap = 1;
inline constexpr uint8_t kCellGap = 2;
// Added to a gap whose word a replacement left out (Replaced): the piece
// after it is empty, and the gap goes with it when the text is written.
inline constexpr uint8_t kLeftOut = 4;
struct SpacedText {
    std::u16string Text;
    std::vector<uint8_t> Gap;
};
SpacedText Spaced(const TjText& tj);
// A text without gaps.
SpacedText Unspaced(std::u16string text);

// The text matched: every white space (a tab a font maps its space glyph
// to) reads as U+0020, unit for unit. The text's own Text when it holds no
// other white space, else `into`, filled.
const std::u16string* ReadText(const SpacedText& text, std::u16string& into);

// The text cut at its gap spaces, those spaces left out: one piece more
// than it has gaps.
std::vector<std::u16string> Pieces(const SpacedText& text);

// Whether a record's match begins or ends on a gap space (what replaces it
// would take the gap's place) or runs across a cell gap: such matches are
// made only between the gaps.
bool NeedsPieces(const SpacedText& text, const std::vector<ReplacementRecord>& records);

// The text after the replacements the records name (of text, in order;
// replaced is the text MatchFinder::ApplyReplacement made from ReadText).
// Word i of a replacement takes the place of word i of its match: the space
// after it is a gap where the space after that word was one, and the white
// space that word was followed by where it was shown. Where a replacement
// has fewer words than its match, the gaps of the words it leaves out
// follow it, marked kLeftOut, with nothing between them, so that the text
// has as many gaps as before and each piece stays between its numbers. ranges (when given,
// of text) are moved with the text, and the stretch of each non-empty
// replacement is appended.
SpacedText Replaced(const SpacedText& text, std::u16string_view replaced,
                    const std::vector<ReplacementRecord>& records, std::vector<TextRange>* ranges);

// Where, in the shown text, the pieces after kLeftOut gaps begin.
std::vector<size_t> LeftOutPieces(const SpacedText& text);

// Ranges of a spaced text as ranges of its shown text (gap spaces left out).
std::vector<TextRange> ShownRanges(const SpacedText& text, const std::vector<TextRange>& ranges);

}  // namespace Vorn::Pagewright::Engine::WordGaps
