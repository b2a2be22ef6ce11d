#pragma once

// What one run of the replacement engine produced: the stream changes, the
// details and warnings, the counts the entry point reports, and what font
// embedding needs afterwards (page fonts that gained glyphs, the fallback
// and CJK fonts the new text uses and which of their glyphs).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "content/cjk/CjkFontLocator.h"
#include "content/fonts/FontInfo.h"
#include "core/objects/PdfDict.h"
#include "core/objects/PdfRef.h"
#include "core/support/InsertionOrderedMap.h"
#include "core/write/StreamModification.h"
#include "text/model/CjkVariantUsage.h"
#include "text/model/PdfReplacementDetailList.h"

namespace Vorn::Pagewright::Engine {

// One content stream that the replacement changed: the modification the
// writers apply, and what the replacement reports about the stream.
struct ReplacedStream {
    StreamModification Modification;
    // 1-based page the stream was searched for (the first page reaching a
    // shared form).
    int32_t PageNumber = 0;
    // The replacements made in this stream: their number, and where the
    // first of their details is in TextReplacerResult::Details.
    int32_t ReplacementCount = 0;
    size_t FirstDetail = 0;
};

// A page that receives font resources.
struct ModifiedPageObject {
    PdfRef PageRef;
    std::shared_ptr<PdfDict> PageDict;
};

class TextReplacerResult {
public:
    // One per changed content stream, in processing order.
    std::vector<ReplacedStream> StreamModifications;
    // Details of all searched streams.
    PdfReplacementDetailList Details;
    std::vector<std::u16string> Warnings;
    // Page fonts whose code maps received glyphs from their embedded programs.
    std::vector<FontInfoPtr> GlyphAddedFonts;
    // Pages whose content now shows text in fallback or CJK fonts.
    InsertionOrderedSet<int32_t> FallbackFontPages;
    // Page number -> page, for the pages of FallbackFontPages.
    InsertionOrderedMap<int32_t, ModifiedPageObject> ModifiedPageObjects;
    // Form XObjects with their own /Resources whose content now shows text in
    // fallback or CJK fonts: object number -> index of the form's entry in
    // StreamModifications, whose dictionary gets the fonts.
    InsertionOrderedMap<int32_t, size_t> FallbackFontForms;
    // Fallback resource names ("__FB...") that replacement text selects.
    InsertionOrderedSet<std::string> UsedFallbackFonts;
    // A name of UsedFallbackFonts that differs from its reserved name (the
    // page already had a font of that name, from an earlier run) -> the
    // reserved name whose face it shows.
    InsertionOrderedMap<std::string, std::string> FallbackNameAliases;
    // Extended fallback face name ("__FBU...") -> glyph id -> character shown.
    InsertionOrderedMap<std::string, InsertionOrderedMap<int32_t, char16_t>> FallbackGlyphUsage;
    // CJK resource name ("__FBUZS", "__FBUZT", "__FBUZJ", "__FBUZK") -> usage.
    InsertionOrderedMap<std::string, CjkVariantUsage> CjkUsages;
    // Scripts of CJK replacement text for which no CJK font was found.
    InsertionOrderedSet<CjkScript> MissingCjkScripts;
    // Pages whose replaced text lies in an invisible text layer.
    InsertionOrderedSet<int32_t> InvisibleTextLayerPages;
    int32_t ReplacementCount = 0;
    // Changed content streams (pages and form XObjects).
    int32_t PagesModified = 0;
    // Pages that passed the page filter.
    int32_t PagesSearched = 0;
};

}  // namespace Vorn::Pagewright::Engine
