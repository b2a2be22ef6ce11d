#pragma once

// Cuts a TrueType program (glyf outlines) down to the glyphs a document
// uses and writes a new, self-consistent sfnt file with a fixed table set:
// head, hhea, maxp, hmtx, loca (long), glyf, a glyph-name-free post, and
// cvt, fpgm, prep and OS/2 copied when the source has them.
//
//   auto subset = TrueTypeSubsetBuilder::Subset(bytes, glyphIds, 0);
//   if (subset) embed(subset->FontBytes), cid = subset->GlyphMap[oldGlyph] ...
//
// Both subsetters answer none, never raise: for empty input, an empty glyph
// list, PostScript (CFF) outlines, missing or truncated tables, and fonts
// whose glyph data overlaps so that the subset would outgrow the source.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/support/Bytes.h"
#include "core/support/InsertionOrderedMap.h"

namespace Vorn::Pagewright::Engine {

struct TrueTypeSubsetResult {
    // The new font file.
    Bytes FontBytes;
    // Old glyph id -> new glyph id, one entry per kept glyph, in new-id order.
    InsertionOrderedMap<int32_t, int32_t> GlyphMap;
    // The source head.unitsPerEm, or 1000 when it is 0.
    int32_t UnitsPerEm = 1000;
};

class TrueTypeSubsetBuilder {
public:
    using TableList = std::vector<std::pair<std::string, Bytes>>;

    // Renumbers densely: glyph 0 stays 0, the requested ids follow in the
    // order given (ids outside 1..numGlyphs-1 and repeats ignored), then the
    // components composite glyphs pull in; component ids inside composite
    // glyphs are rewritten to the new ids.
    static std::optional<TrueTypeSubsetResult> Subset(std::span<const uint8_t> font,
                                                      std::span<const int32_t> glyphIds, int32_t faceIndex);

    // Keeps every glyph id up to the highest kept one: glyph 0, the requested
    // glyphs and their components keep their outlines, every other glyph is
    // empty; all keep their metrics.
    static std::optional<Bytes> SubsetKeepingGlyphIds(std::span<const uint8_t> font,
                                                      std::span<const int32_t> glyphIds, int32_t faceIndex);

    // A complete font file from (tag, table) pairs: tables sorted by tag,
    // each on a 4-byte boundary and zero-padded, with checksums, and head's
    // checkSumAdjustment set so the whole file sums to 0xB1B0AFBA.
    static Bytes Assemble(const TableList& tables);

    // The sfnt table checksum: the sum of big-endian 32-bit words, a trailing
    // partial word padded with zeros, modulo 2^32.
    static uint32_t TableChecksum(std::span<const uint8_t> data);
};

}  // namespace Vorn::Pagewright::Engine
