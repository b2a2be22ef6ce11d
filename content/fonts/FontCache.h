#pragma once

// Fonts of one document read once: each font dictionary becomes one FontInfo
// shared by every resources dictionary and page that names it, keyed by the
// reference the /Font entry names it by, or by the dictionary itself when it
// is direct.
//
//   FontCache cache;                                  // one per document run
//   const FontDecoder::FontMap fonts = cache.Fonts(&doc, resources);
//
// The records are shared: a record's Name is the resource name it was first
// read under, and whatever an engine adds to a record (glyphs, a loaded
// program) every later user of the same cache sees. An engine that changes
// records and one that must see the fonts as the file has them use separate
// caches. The document's font objects must not change while the cache is in
// use.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/fonts/FontDecoder.h"

namespace Vorn::Pagewright::Engine {

class FontCache {
public:
    // The font of one /Font entry; read on first use. `read` (optional) is
    // set when this call read the dictionary.
    FontInfoPtr Get(PdfDocument* doc, const std::string& name, const std::shared_ptr<PdfDict>& dict,
                    const std::optional<PdfRef>& ref, bool* read = nullptr);
    // FontDecoder::GetFonts through the cache.
    FontDecoder::FontMap Fonts(PdfDocument* doc, const std::shared_ptr<PdfDict>& resources);
    // FontDecoder::GetPageFonts through the cache.
    FontDecoder::FontMap PageFonts(PdfDocument& doc, const PdfPage& page);
    // Adds a font read elsewhere under its reference, unless one is cached.
    void Remember(const FontInfoPtr& font);

    // Every cached font in the order first read.
    const std::vector<FontInfoPtr>& All() const { return all_; }

private:
    std::unordered_map<PdfRef, FontInfoPtr, PdfRefHash> byRef_;
    // Direct dictionaries, held so that their address stays theirs.
    std::unordered_map<const PdfDict*, std::pair<std::shared_ptr<PdfDict>, FontInfoPtr>> byDict_;
    std::vector<FontInfoPtr> all_;
};

}  // namespace Vorn::Pagewright::Engine
