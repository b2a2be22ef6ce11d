#pragma once

// Reserved resource names of the fallback fonts ("__FB" and its styled,
// extended "__FBU..." and CJK "__FBUZ." forms), the standard-14 face that
// stands in for a name when nothing is embedded, and text width estimates in
// the built-in faces when a page font's own widths cannot be used.
//
//   std::string name = FallbackFontNames::GetResourceName(font);   // "__FBTB"
//   if (FallbackFontNames::NeedsUnicodeFallback(text))
//       name = FallbackFontNames::GetUnicodeResourceName(name);     // "__FBUTB"
//
// An absent name or text is passed as an empty one; both give the same
// answers. An absent font is a null pointer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "content/cjk/CjkFontLocator.h"
#include "content/fonts/FontInfo.h"

namespace Vorn::Pagewright::Engine {

class FallbackFontNames {
public:
    FallbackFontNames() = delete;

    // The simple name for the font's style: family "C" (monospace, tested
    // first), "T" (serif) or none, then "B" for bold, "I" for italic.
    // "__FB" for a null font.
    static std::string GetResourceName(const FontInfo* font);

    // "__FBU" followed by what comes after the first four characters of a
    // simple name; "__FBU" for a shorter name.
    static std::string GetUnicodeResourceName(std::string_view simpleName);

    // "__FBUZS", "__FBUZT", "__FBUZJ", "__FBUZK"; "__FBUZS" for None and
    // unknown values.
    static std::string GetCjkResourceName(CjkScript script);

    // None unless the name begins with "__FBUZ"; then "J", "K", "T" give
    // their scripts and any other rest HanSimplified.
    static CjkScript ParseCjkResourceName(std::string_view name);

    // A character is neither WinAnsi-mapped nor below 256.
    static bool NeedsUnicodeFallback(std::u16string_view text);

    // Fixed per-character estimate in thousandths of an em for U+0020 to
    // U+007E; 500 for every other character.
    static int32_t GetHelveticaWidth(char16_t c);

    // Width of text in thousandths of an em: in the system CJK font when the
    // text has CJK characters and one is found, else in the fallback faces
    // of the font's style; GetHelveticaWidth for whatever those cannot
    // measure. The font only selects the style; the user's CJK font, when
    // given, is tried before the installed ones.
    static int32_t MeasureTextWidth(std::u16string_view text, const FontInfo* font,
                                    const std::optional<CjkFontCandidate>& cjkUserFont = std::nullopt);

    // The standard-14 base font standing in for a simple name (exact match);
    // "Helvetica" for "__FB", extended names and anything else.
    static std::string GetStandardBaseFont(std::string_view name);
};

}  // namespace Vorn::Pagewright::Engine
