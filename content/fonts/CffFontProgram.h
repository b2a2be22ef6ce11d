#pragma once

// What text work needs of a CFF font program (a /FontFile3 of subtype
// Type1C): the glyph names it holds and its built-in encoding. Only simple
// (name-keyed) fonts are read; CID-keyed fonts and the predefined Expert
// charsets and encoding give nothing.

#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace Vorn::Pagewright::Engine {

struct CffFontProgram {
    // Glyph name of each glyph id.
    std::vector<std::string> GlyphNames;
    // Built-in encoding: glyph name per code 0..255 ("" for none); empty
    // when the encoding is not readable.
    std::vector<std::string> Encoding;

    // The first font of the CFF data, or none when it cannot be read (also
    // for CID-keyed fonts). Never raises.
    static std::optional<CffFontProgram> Read(std::span<const uint8_t> data);

    // The names and style the first font's Top DICT gives (CID-keyed fonts
    // too), or none when they cannot be read. Never raises.
    struct Names {
        std::string FontName, FullName, FamilyName, Weight;
        bool FixedPitch = false;
        bool Slanted = false;  // a non-zero ItalicAngle
    };
    static std::optional<Names> ReadNames(std::span<const uint8_t> data);

    // The CID of each glyph id of the first font: a CID-keyed font's
    // charset, the glyph id itself for a name-keyed one (as a CIDFontType0
    // program without CIDs is read). None when it cannot be read.
    // With blank, also whether each glyph's charstring draws nothing (it
    // only sets hints or the width before endchar).
    static std::optional<std::vector<uint16_t>> ReadCids(std::span<const uint8_t> data,
                                                          std::vector<bool>* blank = nullptr);
};

}  // namespace Vorn::Pagewright::Engine
