#pragma once

// Which glyph a font's code really draws, and which code draws a character:
// the answer every writer of text in a page font asks before it writes.
//
//   if (auto code = GlyphCoverage::CodeFor(doc, font, u'O')) write(*code);
//   else /* needs a fallback font */;
//
// A code draws when its glyph is in the embedded program: a TrueType glyph
// reached through the cmap subtables the PDF rules name for symbolic and
// non-symbolic fonts (and, for a visible character, with an outline); a Type1
// or CFF glyph name of the program's /CharStrings or charset; a Type 3
// /CharProcs entry; a composite font's glyph of the CID (CIDToGIDMap). A font
// whose program is not embedded, or cannot be read, is taken to draw every
// code it encodes: the reader's font is not ours to judge.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "content/fonts/FontInfo.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;

namespace GlyphCoverage {

// Whether the font's code reaches a glyph its program draws; c is the
// character the code stands for (white space draws without an outline).
// Loads the embedded program once (with a document).
bool CodeDraws(PdfDocument* doc, FontInfo& font, int32_t code, char16_t c);

// The code the font draws c with, or none when no code of its encoding
// reaches a glyph for c (the character needs a fallback font). A capital or
// ascender letter whose glyph stays well below the height the font's own
// capitals and ascenders reach (a small capital the font's map also names
// c) is not c's ordinary form: it serves only where `running` (the codes of
// the text the character joins) already draws it, else c has no code here.
// Among several codes showing c: one of `running`, then the one whose glyph
// is the program's ordinary form of c (its cmap glyph, a glyph of measured
// ordinary height, a glyph name without a variant suffix), then the lowest.
// Simple fonts without ToUnicode answer through their encoding (WinAnsi when
// they name none); composite fonts through their ToUnicode codes.
std::optional<int32_t> CodeFor(PdfDocument* doc, FontInfo& font, char16_t c, std::span<const int32_t> running = {});

// Whether a glyph of a TrueType program shows c: it has an outline, or c is
// white space (drawn as nothing) and the glyph exists.
bool ProgramGlyphShows(const TrueTypeFontProgram& program, int32_t glyph, char16_t c);

// Every code that shows exactly c through the font's ToUnicode map, in map
// order.
const std::vector<int32_t>* ToUnicodeCodes(FontInfo& font, char16_t c);

// The codes of a shown string (one or two bytes each, as the font reads).
std::vector<int32_t> CodesOf(const FontInfo& font, std::span<const uint8_t> bytes);

}  // namespace GlyphCoverage

}  // namespace Vorn::Pagewright::Engine
