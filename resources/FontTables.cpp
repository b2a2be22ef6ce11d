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
    const GlyphWidth* at = std::lower_bound(metrics.widths, end, glyph,
                                            [](const GlyphWidth& g, std::string_view n) { return n > g.name; });
    return at != end && glyph == at->name ? at->width : -1;
}

char16_t ZapfDingbatsGlyphText(std::string_view glyph) {
    if (glyph.size() < 2 || glyph[0] != 'a' || glyph[1] < '0' || glyph[1] > '9') return 0;
    const EncodingTable* names = FindEncoding("ZapfDingbatsEncoding");
    const std::span<const char16_t> text = Detail::ZapfDingbatsText();
    for (size_t code = 0; names && code < names->size() && code < text.size(); ++code)
        if ((*names)[code] && glyph == (*names)[code]) return text[code];
    return 0;
}

}  // namespace Vorn::Pagewright::Resources::FontTables
