#pragma once

// Font objects for replacement text: page fonts whose code maps received
// glyphs get a new /W and ToUnicode, and every fallback resource name the
// new text uses ("__FB...") becomes a font object (a whole TrueType face or a
// standard-14 Type1 font for WinAnsi text, a Type0 font over a subset of an
// extended face, a Type0 subset of a located CJK font), added to the
// resources of the pages that show it.
//
//   std::vector<ObjectModification> objects;
//   FontEmbedding::UpdateGlyphAddedFonts(doc, result, objects);
//   FontEmbedding::EmbedFallbackFonts(doc, result, embedTrueType, objects);

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "content/fallback/FallbackFontProvider.h"
#include "core/objects/PdfDict.h"
#include "core/support/Bytes.h"
#include "core/support/InsertionOrderedMap.h"
#include "core/write/ObjectModification.h"
#include "text/model/CjkVariantUsage.h"
#include "text/model/TextReplacerResult.h"

namespace Vorn::Pagewright::Engine {
class PdfDocument;
}

namespace Vorn::Pagewright::Engine::FontEmbedding {

// Resource name -> object number of its font dictionary.
using FontNameMap = InsertionOrderedMap<std::string, int32_t>;

// ToUnicode CMap of two-byte codes (ascending, bfchar blocks of at most 100).
Bytes BuildToUnicodeCMapIdentity(const InsertionOrderedMap<int32_t, char16_t>& codeToChar);
// ToUnicode CMap of WinAnsi single-byte codes; the same for every font.
Bytes BuildToUnicodeCMapSimple();
// The ASCII letters and digits of the name; "CJKFont" when there are none.
std::string SanitizeFontName(std::string_view name);

// Consecutive new object numbers for the objects of one font, taken from the
// document's allocator as far as they are used: At(0) is the font itself,
// At(k) takes the numbers up to the k-th after it.
class NumberBlock {
public:
    explicit NumberBlock(PdfDocument& document);
    int32_t At(int32_t offset);

private:
    PdfDocument& document_;
    int32_t first_;
    int32_t last_;
};

// The five objects At(0) .. At(4) of a Type0 font over the extended face
// with the glyphs the result records for name.
void EmbedFallbackFont(std::vector<ObjectModification>& objects, NumberBlock& numbers, const FallbackFontData& face,
                       const TextReplacerResult& result, const std::string& name);
// The five objects of a Type0 subset of the CJK font with usage's glyphs,
// and a sixth (a CIDToGIDMap stream) when the subset renumbered a glyph two
// characters share. False when nothing was written (no glyphs, no subset).
bool EmbedCjkFont(std::vector<ObjectModification>& objects, NumberBlock& numbers, const CjkVariantUsage& usage);

// Adds name -> n 0 R for every entry to the page's /Font resources, as a
// direct /Resources dictionary of the page. Inherited resources are copied
// in from the page tree; a page without any gets new ones.
void AddFontResources(PdfDocument& document, const std::shared_ptr<PdfDict>& page, const FontNameMap& names);

// Page fonts with added glyphs: their ToUnicode streams (appended to the
// result's stream modifications) and, for composite fonts, the descendant
// with the new /W.
void UpdateGlyphAddedFonts(PdfDocument& document, TextReplacerResult& result,
                           std::vector<ObjectModification>& objects);

// The fallback fonts of the result, numbered after the document's highest
// object number, and the pages' resources. embedTrueType false writes
// standard-14 Type1 fonts for the simple names. Nothing happens without
// used names or modified pages.
void EmbedFallbackFonts(PdfDocument& document, TextReplacerResult& result, bool embedTrueType,
                        std::vector<ObjectModification>& objects);

}  // namespace Vorn::Pagewright::Engine::FontEmbedding
