/*
 * Reads a font on first request and hands out the same record afterwards. Fonts walks a resources
 * dictionary, resolves its entries and passes them to Get, which looks in one of two maps: by
 * reference when the entry has one, by dictionary address otherwise. Remember puts in records made
 * elsewhere.
 */
#include "content/fonts/FontCache.h"

#include <utility>

#include "core/document/PdfDocument.h"

namespace Vorn::Pagewright::Engine {

FontInfoPtr FontCache::Get(PdfDocument* doc, const std::string& name, const std::shared_ptr<PdfDict>& dict,
                           const std::optional<PdfRef>& ref, bool* read) {
    // Cleared first so that a null dictionary or a cache hit leaves it false.
    if (read) *read = false;
    if (!dict) return nullptr;
    if (ref) {
        if (auto it = byRef_.find(*ref); it != byRef_.end()) return it->second;
    } else if (auto it = byDict_.find(dict.get()); it != byDict_.end()) {
        return it->second.second;
    }
    FontInfoPtr font = FontDecoder::ReadFont(doc, name, dict, ref);
    if (read) *read = true;
    if (ref)
        byRef_.emplace(*ref, font);
    else
        byDict_.emplace(dict.get(), std::make_pair(dict, font));
    all_.push_back(font);
    return font;
}

FontDecoder::FontMap FontCache::Fonts(PdfDocument* doc, const std::shared_ptr<PdfDict>& resources) {
    FontDecoder::FontMap fonts;
    if (!resources) return fonts;
    PdfObjPtr fontObj = resources->Get("Font");
    if (auto r = As<PdfRef>(fontObj)) fontObj = doc ? doc->ResolveObject(*r) : nullptr;
    auto fontDict = As<PdfDict>(fontObj);
    if (!fontDict) return fonts;
    // A copy of the entries: reading a font may resolve objects.
    std::vector<std::pair<std::string, PdfObjPtr>> entries;
    for (const auto& [name, value] : fontDict->Entries) entries.emplace_back(name, value);
    for (const auto& [name, value] : entries) {
        std::optional<PdfRef> ref;
        PdfObjPtr target = value;
        if (auto r = As<PdfRef>(value)) {
            // Kept beside the resolved dictionary as the cache key, so two pages naming the same
            // object get one record.
            ref = *r;
            target = doc ? doc->ResolveObject(*r) : nullptr;
        }
        auto dict = As<PdfDict>(target);
        if (!dict) continue;
        fonts.Set(name, Get(doc, name, dict, ref));
    }
    return fonts;
}

FontDecoder::FontMap FontCache::PageFonts(PdfDocument& doc, const PdfPage& page) {
    if (!page.Dict) return {};
    return Fonts(&doc, doc.PageResources(page));
}

void FontCache::Remember(const FontInfoPtr& font) {
    if (!font || !font->FontRef) return;
    // emplace leaves an existing record alone and reports false, which keeps a second record for
    // the same reference out of all_.
    if (byRef_.emplace(*font->FontRef, font).second) all_.push_back(font);
}

}  // namespace Vorn::Pagewright::Engine
