#pragma once

// The glyphs of one shown string or TJ array as the operator pass sees them:
// one slot per character code, with its bytes, the characters it decodes to
// and where it stands along the text line.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "content/fonts/FontInfo.h"
#include "content/graphics/PdfRect.h"
#include "content/interpret/ContentState.h"
#include "core/objects/PdfObjects.h"

namespace Vorn::Pagewright::Engine::GlyphRuns {

// One character code of a shown string.
struct CodeSpan {
    int32_t ByteStart = 0;
    int32_t ByteLength = 0;
    int32_t TextStart = 0;
    int32_t TextLength = 0;
};

// Codes of the string's bytes with the characters each decodes to; none
// when the lengths do not add up to the decoded text (or a two-byte font
// gets no full pair).
std::optional<std::vector<CodeSpan>> BuildCodeMap(const FontInfo* font, const Bytes& bytes,
                                                  std::u16string_view text);
// Sum of the codes' widths in thousandths of an em; -1 without widths.
int32_t MeasureCodes(const FontInfo* font, const Bytes& bytes, int32_t start, int32_t count, int32_t step);

// One code placed on the line.
struct Slot {
    size_t Element = 0;  // index in the TJ array (0 for a string)
    CodeSpan Span;
    int32_t TextStart = 0;  // in the text of the whole operand
    double X = 0;           // text space, from the operator's start
    double Advance = 0;
    int32_t Width = -1;  // thousandths of an em, -1 unknown
};

// The state numbers the placement needs.
struct LineState {
    const FontInfo* Font = nullptr;
    double FontSize = 12;
    double CharSpacing = 0;
    double WordSpacing = 0;
    double Scale = 1;  // horizontal scaling / 100
    double Rise = 0;
    Matrix TextToUser;  // text matrix times CTM
    static LineState From(const ContentState& state);
};

struct ShownRun {
    std::vector<PdfObjPtr> Elements;  // the string, or the array's items
    std::vector<std::optional<std::vector<CodeSpan>>> Maps;  // per element
    std::vector<Slot> Slots;
    std::u16string Text;
    double Advance = 0;  // text space, kerning included
};

// Decodes and places the codes of a string or TJ array.
ShownRun Place(const LineState& line, FontInfo* font, const PdfObj& shown);

// The user-space box of slots [first, last] (glyph height from 0.2 em below
// the baseline to 1 em above), as an axis-aligned rectangle.
PdfRect SlotBox(const LineState& line, const ShownRun& run, size_t first, size_t last);

// The inverse of m; none when it is singular.
std::optional<Matrix> Invert(const Matrix& m);
// The axis-aligned bounds of r mapped through m.
PdfRect Transform(const PdfRect& r, const Matrix& m);

// Whether two rectangles (either may have negative sizes) overlap.
bool Intersects(const PdfRect& a, const PdfRect& b);

// A string of bytes [start, start + count), hexadecimal when asked.
std::shared_ptr<PdfStr> SliceString(const Bytes& bytes, size_t start, size_t count, bool hex);

}  // namespace Vorn::Pagewright::Engine::GlyphRuns
