#pragma once

// One page font as text work sees it: how byte codes map to text and back,
// how wide each code is, whether codes are one or two bytes, its style, and
// the embedded TrueType program of composite fonts. Filled by
// FontDecoder::GetFonts, read and extended by decoding and encoding. Held by
// shared_ptr: engines find "the same font" by identity. Not thread-safe; a
// record belongs to one document and one engine run.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "content/fonts/FontCodeTables.h"
#include "content/truetype/TrueTypeFontProgram.h"
#include "core/objects/PdfRef.h"
#include "core/support/InsertionOrderedMap.h"

namespace Vorn::Pagewright::Engine {

class CidToUnicode;
class CodeSpace;
class PredefinedCMap;

class FontInfo {
public:
    using CodeTextMap = InsertionOrderedMap<int32_t, std::u16string>;
    using CharCodeMap = InsertionOrderedMap<char16_t, int32_t>;
    using WidthMap = InsertionOrderedMap<int32_t, int32_t>;
    using GlyphCharMap = InsertionOrderedMap<int32_t, char16_t>;

    // The resource name (the /Font key, without slash).
    std::string Name;
    // The /Encoding name (or an encoding dictionary's /BaseEncoding); only
    // ever compared with "Identity-H".
    std::string Encoding = "WinAnsiEncoding";
    // Code -> shown text: ToUnicode CMap, embedded program of Identity-H
    // fonts, glyphs added while encoding.
    CodeTextMap ToUnicodeMap;
    // One-character texts of ToUnicodeMap -> code; the first code entered
    // keeps a character.
    CharCodeMap ReverseToUnicodeMap;
    // Codes 0..255 named in /Differences, through the glyph-name list.
    CodeTextMap DifferencesMap;
    // One-character texts of DifferencesMap -> code, first code wins.
    CharCodeMap ReverseDifferencesMap;
    // Simple fonts whose base encoding is not WinAnsi (a named encoding, or
    // the built-in encoding of a Type1 font): codes 0..255 of that encoding,
    // through the glyph-name list. Empty: the base encoding is WinAnsi.
    CodeTextMap EncodingMap;
    // One-character texts of EncodingMap -> code, first code wins.
    CharCodeMap ReverseEncodingMap;
    // Simple fonts: the glyph name of each code 0..255 (base encoding with
    // /Differences applied, "" for none); empty for composite fonts.
    std::vector<std::string> CodeGlyphNames;
    // Embedded Type1 or CFF programs: the glyph names the program holds
    // (its /CharSet, or read from the program); none when unknown.
    std::optional<std::unordered_set<std::string>> GlyphNameSet;
    // The font descriptor has a /FontFile or /FontFile3 program.
    bool HasType1Program = false;
    // A Type 3 font with a /CharProcs dictionary: GlyphNameSet holds its
    // glyph names.
    bool HasCharProcs = false;
    // The font descriptor's /Flags (bit 3: symbolic), 0 when absent.
    int64_t DescriptorFlags = 0;
    // Composite fonts with a /CIDToGIDMap stream: CID -> glyph id, and each
    // glyph id's lowest CID; none for Identity or no map.
    std::optional<std::vector<uint16_t>> CidToGid;
    InsertionOrderedMap<int32_t, int32_t> GlyphToCid;
    // Code -> advance width in thousandths of an em.
    WidthMap Widths;
    // The /Subtype name ("Type0", "TrueType", "Type1", ...), or "".
    std::string Subtype;
    // The reference the /Font dictionary names this font by; none for a
    // direct font dictionary.
    std::optional<PdfRef> FontRef;
    // Composite fonts: the first /DescendantFonts element when a reference.
    std::optional<PdfRef> DescendantFontRef;
    // The /ToUnicode entry when a reference.
    std::optional<PdfRef> ToUnicodeRef;
    // The parsed /FontFile2 program (FontDecoder::LoadEmbeddedProgram).
    std::shared_ptr<TrueTypeFontProgram> EmbeddedProgram;
    // Glyph id -> first character the program maps to it; built on first use
    // by decoding composite fonts without ToUnicode.
    std::optional<GlyphCharMap> GlyphToCharCache;
    // Simple fonts whose /Widths hold fractions: each code's width as
    // written (Widths keeps them truncated); used where it still agrees
    // with Widths.
    std::shared_ptr<const std::array<double, 256>> ExactWidths;
    // Composite fonts whose /W holds fractions: those codes' widths as
    // written, used where they still agree with Widths.
    std::shared_ptr<const std::unordered_map<int32_t, double>> ExactCodeWidths;
    // Composite fonts of an Adobe character collection without ToUnicode:
    // the collection's CID -> Unicode table (codes are CIDs for Identity-H
    // and Identity-V); null otherwise or when the table is not installed.
    std::shared_ptr<const CidToUnicode> CollectionText;
    // The collection ("Korea1") whose own Unicode map the ToUnicode CMap
    // uses: a code the CMap does not map reads as that map gives its CID.
    std::string ToUnicodeUsesCollection;
    // Such a font whose /Encoding names a predefined CMap of its collection
    // (UniJIS-UCS2-H, H, ...), or any composite font whose embedded CMap
    // mixes code lengths: the CMap's code -> CID table. Widths are then held
    // by code, not by CID. Null for Identity encodings.
    std::shared_ptr<const PredefinedCMap> CodeCids;
    // A composite font of an Adobe collection whose codes cannot be read
    // (no ToUnicode, no program map, the collection's table not installed):
    // its text decodes as the codes themselves. Readers warn once per font.
    bool TextUnreadable = false;
    // Width of codes absent from Widths: /DW (1000 when absent) for composite
    // fonts, the descriptor's /MissingWidth (0 when absent) for simple fonts
    // with /Widths.
    int32_t DefaultWidth = 0;
    // A ToUnicode CMap was read completely, or the code map was filled from
    // the embedded program.
    bool HasToUnicode = false;
    // Codes are two bytes, big-endian (composite fonts; see CodeLengths).
    bool IsType0 = false;
    // Composite fonts whose CMap's codes are not all two bytes (RKSJ and
    // EUC CMaps, embedded CMaps of one-byte or mixed codes): the codespace
    // that cuts codes from shown strings. Null: IsType0 decides.
    std::shared_ptr<const CodeSpace> CodeLengths;
    // Composite fonts whose /Encoding is a CMap stream with a codespace of
    // its own: its codes' lengths are known (CodeLengths, else two bytes),
    // whatever the ToUnicode CMap's codespace says.
    bool EncodingCodeSpaceRead = false;
    // Widths are known; measuring answers -1 without them.
    bool HasWidths = false;
    // LoadEmbeddedProgram has run.
    bool ProgramLoadTried = false;
    // Composite fonts with a CFF program (/FontFile3): whether each CID
    // 0..65535 has a glyph in it; none when there is no such program or it
    // cannot be read (FontDecoder::ProgramCids, loaded once).
    std::optional<std::vector<bool>> CffCids;
    // With CffCids: the CIDs whose charstring draws nothing (a subset's
    // left-out glyphs, spaces).
    std::vector<bool> CffBlankCids;
    // With CffCids: the top of each CID's outline in thousandths of text
    // space, kUnknownGlyphTop where it is not known or draws nothing.
    std::vector<int16_t> CffGlyphTops;
    static constexpr int16_t kUnknownGlyphTop = INT16_MIN;
    bool CffCidsTried = false;
    // Simple fonts with a CFF program (/FontFile3): the top of the glyph
    // each code 0..255 names, as CffGlyphTops; empty when there is no such
    // program or it cannot be read (FontDecoder::SimpleCffTops, loaded once).
    std::vector<int16_t> CffCodeTops;
    bool CffCodeTopsTried = false;
    // The font descriptor's /Ascent (0: absent), read with the embedded
    // program.
    double DescriptorAscent = 0;
    // GlyphCoverage: the height the ordinary forms of the font's capitals
    // and ascender letters reach (0: not known); computed once.
    std::optional<double> TallLetterHeight;
    // Glyph space to text space: /FontMatrix of a Type 3 font, else widths
    // in thousandths.
    std::array<double, 6> FontMatrix{0.001, 0, 0, 0.001, 0, 0};
    bool IsBold = false;
    bool IsItalic = false;
    bool IsSerif = false;
    bool IsMonospace = false;
    // Encoding added glyphs of the embedded program to the maps; the font's
    // /W array and ToUnicode stream must be rewritten.
    bool GlyphsAdded = false;

    // Codes of ToUnicodeMap by the one character they show, every code in
    // map order; built on first use by GlyphCoverage, rebuilt when the map
    // has grown (CodesByCharSource: its size then).
    std::optional<InsertionOrderedMap<char16_t, std::vector<int32_t>>> CodesByChar;
    size_t CodesByCharSource = 0;

    // One-byte code tables derived from the members above (see
    // FontDecoder::ByteTables); dropped here after overwriting an entry of
    // Widths or a code map in place.
    void InvalidateTables() { CodeTables.Reset(); }
    mutable ByteTablesSlot CodeTables;
};

using FontInfoPtr = std::shared_ptr<FontInfo>;

}  // namespace Vorn::Pagewright::Engine
