#pragma once

// Fonts of a page's resources and the text their shown strings hold.
//
//   auto fonts = FontDecoder::GetPageFonts(doc, page);        // name -> FontInfo
//   FontInfo* font = ...;                                     // may be null
//   std::u16string text = FontDecoder::DecodeText(font, str);
//   int32_t width = FontDecoder::GetTjArrayWidth(font, tj);  // -1: no widths
//   auto encoded = FontDecoder::EncodeText(font, u"new", false, &doc);
//
// A null font means "no font": strings then read and write as WinAnsi. A
// null document means no object can be resolved and no program loaded.
// Font data that cannot be read is never an error: what was read is kept.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/fonts/CodeSpace.h"
#include "content/fonts/FontInfo.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Bytes.h"
#include "core/support/InsertionOrderedMap.h"
#include "core/support/Limits.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;
struct PdfPage;

namespace FontDecoder {

using FontMap = InsertionOrderedMap<std::string, FontInfoPtr>;

// Bounds on hostile CMaps and width arrays: codes per range, and entries
// stored per CMap or /W array in all.
inline constexpr int64_t kMaxRangeCodes = Limits::kMaxRangeCodes;
inline constexpr int64_t kMaxEntries = Limits::kMaxCMapEntries;

// ---- Codes ----

// The number of bytes of the code at the start of the n bytes at p: the
// font's codespace where it has one (CodeLengths), else two for a composite
// font and one otherwise; 0 when fewer bytes remain than the code needs.
// Every reader cuts codes from strings through this.
inline size_t CodeLength(const FontInfo* font, const uint8_t* p, size_t n) {
    if (font && font->CodeLengths) return font->CodeLengths->Next(p, n);
    const size_t step = font && font->IsType0 ? 2 : 1;
    return n >= step ? step : 0;
}
// The number of bytes a code is written in.
inline size_t CodeByteCount(const FontInfo* font, int32_t code) {
    if (font && font->CodeLengths) return font->CodeLengths->LengthOf(code);
    return font && font->IsType0 ? 2 : 1;
}
// The big-endian value of a code's bytes.
inline int32_t CodeValue(const uint8_t* p, size_t length) {
    uint32_t v = 0;
    for (size_t k = 0; k < length; ++k) v = v << 8 | p[k];
    return static_cast<int32_t>(v);
}
// Whether word spacing (Tw) applies to the code: the one-byte code 32.
inline bool IsWordSpaceCode(int32_t code, size_t length) { return code == 32 && length == 1; }

// ---- Font dictionaries ----

// The fonts of the page's (inherited) /Resources; empty when it is not a
// dictionary.
FontMap GetPageFonts(PdfDocument& doc, const PdfPage& page);
// One FontInfo per /Font entry that is, or references, a dictionary, in
// the /Font dictionary's order. Nothing is cached between calls.
FontMap GetFonts(PdfDocument* doc, const std::shared_ptr<PdfDict>& resources);
// Reads one font dictionary (`ref` is the reference it was named by).
FontInfoPtr ReadFont(PdfDocument* doc, const std::string& name, const std::shared_ptr<PdfDict>& dict,
                     const std::optional<PdfRef>& ref);
// The font's style (IsSerif, IsMonospace, IsBold, IsItalic) and
// DescriptorFlags, from its name, its descriptor and its program, in that
// order of trust.
void ReadStyle(PdfDocument* doc, const PdfDict& fontDict, FontInfo& font);
// Loads the font's /FontFile2 once (never retried); whether
// EmbeddedProgram is set.
bool LoadEmbeddedProgram(PdfDocument* doc, FontInfo& font);
// A composite font's CFF program (/FontFile3 of a CIDFontType0): which
// CIDs it holds glyphs for, loaded once; null without such a program.
const std::vector<bool>* ProgramCids(PdfDocument* doc, FontInfo& font);
// A simple font's CFF program (/FontFile3, not an OpenType one): the top of
// the glyph each code names (FontInfo::CffCodeTops), loaded once; null
// without such a program.
const std::vector<int16_t>* SimpleCffTops(PdfDocument* doc, FontInfo& font);
// Identity-H codes are glyph ids: fills ToUnicodeMap and
// ReverseToUnicodeMap from the program's character map where they have
// no entry, then sets HasToUnicode when ToUnicodeMap is not empty.
void FillCodeMapFromProgram(FontInfo& font);

// Composite fonts: reads the descendant's /CIDToGIDMap stream (CidToGid,
// GlyphToCid); nothing for /Identity or none.
void ReadCidToGidMap(PdfDocument* doc, FontInfo& font);
// The code (CID) showing a glyph: the glyph id itself without a CID map,
// else its lowest CID; none when no CID maps to it.
std::optional<int32_t> CodeOfGlyph(const FontInfo& font, int32_t glyph);
// The glyph id a composite code shows (through the CID map when there is one).
int32_t GlyphOfCode(const FontInfo& font, int32_t code);

// ---- Simple-font encodings ----

// The standard font a /BaseFont names ("Helvetica-Bold", "Times-Roman",
// "Courier", "Symbol", ...), accepting a subset prefix and the common
// alternative names (Arial, TimesNewRoman, CourierNew and their styles);
// "" for any other.
std::string StandardFontName(std::string_view baseFont);
// The encoding of a simple font: Encoding, CodeGlyphNames, EncodingMap
// (base encoding other than WinAnsi: a named one, or for Type1 fonts the
// built-in one: the embedded program's (a Type1 cleartext /Encoding, a CFF
// encoding), the symbol fonts' own, else StandardEncoding), /Differences,
// and the glyph names of an embedded Type1 or CFF program (/CharSet, else
// the CFF charset).
void ReadSimpleEncoding(PdfDocument* doc, const PdfDict& fontDict, FontInfo& font);
// A standard font without /Widths: the widths of its encoded glyphs from
// the standard metrics (Courier: 600).
void ReadStandardWidths(const PdfDict& fontDict, FontInfo& font);
// A standard font drawn without a program of its own whose /Widths leave
// codes out (a FirstChar past the space): those codes take the
// descriptor's /MissingWidth when it gives one, else the standard
// metrics of their glyphs, as readers draw them with the standard font.
void FillStandardWidthGaps(PdfDocument* doc, const PdfDict& fontDict, FontInfo& font);
// The code the font's own encoding gives c: /Differences, else the base
// encoding (WinAnsi when EncodingMap is empty, where a code /Differences
// redefines does not count).
bool TryFontCode(const FontInfo& font, char16_t c, int32_t& code);

// ---- ToUnicode CMaps and /W arrays ----

// Reads decoded CMap bytes into the font's maps. A composite font's code
// lengths are its encoding CMap's (Identity: two bytes); only when that
// CMap was not read does this codespace decide them (IsType0, or
// CodeLengths where it mixes lengths). A bfrange code whose destination is
// not valid text (a run into the surrogates, past U+10FFFF, malformed
// UTF-16) gets no entry; a several-character destination (a ligature)
// increments its last character. Raises no error.
void ParseToUnicode(std::span<const uint8_t> cmap, FontInfo& font);
inline void ParseToUnicode(const Bytes& cmap, FontInfo& font) {
    ParseToUnicode(std::span<const uint8_t>(cmap.data(), cmap.size()), font);
}
// A complete ToUnicode CMap (ASCII) of every ToUnicodeMap entry.
Bytes BuildToUnicodeCMap(const FontInfo& font);
// A CIDFont /W array of the font's widths: c [w1 w2 ...] per run of
// consecutive codes.
std::shared_ptr<PdfArray> BuildWidthArray(const FontInfo& font);

// ---- Shown text ----

// A simple font's tables of codes 0..255 (widths, decoded texts) and of
// characters 0..255 (ReverseToUnicodeMap codes, glyphs of the embedded
// program), built on first use and rebuilt when the font's maps have grown,
// its program was loaded, or its default width or ToUnicode flag changed;
// see FontInfo::InvalidateTables. Building writes to the record: one shared
// between threads builds its tables before it is shared.
const ByteCodeTables& ByteTables(const FontInfo& font);

std::u16string DecodeText(FontInfo* font, const PdfStr& str);
// Appends what DecodeText gives to out.
void AppendText(FontInfo* font, const PdfStr& str, std::u16string& out);
// Appends the text of one code as DecodeText decodes it (one or two bytes).
void AppendCodeText(FontInfo* font, int32_t code, std::u16string& out);
// When every one-byte code of the font reads as one unit (a simple font, or
// none), the 256 units AppendCodeText gives; else null. Valid while the
// font's maps stay as they are (see ByteTables).
const char16_t* SingleUnitCodeTexts(FontInfo* font);
// DecodeText, after loading a composite font's program and filling its
// code map when it has no ToUnicode.
std::u16string DecodeTextLoadingCmap(FontInfo* font, const PdfStr& str, PdfDocument* doc);
// The letters a Latin presentation-form ligature (U+FB00 ff .. U+FB06 st)
// stands for, as NFKC gives them; empty for any other unit. Decoding keeps
// the ligature; a search reads it as its letters.
std::u16string_view LigatureLetters(char16_t unit);
// Whether the text holds a unit LigatureLetters spells out.
bool HasLigatureForms(std::u16string_view text);
// The decoded text of every string of a TJ array, concatenated.
std::u16string GetTjArrayText(FontInfo* font, const PdfArray& array);
// Width in thousandths of an em (32-bit wrap-around), or -1 without a
// font or widths.
int32_t GetStringWidth(const FontInfo* font, const PdfStr& str);
// Sum of the strings' widths minus the numbers, or -1.
int32_t GetTjArrayWidth(const FontInfo* font, const PdfArray& array);

// Codes through ReverseToUnicodeMap (simple fonts fall back to WinAnsi);
// hexadecimal when asked or when the font is composite.
std::shared_ptr<PdfStr> EncodeWithCodeMap(const FontInfo& font, std::u16string_view text, bool hex);
// Encodes without adding glyphs.
std::shared_ptr<PdfStr> EncodeTextMapped(const FontInfo* font, std::u16string_view text, bool hex);
// Encodes; with a document, characters a ToUnicode font lacks may get
// glyphs of its embedded program (GlyphsAdded is then set).
std::shared_ptr<PdfStr> EncodeText(FontInfo* font, std::u16string_view text, bool hex, PdfDocument* doc);
// The same, preferring for a character the font shows by several codes one
// of `running` (the codes of the text the new text joins); see
// GlyphCoverage::CodeFor.
std::shared_ptr<PdfStr> EncodeText(FontInfo* font, std::u16string_view text, bool hex, PdfDocument* doc,
                                   std::span<const int32_t> running);
// Positions of the characters the font cannot show, ascending; none when
// it can show them all. A character the encoding gives a code for counts
// as missing when that code reaches no glyph the embedded program draws
// (GlyphCoverage).
std::optional<std::vector<int32_t>> FindMissingChars(FontInfo* font, std::u16string_view text,
                                                     PdfDocument* doc);
// The same, where a character's code among `running` (the codes of the text
// the new text joins) serves even when its glyph is another form of the
// character (a small capital in a line of small capitals); see
// GlyphCoverage::CodeFor.
std::optional<std::vector<int32_t>> FindMissingChars(FontInfo* font, std::u16string_view text, PdfDocument* doc,
                                                     std::span<const int32_t> running);
// Composite Identity-H fonts: maps c to its glyph id in the embedded
// program (with its width); the code now mapped to c, or 0.
int32_t AddGlyphForChar(PdfDocument* doc, FontInfo& font, char16_t c);

// ---- TJ arrays ----

// A new TJ array showing newText: unchanged characters stay in their
// strings (composite fonts keep their exact codes), the changed middle
// goes into the string where the change begins, and unless noCompensation
// a narrower result gets one number keeping the text after the change in
// place. The old array is not changed.
//
// With edits (two or more, in order, not overlapping, positions in the old
// text), each edit's new text goes into the string where that edit begins,
// so that several changed words of one array keep their own strings and the
// numbers between them; the width change of every edit but the last is
// taken up by the gap number that follows it, when that gap holds it.
struct TjTextEdit {
    size_t Start = 0;  // old text [Start, End)
    size_t End = 0;
    std::u16string Text;
};
std::shared_ptr<PdfArray> ReplaceTjArrayText(FontInfo* font, const PdfArray& array,
                                             std::u16string_view newText, bool noCompensation,
                                             const std::vector<TjTextEdit>* edits = nullptr);
// The same, encoding through EncodeText with the document.
std::shared_ptr<PdfArray> ReplaceTjArrayTextAddingGlyphs(FontInfo* font, const PdfArray& array,
                                                         std::u16string_view newText, PdfDocument* doc,
                                                         bool noCompensation,
                                                         const std::vector<TjTextEdit>* edits = nullptr);
}  // namespace FontDecoder

}  // namespace Vorn::Pagewright::Engine
