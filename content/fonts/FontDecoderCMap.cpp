// ToUnicode CMaps read into a FontInfo, and the CMap and /W array written
// back from one. The reader is a tolerant scanner: it finds the codespace,
// bfchar and bfrange sections by keyword and reads the <hex> tokens inside.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/fonts/CodeSpace.h"
#include "content/fonts/FontDecoder.h"
#include "content/fonts/FontHex.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"

namespace Vorn::Pagewright::Engine {

namespace {

bool IsCMapSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsCMapSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsCMapSpace(s.back())) s.remove_suffix(1);
    return s;
}

// A token read as a number: four bits per character, other characters 0,
// wrapping at 32 bits.
int32_t TokenNumber(std::string_view token) {
    uint32_t v = 0;
    for (char c : token) {
        int d = FontHex::DigitValue(c);
        v = v << 4 | static_cast<uint32_t>(d < 0 ? 0 : d);
    }
    return static_cast<int32_t>(v);
}

// A token read as text: one character for up to two digits, else one code
// unit per group of four (a trailing group of two or three gives one unit
// from its first two digits; a single leftover digit is ignored).
std::u16string TokenText(std::string_view token) {
    if (token.size() <= 2) return std::u16string(1, static_cast<char16_t>(TokenNumber(token)));
    std::u16string out;
    size_t i = 0;
    for (; i + 4 <= token.size(); i += 4) out += static_cast<char16_t>(TokenNumber(token.substr(i, 4)));
    if (token.size() - i >= 2) out += static_cast<char16_t>(TokenNumber(token.substr(i, 2)));
    return out;
}

// Scans the text of one section: white space, tokens and single characters.
class Scanner {
public:
    Scanner(std::string_view text, size_t pos, size_t limit) : text_(text), pos_(pos), limit_(limit) {}

    void SkipSpace() {
        while (pos_ < limit_ && IsCMapSpace(text_[pos_])) ++pos_;
    }
    bool At(char c) const { return pos_ < limit_ && text_[pos_] == c; }
    void Advance() { ++pos_; }
    // A "<...>" token at the position (after white space); false when there
    // is none, leaving the position where it was.
    bool Token(std::string_view& token) {
        size_t save = pos_;
        SkipSpace();
        if (!At('<')) {
            pos_ = save;
            return false;
        }
        size_t close = text_.find('>', pos_ + 1);
        if (close == std::string_view::npos || close >= limit_) {
            pos_ = save;
            return false;
        }
        token = Trim(text_.substr(pos_ + 1, close - pos_ - 1));
        pos_ = close + 1;
        return true;
    }
    // Moves past the next `c`, or to the end of the section.
    void SkipPast(char c) {
        size_t at = text_.find(c, pos_);
        pos_ = at == std::string_view::npos || at >= limit_ ? limit_ : at + 1;
    }

private:
    std::string_view text_;
    size_t pos_;
    size_t limit_;
};

bool IsSurrogate(int64_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void AppendCodePoint(std::u16string& out, int64_t cp) {
    if (cp <= 0xFFFF) {
        out += static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

// Whether text is well-formed UTF-16: every surrogate in a high-low pair.
bool IsWellFormedUtf16(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
            ++i;
        else if (IsSurrogate(text[i]))
            return false;
    }
    return true;
}

// The destinations of a bfrange entry <low> <high> <dest>. A destination
// that reads as one code point gives consecutive code points; any other
// (several characters, such as a ligature) is UTF-16 text whose last
// character grows by one per code. A code whose text would not be valid (a
// run into or out of the surrogates, past U+10FFFF or U+FFFF) gets none; a
// destination that is not well-formed UTF-16 gives none to every code.
class RangeDestination {
public:
    explicit RangeDestination(std::string_view token) {
        const int64_t value = static_cast<uint32_t>(TokenNumber(token));
        if (token.size() <= 8 && value <= 0x10FFFF && !IsSurrogate(value)) {
            first_ = value;
            form_ = Form::CodePoint;
            return;
        }
        text_ = TokenText(token);
        if (!text_.empty() && IsWellFormedUtf16(text_)) form_ = Form::Text;
    }
    // The text of the code `offset` past the range's first, or none.
    std::optional<std::u16string> At(int64_t offset) const {
        std::u16string out;
        if (form_ == Form::CodePoint) {
            const int64_t cp = first_ + offset;
            if (cp > 0x10FFFF || IsSurrogate(cp)) return std::nullopt;
            AppendCodePoint(out, cp);
            return out;
        }
        if (form_ == Form::None) return std::nullopt;
        const char16_t unit = text_.back();
        const int64_t last = int64_t(unit) + offset;
        const bool valid = IsLowSurrogate(unit) ? last <= 0xDFFF : last <= 0xFFFF && !IsSurrogate(last);
        if (!valid) return std::nullopt;
        out = text_;
        out.back() = static_cast<char16_t>(last);
        return out;
    }

    // The first offset from `offset` on whose code gets text, or -1 for
    // none: past the surrogates, or never once past the last valid value.
    int64_t NextValid(int64_t offset) const {
        if (form_ == Form::None) return -1;
        if (At(offset)) return offset;
        const int64_t value = form_ == Form::CodePoint ? first_ + offset : int64_t(text_.back()) + offset;
        if (form_ == Form::Text && IsLowSurrogate(text_.back())) return -1;
        if (IsSurrogate(value)) return offset + (0xE000 - value);
        return -1;
    }

private:
    enum class Form { None, CodePoint, Text };
    Form form_ = Form::None;
    int64_t first_ = 0;
    std::u16string text_;
};

// Ranges over at least this many codes are wide (see ReadBfRange).
constexpr int64_t kWideRangeCodes = 256;

class CMapReader {
public:
    CMapReader(std::string_view text, FontInfo& font) : text_(text), font_(font) {}

    void Read() {
        ReadCodespace();
        ForEachBlock("beginbfchar", "endbfchar", [this](Scanner& s) { ReadBfChar(s); });
        ForEachBlock("beginbfrange", "endbfrange", [this](Scanner& s) { ReadBfRange(s); });
        for (const auto& [code, text] : font_.ToUnicodeMap)
            if (text.size() == 1) font_.ReverseToUnicodeMap.TryAdd(text[0], code);
    }

private:
    void ReadCodespace() {
        size_t begin = text_.find("begincodespacerange");
        if (begin == std::string_view::npos) return;
        begin += std::string_view("begincodespacerange").size();
        size_t end = text_.find("endcodespacerange", begin);
        if (end == std::string_view::npos) return;
        size_t open = text_.find('<', begin);
        if (open == std::string_view::npos || open >= end) return;
        size_t close = text_.find('>', open + 1);
        if (close == std::string_view::npos || close >= end) return;
        bool twoByte = Trim(text_.substr(open + 1, close - open - 1)).size() > 3;
        // The encoding CMap decides code lengths: Identity codes are two
        // bytes, and a CMap whose codespace was read cuts its own codes.
        // Only where it says nothing does the ToUnicode codespace count.
        if (font_.Subtype != "Type0" || font_.CodeLengths || font_.EncodingCodeSpaceRead) return;
        if (font_.Encoding == "Identity-H" || font_.Encoding == "Identity-V") return;
        // A CMap that was not read: the ToUnicode codespace shows where codes
        // of several lengths mix.
        CodeSpace space = CodeSpace::Read(text_);
        if (space.Mixed()) {
            font_.CodeLengths = std::make_shared<const CodeSpace>(std::move(space));
            font_.IsType0 = true;
            return;
        }
        font_.IsType0 = twoByte;
    }

    template <class F>
    void ForEachBlock(std::string_view beginWord, std::string_view endWord, F read) {
        size_t pos = 0;
        while (!exhausted_) {
            size_t begin = text_.find(beginWord, pos);
            if (begin == std::string_view::npos) return;
            begin += beginWord.size();
            size_t end = text_.find(endWord, begin);
            if (end == std::string_view::npos) return;
            Scanner s(text_, begin, end);
            read(s);
            pos = end + endWord.size();
        }
    }

    // Counts one stored entry; false once the budget is spent.
    bool Spend() {
        if (stored_ >= FontDecoder::kMaxEntries) {
            exhausted_ = true;
            return false;
        }
        ++stored_;
        return true;
    }

    void ReadBfChar(Scanner& s) {
        std::vector<std::string_view> tokens;
        std::string_view token;
        while (s.Token(token)) tokens.push_back(token);
        for (size_t i = 0; i + 1 < tokens.size(); i += 2) {
            if (!Spend()) return;
            font_.ToUnicodeMap.Set(TokenNumber(tokens[i]), TokenText(tokens[i + 1]));
        }
    }

    void ReadBfRange(Scanner& s) {
        for (;;) {
            std::string_view lowToken, highToken;
            if (!s.Token(lowToken) || !s.Token(highToken)) return;
            const int64_t low = TokenNumber(lowToken);
            const int64_t high = std::min<int64_t>(TokenNumber(highToken), low + FontDecoder::kMaxRangeCodes - 1);
            s.SkipSpace();
            if (s.At('[')) {
                s.Advance();
                std::string_view dest;
                for (int64_t code = low; code <= high && s.Token(dest); ++code) {
                    if (!Spend()) return;
                    font_.ToUnicodeMap.Set(static_cast<int32_t>(code), TokenText(dest));
                }
                s.SkipPast(']');
            } else if (s.At('<')) {
                std::string_view dest;
                if (!s.Token(dest)) return;
                if (high < low) continue;
                const RangeDestination destination(dest);
                // A wide range over an Identity font with its own glyph map
                // (a range over every code, as some producers write) gives
                // text only to the codes whose glyph the font has: the rest
                // draw .notdef, and entering them would hold tens of
                // thousands of texts for the few hundred glyphs of a subset.
                const std::vector<uint16_t>* glyphs =
                    high - low >= kWideRangeCodes && font_.CidToGid &&
                            (font_.Encoding == "Identity-H" || font_.Encoding == "Identity-V")
                        ? &*font_.CidToGid
                        : nullptr;
                for (int64_t code = low; code <= high; ++code) {
                    if (glyphs) {
                        if (code >= static_cast<int64_t>(glyphs->size())) break;
                        if ((*glyphs)[static_cast<size_t>(code)] == 0) continue;
                    }
                    std::optional<std::u16string> text = destination.At(code - low);
                    if (!text) {
                        const int64_t next = destination.NextValid(code - low);
                        if (next < 0) break;
                        code = low + next - 1;
                        continue;
                    }
                    if (!Spend()) return;
                    font_.ToUnicodeMap.Set(static_cast<int32_t>(code), std::move(*text));
                }
            } else {
                return;
            }
            if (exhausted_) return;
        }
    }

    std::string_view text_;
    FontInfo& font_;
    int64_t stored_ = 0;
    bool exhausted_ = false;
};

}  // namespace

void FontDecoder::ParseToUnicode(std::span<const uint8_t> cmap, FontInfo& font) {
    const std::string text =
        Text::BytesToAscii(std::string_view(reinterpret_cast<const char*>(cmap.data()), cmap.size()));
    CMapReader(text, font).Read();
}

Bytes FontDecoder::BuildToUnicodeCMap(const FontInfo& font) {
    std::string out =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo\n"
        "<< /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n/CMapName /Adobe-Identity-UCS def\n"
        "/CMapType 2 def\n";
    Numbers::AppendInt(out, font.CodeLengths ? static_cast<int64_t>(font.CodeLengths->Ranges().size()) : 1);
    out += " begincodespacerange\n";
    if (font.CodeLengths) {
        // The font's own codespace, whose codes differ in length.
        for (const CodeSpace::Range& range : font.CodeLengths->Ranges()) {
            out += '<';
            for (size_t k = 0; k < range.Length; ++k) out += Numbers::FormatHex(range.Low[k], 2);
            out += "> <";
            for (size_t k = 0; k < range.Length; ++k) out += Numbers::FormatHex(range.High[k], 2);
            out += ">\n";
        }
    } else {
        out += font.IsType0 ? "<0000> <FFFF>\n" : "<00> <FF>\n";
    }
    out += "endcodespacerange\n";

    std::vector<std::pair<int32_t, const std::u16string*>> entries;
    entries.reserve(font.ToUnicodeMap.size());
    for (const auto& [code, text] : font.ToUnicodeMap) entries.emplace_back(code, &text);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    auto codeDigits = [&](int32_t code) { return 2 * static_cast<int>(CodeByteCount(&font, code)); };
    for (size_t start = 0; start < entries.size(); start += 100) {
        const size_t end = std::min(entries.size(), start + 100);
        Numbers::AppendInt(out, static_cast<int64_t>(end - start));
        out += " beginbfchar\n";
        for (size_t i = start; i < end; ++i) {
            out += '<';
            out += Numbers::FormatHex32(entries[i].first, codeDigits(entries[i].first));
            out += "> <";
            for (char16_t unit : *entries[i].second) out += Numbers::FormatHex(unit, 4);
            out += ">\n";
        }
        out += "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return Text::StringToBytes(out);
}

std::shared_ptr<PdfArray> FontDecoder::BuildWidthArray(const FontInfo& font) {
    std::vector<std::pair<int32_t, int32_t>> widths;
    widths.reserve(font.Widths.size());
    for (const auto& [code, width] : font.Widths) widths.emplace_back(code, width);
    std::sort(widths.begin(), widths.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    auto result = MakeObj<PdfArray>();
    std::shared_ptr<PdfArray> run;
    for (size_t i = 0; i < widths.size(); ++i) {
        if (i == 0 || static_cast<int64_t>(widths[i].first) != static_cast<int64_t>(widths[i - 1].first) + 1) {
            result->Add(MakeObj<PdfInt>(widths[i].first));
            run = MakeObj<PdfArray>();
            result->Add(run);
        }
        // A width the font's /W gave with a fraction is written as it was:
        // rounding it would move every glyph drawn after it.
        const double* exact = nullptr;
        if (font.ExactCodeWidths) {
            const auto it = font.ExactCodeWidths->find(widths[i].first);
            if (it != font.ExactCodeWidths->end() && std::trunc(it->second) == widths[i].second) exact = &it->second;
        }
        if (exact) run->Add(MakeObj<PdfReal>(*exact));
        else run->Add(MakeObj<PdfInt>(widths[i].second));
    }
    return result;
}

}  // namespace Vorn::Pagewright::Engine
