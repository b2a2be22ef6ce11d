#pragma once

// Word gaps: where two pieces of shown text on one line lie apart by at least
// a fifth of an em (a TJ number, or the position of the next piece) and
// neither side is white space, the pieces are two words although no space
// glyph separates them (TeX places its words so). Extraction writes one
// space there; matching never runs across one.
//
//   WordGaps::TjText tj = WordGaps::ReadTjArray(font, array);   // "Sometexthere", gaps {4, 8}
//   auto pieces = WordGaps::Cut(tj.Text, tj.Gaps);               // "Some", "text", "here"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content/fonts/FontInfo.h"
#include "core/objects/PdfObjects.h"

namespace Vorn::Pagewright::Engine::WordGaps {

// The narrowest word gap, in ems of the font size.
inline constexpr double kMinGapEm = 0.2;

// Whether a gap of gapEm between text ending in `before` and text starting
// with `after` separates two words.
bool IsWordGap(double gapEm, char16_t before, char16_t after);

// A TJ array's text (FontDecoder::GetTjArrayText) and the positions in it,
// ascending and strictly inside the text, where the numbers between two of
// its strings make a word gap.
struct TjText {
    std::u16string Text;
    std::vector<int32_t> Gaps;
};
TjText ReadTjArray(FontInfo* font, const PdfArray& array);

// The text with one space at each gap.
std::u16string WithSpaces(const TjText& tj);

// The text cut at the gaps (one piece without gaps).
std::vector<std::u16string> Cut(std::u16string_view text, const std::vector<int32_t>& gaps);

}  // namespace Vorn::Pagewright::Engine::WordGaps
