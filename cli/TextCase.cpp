/*
 * Lower-cases UTF-16 text one code point at a time through ICU's simple mapping, which takes no
 * locale; a pair yields a pair and a single unit a single unit, so the length never changes.
 */
#include "cli/TextCase.h"

#include <unicode/uchar.h>

namespace Vorn::Pagewright::Cli {

std::u16string ToLowerInvariant(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                    text[i + 1] <= 0xDFFF;
        if (pair) {
            // U+10400 arrives as D801 DC00: 0x10000 + (1 << 10) + 0. Its lower case U+10428 goes
            // back out as D801 DC28.
            char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            char32_t lower = static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp)));
            if (lower < 0x10000 || lower > 0x10FFFF) lower = cp;
            out.push_back(static_cast<char16_t>(0xD800 + ((lower - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((lower - 0x10000) & 0x3FF)));
            ++i;
            continue;
        }
        // The simple mapping would turn U+0130 into a plain i, so it is kept; an unpaired
        // surrogate is copied as it came.
        if (c == 0x0130 || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(c);
            continue;
        }
        UChar32 lower = u_tolower(static_cast<UChar32>(c));
        out.push_back(lower >= 0 && lower < 0x10000 && !(lower >= 0xD800 && lower <= 0xDFFF)
                          ? static_cast<char16_t>(lower)
                          : c);
    }
    return out;
}

}  // namespace Vorn::Pagewright::Cli
