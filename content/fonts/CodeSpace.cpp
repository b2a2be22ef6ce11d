/*
 * Cuts shown bytes into codes against a set of byte ranges and tells in how many bytes a code
 * value is written. Read finds the range sections of CMap text and hands their tokens in pairs to
 * Add, which stores a range and keeps the shortest and longest lengths current. Next and LengthOf
 * answer from these, testing candidates through Holds. Malformed tokens are dropped without a
 * report.
 */
#include "content/fonts/CodeSpace.h"

#include <algorithm>

#include "content/fonts/FontHex.h"

namespace Vorn::Pagewright::Engine {

namespace {

bool IsCodespaceBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The bytes of a run of hexadecimal digits (white space skipped); false
// for another character, an odd count or more than four bytes.
bool HexBytes(std::string_view digits, std::array<uint8_t, CodeSpace::kMaxLength>& out, size_t& length) {
    out.fill(0);
    length = 0;
    // The first digit of a byte waiting for its second, -1 when none waits: in 8140 the 8 waits
    // until the 1 completes 0x81.
    int high = -1;
    for (char c : digits) {
        if (IsCodespaceBlank(c)) continue;
        const int d = FontHex::DigitValue(c);
        if (d < 0) return false;
        if (high < 0) {
            high = d;
            continue;
        }
        if (length == CodeSpace::kMaxLength) return false;
        out[length++] = static_cast<uint8_t>(high << 4 | d);
        high = -1;
    }
    // A digit still waiting means an odd count; a token with no digits fails too.
    return high < 0 && length > 0;
}

}  // namespace

void CodeSpace::Add(const std::array<uint8_t, kMaxLength>& low, const std::array<uint8_t, kMaxLength>& high,
                    size_t length) {
    // Returning before the lengths below change keeps shortest_ and longest_ true to the stored
    // ranges.
    if (length == 0 || length > kMaxLength || ranges_.size() >= kMaxRanges) return;
    Range range;
    range.Length = length;
    range.Low = low;
    range.High = high;
    ranges_.push_back(range);
    // Zero stands for no range yet; a plain minimum would stay at zero.
    shortest_ = shortest_ == 0 ? length : std::min(shortest_, length);
    longest_ = std::max(longest_, length);
}

void CodeSpace::Add(std::string_view lowDigits, std::string_view highDigits) {
    std::array<uint8_t, kMaxLength> low, high;
    size_t lowLength = 0, highLength = 0;
    if (!HexBytes(lowDigits, low, lowLength) || !HexBytes(highDigits, high, highLength)) return;
    if (lowLength != highLength) return;
    Add(low, high, lowLength);
}

CodeSpace CodeSpace::Read(std::string_view cmap) {
    CodeSpace space;
    constexpr std::string_view kBegin = "begincodespacerange", kEnd = "endcodespacerange";
    size_t pos = 0;
    for (;;) {
        size_t begin = cmap.find(kBegin, pos);
        if (begin == std::string_view::npos) break;
        begin += kBegin.size();
        const size_t end = cmap.find(kEnd, begin);
        if (end == std::string_view::npos) break;
        std::string_view section = cmap.substr(begin, end - begin);
        std::vector<std::string_view> tokens;
        for (size_t i = 0; i < section.size();) {
            const size_t open = section.find('<', i);
            if (open == std::string_view::npos) break;
            const size_t close = section.find('>', open + 1);
            if (close == std::string_view::npos) break;
            tokens.push_back(section.substr(open + 1, close - open - 1));
            i = close + 1;
        }
        // A last token without a partner is left out.
        for (size_t i = 0; i + 1 < tokens.size(); i += 2) space.Add(tokens[i], tokens[i + 1]);
        pos = end + kEnd.size();
    }
    return space;
}

bool CodeSpace::Holds(const Range& range, const uint8_t* p) const {
    for (size_t k = 0; k < range.Length; ++k)
        if (p[k] < range.Low[k] || p[k] > range.High[k]) return false;
    return true;
}

// With ranges 00..80 and 8140..9FFC, the bytes 81 40 give 2; 81 20 lies in neither, but its first
// byte starts the second, so 2 again; FF gives 1, the shortest length. A lone 81 gives 0.
size_t CodeSpace::Next(const uint8_t* p, size_t n) const {
    if (n == 0) return 0;
    if (ranges_.empty()) return n >= 2 ? 2 : 0;
    for (size_t length = shortest_; length <= longest_ && length <= n; ++length)
        for (const Range& range : ranges_)
            if (range.Length == length && Holds(range, p)) return length;
    // No range holds the bytes: the shortest range its first byte starts.
    size_t partial = 0;
    for (const Range& range : ranges_)
        if (p[0] >= range.Low[0] && p[0] <= range.High[0] && (partial == 0 || range.Length < partial))
            partial = range.Length;
    const size_t length = partial ? partial : shortest_;
    return length <= n ? length : 0;
}

size_t CodeSpace::LengthOf(int32_t code) const {
    const uint32_t value = static_cast<uint32_t>(code);
    // Bytes the value needs: 0x8140 gives 2. A negative code becomes a large unsigned value and
    // needs four.
    size_t fits = 1;
    while (fits < kMaxLength && (value >> (8 * fits)) != 0) ++fits;
    size_t best = 0;
    for (const Range& range : ranges_) {
        // A shorter range would lose the value's high bytes; a longer one sees leading zeros, so
        // 0x41 is tried as 00 41 in a two-byte range.
        if (range.Length < fits || (best != 0 && range.Length >= best)) continue;
        std::array<uint8_t, kMaxLength> bytes{};
        for (size_t k = 0; k < range.Length; ++k)
            bytes[k] = static_cast<uint8_t>(value >> (8 * (range.Length - 1 - k)));
        if (Holds(range, bytes.data())) best = range.Length;
    }
    return best ? best : std::max(fits, shortest_ ? shortest_ : size_t(2));
}

}  // namespace Vorn::Pagewright::Engine
