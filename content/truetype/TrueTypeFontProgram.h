#pragma once

// The small view of a TrueType program that text work needs: which glyph
// shows a character, how wide and how tall each glyph is. Outlines are read
// no further than the glyf headers; hinting is never read.
//
//   auto program = TrueTypeFontProgram::Parse(bytes, 0);   // none when unusable
//   int32_t glyph, width;
//   if (program && program->TryGetGlyph(u'A', glyph, width)) ...

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/support/Bytes.h"
#include "core/support/InsertionOrderedMap.h"
#include "core/support/Limits.h"

namespace Vorn::Pagewright::Engine {

class TrueTypeFontProgram {
public:
    // Character (U+0000 to U+FFFF) -> glyph id, in the order the chosen cmap
    // subtable lists them; glyph 0 is never stored. Callers that want one
    // character per glyph take the first seen.
    InsertionOrderedMap<char16_t, int32_t> CharToGlyph;
    // Advance width in font units, indexed by glyph id: one entry for every
    // glyph below max(numberOfHMetrics, numGlyphs); glyphs past the hmtx
    // records repeat the last advance read.
    std::vector<int32_t> GlyphAdvances;
    // head.unitsPerEm, or 1000 when it is 0.
    int32_t UnitsPerEm = 1000;
    // The byte-code subtables a simple font's codes reach its glyphs by:
    // the symbolic (3,0) one (read at 0xF000 + code, then at the code) and
    // the Macintosh (1,0) one, 256 glyph ids each (0: none); empty when the
    // program has no such subtable.
    std::vector<uint16_t> SymbolCodes;
    // CharToGlyph comes from a Unicode subtable ((3,1), (3,10) or platform
    // 0), not from a symbolic one read in its place.
    bool UnicodeCmap = false;
    std::vector<uint16_t> MacCodes;
    // Glyph id -> the glyph has no outline (its loca range is empty); empty
    // when the program has no glyf and loca tables or they cannot be read.
    std::vector<bool> EmptyOutline;
    // Glyph id -> the top of its outline (the glyf header's yMax, font
    // units); kUnknownTop for a glyph without one. Empty with EmptyOutline.
    std::vector<int16_t> GlyphTops;
    static constexpr int16_t kUnknownTop = INT16_MIN;
    // Glyph names of a version 2 post table by glyph id ("" for none);
    // empty when the table names no glyphs.
    std::vector<std::string> GlyphNames;

    // The glyph exists and has an outline (true where outlines are not
    // known, as for CFF-flavoured programs).
    bool HasOutline(int32_t glyph) const {
        if (glyph <= 0 || (!GlyphAdvances.empty() && static_cast<size_t>(glyph) >= GlyphAdvances.size()))
            return false;
        return EmptyOutline.empty() ||
               (static_cast<size_t>(glyph) < EmptyOutline.size() && !EmptyOutline[static_cast<size_t>(glyph)]);
    }

    // The program of face `faceIndex`, or none when a required table (head,
    // maxp, hhea, cmap, hmtx) is missing or truncated, no usable (format 4
    // or 12) Unicode subtable exists, the character map is empty, or any
    // read fails. Never raises. With byteCodes (the program of a simple
    // font in a document), a program whose only subtables are (3,0) or
    // (1,0) ones is kept, with an empty CharToGlyph.
    static std::shared_ptr<TrueTypeFontProgram> Parse(std::span<const uint8_t> data, int32_t faceIndex,
                                                      bool byteCodes = false);
    static std::shared_ptr<TrueTypeFontProgram> Parse(const Bytes& data, int32_t faceIndex, bool byteCodes = false) {
        return Parse(std::span<const uint8_t>(data.data(), data.size()), faceIndex, byteCodes);
    }

    // The glyph of c and its width in thousandths of an em (advance * 1000 /
    // UnitsPerEm, ties to even; a glyph without a positive advance counts
    // half an em). False, with glyph and width 0, when c has no glyph.
    bool TryGetGlyph(char16_t c, int32_t& glyphId, int32_t& width) const;

    // Bounds on the cmap walk of hostile fonts: characters visited per
    // subtable.
    static constexpr int64_t kMaxCmapSteps = Limits::kMaxCmapSteps;
};

}  // namespace Vorn::Pagewright::Engine
