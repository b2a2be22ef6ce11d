// Encodings of simple fonts: the base encoding a font uses (a named
// encoding, or a Type1 font's built-in one), its /Differences, the glyph
// name of every code, the glyphs an embedded Type1 or CFF program holds, and
// the widths of standard fonts that have no /Widths.

#include <algorithm>
#include <cmath>
#include <optional>
#include <exception>
#include <string>
#include <string_view>

#include "content/fonts/CffFontProgram.h"
#include "content/fonts/FontDecoder.h"
#include "content/fonts/GlyphNames.h"
#include "content/fonts/Type1FontProgram.h"
#include "content/fonts/WinAnsiCodec.h"
#include "core/document/PdfDocument.h"
#include "core/support/Numbers.h"
#include "core/support/Wrap.h"
#include "resources/FontTables.h"

namespace Vorn::Pagewright::Engine {

namespace FT = Resources::FontTables;

namespace {

// Follows one reference. A reference without a document gives null, so callers see such an entry
// as absent; a direct object comes back as it is.
PdfObjPtr ResolveObj(PdfDocument* doc, const PdfObjPtr& obj) {
    if (auto ref = As<PdfRef>(obj)) return doc ? doc->ResolveObject(*ref) : nullptr;
    return obj;
}

// A number sets the current code and each name after it takes the next one: [39 /quotesingle 96
// /grave /a] names codes 39, 96 and 97. CodeGlyphNames must already hold 256 entries, because the
// names are written by index over those of the base table.
void ApplyDifferences(const PdfArray& differences, FontInfo& font) {
    int32_t code = -1;
    for (const PdfObjPtr& item : differences.Items) {
        if (auto i = As<PdfInt>(item)) {
            code = Wrap::Low32(i->Value);
        } else if (auto r = As<PdfReal>(item)) {
            code = Numbers::SaturateToInt32(std::trunc(r->Value));
        } else if (auto name = As<PdfName>(item)) {
            // The code starts at -1, so names that come before the first number are dropped. Codes
            // from 256 up are still counted but store nothing, which keeps the index inside the
            // 256 names.
            if (code < 0) continue;
            if (code < 256) {
                font.CodeGlyphNames[static_cast<size_t>(code)] = name->Value;
                auto text = GlyphNames::GetUnicode(name->Value);
                if (text && !text->empty()) {
                    font.DifferencesMap.Set(code, *text);
                    // The reverse map holds single characters only; a name that reads as several,
                    // such as a ligature, has no single character to look up by.
                    if (text->size() == 1) font.ReverseDifferencesMap.TryAdd((*text)[0], code);
                }
            }
            // Wrapping addition, since signed overflow is undefined in C++. A code that wraps to a
            // negative value is dropped by the test above.
            code = Wrap::Add32(code, 1);
        }
    }
}

bool IsPsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }
bool IsPsDelimiter(char c) {
    return c == '/' || c == '[' || c == ']' || c == '{' || c == '}' || c == '(' || c == ')' || c == '<' ||
           c == '>' || c == '%';
}

// PostScript words of a cleartext Type1 header: names keep their slash,
// delimiters are words of their own, comments are skipped.
class PsWords {
public:
    explicit PsWords(std::string_view text) : text_(text) {}
    // Gives the next word, or false at the end of the text. The outer loop repeats because white
    // space can follow a comment and another comment can follow that.
    bool Next(std::string_view& word) {
        for (;;) {
            while (pos_ < text_.size() && IsPsSpace(text_[pos_])) ++pos_;
            if (pos_ >= text_.size()) return false;
            if (text_[pos_] != '%') break;
            while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
        }
        const size_t start = pos_;
        // A slash is a delimiter too, so it is tested first and stays joined to its name: "/A" is
        // one word, and a slash with nothing after it is the word "/". Any other delimiter is
        // returned alone.
        if (text_[pos_] == '/') ++pos_;
        else if (IsPsDelimiter(text_[pos_])) return word = text_.substr(pos_++, 1), true;
        while (pos_ < text_.size() && !IsPsSpace(text_[pos_]) && !IsPsDelimiter(text_[pos_])) ++pos_;
        word = text_.substr(start, pos_ - start);
        return true;
    }

private:
    // A view, and the words handed out are views into the same text, so that text must outlive
    // both the scanner and its words.
    std::string_view text_;
    size_t pos_ = 0;
};

// Accepts one to three decimal digits with a value below 256: "65" gives 65, while "256" and
// "8#101" are refused. The length limit keeps the sum at 999 or less, so it can't overflow. The
// code may have been changed even when the result is false.
bool ParseCode(std::string_view word, int32_t& code) {
    if (word.empty() || word.size() > 3) return false;
    code = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        code = code * 10 + (c - '0');
    }
    return code < 256;
}

// The /Encoding of a Type1 program's cleartext part: true with `names` filled
// (StandardEncoding gives its table), false when there is none to read.
bool ReadType1Encoding(std::string_view cleartext, std::vector<std::string>& names) {
    // The scan starts after the nine characters of the first "/Encoding", at the word that tells
    // the two forms apart: the name StandardEncoding or the start of an array.
    size_t at = cleartext.find("/Encoding");
    if (at == std::string_view::npos) return false;
    PsWords words(cleartext.substr(at + 9));
    std::string_view word;
    if (!words.Next(word)) return false;
    if (word == "StandardEncoding") {
        const FT::EncodingTable* standard = FT::FindEncoding("StandardEncoding");
        // Table entries may be null, and a std::string must not be built from a null pointer, so
        // those become empty names.
        for (size_t code = 0; code < 256; ++code) names[code] = (*standard)[code] ? (*standard)[code] : "";
        return true;
    }
    // 256 array 0 1 255 {1 index exch /.notdef put} for dup 32 /space put ... readonly def
    std::string_view w1, w2, w3;
    bool any = false;
    // Looks for the pattern dup code /name put: "dup 65 /A put" sets names[65] to "A". The loop
    // that fills the array with .notdef holds no dup and is passed over, and the closing def ends
    // the scan.
    while (words.Next(word)) {
        if (word == "def") break;
        if (word != "dup") continue;
        int32_t code;
        if (!words.Next(w1) || !ParseCode(w1, code) || !words.Next(w2) || w2.size() < 2 || w2[0] != '/' ||
            !words.Next(w3) || w3 != "put")
            continue;
        names[static_cast<size_t>(code)] = std::string(w2.substr(1));
        any = true;
    }
    // False when no entry matched, in which case the names are untouched and the caller fills in a
    // whole table instead.
    return any;
}

// The cleartext part of a /FontFile program: its first /Length1 bytes, or
// everything up to "eexec".
std::string Type1Cleartext(const Bytes& data, int64_t length1) {
    std::string text(data.begin(), data.end());
    if (length1 > 0 && static_cast<uint64_t>(length1) < text.size()) text.resize(static_cast<size_t>(length1));
    // The cut at "eexec" applies after the /Length1 cut as well, so a /Length1 that reaches into
    // the encrypted part still yields just the clear text.
    if (size_t eexec = text.find("eexec"); eexec != std::string::npos) text.resize(eexec);
    return text;
}

// Glyph names of a /CharSet string: "/A/B/fi".
void ReadCharSet(std::string_view charset, std::unordered_set<std::string>& names) {
    size_t i = 0;
    while ((i = charset.find('/', i)) != std::string_view::npos) {
        size_t end = i + 1;
        while (end < charset.size() && charset[end] != '/' && !IsPsSpace(charset[end])) ++end;
        // Two slashes in a row, or a slash before white space, give an empty name, which is left
        // out.
        if (end > i + 1) names.emplace(charset.substr(i + 1, end - i - 1));
        i = end;
    }
}

void SetNamesFromTable(const FT::EncodingTable& table, std::vector<std::string>& names) {
    for (size_t code = 0; code < 256; ++code) names[code] = table[code] ? table[code] : "";
}

// Removes a subset tag of six capitals and a plus sign: "ABCDEF+Arial" becomes "Arial". Something
// must follow the plus, and a tag with other characters leaves the name whole.
std::string StripSubsetPrefix(std::string_view name) {
    if (name.size() > 7 && name[6] == '+') {
        bool tag = true;
        for (size_t i = 0; i < 6; ++i) tag = tag && name[i] >= 'A' && name[i] <= 'Z';
        if (tag) name.remove_prefix(7);
    }
    return std::string(name);
}

}  // namespace

// Maps a /BaseFont to the name of a standard face, or to an empty string when it is none.
// "ABCDEF+Arial,Bold" gives "Helvetica-Bold", and "TimesNewRomanPS-BoldItalicMT" gives
// "Times-BoldItalic".
std::string FontDecoder::StandardFontName(std::string_view baseFont) {
    const std::string name = StripSubsetPrefix(baseFont);
    if (name == "Symbol" || name == "ZapfDingbats") return name;
    struct Family {
        const char* prefix;
        const char* standard;
    } families[] = {
        {"Helvetica", "Helvetica"},  {"ArialMT", "Helvetica"},    {"Arial", "Helvetica"},
        {"Times-Roman", "Times"},    {"TimesNewRomanPSMT", "Times"}, {"TimesNewRomanPS", "Times"},
        {"TimesNewRoman", "Times"},  {"Times", "Times"},          {"CourierNewPSMT", "Courier"},
        {"CourierNewPS", "Courier"}, {"CourierNew", "Courier"},   {"Courier", "Courier"},
    };
    for (const Family& f : families) {
        const std::string_view prefix = f.prefix;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        std::string style = name.substr(prefix.size());
        // What follows the family must be nothing or a style after a comma or hyphen.
        // "ArialNarrow" starts with "Arial" but is another face, so the search goes on and ends
        // with an empty result.
        if (!style.empty() && style[0] != ',' && style[0] != '-') continue;
        if (!style.empty()) style.erase(0, 1);
        if (style.size() > 2 && style.compare(style.size() - 2, 2, "MT") == 0) style.resize(style.size() - 2);
        const bool bold = style == "Bold" || style == "BoldItalic" || style == "BoldOblique";
        const bool italic = style == "Italic" || style == "Oblique" || style == "BoldItalic" || style == "BoldOblique";
        // An unknown style, such as the one in "Arial-Black", makes the font no standard face;
        // treating it as regular would give it the wrong widths.
        if (!bold && !italic && !style.empty() && style != "Roman" && style != "Regular") return "";
        const std::string family = f.standard;
        // Times calls its slanted faces Italic and its upright one Times-Roman; the other two
        // families say Oblique and give the upright face no suffix.
        if (family == "Times") return bold && italic ? "Times-BoldItalic" : bold ? "Times-Bold" : italic ? "Times-Italic" : "Times-Roman";
        const char* slant = "Oblique";
        return family + (bold && italic ? std::string("-Bold") + slant : bold ? "-Bold" : italic ? std::string("-") + slant : "");
    }
    return "";
}

// Fills the glyph names, the encoding maps and the set of glyphs in the program. Subtype must be
// set before the call, and the two width methods below do nothing until the 256 names exist.
void FontDecoder::ReadSimpleEncoding(PdfDocument* doc, const PdfDict& fontDict, FontInfo& font) {
    font.CodeGlyphNames.assign(256, std::string());
    PdfObjPtr encoding = ResolveObj(doc, fontDict.Get("Encoding"));
    std::shared_ptr<PdfArray> differences;
    // Stays null while no usable encoding is named; the names then come from the built-in encoding
    // or, failing that, from WinAnsiEncoding.
    const FT::EncodingTable* base = nullptr;
    if (auto n = As<PdfName>(encoding)) {
        font.Encoding = n->Value;
        base = FT::FindEncoding(n->Value);
    } else if (auto e = As<PdfDict>(encoding)) {
        if (auto baseName = e->GetName("BaseEncoding")) {
            font.Encoding = *baseName;
            base = FT::FindEncoding(*baseName);
        }
        differences = As<PdfArray>(ResolveObj(doc, e->Get("Differences")));
    }
    // Only the named encodings of simple fonts count here.
    if (base == FT::FindEncoding("SymbolEncoding") || base == FT::FindEncoding("ZapfDingbatsEncoding")) base = nullptr;

    // The font descriptor and its embedded Type1 or CFF program.
    std::shared_ptr<PdfDict> descriptor = As<PdfDict>(ResolveObj(doc, fontDict.Get("FontDescriptor")));
    std::shared_ptr<PdfStream> type1, cff;
    if (descriptor) {
        type1 = As<PdfStream>(ResolveObj(doc, descriptor->Get("FontFile")));
        cff = As<PdfStream>(ResolveObj(doc, descriptor->Get("FontFile3")));
        font.HasType1Program = type1 || cff;
        if (font.HasType1Program) {
            if (auto charset = As<PdfStr>(ResolveObj(doc, descriptor->Get("CharSet")))) {
                // Created before the names are read, so a /CharSet that lists no glyph still
                // counts as present, and the program isn't read for names.
                font.GlyphNameSet.emplace();
                ReadCharSet(charset->Value, *font.GlyphNameSet);
            }
        }
    }
    // A TrueType font that embeds no program and names a standard face
    // (ArialMT, TimesNewRomanPSMT, Symbol) without a base encoding shows
    // that face's built-in encoding, as readers draw and read it.
    const bool embedded = descriptor && (descriptor->Get("FontFile") || descriptor->Get("FontFile2") ||
                                         descriptor->Get("FontFile3"));
    const bool standardTrueType = !base && font.Subtype == "TrueType" && !embedded &&
                                  !StandardFontName(fontDict.GetName("BaseFont").value_or("")).empty();
    // The program is read only when its encoding or its glyph names are
    // needed (no base encoding named, or no /CharSet).
    const bool builtIn = !base && (font.Subtype == "Type1" || font.Subtype == "MMType1" || standardTrueType);
    // Dropping the streams here skips the decoding below. A Type1 font with a known base encoding
    // and a /CharSet, for instance, never has its program decoded.
    if (!builtIn && font.GlyphNameSet) type1 = cff = nullptr;
    Bytes type1Data;
    int64_t type1Length1 = 0;
    if (type1) {
        try {
            // If decoding throws, the data stays empty while type1 stays set. The encoding search
            // then finds nothing and the standard table is used.
            type1Data = type1->GetDecodedData();
            if (auto l1 = As<PdfInt>(ResolveObj(doc, type1->Dict->Get("Length1")))) type1Length1 = l1->Value;
        } catch (const std::exception&) {
            // An undecodable program: nothing read from it.
        }
        if (!font.GlyphNameSet)
            font.GlyphNameSet = Type1FontProgram::ReadGlyphNames(type1Data, type1Length1);
    }
    std::optional<CffFontProgram> cffProgram;
    if (cff) {
        try {
            const Bytes data = cff->GetDecodedData();
            cffProgram = CffFontProgram::Read(std::span<const uint8_t>(data.data(), data.size()));
        } catch (const std::exception&) {
            // An undecodable program: nothing read from it.
        }
        if (cffProgram && !font.GlyphNameSet) {
            font.GlyphNameSet.emplace();
            for (const std::string& glyph : cffProgram->GlyphNames)
                if (!glyph.empty() && glyph != ".notdef") font.GlyphNameSet->insert(glyph);
        }
    }

    // True when the names come from a base or built-in encoding, false when WinAnsiEncoding merely
    // stands in. It decides whether EncodingMap is filled, which TryFontCode relies on.
    bool named = base != nullptr;
    if (base) {
        SetNamesFromTable(*base, font.CodeGlyphNames);
    } else if (builtIn) {
        // The built-in encoding: the program's own where it can be read, the
        // symbol fonts' own, else StandardEncoding.
        const std::string standard = StandardFontName(fontDict.GetName("BaseFont").value_or(""));
        bool read = false;
        if (type1) {
            // The clear text is a temporary that lives until this call returns; that is enough,
            // because the names are copied out of it.
            read = ReadType1Encoding(Type1Cleartext(type1Data, type1Length1), font.CodeGlyphNames);
        } else if (cffProgram && cffProgram->Encoding.size() == 256) {
            font.CodeGlyphNames = cffProgram->Encoding;
            read = true;
        }
        if (!read) {
            const char* table = standard == "Symbol"         ? "SymbolEncoding"
                                : standard == "ZapfDingbats" ? "ZapfDingbatsEncoding"
                                                             : "StandardEncoding";
            SetNamesFromTable(*FT::FindEncoding(table), font.CodeGlyphNames);
        }
        named = true;
    } else {
        SetNamesFromTable(*FT::FindEncoding("WinAnsiEncoding"), font.CodeGlyphNames);
    }
    // Comes after the tables, which overwrite all 256 names, and before the loop below, which
    // derives characters from the final names.
    if (differences) ApplyDifferences(*differences, font);
    if (named && base != FT::FindEncoding("WinAnsiEncoding")) {
        // ZapfDingbats names its glyphs a1 ... a206, names of its own that
        // the glyph list does not hold: they read as the dingbats they draw.
        const bool dingbats = StandardFontName(fontDict.GetName("BaseFont").value_or("")) == "ZapfDingbats";
        for (int32_t code = 0; code < 256; ++code) {
            const std::string& glyph = font.CodeGlyphNames[static_cast<size_t>(code)];
            if (glyph.empty()) continue;
            auto text = GlyphNames::GetUnicode(glyph);
            if ((!text || text->empty()) && dingbats) {
                if (const char16_t c = FT::ZapfDingbatsCharacter(glyph)) text = std::u16string(1, c);
            }
            if (!text || text->empty()) continue;
            font.EncodingMap.Set(code, *text);
            // Codes go upward, so when two of them show the same character the lower one is kept
            // for writing.
            if (text->size() == 1) font.ReverseEncodingMap.TryAdd((*text)[0], code);
        }
    }
}

// Gives widths to a standard font that has none, by looking up the glyph name of each code. It
// must follow ReadSimpleEncoding, and it does nothing for Type0 and Type3 fonts.
void FontDecoder::ReadStandardWidths(const PdfDict& fontDict, FontInfo& font) {
    if (font.HasWidths || font.IsType0 || font.Subtype == "Type3" || font.CodeGlyphNames.size() != 256) return;
    const std::string standard = StandardFontName(fontDict.GetName("BaseFont").value_or(""));
    if (standard.empty()) return;
    const bool courier = standard.compare(0, 7, "Courier") == 0;
    // Courier is fixed-pitch, 600 units for each glyph, so it needs no metrics table. The pointer
    // is null for it and must not be followed on that path.
    const FT::FontMetrics* metrics = courier ? nullptr : FT::FindMetrics(standard);
    if (!courier && !metrics) return;
    for (int32_t code = 0; code < 256; ++code) {
        const std::string& glyph = font.CodeGlyphNames[static_cast<size_t>(code)];
        if (glyph.empty() || glyph == ".notdef") continue;
        const int32_t width = courier ? 600 : FT::GlyphAdvance(*metrics, glyph);
        if (width >= 0) font.Widths.Set(code, width);
    }
    font.HasWidths = !font.Widths.empty();
}

// Adds widths just for codes that have none, so those already stored are kept. A font that embeds
// a program is left alone, as the standard metrics need not match its glyphs.
void FontDecoder::FillStandardWidthGaps(PdfDocument* doc, const PdfDict& fontDict, FontInfo& font) {
    if (!font.HasWidths || font.IsType0 || font.Subtype == "Type3" || font.CodeGlyphNames.size() != 256) return;
    const std::string standard = StandardFontName(fontDict.GetName("BaseFont").value_or(""));
    if (standard.empty()) return;
    PdfObjPtr descriptorObj = fontDict.Get("FontDescriptor");
    if (auto ref = As<PdfRef>(descriptorObj)) descriptorObj = doc ? doc->ResolveObject(*ref) : nullptr;
    auto descriptor = As<PdfDict>(descriptorObj);
    std::optional<int32_t> missing;
    if (descriptor) {
        for (const char* key : {"FontFile", "FontFile2", "FontFile3"})
            if (descriptor->Get(key)) return;
        PdfObjPtr value = descriptor->Get("MissingWidth");
        if (auto ref = As<PdfRef>(value)) value = doc ? doc->ResolveObject(*ref) : nullptr;
        // Clamped before the cast, so a huge value can't turn into an unrelated width. The real
        // form below must also be finite, since converting a NaN to an integer is undefined.
        if (auto i = As<PdfInt>(value)) missing = static_cast<int32_t>(std::clamp<int64_t>(i->Value, -100000, 100000));
        if (auto r = As<PdfReal>(value); r && std::isfinite(r->Value))
            missing = static_cast<int32_t>(std::clamp(std::trunc(r->Value), -100000.0, 100000.0));
    }
    const bool courier = standard.compare(0, 7, "Courier") == 0;
    const FT::FontMetrics* metrics = courier ? nullptr : FT::FindMetrics(standard);
    // A /MissingWidth is enough to go on without metrics. Past this test, metrics is null only for
    // Courier or when missing is set, and the choice below follows the pointer in neither case.
    if (!courier && !metrics && !missing) return;
    for (int32_t code = 0; code < 256; ++code) {
        if (font.Widths.Find(code)) continue;
        const std::string& glyph = font.CodeGlyphNames[static_cast<size_t>(code)];
        if (glyph.empty() || glyph == ".notdef") continue;
        const int32_t width = missing ? *missing : courier ? 600 : FT::GlyphAdvance(*metrics, glyph);
        // A negative width, including a negative /MissingWidth, is not stored, and the code stays
        // without one.
        if (width >= 0) font.Widths.Set(code, width);
    }
}

// Finds the code that writes a character, trying /Differences, then the font's encoding, then
// WinAnsi. When the result is false, the code argument is left unchanged.
bool FontDecoder::TryFontCode(const FontInfo& font, char16_t c, int32_t& code) {
    if (const int32_t* d = font.ReverseDifferencesMap.Find(c)) {
        code = *d;
        return true;
    }
    if (!font.EncodingMap.empty()) {
        const int32_t* e = font.ReverseEncodingMap.Find(c);
        // No fallback to WinAnsi here: with an encoding of its own, the font would show some other
        // glyph at the WinAnsi code.
        if (!e) return false;
        code = *e;
        return true;
    }
    uint8_t b;
    // A WinAnsi code that /Differences has remapped is refused. With [65 /alpha], "A" would be
    // byte 65 but would draw an alpha, so it has no code, while the alpha itself was found above
    // as 65.
    if (WinAnsiCodec::TryGetByte(c, b) && !font.DifferencesMap.Contains(b)) {
        code = b;
        return true;
    }
    return false;
}

}  // namespace Vorn::Pagewright::Engine
