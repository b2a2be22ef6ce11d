#pragma once

// What text work needs of a CFF font program (a /FontFile3 of subtype
// Type1C or CIDFontType0C): the glyph names it holds and its built-in
// encoding (simple, name-keyed fonts only; the predefined Expert charsets
// and encoding give nothing), the CIDs of a CID-keyed font, and the bounds
// of every glyph's outline.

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

    // The bounds of a glyph's outline in thousandths of text space (glyph
    // units through the FontMatrix). Curves are bounded by their control
    // points, which contain the curve: the box can be larger than the ink
    // where a curve bulges less than its handles, never smaller.
    struct GlyphBounds {
        // The charstring was followed to its endchar. Not known: an
        // operator this reader does not follow (storage, random numbers,
        // an accented endchar of two standard glyphs), more operands than
        // the stack holds, a subroutine missing or nested deeper than 10,
        // a glyph or font past its work bound, data cut short.
        bool Known = false;
        // It draws a path; the box is then its bounds.
        bool Drawn = false;
        double XMin = 0, YMin = 0, XMax = 0, YMax = 0;
    };
    // Each glyph id's bounds in the first font: Type 2 charstrings with the
    // global subroutines and the local ones of the glyph's Private DICT
    // (CID-keyed fonts: the Font DICT its FDSelect names). None when the
    // font's INDEXes or DICTs cannot be read or its charstrings are not
    // Type 2. Never raises; bounded work on any data.
    static std::optional<std::vector<GlyphBounds>> ReadBounds(std::span<const uint8_t> data);
};

}  // namespace Vorn::Pagewright::Engine
