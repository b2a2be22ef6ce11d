/*
 * Lower-cases UTF-16 text by code point: a valid surrogate pair is joined, mapped and split again,
 * so the result has as many units as the input.
 */
#include "cli/run/TextCase.h"

#include "core/support/Unicode.h"

namespace Vorn::Pagewright::Cli {

std::u16string ToLowerInvariant(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                    text[i + 1] <= 0xDFFF;
        if (!pair) {
            // A lone surrogate maps to itself.
            out.push_back(static_cast<char16_t>(Unicode::ToLowerInvariantCodePoint(c)));
            continue;
        }
        // D801 DC00 gives 0x10400, which maps to 0x10428 and splits into D801 DC28. The split
        // relies on the mapped value staying at or above 0x10000.
        uint32_t cp = 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
        uint32_t lower = Unicode::ToLowerInvariantCodePoint(cp);
        out.push_back(static_cast<char16_t>(0xD800 + ((lower - 0x10000) >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + ((lower - 0x10000) & 0x3FF)));
        ++i;
    }
    return out;
}

}  // namespace Vorn::Pagewright::Cli
