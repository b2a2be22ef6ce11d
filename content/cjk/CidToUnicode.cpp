/*
 * Turns a text table into two lookups, CID to code point and code point to CID. Find accepts a
 * known collection, reads its file and passes the text to Parse, then keeps the outcome for the
 * life of the process. Text and CidOf only read the finished table, which Find shares as const.
 */
#include "content/cjk/CidToUnicode.h"

#include <exception>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace Vorn::Pagewright::Engine {

namespace {

// The -1 for a character that is no digit is what ends the run in LineCodePoint.
int TableHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A line's code point: its first run of hexadecimal digits (a line may list
// more; the first is the one shown), 0 for none or a value that is no
// character.
char32_t LineCodePoint(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    uint32_t value = 0;
    size_t digits = 0;
    // Eight digits fill the 32 bits of value; a ninth would push the first one out. For
    // "4e00,4e01" the run stops at the comma and gives 0x4E00.
    for (; i < line.size() && TableHexDigit(line[i]) >= 0 && digits < 8; ++i, ++digits)
        value = value << 4 | static_cast<uint32_t>(TableHexDigit(line[i]));
    // Surrogate values and values above 0x10FFFF are dropped, so Text can encode what remains
    // without further checks.
    if (digits == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return value;
}

}  // namespace

std::shared_ptr<const CidToUnicode> CidToUnicode::Parse(std::string_view text) {
    auto table = std::make_shared<CidToUnicode>();
    size_t start = 0;
    while (start < text.size() && table->CodePoints.size() < kMaxCids) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        char32_t cp = LineCodePoint(line);
        // Done before the FirstCid insert, so CidOf finds the CID under U+0020 and has no entry
        // for U+00A0.
        if (cp == 0x00A0) cp = 0x0020;
        const int32_t cid = static_cast<int32_t>(table->CodePoints.size());
        // A line without a character is stored too, as 0; skipping it would shift the CID of every
        // later line.
        table->CodePoints.push_back(cp);
        // try_emplace leaves an existing entry alone, so the lowest CID wins when several show one
        // character.
        if (cp != 0) table->FirstCid.try_emplace(cp, cid);
        start = end + 1;
    }
    return table;
}

std::shared_ptr<const CidToUnicode> CidToUnicode::Find(std::string_view registry, std::string_view ordering) {
    if (registry != "Adobe") return nullptr;
    if (ordering != "Japan1" && ordering != "GB1" && ordering != "CNS1" && ordering != "Korea1") return nullptr;
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<const CidToUnicode>, std::less<>> loaded;
    // Held through the file read, so threads asking for the same collection at once load it only
    // once.
    std::lock_guard<std::mutex> guard(lock);
    if (auto found = loaded.find(ordering); found != loaded.end()) return found->second;
    std::shared_ptr<const CidToUnicode> table;
    try {
        std::ifstream in(std::string(kDirectory) + "/Adobe-" + std::string(ordering), std::ios::binary);
        if (in) {
            std::ostringstream text;
            text << in.rdbuf();
            table = Parse(text.str());
            // A file that yields no character counts as no table.
            if (table->FirstCid.empty()) table.reset();
        }
    } catch (const std::exception&) {
        table.reset();  // an unreadable table: none
    }
    // A null table is stored as well, so a failed load is not tried again.
    loaded.emplace(std::string(ordering), table);
    return table;
}

std::u16string CidToUnicode::Text(int32_t cid) const {
    if (cid < 0 || static_cast<size_t>(cid) >= CodePoints.size()) return {};
    char32_t cp = CodePoints[static_cast<size_t>(cid)];
    if (cp == 0) return {};
    if (cp <= 0xFFFF) return std::u16string(1, static_cast<char16_t>(cp));
    // Splits a code point above 0xFFFF into a surrogate pair. U+20BB7 leaves 0x10BB7: the top bits
    // 0x42 give D842, the low ten bits 0x3B7 give DFB7.
    cp -= 0x10000;
    return {static_cast<char16_t>(0xD800 + (cp >> 10)), static_cast<char16_t>(0xDC00 + (cp & 0x3FF))};
}

int32_t CidToUnicode::CidOf(char16_t c) const {
    auto found = FirstCid.find(c);
    return found == FirstCid.end() ? -1 : found->second;
}

}  // namespace Vorn::Pagewright::Engine
