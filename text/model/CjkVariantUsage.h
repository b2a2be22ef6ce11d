#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/support/InsertionOrderedMap.h"

namespace Vorn::Pagewright::Engine {

// A located CJK font file: path, bytes, parsed program and face index.
struct CjkFont;

// The glyphs used from one located CJK font. CID n (from 1) shows
// GlyphIds[n - 1]; CIDs are assigned per character (UTF-16 code unit), so two
// characters drawn with one glyph get two CIDs.
class CjkVariantUsage {
public:
    std::shared_ptr<const CjkFont> Font;
    // Glyph ids in order of first use.
    std::vector<int32_t> GlyphIds;
    // CID -> the character it was assigned for (ToUnicode).
    InsertionOrderedMap<int32_t, char16_t> CidToChar;
    // Character -> CID.
    InsertionOrderedMap<char16_t, int32_t> CharToCid;

    // The character's CID; a character seen for the first time appends the
    // glyph id and gets the new length of GlyphIds as its CID.
    int32_t GetOrAddCid(char16_t character, int32_t glyphId);
};

}  // namespace Vorn::Pagewright::Engine
