#pragma once

// PostScript glyph names to Unicode text: the Adobe Glyph List (a built-in
// resource, loaded once per process under its own lock), ligature names
// joined by "_", and the "uniXXXX" and "uXXXX[XX]" conventions.

#include <optional>
#include <string>
#include <string_view>

#include "core/support/InsertionOrderedMap.h"

namespace Vorn::Pagewright::Engine {

class GlyphNames {
public:
    using List = InsertionOrderedMap<std::string, std::u16string>;

    // The text of a glyph name (a leading "/" allowed), or none: ".notdef"
    // and other names starting with a period, unknown names, ligatures with
    // an unknown part. A suffix after the first period (".sc", ".alt") is
    // ignored.
    static std::optional<std::u16string> GetUnicode(std::string_view name);

    // The process-wide list, loaded on first use from the first resource
    // whose name ends with "AdobeGlyphList.txt" (empty when there is none).
    static const List& GetList();

    // Reads glyph-list text: "name;XXXX[ XXXX...]" lines, "#" comments and
    // empty lines skipped; a line whose code points do not all parse (hex,
    // at most U+10FFFF, no surrogates, single blanks between) is dropped; a
    // repeated name takes the later value. An optional UTF-8 byte-order mark
    // is skipped; other bytes above 0x7F read as "?".
    static List ParseList(std::string_view text);
};

}  // namespace Vorn::Pagewright::Engine
