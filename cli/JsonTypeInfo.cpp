/*
 * Forms the names used in JSON: member names from property names, and enumeration text from a
 * value and its member table.
 */
#include "cli/JsonTypeInfo.h"

#include <algorithm>

namespace Vorn::Pagewright::Cli {

namespace {

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
char ToLower(char c) { return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string JsonCamelCase(std::string_view propertyName) {
    std::string name(propertyName);
    if (name.empty() || !IsUpper(name[0])) return name;
    for (size_t i = 0; i < name.size(); ++i) {
        if (i == 1 && !IsUpper(name[i])) break;
        bool hasNext = i + 1 < name.size();
        // The last capital of a run followed by a lower-case letter starts
        // the next word and keeps its case.
        if (i > 0 && hasNext && !IsUpper(name[i + 1])) {
            // A space ends the word, so the capital before it is lowered too: "AB C" gives "ab C",
            // but "AB1" gives "aB1".
            if (name[i + 1] == ' ') name[i] = ToLower(name[i]);
            break;
        }
        name[i] = ToLower(name[i]);
    }
    return name;
}

std::optional<std::string> JsonEnumName(int64_t value, bool isFlags,
                                        const std::vector<std::pair<const char*, int64_t>>& members) {
    // An exact match wins before any splitting, so a named zero or a named combination keeps its
    // own name.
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
        if (bits == 0) break;
        // A member counts only when all its bits are still left. With A=1, B=2 and C=4, 5 takes C,
        // then A, and gives "A, C"; 9 leaves 8 over, so no text is returned.
        if ((rest & bits) == bits) {
            rest -= bits;
            names.push_back(sorted[i].second);
        }
    }
    if (rest != 0) return std::nullopt;
    std::string text;
    for (size_t i = names.size(); i-- > 0;) {
        if (!text.empty()) text += ", ";
        text += names[i];
    }
    return text;
}

}  // namespace Vorn::Pagewright::Cli
