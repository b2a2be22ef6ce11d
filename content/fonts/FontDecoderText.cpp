// Shown strings decoded into text, text encoded into codes, the characters a
// font cannot show, and widths of strings and TJ arrays.

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "content/cjk/CidToUnicode.h"
#include "content/cjk/PredefinedCMap.h"
#include "content/fonts/FontDecoder.h"
#include "content/fonts/FontHex.h"
#include "content/fonts/GlyphCoverage.h"
#include "content/fonts/StringBytes.h"
#include "content/fonts/WinAnsiCodec.h"
#include "core/document/PdfDocument.h"
#include "core/support/Numbers.h"
#include "core/support/Wrap.h"

namespace Vorn::Pagewright::Engine {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

int32_t TwoByteCode(const StringBytes& bytes, size_t i) { return bytes[i] << 8 | bytes[i + 1]; }

// Calls fn(code) for each code of a composite font's string, cut as the
// font's codespace says (two bytes each without one); an incomplete code at
// the end is left.
template <class F>
void ForEachCompositeCode(const FontInfo& font, const StringBytes& bytes, F fn) {
    if (!font.CodeLengths) {
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) fn(TwoByteCode(bytes, i));
        return;
    }
    for (size_t i = 0, n = 0; i < bytes.size(); i += n) {
        n = FontDecoder::CodeLength(&font, bytes.begin() + i, bytes.size() - i);
        if (n == 0) return;
        fn(FontDecoder::CodeValue(bytes.begin() + i, n));
    }
}

// An Identity-H or Identity-V font's codes are its CIDs; a predefined CMap
// of its collection gives them otherwise.
bool CodesAreCids(const FontInfo& font) {
    return font.Encoding == "Identity-H" || font.Encoding == "Identity-V" || font.CodeCids;
}

int32_t CidOfCode(const FontInfo& font, int32_t code) { return font.CodeCids ? font.CodeCids->CidOf(code) : code; }

// The character a CID names when nothing else tells (no ToUnicode, no
// program cmap): the CID itself, as readers take the Adobe-Identity
// ordering; a surrogate is no character.
char16_t CidCharacter(int32_t cid) {
    return cid >= 0xD800 && cid <= 0xDFFF ? kReplacement : static_cast<char16_t>(cid & 0xFFFF);
}

// The text of a CID through the font's collection table.
void AppendCollectionText(const FontInfo& font, int32_t code, std::u16string& out) {
    std::u16string text = font.CollectionText->Text(CidOfCode(font, code));
    if (text.empty())
        out += kReplacement;
    else
        out += text;
}

std::u16string DecodeComposite(FontInfo& font, const StringBytes& bytes) {
    const TrueTypeFontProgram* program = font.EmbeddedProgram.get();
    if (!program || program->CharToGlyph.empty()) {
        if (!CodesAreCids(font)) return WinAnsiCodec::Decode(bytes.Span());
        if (font.CollectionText) {
            std::u16string out;
            out.reserve(bytes.size() / 2);
            ForEachCompositeCode(font, bytes, [&](int32_t code) { AppendCollectionText(font, code, out); });
            return out;
        }
        std::u16string out;
        out.reserve(bytes.size() / 2);
        ForEachCompositeCode(font, bytes, [&](int32_t code) { out += CidCharacter(code); });
        return out;
    }
    if (!font.GlyphToCharCache) {
        font.GlyphToCharCache.emplace();
        for (const auto& [c, glyph] : program->CharToGlyph) font.GlyphToCharCache->TryAdd(glyph, c);
    }
    std::u16string out;
    out.reserve(bytes.size() / 2);
    ForEachCompositeCode(font, bytes, [&](int32_t code) {
        const char16_t* c = font.GlyphToCharCache->Find(FontDecoder::GlyphOfCode(font, code));
        out += c ? *c : kReplacement;
    });
    return out;
}

// Collects codes as bytes, one character per byte: two per code for
// composite fonts, one otherwise, or as many as the font's codespace gives
// the code.
class CodeWriter {
public:
    CodeWriter(bool composite, size_t chars, const FontInfo* font = nullptr)
        : composite_(composite), space_(composite && font ? font->CodeLengths.get() : nullptr) {
        out_.reserve(composite ? 2 * chars : chars);
    }
    void Code(int32_t code) {
        if (space_) {
            for (size_t k = space_->LengthOf(code); k-- > 0;) out_ += static_cast<char>(code >> (8 * k) & 0xFF);
            return;
        }
        if (composite_) out_ += static_cast<char>(code >> 8 & 0xFF);
        out_ += static_cast<char>(code & 0xFF);
    }
    // A character without a code: code 0 (00 00 in two-byte fonts), or "?".
    void Missing() {
        if (space_)
            Code(0);
        else if (composite_)
            out_.append(2, '\0');
        else
            out_ += '?';
    }
    std::shared_ptr<PdfStr> Finish(bool hex) {
        if (!hex && !composite_) return std::make_shared<PdfStr>(std::move(out_), false);
        std::string digits;
        FontHex::AppendBytes(digits, reinterpret_cast<const uint8_t*>(out_.data()), out_.size());
        return std::make_shared<PdfStr>(std::move(digits), true);
    }

private:
    bool composite_;
    const CodeSpace* space_;
    std::string out_;
};

// A simple font without ToUnicode whose own encoding decides what codes
// show: /Differences, or a base encoding other than WinAnsi.
bool UsesFontEncoding(const FontInfo* font) {
    return font && !font->IsType0 && !font->HasToUnicode &&
           (!font->DifferencesMap.empty() || !font->EncodingMap.empty());
}

// A simple font's width of a code is above 0 (its Widths entry, else
// DefaultWidth); true when the font has no Widths entries at all.
bool HasPositiveWidth(const FontInfo& font, int32_t code) {
    if (font.Widths.empty()) return true;
    // DefaultWidth counts as a glyph's width for a composite font (/DW); a
    // simple font's (/MissingWidth) measures the codes its /Widths leave
    // out and tells of no glyph.
    const bool defaultCounts = font.IsType0 || font.DefaultWidth <= 0;
    if (code >= 0 && code < 256 && defaultCounts)
        return FontDecoder::ByteTables(font).Widths[static_cast<size_t>(code)] > 0;
    const int32_t* w = font.Widths.Find(code);
    return w ? *w > 0 : defaultCounts && font.DefaultWidth > 0;
}

// Embedded Type1 and CFF programs: whether the code shows a glyph the
// program holds (its glyph name in /CharSet, a width above 0).
bool Type1ProgramShows(const FontInfo& font, int32_t code) {
    if (!font.HasType1Program) return true;
    if (!HasPositiveWidth(font, code)) return false;
    if (font.GlyphNameSet) {
        if (code < 0 || code > 255 || font.CodeGlyphNames.size() != 256) return false;
        const std::string& glyph = font.CodeGlyphNames[static_cast<size_t>(code)];
        if (glyph.empty() || !font.GlyphNameSet->count(glyph)) return false;
    }
    return true;
}

std::shared_ptr<PdfStr> EncodeThroughFontEncoding(const FontInfo& font, std::u16string_view text, bool hex) {
    CodeWriter w(false, text.size());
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

// What encoding asks about a character: its ReverseToUnicodeMap code and
// whether the embedded program has a glyph for it. Simple fonts answer
// characters below 256 from their tables, built from the font as it is at
// construction (load the program first); composite fonts, whose maps grow
// while encoding, always ask the maps.
class CharLookup {
public:
    explicit CharLookup(const FontInfo& font)
        : font_(font), tables_(font.IsType0 ? nullptr : &FontDecoder::ByteTables(font)) {}
    const int32_t* Code(char16_t c) const {
        if (tables_ && c < 256) return tables_->HasCode[c] ? &tables_->Codes[c] : nullptr;
        return font_.ReverseToUnicodeMap.Find(c);
    }
    bool ProgramHasGlyph(char16_t c) const {
        if (tables_ && c < 256) return tables_->ProgramGlyphs[c];
        return HasGlyph(font_.EmbeddedProgram.get(), c);
    }

private:
    const FontInfo& font_;
    const ByteCodeTables* tables_;
};

std::shared_ptr<PdfStr> EncodeAddingGlyphs(FontInfo& font, std::u16string_view text, bool hex, PdfDocument* doc,
                                           std::span<const int32_t> running) {
    if (!font.IsType0) FontDecoder::LoadEmbeddedProgram(doc, font);
    const CharLookup lookup(font);
    CodeWriter w(font.IsType0, text.size(), &font);
    for (char16_t c : text) {
        // The code whose glyph the program draws, as the running text uses it.
        if (const std::optional<int32_t> code = GlyphCoverage::CodeFor(doc, font, c, running)) {
            w.Code(*code);
            continue;
        }
        if (int32_t added = FontDecoder::AddGlyphForChar(doc, font, c); added != 0) {
            w.Code(added);
            continue;
        }
        if (lookup.Code(c))
            w.Code(0);
        else
            w.Missing();
    }
    return w.Finish(hex);
}

}  // namespace

std::u16string FontDecoder::DecodeText(FontInfo* font, const PdfStr& str) {
    std::u16string out;
    AppendText(font, str, out);
    return out;
}

void FontDecoder::AppendText(FontInfo* font, const PdfStr& str, std::u16string& out) {
    const StringBytes bytes(str);
    if (font && font->IsType0) {
        if (!font->HasToUnicode) {
            out += DecodeComposite(*font, bytes);
            return;
        }
        out.reserve(out.size() + bytes.size() / 2);
        ForEachCompositeCode(*font, bytes, [&](int32_t code) {
            const std::u16string* text = font->ToUnicodeMap.Find(code);
            if (text)
                out += *text;
            else if (font->CollectionText)
                AppendCollectionText(*font, code, out);
            else
                out += kReplacement;
        });
        return;
    }
    // Simple fonts: ToUnicode, else /Differences, else the base encoding,
    // else WinAnsi, code by code.
    const size_t at = out.size();
    if (!font || (!font->HasToUnicode && !UsesFontEncoding(font))) {
        const size_t n = bytes.size();
        const uint8_t* in = bytes.begin();
        out.resize(at + n);
        char16_t* to = out.data() + at;
        // WinAnsi maps the ASCII range to itself: such a string widens as
        // it stands (both loops vectorise).
        uint8_t high = 0;
        for (size_t i = 0; i < n; ++i) high |= in[i];
        if (high < 0x80) {
            for (size_t i = 0; i < n; ++i) to[i] = in[i];
            return;
        }
        const std::array<char16_t, 256>& table = WinAnsiCodec::Table();
        for (size_t i = 0; i < n; ++i) to[i] = table[in[i]];
        return;
    }
    const ByteCodeTables& tables = ByteTables(*font);
    if (tables.SingleUnits) {
        out.resize(at + bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i) out[at + i] = tables.Units[bytes[i]];
    } else {
        out.reserve(at + bytes.size());
        for (uint8_t b : bytes) out += tables.Texts[b];
    }
}

const char16_t* FontDecoder::SingleUnitCodeTexts(FontInfo* font) {
    if (font && font->IsType0) return nullptr;
    if (!font || (!font->HasToUnicode && !UsesFontEncoding(font))) return WinAnsiCodec::Table().data();
    const ByteCodeTables& tables = ByteTables(*font);
    return tables.SingleUnits ? tables.Units.data() : nullptr;
}

void FontDecoder::AppendCodeText(FontInfo* font, int32_t code, std::u16string& out) {
    if (font && font->IsType0) {
        const TrueTypeFontProgram* program = font->EmbeddedProgram.get();
        if (font->HasToUnicode) {
            const std::u16string* text = font->ToUnicodeMap.Find(code);
            if (text)
                out += *text;
            else if (font->CollectionText)
                AppendCollectionText(*font, code, out);
            else
                out += kReplacement;
        } else if ((!program || program->CharToGlyph.empty()) && CodesAreCids(*font)) {
            if (font->CollectionText)
                AppendCollectionText(*font, code, out);
            else
                out += CidCharacter(code);
        } else if (!program || program->CharToGlyph.empty()) {
            if (CodeByteCount(font, code) != 1) out += WinAnsiCodec::DecodeByte(static_cast<uint8_t>(code >> 8 & 0xFF));
            out += WinAnsiCodec::DecodeByte(static_cast<uint8_t>(code & 0xFF));
        } else {
            if (!font->GlyphToCharCache) {
                font->GlyphToCharCache.emplace();
                for (const auto& [c, glyph] : program->CharToGlyph) font->GlyphToCharCache->TryAdd(glyph, c);
            }
            const char16_t* c = font->GlyphToCharCache->Find(GlyphOfCode(*font, code));
            out += c ? *c : kReplacement;
        }
        return;
    }
    const uint8_t b = static_cast<uint8_t>(code & 0xFF);
    if (!font || (!font->HasToUnicode && !UsesFontEncoding(font))) {
        out += WinAnsiCodec::DecodeByte(b);
        return;
    }
    const ByteCodeTables& tables = ByteTables(*font);
    if (tables.SingleUnits)
        out += tables.Units[b];
    else
        out += tables.Texts[b];
}

std::u16string FontDecoder::DecodeTextLoadingCmap(FontInfo* font, const PdfStr& str, PdfDocument* doc) {
    if (font && font->IsType0 && !font->HasToUnicode && doc) {
        if (LoadEmbeddedProgram(doc, *font) && font->ToUnicodeMap.empty()) FillCodeMapFromProgram(*font);
    }
    return DecodeText(font, str);
}

std::u16string_view FontDecoder::LigatureLetters(char16_t unit) {
    switch (unit) {
        case 0xFB00: return u"ff";
        case 0xFB01: return u"fi";
        case 0xFB02: return u"fl";
        case 0xFB03: return u"ffi";
        case 0xFB04: return u"ffl";
        case 0xFB05:  // long s t
        case 0xFB06: return u"st";
        default: return {};
    }
}

bool FontDecoder::HasLigatureForms(std::u16string_view text) {
    for (char16_t c : text)
        if (c >= 0xFB00 && c <= 0xFB06) return true;
    return false;
}

std::u16string FontDecoder::GetTjArrayText(FontInfo* font, const PdfArray& array) {
    std::u16string out;
    for (const PdfObjPtr& item : array.Items)
        if (const PdfStr* s = As<PdfStr>(item.get())) out += DecodeText(font, *s);
    return out;
}

int32_t FontDecoder::GetStringWidth(const FontInfo* font, const PdfStr& str) {
    if (!font || !font->HasWidths) return -1;
    const StringBytes bytes(str);
    int32_t total = 0;
    if (font->IsType0) {
        ForEachCompositeCode(*font, bytes, [&](int32_t code) {
            const int32_t* w = font->Widths.Find(code);
            total = Wrap::Add32(total, w ? *w : font->DefaultWidth);
        });
    } else {
        const std::array<int32_t, 256>& widths = ByteTables(*font).Widths;
        for (uint8_t b : bytes) total = Wrap::Add32(total, widths[b]);
    }
    return total;
}

int32_t FontDecoder::GetTjArrayWidth(const FontInfo* font, const PdfArray& array) {
    if (!font || !font->HasWidths) return -1;
    int32_t total = 0;
    for (const PdfObjPtr& item : array.Items) {
        if (const PdfStr* s = As<PdfStr>(item.get())) {
            int32_t w = GetStringWidth(font, *s);
            if (w == -1) return -1;
            total = Wrap::Add32(total, w);
        } else if (const PdfInt* i = As<PdfInt>(item.get())) {
            total = Wrap::Sub32(total, Wrap::Low32(i->Value));
        } else if (const PdfReal* r = As<PdfReal>(item.get())) {
            total = Wrap::Sub32(total, Numbers::SaturateToInt32(std::trunc(r->Value)));
        }
    }
    return total;
}

std::shared_ptr<PdfStr> FontDecoder::EncodeWithCodeMap(const FontInfo& font, std::u16string_view text, bool hex) {
    CodeWriter w(font.IsType0, text.size(), &font);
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

// The code of a character in a font read through its collection's table:
// its lowest CID, through the font's CMap where it has one (the character's
// own value where the CMap gives it that CID, as Unicode CMaps do, else the
// CID's lowest code); 0 for none.
static int32_t CollectionCode(const FontInfo& font, char16_t c) {
    const int32_t cid = font.CollectionText->CidOf(c);
    if (cid <= 0 || !font.CodeCids) return std::max(cid, 0);
    // The character's own value, where the CMap gives that code a CID
    // showing the character (Unicode CMaps; the ASCII codes of RKSJ and
    // EUC CMaps, whose CIDs are not the lowest of their characters).
    const int32_t own = font.CodeCids->CidOf(c);
    if (own == cid || (own > 0 && font.CollectionText->Text(own) == std::u16string(1, c))) return c;
    return std::max(font.CodeCids->CodeOf(cid), 0);
}

// A composite font read through its collection's table: each character's
// lowest CID.
static std::shared_ptr<PdfStr> EncodeThroughCollection(const FontInfo& font, std::u16string_view text) {
    CodeWriter w(true, text.size(), &font);
    for (char16_t c : text) {
        const int32_t code = CollectionCode(font, c);
        if (code > 0)
            w.Code(code);
        else
            w.Missing();
    }
    return w.Finish(true);
}

std::shared_ptr<PdfStr> FontDecoder::EncodeTextMapped(const FontInfo* font, std::u16string_view text, bool hex) {
    if (font && font->HasToUnicode) return EncodeWithCodeMap(*font, text, hex);
    if (font && font->IsType0 && font->CollectionText) return EncodeThroughCollection(*font, text);
    if (UsesFontEncoding(font)) return EncodeThroughFontEncoding(*font, text, hex);
    return WinAnsiCodec::ToPdfStr(text, hex);
}

std::shared_ptr<PdfStr> FontDecoder::EncodeText(FontInfo* font, std::u16string_view text, bool hex,
                                                PdfDocument* doc) {
    return EncodeText(font, text, hex, doc, {});
}

std::shared_ptr<PdfStr> FontDecoder::EncodeText(FontInfo* font, std::u16string_view text, bool hex, PdfDocument* doc,
                                                std::span<const int32_t> running) {
    if (font && font->HasToUnicode)
        return doc ? EncodeAddingGlyphs(*font, text, hex, doc, running) : EncodeWithCodeMap(*font, text, hex);
    if (font && font->IsType0 && font->CollectionText) return EncodeThroughCollection(*font, text);
    if (UsesFontEncoding(font)) return EncodeThroughFontEncoding(*font, text, hex);
    return WinAnsiCodec::ToPdfStr(text, hex);
}

int32_t FontDecoder::AddGlyphForChar(PdfDocument* doc, FontInfo& font, char16_t c) {
    if (!doc || !font.IsType0 || font.Encoding != "Identity-H") return 0;
    if (!LoadEmbeddedProgram(doc, font)) return 0;
    int32_t glyph, width;
    if (!font.EmbeddedProgram->TryGetGlyph(c, glyph, width)) return 0;
    // A subset keeps the slots of glyphs it left out, empty.
    if (!GlyphCoverage::ProgramGlyphShows(*font.EmbeddedProgram, glyph, c)) return 0;
    // The code is the CID that shows the glyph (the glyph id for Identity).
    const std::optional<int32_t> cid = CodeOfGlyph(font, glyph);
    if (!cid || *cid == 0) return 0;
    const std::u16string* shown = font.ToUnicodeMap.Find(*cid);
    if (!shown) {
        font.ToUnicodeMap.Set(*cid, std::u16string(1, c));
        font.ReverseToUnicodeMap.Set(c, *cid);
        font.Widths.Set(*cid, width);
        font.GlyphsAdded = true;
        font.InvalidateTables();
        return *cid;
    }
    if (shown->size() == 1 && (*shown)[0] == c) {
        font.ReverseToUnicodeMap.Set(c, *cid);
        font.InvalidateTables();
        return *cid;
    }
    return 0;
}

namespace {

// Answers about single characters within one question about a text: the
// font does not change while it is asked, so a character met again in the
// text gets the answer it got first. Characters past Latin-1 are asked each
// time.
class CharAnswers {
public:
    template <typename F>
    bool Get(char16_t c, F&& ask) {
        if (c >= answers_.size()) return ask();
        int8_t& a = answers_[c];
        if (a < 0) a = ask() ? 1 : 0;
        return a == 1;
    }

private:
    std::array<int8_t, 256> answers_ = MakeUnknown();
    static std::array<int8_t, 256> MakeUnknown() {
        std::array<int8_t, 256> a;
        a.fill(-1);
        return a;
    }
};

// The characters the font's encoding gives no code for (see FindMissingChars).
std::optional<std::vector<int32_t>> FindUnencodedChars(FontInfo* font, std::u16string_view text, PdfDocument* doc,
                                                       std::span<const int32_t> running);

// Whether a composite font can still add c from its program's cmap, with a
// glyph that has an outline (see AddGlyphForChar).
bool CanAddDrawnGlyph(PdfDocument* doc, FontInfo& font, char16_t c) {
    if (!doc || font.Encoding != "Identity-H" || !FontDecoder::LoadEmbeddedProgram(doc, font)) return false;
    int32_t glyph, width;
    if (!font.EmbeddedProgram->TryGetGlyph(c, glyph, width) ||
        !GlyphCoverage::ProgramGlyphShows(*font.EmbeddedProgram, glyph, c))
        return false;
    const std::optional<int32_t> cid = FontDecoder::CodeOfGlyph(font, glyph);
    return cid && *cid != 0;
}

// A character the encoding gives a code for that reaches no glyph the
// program draws.
bool EncodedButNotDrawn(PdfDocument* doc, FontInfo& font, char16_t c, std::span<const int32_t> running) {
    if (font.IsType0) {
        if (!font.HasToUnicode) {
            if (!font.CollectionText) return false;
            const int32_t code = CollectionCode(font, c);
            return code <= 0 || !GlyphCoverage::CodeDraws(doc, font, code, c);
        }
        const std::vector<int32_t>* codes = GlyphCoverage::ToUnicodeCodes(font, c);
        if (!codes || GlyphCoverage::CodeFor(doc, font, c, running)) return false;
        return !CanAddDrawnGlyph(doc, font, c);
    }
    return !GlyphCoverage::CodeFor(doc, font, c, running);
}

}  // namespace

std::optional<std::vector<int32_t>> FontDecoder::FindMissingChars(FontInfo* font, std::u16string_view text,
                                                                  PdfDocument* doc) {
    return FindMissingChars(font, text, doc, {});
}

std::optional<std::vector<int32_t>> FontDecoder::FindMissingChars(FontInfo* font, std::u16string_view text,
                                                                  PdfDocument* doc, std::span<const int32_t> running) {
    std::optional<std::vector<int32_t>> missing = FindUnencodedChars(font, text, doc, running);
    if (!font) return missing;
    std::vector<int32_t> all = missing ? *missing : std::vector<int32_t>();
    size_t next = 0;
    bool added = false;
    std::vector<int32_t> merged;
    CharAnswers notDrawn;
    for (size_t i = 0; i < text.size(); ++i) {
        if (next < all.size() && all[next] == static_cast<int32_t>(i)) {
            merged.push_back(all[next++]);
            continue;
        }
        const char16_t c = text[i];
        if (notDrawn.Get(c, [&] { return EncodedButNotDrawn(doc, *font, c, running); })) {
            merged.push_back(static_cast<int32_t>(i));
            added = true;
        }
    }
    if (!added) return missing;
    return merged;
}

namespace {

std::optional<std::vector<int32_t>> FindUnencodedChars(FontInfo* font, std::u16string_view text, PdfDocument* doc,
                                                       std::span<const int32_t> running) {
    using namespace FontDecoder;
    std::optional<std::vector<int32_t>> missing;
    if (!font) return missing;
    auto report = [&](size_t i) {
        if (!missing) missing.emplace();
        missing->push_back(static_cast<int32_t>(i));
    };

    if (!font->IsType0 && doc && LoadEmbeddedProgram(doc, *font)) {
        const bool differences = UsesFontEncoding(font);
        for (size_t i = 0; i < text.size(); ++i) {
            const char16_t c = text[i];
            int32_t code = 0;
            bool ok;
            if (font->HasToUnicode) {
                // The code encoding writes: a ToUnicode code or a WinAnsi byte.
                const std::optional<int32_t> drawn = GlyphCoverage::CodeFor(doc, *font, c, running);
                ok = drawn.has_value();
                code = drawn.value_or(0);
            } else {
                if (differences) {
                    ok = TryFontCode(*font, c, code);
                } else {
                    uint8_t b = 0;
                    ok = WinAnsiCodec::TryGetByte(c, b);
                    code = b;
                }
                ok = ok && GlyphCoverage::CodeDraws(doc, *font, code, c);
            }
            if (!ok || !HasPositiveWidth(*font, code)) report(i);
        }
        return missing;
    }
    if (!font->IsType0 && !font->HasToUnicode) {
        const bool ownEncoding = UsesFontEncoding(font);
        if (!ownEncoding && !font->HasType1Program) {
            // WinAnsi shows what it has a byte for.
            for (size_t i = 0; i < text.size(); ++i) {
                uint8_t b;
                if (!WinAnsiCodec::TryGetByte(text[i], b)) report(i);
            }
            return missing;
        }
        for (size_t i = 0; i < text.size(); ++i) {
            int32_t code = 0;
            bool ok;
            if (ownEncoding) {
                ok = TryFontCode(*font, text[i], code);
            } else {
                uint8_t b = 0;
                ok = WinAnsiCodec::TryGetByte(text[i], b);
                code = b;
            }
            if (!ok || (font->HasType1Program && !Type1ProgramShows(*font, code))) report(i);
        }
        return missing;
    }
    const bool identity = font->IsType0 && font->Encoding == "Identity-H";
    if (font->IsType0 && !font->HasToUnicode && (!identity || !doc || !LoadEmbeddedProgram(doc, *font)))
        return missing;
    const bool program = identity && doc && LoadEmbeddedProgram(doc, *font);
    const CharLookup lookup(*font);
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (const int32_t* code = lookup.Code(c)) {
            if (font->IsType0 || Type1ProgramShows(*font, *code)) continue;
            report(i);
            continue;
        }
        int32_t glyph, width;
        if (program && font->EmbeddedProgram->TryGetGlyph(c, glyph, width) &&
            GlyphCoverage::ProgramGlyphShows(*font->EmbeddedProgram, glyph, c)) {
            const std::optional<int32_t> cid = CodeOfGlyph(*font, glyph);
            const std::u16string* shown = cid && *cid != 0 ? font->ToUnicodeMap.Find(*cid) : nullptr;
            if (cid && *cid != 0 && (!shown || (shown->size() == 1 && (*shown)[0] == c))) continue;
        }
        report(i);
    }
    return missing;
}

}  // namespace

}  // namespace Vorn::Pagewright::Engine
