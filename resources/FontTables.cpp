/*
 * Finds encodings, font metrics, glyph widths and Zapf Dingbats characters in the tables that
 * Detail supplies. Encodings and metrics are searched from the front by exact, case-sensitive
 * name, and an unknown name gives null; glyphs are found by binary search.
 */
#include "resources/FontTables.h"

#include <algorithm>

namespace Vorn::Pagewright::Resources::FontTables {

const EncodingTable* FindEncoding(std::string_view name) {
    for (const NamedEncoding& e : Detail::Encodings())
        if (name == e.name) return e.table;
    return nullptr;
}

const FontMetrics* FindMetrics(std::string_view name) {
    for (const FontMetrics& m : Detail::Metrics())
        if (name == m.name) return &m;
    return nullptr;
}

int32_t GlyphAdvance(const FontMetrics& metrics, std::string_view glyph) {
    const GlyphWidth* end = metrics.widths + metrics.count;
    // The search needs widths sorted by glyph name in byte order. A missing glyph gives -1, which
    // a real width of 0 cannot be confused with.
    const GlyphWidth* at = std::lower_bound(metrics.widths, end, glyph,
                                            [](const GlyphWidth& g, std::string_view n) { return n > g.name; });
    return at != end && glyph == at->name ? at->width : -1;
}

char16_t ZapfDingbatsCharacter(std::string_view glyph) {
    const std::span<const GlyphCharacter> all = Detail::ZapfDingbatsCharacters();
    auto at = std::lower_bound(all.begin(), all.end(), glyph,
                               [](const GlyphCharacter& g, std::string_view n) { return n > g.name; });
    return at != all.end() && glyph == at->name ? at->character : u'\0';
}

}  // namespace Vorn::Pagewright::Resources::FontTables
