// Which glyph a code of a page font draws: the embedded program's glyph the
// PDF rules reach for simple TrueType, Type1, CFF and Type 3 fonts and for
// composite fonts, and the code a writer should use for a character.

#include "content/fonts/GlyphCoverage.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "content/fonts/FontDecoder.h"
#include "content/fonts/GlyphNames.h"
#include "content/fonts/WinAnsiCodec.h"
#include "core/support/Unicode.h"
#include "resources/FontTables.h"

namespace Vorn::Pagewright::Engine {

namespace FT = Resources::FontTables;

namespace {

constexpr int64_t kSymbolicFlag = 4;

bool DrawsWithoutOutline(char16_t c) { return Unicode::IsWhiteSpace(c) || c == 0x00A0 || c == 0x200B; }

const std::string& GlyphNameOfCode(const FontInfo& font, int32_t code) {
    static const std::string kNone;
    if (code < 0 || code > 255 || font.CodeGlyphNames.size() != 256) return kNone;
    return font.CodeGlyphNames[static_cast<size_t>(code)];
}

uint16_t ByteGlyph(const std::vector<uint16_t>& codes, int32_t code) {
    return code >= 0 && static_cast<size_t>(code) < codes.size() ? codes[static_cast<size_t>(code)] : 0;
}

// The Macintosh Roman code of a glyph name, or -1.
int32_t MacRomanCode(const std::string& name) {
    static const FT::EncodingTable* mac = FT::FindEncoding("MacRomanEncoding");
    if (!mac) return -1;
    for (size_t code = 0; code < 256; ++code)
        if ((*mac)[code] && name == (*mac)[code]) return static_cast<int32_t>(code);
    return -1;
}

// The glyph a simple TrueType font's code reaches: a non-symbolic font goes
// through the code's glyph name (to Unicode and the (3,1) subtable, to the
// Macintosh code and the (1,0) subtable, or to the post table's names); a
// symbolic font, or one whose names reach nothing, reads the code in the
// (3,0) subtable, then in the (1,0) one.
int32_t SimpleTrueTypeGlyph(const FontInfo& font, int32_t code) {
    const TrueTypeFontProgram& program = *font.EmbeddedProgram;
    const bool symbolic = (font.DescriptorFlags & kSymbolicFlag) != 0 && !program.SymbolCodes.empty();
    const std::string& name = GlyphNameOfCode(font, code);
    if (!symbolic && !name.empty() && name != ".notdef") {
        if (!program.CharToGlyph.empty()) {
            if (auto text = GlyphNames::GetUnicode(name); text && text->size() == 1)
                if (const int32_t* glyph = program.CharToGlyph.Find((*text)[0])) return *glyph;
        }
        if (!program.MacCodes.empty())
            if (const int32_t mac = MacRomanCode(name); mac >= 0)
                if (const uint16_t glyph = ByteGlyph(program.MacCodes, mac)) return glyph;
        const auto& names = program.GlyphNames;
        if (auto at = std::find(names.begin(), names.end(), name); at != names.end() && at != names.begin())
            return static_cast<int32_t>(at - names.begin());
    }
    if (const uint16_t glyph = ByteGlyph(program.SymbolCodes, code)) return glyph;
    return ByteGlyph(program.MacCodes, code);
}

bool WidthAboveZero(const FontInfo& font, int32_t code) {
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

// The program's glyph for c, where its own cmap says it (0: none).
int32_t OrdinaryGlyph(const FontInfo& font, char16_t c) {
    if (!font.EmbeddedProgram) return 0;
    const int32_t* glyph = font.EmbeddedProgram->CharToGlyph.Find(c);
    return glyph ? *glyph : 0;
}

// The glyph name of a code: a simple font's encoding, else a composite
// TrueType program's post table.
std::string_view NameOfCode(const FontInfo& font, int32_t code) {
    if (!font.IsType0) return GlyphNameOfCode(font, code);
    if (!font.EmbeddedProgram) return {};
    const int32_t glyph = FontDecoder::GlyphOfCode(font, code);
    const auto& names = font.EmbeddedProgram->GlyphNames;
    return glyph >= 0 && static_cast<size_t>(glyph) < names.size() ? std::string_view(names[glyph]) : std::string_view();
}

// ---- Height classes ----
//
// A letter's ordinary form has the height of its class: capitals stand at
// the capital height (flat tops on it, round and pointed ones overshooting
// it by a few percent), the ascender letters b d h k l at the ascender
// height, which in text faces lies at or a little above the capital height
// (capitals reach 0.84 to 1.0 of it). A font's small capitals, petite
// capitals and superior letters stand near the x-height: 0.62 to 0.78 of the
// capital height across text faces. A glyph a font maps to such a letter
// that stays below kOrdinaryShare of the class height is not the letter's
// ordinary form. Other letters are not judged: the x-height letters, and
// accented letters (their marks carry small forms up to full height).

constexpr double kOrdinaryShare = 0.8;

// Capitals without marks above (Latin, Greek, Cyrillic) and the lowercase
// ascender letters.
bool TallLetter(char16_t c) {
    if (c >= u'A' && c <= u'Z') return true;
    if (c == u'b' || c == u'd' || c == u'h' || c == u'k' || c == u'l') return true;
    if (c >= 0x0391 && c <= 0x03A9) return c != 0x03A2;
    if (c >= 0x0410 && c <= 0x042F) return c != 0x0419;  // Й carries a breve
    return false;
}

// The top of the outline a code draws, in thousandths of text space; none
// when the program's outlines are not read (Type1, Type 3) or the glyph
// draws nothing.
std::optional<double> GlyphTop(PdfDocument* doc, FontInfo& font, int32_t code) {
    if (!doc) return std::nullopt;
    if (font.IsType0) {
        if (FontDecoder::LoadEmbeddedProgram(doc, font)) {
            const TrueTypeFontProgram& program = *font.EmbeddedProgram;
            const int32_t glyph = FontDecoder::GlyphOfCode(font, code);
            if (glyph <= 0 || static_cast<size_t>(glyph) >= program.GlyphTops.size() ||
                program.GlyphTops[static_cast<size_t>(glyph)] == TrueTypeFontProgram::kUnknownTop)
                return std::nullopt;
            return program.GlyphTops[static_cast<size_t>(glyph)] * 1000.0 / program.UnitsPerEm;
        }
        if (!FontDecoder::ProgramCids(doc, font)) return std::nullopt;
        const int32_t cid = FontDecoder::GlyphOfCode(font, code);
        if (cid <= 0 || static_cast<size_t>(cid) >= font.CffGlyphTops.size() ||
            font.CffGlyphTops[static_cast<size_t>(cid)] == FontInfo::kUnknownGlyphTop)
            return std::nullopt;
        return font.CffGlyphTops[static_cast<size_t>(cid)];
    }
    if (code < 0 || code > 255) return std::nullopt;
    if (font.Subtype != "TrueType") {
        // A CFF program's glyph of the code's name.
        const std::vector<int16_t>* tops = FontDecoder::SimpleCffTops(doc, font);
        if (!tops || (*tops)[static_cast<size_t>(code)] == FontInfo::kUnknownGlyphTop) return std::nullopt;
        return (*tops)[static_cast<size_t>(code)];
    }
    if (!FontDecoder::LoadEmbeddedProgram(doc, font)) return std::nullopt;
    const TrueTypeFontProgram& program = *font.EmbeddedProgram;
    const int32_t glyph = SimpleTrueTypeGlyph(font, code);
    if (glyph <= 0 || static_cast<size_t>(glyph) >= program.GlyphTops.size() ||
        program.GlyphTops[static_cast<size_t>(glyph)] == TrueTypeFontProgram::kUnknownTop)
        return std::nullopt;
    return program.GlyphTops[static_cast<size_t>(glyph)] * 1000.0 / program.UnitsPerEm;
}

// The height the font's tall letters reach: the tallest of the glyphs its
// code map gives capitals and ascender letters (the ordinary form is the
// tallest where a letter has two; a font whose capitals are all small ones
// still draws its ascenders full height), leaving out glyphs above 1.1
// /Ascent (a map that names a letter for some other drawing). The
// descriptor's /CapHeight is not a reference: producers fill it from other
// metrics (a LibreOffice subset of Liberation Serif says 981 for capitals
// of 655; xdvipdfmx repeats the ascent), so it cannot say that a program's
// capitals are all small. 0 when nothing is measured.
double TallLetterHeight(PdfDocument* doc, FontInfo& font) {
    if (font.TallLetterHeight) return *font.TallLetterHeight;
    double tallest = 0;
    const double ceiling = font.DescriptorAscent > 0 ? 1.1 * font.DescriptorAscent : 0;
    for (const auto& [code, text] : font.ToUnicodeMap) {
        if (text.size() != 1 || !TallLetter(text[0])) continue;
        const std::optional<double> top = GlyphTop(doc, font, code);
        if (top && (ceiling <= 0 || *top <= ceiling)) tallest = std::max(tallest, *top);
    }
    font.TallLetterHeight = tallest;
    return tallest;
}

// Whether the glyph a code draws for c stays below the height of c's
// ordinary form (see the height classes above); false when either is not
// known.
bool BelowOrdinaryHeight(PdfDocument* doc, FontInfo& font, int32_t code, char16_t c) {
    if (!TallLetter(c)) return false;
    const std::optional<double> top = GlyphTop(doc, font, code);
    if (!top) return false;
    const double height = TallLetterHeight(doc, font);
    return height > 0 && *top < kOrdinaryShare * height;
}

// How well a code stands for the ordinary form of c: used by the running
// text, the program's cmap glyph or a glyph of the ordinary height, a name
// without a variant suffix.
int RankOf(PdfDocument* doc, FontInfo& font, int32_t code, char16_t c, std::span<const int32_t> running) {
    int rank = 0;
    if (std::find(running.begin(), running.end(), code) != running.end()) rank += 4;
    bool ordinaryForm = TallLetter(c) && GlyphTop(doc, font, code) && TallLetterHeight(doc, font) > 0 &&
                        !BelowOrdinaryHeight(doc, font, code, c);
    if (font.IsType0) {
        const int32_t ordinary = OrdinaryGlyph(font, c);
        ordinaryForm = ordinaryForm || (ordinary != 0 && FontDecoder::GlyphOfCode(font, code) == ordinary);
    }
    if (ordinaryForm) rank += 2;
    const std::string_view name = NameOfCode(font, code);
    if (!name.empty() && name.find('.') == std::string_view::npos) {
        auto text = GlyphNames::GetUnicode(name);
        if (text && text->size() == 1 && (*text)[0] == c) rank += 1;
    }
    return rank;
}

// The few codes a character is looked for under, kept off the heap while
// they fit in place.
class CandidateCodes {
public:
    void push_back(int32_t code) {
        if (size_ < inPlace_.size()) {
            inPlace_[size_++] = code;
            return;
        }
        if (more_.empty()) more_.assign(inPlace_.begin(), inPlace_.end());
        more_.push_back(code);
        ++size_;
    }
    const int32_t* begin() const { return more_.empty() ? inPlace_.data() : more_.data(); }
    const int32_t* end() const { return begin() + size_; }
    size_t size() const { return size_; }

private:
    std::array<int32_t, 8> inPlace_{};
    std::vector<int32_t> more_;
    size_t size_ = 0;
};

}  // namespace

bool GlyphCoverage::CodeDraws(PdfDocument* doc, FontInfo& font, int32_t code, char16_t c) {
    if (font.IsType0) {
        if (!doc) return true;
        if (!FontDecoder::LoadEmbeddedProgram(doc, font)) {
            // A CFF program: the code's CID has a glyph in it.
            const std::vector<bool>* cids = FontDecoder::ProgramCids(doc, font);
            if (!cids) return true;
            const int32_t cid = FontDecoder::GlyphOfCode(font, code);
            if (cid <= 0 || static_cast<size_t>(cid) >= cids->size() || !(*cids)[static_cast<size_t>(cid)])
                return false;
            // A visible character needs a charstring that draws.
            return DrawsWithoutOutline(c) || static_cast<size_t>(cid) >= font.CffBlankCids.size() ||
                   !font.CffBlankCids[static_cast<size_t>(cid)];
        }
        return ProgramGlyphShows(*font.EmbeddedProgram, FontDecoder::GlyphOfCode(font, code), c);
    }
    if (code < 0 || code > 255) return false;
    if (font.HasCharProcs) {
        const std::string& name = GlyphNameOfCode(font, code);
        return !name.empty() && font.GlyphNameSet && font.GlyphNameSet->count(name) > 0;
    }
    if (font.HasType1Program) {
        if (!WidthAboveZero(font, code)) return false;
        if (!font.GlyphNameSet) return true;
        const std::string& name = GlyphNameOfCode(font, code);
        return !name.empty() && font.GlyphNameSet->count(name) > 0;
    }
    if (font.Subtype == "TrueType" && doc && FontDecoder::LoadEmbeddedProgram(doc, font)) {
        const int32_t glyph = SimpleTrueTypeGlyph(font, code);
        if (glyph <= 0) return false;
        // A program with a Unicode subtable must reach the glyph it gives c:
        // a ToUnicode map may claim a code for c whose glyph is another.
        if (font.EmbeddedProgram->UnicodeCmap) {
            const int32_t* own = font.EmbeddedProgram->CharToGlyph.Find(c);
            if (!own || *own != glyph) return false;
        }
        return DrawsWithoutOutline(c) || font.EmbeddedProgram->HasOutline(glyph);
    }
    return true;
}

bool GlyphCoverage::ProgramGlyphShows(const TrueTypeFontProgram& program, int32_t glyph, char16_t c) {
    if (DrawsWithoutOutline(c)) return glyph > 0 && static_cast<size_t>(glyph) < program.GlyphAdvances.size();
    return program.HasOutline(glyph);
}

const std::vector<int32_t>* GlyphCoverage::ToUnicodeCodes(FontInfo& font, char16_t c) {
    if (!font.CodesByChar || font.CodesByCharSource != font.ToUnicodeMap.size()) {
        font.CodesByChar.emplace();
        for (const auto& [code, text] : font.ToUnicodeMap) {
            if (text.size() != 1) continue;
            if (std::vector<int32_t>* codes = font.CodesByChar->Find(text[0]))
                codes->push_back(code);
            else
                font.CodesByChar->Set(text[0], std::vector<int32_t>{code});
        }
        font.CodesByCharSource = font.ToUnicodeMap.size();
    }
    return font.CodesByChar->Find(c);
}

std::optional<int32_t> GlyphCoverage::CodeFor(PdfDocument* doc, FontInfo& font, char16_t c,
                                              std::span<const int32_t> running) {
    CandidateCodes candidates;
    if (font.HasToUnicode) {
        // The code ReverseToUnicodeMap keeps first, then every other one.
        if (const int32_t* first = font.ReverseToUnicodeMap.Find(c)) candidates.push_back(*first);
        if (const std::vector<int32_t>* codes = ToUnicodeCodes(font, c))
            for (int32_t code : *codes)
                if (std::find(candidates.begin(), candidates.end(), code) == candidates.end()) candidates.push_back(code);
    }
    if (!font.IsType0) {
        int32_t code = 0;
        uint8_t b = 0;
        if (!font.HasToUnicode && (!font.DifferencesMap.empty() || !font.EncodingMap.empty())) {
            if (FontDecoder::TryFontCode(font, c, code)) candidates.push_back(code);
        } else if (WinAnsiCodec::TryGetByte(c, b)) {
            // A ToUnicode font's byte counts where its map does not say
            // the byte shows something else.
            const std::u16string* shown = font.HasToUnicode ? font.ToUnicodeMap.Find(b) : nullptr;
            if ((!shown || (shown->size() == 1 && (*shown)[0] == c)) &&
                std::find(candidates.begin(), candidates.end(), b) == candidates.end())
                candidates.push_back(b);
        }
    }
    std::optional<int32_t> best;
    int bestRank = -1;
    for (int32_t code : candidates) {
        if (!CodeDraws(doc, font, code, c)) continue;
        // A small form of c (a small capital the font's map also calls c)
        // serves only text that already draws it.
        if (BelowOrdinaryHeight(doc, font, code, c) && std::find(running.begin(), running.end(), code) == running.end())
            continue;
        if (candidates.size() == 1) return code;
        const int rank = RankOf(doc, font, code, c, running);
        // Ties: the first listed for simple fonts; the lowest CID for
        // composite ones, as fonts mostly order their base glyphs before
        // variants.
        if (rank > bestRank || (rank == bestRank && font.IsType0 && code < *best)) {
            best = code;
            bestRank = rank;
        }
    }
    return best;
}

std::vector<int32_t> GlyphCoverage::CodesOf(const FontInfo& font, std::span<const uint8_t> bytes) {
    std::vector<int32_t> codes;
    if (font.CodeLengths) {
        for (size_t i = 0, n = 0; i < bytes.size(); i += n) {
            n = FontDecoder::CodeLength(&font, bytes.data() + i, bytes.size() - i);
            if (n == 0) break;
            codes.push_back(FontDecoder::CodeValue(bytes.data() + i, n));
        }
    } else if (font.IsType0) {
        codes.reserve(bytes.size() / 2);
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) codes.push_back(bytes[i] << 8 | bytes[i + 1]);
    } else {
        codes.assign(bytes.begin(), bytes.end());
    }
    return codes;
}

}  // namespace Vorn::Pagewright::Engine
