#pragma once

// The glyphs of one shown string or TJ array as the operator pass sees them:
// one slot per glyph, with its bytes, the characters it decodes to and where
// it stands along the text line.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "content/fonts/FontInfo.h"
#include "content/graphics/PdfRect.h"
#include "content/interpret/ContentState.h"
#include "content/interpret/GlyphIterator.h"
#include "core/objects/PdfObjects.h"

namespace Vorn::Pagewright::Engine::GlyphRuns {

// One glyph of the shown string or array, placed on the line by the glyph
// iterator (widths, Tc, Tw, Tz, TJ numbers; Type 3 widths through the font
// matrix).
struct Slot {
    size_t Element = 0;  // index in the TJ array (0 for a string)
    int32_t ByteStart = 0;
    int32_t ByteLength = 0;
    int32_t TextStart = 0;  // in the text of the whole operand
    int32_t TextLength = 0;
    double X = 0;  // text space, from the operator's start
    double Advance = 0;
    bool KnownWidth = false;  // false: the font has no widths
};

// The state numbers the placement needs.
struct LineState {
    const FontInfo* Font = nullptr;
    double FontSize = 12;
    double Scale = 1;  // horizontal scaling / 100
    double Rise = 0;
    Matrix TextToUser;  // text matrix times CTM
    static LineState From(const ContentState& state);
    // Text space per thousandth of an em along the line (0 when degenerate).
    double Unit() const { return FontSize * Scale / 1000; }
};

struct ShownRun {
    std::vector<PdfObjPtr> Elements;  // the string, or the array's items
    std::vector<Slot> Slots;
    std::u16string Text;
    double Advance = 0;  // text space, kerning included
};

// Places the glyphs of a Tj, ', " or TJ in the state (its own state change
// applied). A font without widths gets half an em per glyph, so that boxes
// over its text have a size.
ShownRun Place(const ContentOperator& op, const ContentState& state);

// The inverse of m; none when it is singular.
std::optional<Matrix> Invert(const Matrix& m);
// The axis-aligned bounds of r mapped through m.
PdfRect Transform(const PdfRect& r, const Matrix& m);

// Whether two rectangles (either may have negative sizes) overlap.
bool Intersects(const PdfRect& a, const PdfRect& b);

// A string of bytes [start, start + count), hexadecimal when asked.
std::shared_ptr<PdfStr> SliceString(const Bytes& bytes, size_t start, size_t count, bool hex);

}  // namespace Vorn::Pagewright::Engine::GlyphRuns
