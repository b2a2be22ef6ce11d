/*
 * Converts font styles and CJK scripts to reserved resource names and estimates text widths in the
 * faces behind them. MeasureTextWidth joins the parts: it tries one CJK font for the whole text,
 * otherwise builds the style's name, gets the simple and, if needed, the extended face from
 * FallbackFontProvider, and fills gaps from the Helvetica table. The names are keys of the
 * provider's table, so their prefix and letter order must stay the same in both places. Nothing
 * here keeps state between calls.
 */
#include "content/fallback/FallbackFontNames.h"

#include <array>
#include <memory>
#include <utility>

#include "content/fallback/FallbackFontProvider.h"
#include "content/fonts/WinAnsiCodec.h"
#include "core/support/Wrap.h"

namespace Vorn::Pagewright::Engine {

namespace {

// No style letter is Z, so an extended name such as "__FBUTB" cannot be taken for a CJK one.
constexpr std::string_view kCjkPrefix = "__FBUZ";

// Estimates for U+0020..U+007E, in code order.
constexpr std::array<int16_t, 95> kHelveticaWidths = {
    278,  278, 278, 556, 556, 889, 667, 191,  // space ! " # $ % & '
    333,  333, 389, 584, 278, 333, 278, 278,  // ( ) * + , - . /
    556,  556, 556, 556, 556, 556, 556, 556,  // 0-7
    556,  556, 278, 278, 584, 584, 584, 556,  // 8 9 : ; < = > ?
    1015, 667, 667, 722, 722, 667, 611, 778,  // @ A-G
    722,  278, 500, 667, 556, 833, 722, 778,  // H-O
    667,  778, 667, 667, 611, 722, 667, 944,  // P-W
    667,  667, 611, 333, 278, 333, 469, 556,  // X Y Z [ \ ] ^ _
    278,  556, 556, 556, 556, 556, 278, 556,  // ` a-g
    556,  278, 278, 556, 278, 833, 556, 556,  // h-o
    556,  556, 278, 500, 278, 556, 500, 722,  // p-w
    500,  500, 500, 334, 278, 334, 584,       // x y z { | } ~
};

// Sum of TryGetGlyph widths in program, GetHelveticaWidth where the lookup
// fails or gives less than 1.
int32_t MeasureInProgram(std::u16string_view text, const TrueTypeFontProgram* program) {
    int32_t total = 0;
    for (char16_t c : text) {
        int32_t glyph = 0;
        int32_t width = 0;
        // A null program is allowed and makes the whole text an estimate.
        if (program == nullptr || !program->TryGetGlyph(c, glyph, width) || width < 1)
            width = FallbackFontNames::GetHelveticaWidth(c);
        total = Wrap::Add32(total, width);
    }
    return total;
}

}  // namespace

std::string FallbackFontNames::GetResourceName(const FontInfo* font) {
    std::string name = "__FB";
    if (font == nullptr) return name;
    // Three families, each with or without bold and italic, give the twelve base names of the
    // provider. The letters are added in a fixed order: a bold italic serif font gives "__FBTBI",
    // and "__FBTIB" would find no face.
    if (font->IsMonospace)
        name += 'C';
    else if (font->IsSerif)
        name += 'T';
    if (font->IsBold) name += 'B';
    if (font->IsItalic) name += 'I';
    return name;
}

std::string FallbackFontNames::GetUnicodeResourceName(std::string_view simpleName) {
    std::string name = "__FBU";
    // Cuts off "__FB", so "__FBTB" becomes "__FBUTB". The length test matters because substr
    // throws when the start lies past the end.
    if (simpleName.size() > 4) name.append(simpleName.substr(4));
    return name;
}

std::string FallbackFontNames::GetCjkResourceName(CjkScript script) {
    switch (script) {
        case CjkScript::HanTraditional: return "__FBUZT";
        case CjkScript::Japanese: return "__FBUZJ";
        case CjkScript::Korean: return "__FBUZK";
        default: return "__FBUZS";
    }
}

CjkScript FallbackFontNames::ParseCjkResourceName(std::string_view name) {
    if (!name.starts_with(kCjkPrefix)) return CjkScript::None;
    std::string_view rest = name.substr(kCjkPrefix.size());
    if (rest == "J") return CjkScript::Japanese;
    if (rest == "K") return CjkScript::Korean;
    if (rest == "T") return CjkScript::HanTraditional;
    // The bare prefix ends up here too. None does not survive a round trip: GetCjkResourceName
    // gives "__FBUZS" for it, which reads back as HanSimplified.
    return CjkScript::HanSimplified;
}

bool FallbackFontNames::NeedsUnicodeFallback(std::u16string_view text) {
    for (char16_t c : text) {
        uint8_t code = 0;
        // MeasureTextWidth picks the face of each character by the same test, so the extended face
        // is requested just when some character will use it. Empty text needs none.
        if (!WinAnsiCodec::TryGetByte(c, code)) return true;
    }
    return false;
}

int32_t FallbackFontNames::GetHelveticaWidth(char16_t c) {
    // Keeps the index within the 95 entries: 'A' is 0x41, index 33, width 667.
    if (c < 0x20 || c > 0x7E) return 500;
    return kHelveticaWidths[c - 0x20];
}

int32_t FallbackFontNames::MeasureTextWidth(std::u16string_view text, const FontInfo* font,
                                            const std::optional<CjkFontCandidate>& cjkUserFont) {
    // The script is detected for the text as a whole, so Latin letters mixed with CJK ones are
    // measured in the CJK font as well. If no such font is found, the style's faces below take
    // over.
    CjkScript script = CjkFontLocator::DetectScript(text);
    if (script != CjkScript::None) {
        if (std::shared_ptr<const CjkFont> cjk = CjkFontLocator::ResolveFont(script, cjkUserFont))
            return MeasureInProgram(text, cjk->Program.get());
    }

    std::string name = GetResourceName(font);
    std::shared_ptr<const FallbackFontData> simple;
    // A provider set by a test hook may leave a face behind on failure; after the reset the
    // pointer alone tells whether there is one.
    if (!FallbackFontProvider::TryGet(name, simple)) simple.reset();
    std::shared_ptr<const FallbackFontData> extended;
    if (NeedsUnicodeFallback(text) && !FallbackFontProvider::TryGet(GetUnicodeResourceName(name), extended))
        extended.reset();

    int32_t total = 0;
    for (char16_t c : text) {
        uint8_t b = 0;
        bool hasByte = WinAnsiCodec::TryGetByte(c, b);
        int32_t w = 0;
        if (hasByte) {
            // Widths starts at code 32, so a lower code would index before the array; it keeps 0
            // and gets the estimate.
            if (simple && b > 31) w = simple->Widths[b - 32];
        } else if (extended && extended->Program) {
            int32_t glyph = 0;
            int32_t width = 0;
            if (extended->Program->TryGetGlyph(c, glyph, width)) w = width;
        }
        // Covers a missing face, a missing glyph and a glyph of zero width alike.
        if (w < 1) w = GetHelveticaWidth(c);
        total = Wrap::Add32(total, w);
    }
    return total;
}

std::string FallbackFontNames::GetStandardBaseFont(std::string_view name) {
    // Holds eleven of the twelve simple names; plain "__FB" is left to the default below.
    static constexpr std::pair<std::string_view, std::string_view> kFaces[] = {
        {"__FBB", "Helvetica-Bold"},       {"__FBI", "Helvetica-Oblique"},
        {"__FBBI", "Helvetica-BoldOblique"}, {"__FBT", "Times-Roman"},
        {"__FBTB", "Times-Bold"},          {"__FBTI", "Times-Italic"},
        {"__FBTBI", "Times-BoldItalic"},   {"__FBC", "Courier"},
        {"__FBCB", "Courier-Bold"},        {"__FBCI", "Courier-Oblique"},
        {"__FBCBI", "Courier-BoldOblique"},
    };
    for (const auto& [key, face] : kFaces)
        if (key == name) return std::string(face);
    return "Helvetica";
}

}  // namespace Vorn::Pagewright::Engine
