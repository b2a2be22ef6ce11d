// Shown strings decoded into text, text encoded into codes, the characters a
// font cannot show, and widths of strings and TJ arrays.

#include <cmath>
#include <string>

#include "content/fonts/FontDecoder.h"
#include "content/fonts/FontHex.h"
#include "content/fonts/WinAnsiCodec.h"
#include "core/document/PdfDocument.h"
#include "core/support/Numbers.h"
#include "core/support/Wrap.h"

namespace Vorn::Pagewright::Engine {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

int32_t TwoByteCode(const Bytes& bytes, size_t i) { return bytes[i] << 8 | bytes[i + 1]; }

std::u16string DecodeComposite(FontInfo& font, const Bytes& bytes) {
    const TrueTypeFontProgram* program = font.EmbeddedProgram.get();
    if (!program || program->CharToGlyph.empty()) return WinAnsiCodec::Decode(bytes);
    if (!font.GlyphToCharCache) {
        font.GlyphToCharCache.emplace();
        for (const auto& [c, glyph] : program->CharToGlyph) font.GlyphToCharCache->TryAdd(glyph, c);
    }
    std::u16string out;
    out.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t* c = font.GlyphToCharCache->Find(FontDecoder::GlyphOfCode(font, TwoByteCode(bytes, i)));
        out += c ? *c : kReplacement;
    }
    return out;
}

// Collects codes as bytes: two per code for composite fonts, one otherwise.
class CodeWriter {
public:
    explicit CodeWriter(bool composite) : composite_(composite) {}
    void Code(int32_t code) {
        if (composite_) out_.push_back(static_cast<uint8_t>(code >> 8 & 0xFF));
        out_.push_back(static_cast<uint8_t>(code & 0xFF));
    }
    // A character without a code: 00 00, or "?".
    void Missing() {
        if (composite_) {
            out_.push_back(0);
            out_.push_back(0);
        } else {
            out_.push_back('?');
        }
    }
    std::shared_ptr<PdfStr> Finish(bool hex) const {
        if (hex || composite_) return std::make_shared<PdfStr>(FontHex::FromBytes(out_), true);
        return std::make_shared<PdfStr>(std::string(out_.begin(), out_.end()), false);
    }

private:
    bool composite_;
    Bytes out_;
};

// A simple font without ToUnicode whose own encoding decides what codes
// show: /Differences, or a base encoding other than WinAnsi.
bool UsesFontEncoding(const FontInfo* font) {
    return font && !font->IsType0 && !font->HasToUnicode &&
           (!font->DifferencesMap.empty() || !font->EncodingMap.empty());
}

// The text of one code of a simple font when neither ToUnicode nor
// /Differences give one: its base encoding, else WinAnsi.
void AppendSimpleByte(const FontInfo& font, uint8_t b, std::u16string& out) {
    if (const std::u16string* text = font.DifferencesMap.Find(b)) {
        out += *text;
    } else if (const std::u16string* base = font.EncodingMap.Find(b)) {
        out += *base;
    } else {
        out += WinAnsiCodec::DecodeByte(b);
    }
}

// Embedded Type1 and CFF programs: whether the code shows a glyph the
// program holds (its glyph name in /CharSet, a width above 0).
bool Type1ProgramShows(const FontInfo& font, int32_t code) {
    if (!font.HasType1Program) return true;
    if (!font.Widths.empty()) {
        const int32_t* w = font.Widths.Find(code);
        if (!(w ? *w > 0 : font.DefaultWidth > 0)) return false;
    }
    if (font.GlyphNameSet) {
        if (code < 0 || code > 255 || font.CodeGlyphNames.size() != 256) return false;
        const std::string& glyph = font.CodeGlyphNames[static_cast<size_t>(code)];
        if (glyph.empty() || !font.GlyphNameSet->count(glyph)) return false;
    }
    return true;
}

std::shared_ptr<PdfStr> EncodeThroughFontEncoding(const FontInfo& font, std::u16string_view text, bool hex) {
    CodeWriter w(false);
    for (char16_t c : text) {
        int32_t code;
        if (FontDecoder::TryFontCode(font, c, code))
            w.Code(code);
        else
            w.Missing();
    }
    return w.Finish(hex);
}

bool HasGlyph(const TrueTypeFontProgram* program, char16_t c) {
    int32_t glyph, width;
    return program && program->TryGetGlyph(c, glyph, width);
}

std::shared_ptr<PdfStr> EncodeAddingGlyphs(FontInfo& font, std::u16string_view text, bool hex, PdfDocument* doc) {
    if (!font.IsType0) FontDecoder::LoadEmbeddedProgram(doc, font);
    CodeWriter w(font.IsType0);
    for (char16_t c : text) {
        const TrueTypeFontProgram* program = font.EmbeddedProgram.get();
        if (const int32_t* code = font.ReverseToUnicodeMap.Find(c);
            code && (font.IsType0 || !program || HasGlyph(program, c))) {
            w.Code(*code);
            continue;
        }
        uint8_t b;
        if (!font.IsType0 && WinAnsiCodec::TryGetByte(c, b) && (!program || HasGlyph(program, c))) {
            w.Code(b);
            continue;
        }
        if (int32_t added = FontDecoder::AddGlyphForChar(doc, font, c); added != 0) {
            w.Code(added);
            continue;
        }
        if (font.ReverseToUnicodeMap.Contains(c))
            w.Code(0);
        else
            w.Missing();
    }
    return w.Finish(hex);
}

}  // namespace

std::u16string FontDecoder::DecodeText(FontInfo* font, const PdfStr& str) {
    const Bytes bytes = str.GetBytes();
    if (font) {
        if (font->HasToUnicode) {
            std::u16string out;
            if (font->IsType0) {
                for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
                    const std::u16string* text = font->ToUnicodeMap.Find(TwoByteCode(bytes, i));
                    if (text)
                        out += *text;
                    else
                        out += kReplacement;
                }
            } else {
                for (uint8_t b : bytes) {
                    const std::u16string* text = font->ToUnicodeMap.Find(b);
                    if (text)
                        out += *text;
                    else
                        AppendSimpleByte(*font, b, out);
                }
            }
            return out;
        }
        if (font->IsType0) return DecodeComposite(*font, bytes);
        if (UsesFontEncoding(font)) {
            std::u16string out;
            for (uint8_t b : bytes) AppendSimpleByte(*font, b, out);
            return out;
        }
    }
    return WinAnsiCodec::Decode(bytes);
}

std::u16string FontDecoder::DecodeTextLoadingCmap(FontInfo* font, const PdfStr& str, PdfDocument* doc) {
    if (font && font->IsType0 && !font->HasToUnicode && doc) {
        if (LoadEmbeddedProgram(doc, *font) && font->ToUnicodeMap.empty()) FillCodeMapFromProgram(*font);
    }
    return DecodeText(font, str);
}

std::u16string FontDecoder::GetTjArrayText(FontInfo* font, const PdfArray& array) {
    std::u16string out;
    for (const PdfObjPtr& item : array.Items)
        if (auto s = As<PdfStr>(item)) out += DecodeText(font, *s);
    return out;
}

int32_t FontDecoder::GetStringWidth(const FontInfo* font, const PdfStr& str) {
    if (!font || !font->HasWidths) return -1;
    const Bytes bytes = str.GetBytes();
    int32_t total = 0;
    auto add = [&](int32_t code) {
        const int32_t* w = font->Widths.Find(code);
        total = Wrap::Add32(total, w ? *w : font->DefaultWidth);
    };
    if (font->IsType0) {
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) add(TwoByteCode(bytes, i));
    } else {
        for (uint8_t b : bytes) add(b);
    }
    return total;
}

int32_t FontDecoder::GetTjArrayWidth(const FontInfo* font, const PdfArray& array) {
    if (!font || !font->HasWidths) return -1;
    int32_t total = 0;
    for (const PdfObjPtr& item : array.Items) {
        if (auto s = As<PdfStr>(item)) {
            int32_t w = GetStringWidth(font, *s);
            if (w == -1) return -1;
            total = Wrap::Add32(total, w);
        } else if (auto i = As<PdfInt>(item)) {
            total = Wrap::Sub32(total, Wrap::Low32(i->Value));
        } else if (auto r = As<PdfReal>(item)) {
            total = Wrap::Sub32(total, Numbers::SaturateToInt32(std::trunc(r->Value)));
        }
    }
    return total;
}

std::shared_ptr<PdfStr> FontDecoder::EncodeWithCodeMap(const FontInfo& font, std::u16string_view text, bool hex) {
    CodeWriter w(font.IsType0);
    for (char16_t c : text) {
        if (const int32_t* code = font.ReverseToUnicodeMap.Find(c)) {
            w.Code(*code);
            continue;
        }
        uint8_t b;
        if (!font.IsType0 && WinAnsiCodec::TryGetByte(c, b))
            w.Code(b);
        else
            w.Missing();
    }
    return w.Finish(hex);
}

std::shared_ptr<PdfStr> FontDecoder::EncodeTextMapped(const FontInfo* font, std::u16string_view text, bool hex) {
    if (font && font->HasToUnicode) return EncodeWithCodeMap(*font, text, hex);
    if (UsesFontEncoding(font)) return EncodeThroughFontEncoding(*font, text, hex);
    return WinAnsiCodec::ToPdfStr(text, hex);
}

std::shared_ptr<PdfStr> FontDecoder::EncodeText(FontInfo* font, std::u16string_view text, bool hex,
                                                PdfDocument* doc) {
    if (font && font->HasToUnicode)
        return doc ? EncodeAddingGlyphs(*font, text, hex, doc) : EncodeWithCodeMap(*font, text, hex);
    if (UsesFontEncoding(font)) return EncodeThroughFontEncoding(*font, text, hex);
    return WinAnsiCodec::ToPdfStr(text, hex);
}

int32_t FontDecoder::AddGlyphForChar(PdfDocument* doc, FontInfo& font, char16_t c) {
    if (!doc || !font.IsType0 || font.Encoding != "Identity-H") return 0;
    if (!LoadEmbeddedProgram(doc, font)) return 0;
    int32_t glyph, width;
    if (!font.EmbeddedProgram->TryGetGlyph(c, glyph, width)) return 0;
    // The code is the CID that shows the glyph (the glyph id for Identity).
    const std::optional<int32_t> cid = CodeOfGlyph(font, glyph);
    if (!cid || *cid == 0) return 0;
    const std::u16string* shown = font.ToUnicodeMap.Find(*cid);
    if (!shown) {
        font.ToUnicodeMap.Set(*cid, std::u16string(1, c));
        font.ReverseToUnicodeMap.Set(c, *cid);
        font.Widths.Set(*cid, width);
        font.GlyphsAdded = true;
        return *cid;
    }
    if (shown->size() == 1 && (*shown)[0] == c) {
        font.ReverseToUnicodeMap.Set(c, *cid);
        return *cid;
    }
    return 0;
}

std::optional<std::vector<int32_t>> FontDecoder::FindMissingChars(FontInfo* font, std::u16string_view text,
                                                                  PdfDocument* doc) {
    std::optional<std::vector<int32_t>> missing;
    if (!font) return missing;
    auto report = [&](size_t i) {
        if (!missing) missing.emplace();
        missing->push_back(static_cast<int32_t>(i));
    };

    if (!font->IsType0 && doc && LoadEmbeddedProgram(doc, *font)) {
        const TrueTypeFontProgram* program = font->EmbeddedProgram.get();
        const bool differences = UsesFontEncoding(font);
        for (size_t i = 0; i < text.size(); ++i) {
            const char16_t c = text[i];
            int32_t code = 0;
            bool ok;
            if (differences) {
                ok = TryFontCode(*font, c, code);
            } else {
                uint8_t b = 0;
                ok = WinAnsiCodec::TryGetByte(c, b);
                code = b;
            }
            ok = ok && HasGlyph(program, c);
            if (ok && !font->Widths.empty()) {
                const int32_t* w = font->Widths.Find(code);
                ok = w ? *w > 0 : font->DefaultWidth > 0;
            }
            if (!ok) report(i);
        }
        return missing;
    }
    if (!font->IsType0 && !font->HasToUnicode) {
        const bool ownEncoding = UsesFontEncoding(font);
        for (size_t i = 0; i < text.size(); ++i) {
            int32_t code = 0;
            uint8_t b = 0;
            bool ok;
            if (ownEncoding) {
                ok = TryFontCode(*font, text[i], code);
            } else {
                ok = text[i] < 256 || WinAnsiCodec::TryGetCode(text[i], b);
                code = WinAnsiCodec::TryGetByte(text[i], b) ? b : text[i];
            }
            if (!ok || !Type1ProgramShows(*font, code)) report(i);
        }
        return missing;
    }
    const bool identity = font->IsType0 && font->Encoding == "Identity-H";
    if (font->IsType0 && !font->HasToUnicode && (!identity || !doc || !LoadEmbeddedProgram(doc, *font)))
        return missing;
    const bool program = identity && doc && LoadEmbeddedProgram(doc, *font);
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (const int32_t* code = font->ReverseToUnicodeMap.Find(c)) {
            if (font->IsType0 || Type1ProgramShows(*font, *code)) continue;
            report(i);
            continue;
        }
        int32_t glyph, width;
        if (program && font->EmbeddedProgram->TryGetGlyph(c, glyph, width)) {
            const std::optional<int32_t> cid = CodeOfGlyph(*font, glyph);
            const std::u16string* shown = cid && *cid != 0 ? font->ToUnicodeMap.Find(*cid) : nullptr;
            if (cid && *cid != 0 && (!shown || (shown->size() == 1 && (*shown)[0] == c))) continue;
        }
        report(i);
    }
    return missing;
}

}  // namespace Vorn::Pagewright::Engine
