/*
 * Builds and refreshes the per-font arrays that answer lookups for codes and characters 0..255.
 * ByteTables takes a snapshot of the font's map sizes, program pointer and defaults, returns the
 * stored tables while the snapshot matches, and otherwise refills them in place. A second pass
 * stores full strings only when some code's text is not one unit long.
 */
#include "content/fonts/FontCodeTables.h"

#include "content/fonts/FontDecoder.h"
#include "content/fonts/WinAnsiCodec.h"

namespace Vorn::Pagewright::Engine {

namespace {

ByteTableSource SourceOf(const FontInfo& font) {
    ByteTableSource source;
    source.Widths = font.Widths.size();
    source.ToUnicode = font.ToUnicodeMap.size();
    source.Differences = font.DifferencesMap.size();
    source.Encoding = font.EncodingMap.size();
    source.ReverseToUnicode = font.ReverseToUnicodeMap.size();
    source.Program = font.EmbeddedProgram.get();
    source.DefaultWidth = font.DefaultWidth;
    source.HasToUnicode = font.HasToUnicode;
    return source;
}

// The text of a simple font's code: ToUnicode, /Differences, the base
// encoding; null for WinAnsi.
const std::u16string* SimpleCodeText(const FontInfo& font, int32_t code) {
    // ToUnicodeMap counts only while the flag is set; a code it lacks still falls through to the
    // other maps.
    if (font.HasToUnicode)
        if (const std::u16string* text = font.ToUnicodeMap.Find(code)) return text;
    if (const std::u16string* text = font.DifferencesMap.Find(code)) return text;
    return font.EncodingMap.Find(code);
}

}  // namespace

const ByteCodeTables& FontDecoder::ByteTables(const FontInfo& font) {
    const ByteTableSource source = SourceOf(font);
    if (const ByteCodeTables* tables = font.CodeTables.Get(); tables && tables->Source == source) return *tables;
    // An existing object is reused, so whatever an earlier build left must be reset or overwritten
    // below.
    ByteCodeTables& tables = font.CodeTables.Emplace();
    tables.Source = source;
    tables.Scaled.Valid = false;
    tables.SingleUnits = true;
    for (int32_t code = 0; code < 256; ++code) {
        const int32_t* width = font.Widths.Find(code);
        tables.Widths[code] = width ? *width : font.DefaultWidth;
        tables.Ems[code] = static_cast<double>(tables.Widths[code]) / 1000;
        const std::u16string* mapped = SimpleCodeText(font, code);
        if (!mapped)
            tables.Units[code] = WinAnsiCodec::DecodeByte(static_cast<uint8_t>(code));
        else
            tables.Units[code] = mapped->size() == 1 ? (*mapped)[0] : 0;
        // A code mapped to two letters has unit 0 and turns SingleUnits off for the whole font;
        // its text is then in Texts.
        if (mapped && mapped->size() != 1) tables.SingleUnits = false;

        // From here the index is a character, not a code.
        const char16_t c = static_cast<char16_t>(code);
        const int32_t* reverse = font.ReverseToUnicodeMap.Find(c);
        tables.HasCode[code] = reverse != nullptr;
        tables.Codes[code] = reverse ? *reverse : 0;
        int32_t glyph, advance;
        tables.ProgramGlyphs[code] = source.Program && source.Program->TryGetGlyph(c, glyph, advance);
    }
    tables.Texts.clear();
    if (!tables.SingleUnits) {
        // Some code shows several characters or none.
        tables.Texts.resize(256);
        for (int32_t code = 0; code < 256; ++code) {
            const std::u16string* mapped = SimpleCodeText(font, code);
            // Unmapped codes repeat their WinAnsi unit, so Texts alone answers for all 256 codes.
            tables.Texts[code] = mapped ? *mapped : std::u16string(1, tables.Units[code]);
        }
    }
    return tables;
}

}  // namespace Vorn::Pagewright::Engine
