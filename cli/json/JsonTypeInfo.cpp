/*
 * Turns property names and enumeration values into JSON text and matches input text back to them.
 * The descriptor templates in the header supply the name and value tables; nothing here keeps
 * state between calls. On output, names are camel-cased and enumeration values become a name or a
 * joined list of names. On input, both member lookup and enumeration parsing prefer an exact match
 * and fall back to one ignoring ASCII case.
 */
#include "cli/json/JsonTypeInfo.h"

#include <algorithm>

#include "core/support/Numbers.h"
#include "core/support/Unicode.h"

namespace Vorn::Pagewright::Cli {

namespace {

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
char ToLower(char c) { return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Anything but a capital ends the run, digits included: "AB1" becomes "aB1", because B is followed
// by a non-capital and keeps its case.
std::string JsonCamelCase(std::string_view propertyName) {
    std::string name(propertyName);
    if (name.empty() || !IsUpper(name[0])) return name;
    for (size_t i = 0; i < name.size(); ++i) {
        // Needed only at index 1: later positions are reached only after the look-ahead below has
        // found a capital there.
        if (i == 1 && !IsUpper(name[i])) break;
        bool hasNext = i + 1 < name.size();
        // The last capital of a run followed by a lower-case letter starts
        // the next word and keeps its case.
        if (i > 0 && hasNext && !IsUpper(name[i + 1])) {
            // A space starts no new word, so the capital before it is lowered too: "AB cd" gives
            // "ab cd".
            if (name[i + 1] == ' ') name[i] = ToLower(name[i]);
            break;
        }
        name[i] = ToLower(name[i]);
    }
    return name;
}

// An exact value wins before any splitting, so a named combination or a named zero is written as
// that one name; among duplicates the first listed is used.
std::optional<std::string> JsonEnumName(int64_t value, bool isFlags,
                                        const std::vector<std::pair<const char*, int64_t>>& members) {
    for (const auto& m : members)
        if (m.second == value) return std::string(m.first);
    if (!isFlags || value == 0) return std::nullopt;
    // Take the largest members first; the names are listed smallest first.
    std::vector<std::pair<uint64_t, const char*>> sorted;
    for (const auto& m : members) sorted.emplace_back(static_cast<uint64_t>(m.second), m.first);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    uint64_t rest = static_cast<uint64_t>(value);
    std::vector<const char*> names;
    for (size_t i = sorted.size(); i-- > 0;) {
        uint64_t bits = sorted[i].first;
        // Zero sorts first, so only zeros remain here; a zero member would otherwise match every
        // remainder and add its name.
        if (bits == 0) break;
        if ((rest & bits) == bits) {
            // With members A=1, B=2, C=4 and value 5, C leaves 1, then A leaves 0; the reversed
            // list gives "A, C".
            rest -= bits;
            names.push_back(sorted[i].second);
        }
    }
    // Bits no member covers, such as 8 in value 9 above, discard the names, and the caller writes
    // the number.
    if (rest != 0) return std::nullopt;
    std::string text;
    for (size_t i = names.size(); i-- > 0;) {
        if (!text.empty()) text += ", ";
        text += names[i];
    }
    return text;
}

bool JsonNameEqualsIgnoreAsciiCase(std::u16string_view input, std::string_view name) {
    if (input.size() != name.size()) return false;
    for (size_t i = 0; i < input.size(); ++i) {
        char16_t a = input[i];
        // Going through unsigned char keeps a byte above 0x7F from being sign-extended.
        char16_t b = static_cast<unsigned char>(name[i]);
        if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
        if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b - u'A' + u'a');
        if (a != b) return false;
    }
    return true;
}

namespace {

bool EqualsExactly(std::u16string_view input, std::string_view name) {
    if (input.size() != name.size()) return false;
    for (size_t i = 0; i < input.size(); ++i)
        if (input[i] != static_cast<unsigned char>(name[i])) return false;
    return true;
}

}  // namespace

// Two full passes let a later exact name beat an earlier inexact one: with "ID" and "id", input
// "id" selects index 1.
size_t JsonFindMember(const std::vector<std::string>& names, std::u16string_view input) {
    for (size_t i = 0; i < names.size(); ++i)
        if (EqualsExactly(input, names[i])) return i;
    for (size_t i = 0; i < names.size(); ++i)
        if (JsonNameEqualsIgnoreAsciiCase(input, names[i])) return i;
    return names.size();
}

bool JsonParseEnumText(std::u16string_view text,
                       const std::vector<std::pair<const char*, int64_t>>& members, int64_t minValue,
                       int64_t maxValue, int64_t& out) {
    text = Unicode::Trim(text);
    if (text.empty()) return false;
    char16_t first = text[0];
    // The first character decides for good: text that fails as a number is not retried as a name.
    if ((first >= u'0' && first <= u'9') || first == u'+' || first == u'-') {
        // Only ASCII can be a number; narrowing anything else could forge digits.
        for (char16_t c : text)
            if (c > 0x7F) return false;
        int64_t v = 0;
        if (!Numbers::TryParseInt64(Text::U16ToAscii(text), v) || v < minValue || v > maxValue)
            return false;
        out = v;
        return true;
    }
    int64_t result = 0;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(u',', start);
        std::u16string_view piece =
            Unicode::Trim(text.substr(start, comma == std::u16string_view::npos ? std::u16string_view::npos
                                                                                : comma - start));
        const std::pair<const char*, int64_t>* match = nullptr;
        for (const auto& m : members)
            if (EqualsExactly(piece, m.first)) {
                match = &m;
                break;
            }
        if (!match)
            for (const auto& m : members)
                if (JsonNameEqualsIgnoreAsciiCase(piece, m.first)) {
                    match = &m;
                    break;
                }
        if (!match) return false;
        result |= match->second;
        if (comma == std::u16string_view::npos) break;
        // After a trailing comma this equals the text length, which substr accepts; the resulting
        // empty piece must then match a member like any other.
        start = comma + 1;
    }
    out = result;
    return true;
}

}  // namespace Vorn::Pagewright::Cli
