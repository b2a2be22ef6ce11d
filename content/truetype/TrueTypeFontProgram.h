#pragma once

// The small view of a TrueType program that text work needs: which glyph
// shows a character and how wide each glyph is. Outlines and hinting are
// never read.
//
//   auto program = TrueTypeFontProgram::Parse(bytes, 0);   // none when unusable
//   int32_t glyph, width;
//   if (program && program->TryGetGlyph(u'A', glyph, width)) ...

#include <cstdint>
#include <memory>
#include <span>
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

    // The program of face `faceIndex`, or none when a required table (head,
    // maxp, hhea, cmap, hmtx) is missing or truncated, no usable (format 4
    // or 12) Unicode subtable exists, the character map is empty, or any
    // read fails. Never raises.
    static std::shared_ptr<TrueTypeFontProgram> Parse(std::span<const uint8_t> data, int32_t faceIndex);
    static std::shared_ptr<TrueTypeFontProgram> Parse(const Bytes& data, int32_t faceIndex) {
        return Parse(std::span<const uint8_t>(data.data(), data.size()), faceIndex);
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
