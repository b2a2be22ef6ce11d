/*
 * Turns a glyph name into UTF-16 text. GetUnicode strips the slash and suffix, cuts the name at
 * underscores and hands each part to LookupPart, which tries the glyph list first and then the two
 * hexadecimal forms. GetList parses the list on first use and keeps it for the process in a
 * ListCache, which callers read without the lock once it is loaded. One unknown part leaves the
 * whole name without text; there is no partial result.
 */
#include "content/fonts/GlyphNames.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <vector>

#include "content/fonts/FontHex.h"
#include "core/support/Text.h"
#include "resources/Resources.h"

namespace Vorn::Pagewright::Engine {

namespace {

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Hexadecimal number with optional white space around, at most 32 bits.
bool TryParseHexNumber(std::string_view text, uint32_t& value) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    if (text.empty()) return false;
    // v is at most 0xFFFFFFFF before each shift, so 64 bits hold v << 4 and the range check below
    // sees the true value, whatever the number of digits.
    uint64_t v = 0;
    for (char c : text) {
        int d = FontHex::DigitValue(c);
        if (d < 0) return false;
        v = v << 4 | static_cast<uint64_t>(d);
        if (v > 0xFFFFFFFFu) return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

bool IsScalar(uint32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

void AppendCodePoint(std::u16string& out, uint32_t cp) {
    if (cp <= 0xFFFF) {
        out += static_cast<char16_t>(cp);
    } else {
        // A surrogate pair carries the 20 bits left after subtracting 0x10000: U+1F600 leaves
        // 0xF600, whose high part 0x3D gives 0xD83D and low part 0x200 gives 0xDE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

// The code points after the ";" of a list line, or none.
std::optional<std::u16string> ParseCodePoints(std::string_view text) {
    std::u16string out;
    size_t start = 0;
    for (;;) {
        size_t blank = text.find(' ', start);
        std::string_view token = text.substr(start, blank == std::string_view::npos ? text.npos : blank - start);
        uint32_t cp;
        // An empty token fails here too, so a doubled or trailing blank, or nothing after the
        // semicolon, drops the line.
        if (!TryParseHexNumber(token, cp) || !IsScalar(cp)) return std::nullopt;
        AppendCodePoint(out, cp);
        if (blank == std::string_view::npos) break;
        start = blank + 1;
    }
    return out;
}

std::optional<std::u16string> LookupPart(std::string_view name) {
    if (name.empty()) return std::nullopt;
    const GlyphNames::List& list = GlyphNames::GetList();
    // The list comes first, so a listed name wins over a hexadecimal reading of the same letters.
    if (const std::u16string* text = list.Find(std::string(name))) return *text;

    // Three letters and groups of four digits leave remainder 3 in the length: "uni00410042" has
    // 11 characters and gives "AB". Each group is one UTF-16 unit, and a surrogate group rejects
    // the name.
    if (name.size() > 6 && name.size() % 4 == 3 && name.substr(0, 3) == "uni") {
        std::u16string out;
        for (size_t i = 3; i < name.size(); i += 4) {
            uint32_t unit;
            if (!TryParseHexNumber(name.substr(i, 4), unit) || (unit >= 0xD800 && unit <= 0xDFFF))
                return std::nullopt;
            out += static_cast<char16_t>(unit);
        }
        return out;
    }
    // Four to six digits after the "u" make one code point, which may lie above U+FFFF, as in
    // "u1F600".
    if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') {
        uint32_t cp;
        if (TryParseHexNumber(name.substr(1), cp) && IsScalar(cp)) {
            std::u16string out;
            AppendCodePoint(out, cp);
            return out;
        }
    }
    return std::nullopt;
}

// The list is written under the lock and before loaded turns true, and not changed afterwards;
// that is what lets GetList hand out a plain reference.
struct ListCache {
    std::mutex lock;
    std::atomic<bool> loaded{false};
    GlyphNames::List list;
};

ListCache& Cache() {
    static ListCache cache;
    return cache;
}

}  // namespace

GlyphNames::List GlyphNames::ParseList(std::string_view text) {
    List list;
    // The mark has to go before the conversion, which would turn its three bytes into "?" and
    // spoil the first line.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    const std::string ascii = Text::BytesToAscii(text);
    std::string_view rest(ascii);
    while (!rest.empty()) {
        size_t eol = rest.find_first_of("\r\n");
        std::string_view line = rest.substr(0, eol);
        if (eol == std::string_view::npos) {
            rest = {};
        } else {
            size_t next = eol + 1;
            if (rest[eol] == '\r' && next < rest.size() && rest[next] == '\n') ++next;
            rest.remove_prefix(next);
        }
        if (line.empty() || line[0] == '#') continue;
        size_t semi = line.find(';');
        if (semi == std::string_view::npos || semi == 0) continue;
        if (auto value = ParseCodePoints(line.substr(semi + 1))) list.Set(std::string(line.substr(0, semi)), *value);
    }
    return list;
}

const GlyphNames::List& GlyphNames::GetList() {
    ListCache& cache = Cache();
    if (cache.loaded.load(std::memory_order_acquire)) return cache.list;
    std::lock_guard<std::mutex> guard(cache.lock);
    // Another thread may have loaded the list while this one waited for the lock.
    if (!cache.loaded.load(std::memory_order_relaxed)) {
        try {
            if (const Resources::Resource* res = Resources::FindBySuffix("AdobeGlyphList.txt", false)) {
                std::string_view text(reinterpret_cast<const char*>(res->begin),
                                      static_cast<size_t>(res->end - res->begin));
                cache.list = ParseList(text);
            }
        } catch (const std::exception&) {
            // An unreadable list leaves only the "uni" and "u" forms working.
        }
        // Set even when the resource is absent or reading threw, so loading is tried once. The
        // release store pairs with the acquire load above and makes the finished list visible to
        // threads that skip the lock.
        cache.loaded.store(true, std::memory_order_release);
    }
    return cache.list;
}

std::optional<std::u16string> GlyphNames::GetUnicode(std::string_view name) {
    if (name.empty()) return std::nullopt;
    if (name[0] == '/') name.remove_prefix(1);
    if (name.empty()) return std::nullopt;
    size_t period = name.find('.');
    if (period == 0) return std::nullopt;
    // The suffix belongs to the whole name, so it goes before the split: "f_i.alt" becomes "f_i",
    // then the parts "f" and "i".
    if (period != std::string_view::npos) name = name.substr(0, period);
    if (name.find('_') == std::string_view::npos) return LookupPart(name);

    std::u16string out;
    size_t start = 0;
    for (;;) {
        size_t underscore = name.find('_', start);
        std::string_view part =
            name.substr(start, underscore == std::string_view::npos ? name.npos : underscore - start);
        auto text = LookupPart(part);
        if (!text) return std::nullopt;
        out += *text;
        if (underscore == std::string_view::npos) break;
        start = underscore + 1;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace Vorn::Pagewright::Engine
