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

const std::u16string* SimpleCodeText(const FontInfo& font, int32_t code) {
    if (font.HasToUnicode)
        if (const std::u16string* text = font.ToUnicodeMap.Find(code)) return text;
    if (const std::u16string* text = font.DifferencesMap.Find(code)) return text;
    return font.EncodingMap.Find(code);
}

}  // namespace

const ByteCodeTables& FontDecoder::ByteTables(const FontInfo& font) {
    const ByteTableSource source = SourceOf(font);
    if (const ByteCodeTables* tables = font.CodeTables.Get(); tables && tables->Source == source) return *tables;
    ByteCodeTables& tables = font.CodeTables.Emplace();
    tables.Source = source;
    tables.SingleUnits = true;
    for (int32_t code = 0; code < 256; ++code) {
        const int32_t* width = font.Widths.Find(code);
        tables.Widths[code] = width ? *width : font.DefaultWidth;
        std::u16string& text = tables.Texts[code];
        if (const std::u16string* mapped = SimpleCodeText(font, code))
            text = *mapped;
        else
            text.assign(1, WinAnsiCodec::DecodeByte(static_cast<uint8_t>(code)));
        tables.Units[code] = text.size() == 1 ? text[0] : 0;
        if (text.size() != 1) tables.SingleUnits = false;

        const char16_t c = static_cast<char16_t>(code);
        const int32_t* reverse = font.ReverseToUnicodeMap.Find(c);
        tables.HasCode[code] = reverse != nullptr;
        tables.Codes[code] = reverse ? *reverse : 0;
        int32_t glyph, advance;
        tables.ProgramGlyphs[code] = source.Program && source.Program->TryGetGlyph(c, glyph, advance);
    }
    return tables;
}

}  // namespace Vorn::Pagewright::Engine
