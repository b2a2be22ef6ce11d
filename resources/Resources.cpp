/*
 * Looks up resources by the end of their name in the table that Detail supplies, and copies their
 * bytes out. FindBySuffix returns the first match in table order, so a suffix must be long enough
 * to tell one resource from another.
 */
#include "resources/Resources.h"

namespace Vorn::Pagewright::Resources {

namespace {

char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EndsWith(std::string_view text, std::string_view suffix, bool ignoreCase) {
    if (suffix.size() > text.size()) return false;
    std::string_view tail = text.substr(text.size() - suffix.size());
    if (!ignoreCase) return tail == suffix;
    for (size_t i = 0; i < suffix.size(); ++i) {
        // Folds A to Z only, so the result does not depend on the locale.
        if (FoldAscii(tail[i]) != FoldAscii(suffix[i])) return false;
    }
    return true;
}

}  // namespace

std::span<const Resource> All() { return Detail::Table(); }

const Resource* FindBySuffix(std::string_view suffix, bool ignoreCase) {
    for (const Resource& r : All()) {
        if (r.name != nullptr && EndsWith(r.name, suffix, ignoreCase)) return &r;
    }
    return nullptr;
}

std::vector<uint8_t> ToBytes(const Resource& resource) {
    if (resource.begin == nullptr || resource.end == nullptr || resource.end <= resource.begin) return {};
    return std::vector<uint8_t>(resource.begin, resource.end);
}

}  // namespace Vorn::Pagewright::Resources
