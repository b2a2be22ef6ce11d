// Type1 eexec decryption (r = 55665, c1 = 52845, c2 = 22719, four leading
// random bytes) and a scan of the /CharStrings entries:
//   /name length RD <length bytes> ND

#include "content/fonts/Type1FontProgram.h"

#include <string_view>
#include <vector>

#include "content/fonts/FontHex.h"

namespace Vorn::Pagewright::Engine::Type1FontProgram {

namespace {

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }

int HexValue(uint8_t c) { return FontHex::DigitValue(static_cast<char>(c)); }

std::vector<uint8_t> Decrypt(std::span<const uint8_t> cipher) {
    // Hexadecimal form when the first four non-space bytes are hex digits.
    size_t start = 0;
    while (start < cipher.size() && IsSpace(cipher[start])) ++start;
    // With fewer than four bytes left the data counts as binary.
    bool hex = cipher.size() - start >= 4;
    for (size_t i = start; hex && i < start + 4; ++i) hex = HexValue(cipher[i]) >= 0;
    std::vector<uint8_t> bytes;
    if (hex) {
        int high = -1;
        for (size_t i = start; i < cipher.size(); ++i) {
            const int v = HexValue(cipher[i]);
            // Line breaks may fall anywhere, even between the two digits of a byte, so a pending
            // high digit survives them. A last digit without a partner is dropped.
            if (v < 0) continue;
            if (high < 0) {
                high = v;
            } else {
                bytes.push_back(static_cast<uint8_t>(high << 4 | v));
                high = -1;
            }
        }
    } else {
        bytes.assign(cipher.begin() + static_cast<std::ptrdiff_t>(start), cipher.end());
    }
    uint16_t r = 55665;
    std::vector<uint8_t> plain;
    plain.reserve(bytes.size());
    for (uint8_t c : bytes) {
        // The key byte is the high half of r, and r then moves on with the cipher byte, not the
        // plain one. The first key byte is 0xD9 (55665 is 0xD971); after a cipher byte 0, r is
        // 56284 and the next key byte 0xDB.
        plain.push_back(static_cast<uint8_t>(c ^ (r >> 8)));
        r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
    }
    if (plain.size() < 4) return {};
    // The four random bytes can be removed only now, because decrypting them brings r to the right
    // value for the rest.
    plain.erase(plain.begin(), plain.begin() + 4);
    return plain;
}

}  // namespace

// Decrypts the private part and walks the entries one by one, jumping over each charstring by its
// stated length. The charstring bytes can hold any value, slashes and spaces included, so
// searching for the next "/" would find false names.
std::optional<std::unordered_set<std::string>> ReadGlyphNames(std::span<const uint8_t> program,
                                                              int64_t cleartextLength) {
    const std::string_view text(reinterpret_cast<const char*>(program.data()), program.size());
    size_t start;
    if (cleartextLength > 0 && static_cast<uint64_t>(cleartextLength) < program.size()) {
        start = static_cast<size_t>(cleartextLength);
    } else {
        const size_t eexec = text.find("eexec");
        if (eexec == std::string_view::npos) return std::nullopt;
        start = eexec + 5;
    }
    const std::vector<uint8_t> plain = Decrypt(program.subspan(start));
    const std::string_view p(reinterpret_cast<const char*>(plain.data()), plain.size());
    size_t pos = p.find("/CharStrings");
    if (pos == std::string_view::npos) return std::nullopt;
    // The dictionary opens as in "/CharStrings 3 dict dup begin", so the first entry follows this
    // word.
    pos = p.find("begin", pos);
    if (pos == std::string_view::npos) return std::nullopt;
    pos += 5;

    std::unordered_set<std::string> names;
    auto skipSpace = [&] {
        while (pos < p.size() && IsSpace(static_cast<uint8_t>(p[pos]))) ++pos;
    };
    auto word = [&] {
        const size_t begin = pos;
        while (pos < p.size() && !IsSpace(static_cast<uint8_t>(p[pos]))) ++pos;
        return p.substr(begin, pos - begin);
    };
    for (;;) {
        skipSpace();
        // The "end" of the dictionary, or anything else that is not a name, finishes the scan; the
        // names found so far count.
        if (pos >= p.size() || p[pos] != '/') break;
        ++pos;
        const std::string_view name = word();
        skipSpace();
        const std::string_view lengthWord = word();
        int64_t length = 0;
        // At most six digits keep the length below 1,000,000, so the sum below cannot overflow.
        if (lengthWord.empty() || lengthWord.size() > 6) break;
        for (char c : lengthWord) {
            if (c < '0' || c > '9') return names.empty() ? std::nullopt : std::optional(names);
            length = length * 10 + (c - '0');
        }
        skipSpace();
        word();  // RD or -|
        ++pos;   // the one space before the charstring bytes
        if (static_cast<uint64_t>(length) > p.size() - std::min(pos, p.size())) break;
        // For "/A 5 RD ", pos stands on the first of five charstring bytes and moves to just after
        // the fifth.
        pos += static_cast<size_t>(length);
        skipSpace();
        const std::string_view end = word();  // ND, |- or noaccess def
        // "noaccess def" is two words; leaving "def" unread would end the scan at the next entry.
        if (end == "noaccess") {
            skipSpace();
            word();
        }
        names.emplace(name);
    }
    if (names.empty()) return std::nullopt;
    return names;
}

}  // namespace Vorn::Pagewright::Engine::Type1FontProgram
