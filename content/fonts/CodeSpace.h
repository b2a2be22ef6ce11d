#pragma once

// The codespace of a composite font's CMap: which byte sequences of one to
// four bytes are codes. A shown string is cut into codes by matching its
// bytes against the ranges, shortest first: one byte is tried against the
// one-byte ranges, then two bytes against the two-byte ranges, and so on.
// A range constrains each byte on its own (<8140> <9FFC>: a first byte
// 81..9F, a second 40..FC).
//
//   CodeSpace space;
//   space.Add(std::array<uint8_t, 4>{0x81, 0x40}, std::array<uint8_t, 4>{0x9F, 0xFC}, 2);
//   size_t n = space.Next(bytes, size);   // bytes of the code at bytes[0]

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace Vorn::Pagewright::Engine {

class CodeSpace {
public:
    static constexpr size_t kMaxLength = 4;
    // Ranges stored per codespace; more are ignored.
    static constexpr size_t kMaxRanges = 256;

    struct Range {
        size_t Length = 0;
        std::array<uint8_t, kMaxLength> Low{};
        std::array<uint8_t, kMaxLength> High{};
    };

    // Adds a range of `length` bytes (1..4); others are ignored.
    void Add(const std::array<uint8_t, kMaxLength>& low, const std::array<uint8_t, kMaxLength>& high, size_t length);
    // Adds the range of two <hex> tokens (without brackets) of equal even
    // length; other tokens are ignored.
    void Add(std::string_view lowDigits, std::string_view highDigits);
    // Reads every begincodespacerange section of CMap text.
    static CodeSpace Read(std::string_view cmap);

    bool Empty() const { return ranges_.empty(); }
    // Whether every code is two bytes (the ranges are all two-byte ones).
    bool AllTwoByte() const { return shortest_ == 2 && longest_ == 2; }
    // Whether some codes are one byte.
    bool HasOneByteCodes() const { return shortest_ == 1; }
    // Whether the lengths of codes differ between ranges.
    bool Mixed() const { return shortest_ != longest_; }

    // The length of the code at the start of the n bytes at p: the shortest
    // range holding it. Bytes no range holds take the length of the
    // shortest range whose first byte matches, else the shortest range's
    // (they show .notdef). 0 when fewer bytes remain than that, or n is 0.
    size_t Next(const uint8_t* p, size_t n) const;
    // How many bytes a code (the big-endian value of its bytes) is written
    // in: the shortest range holding it, else the shortest length at which
    // the value fits.
    size_t LengthOf(int32_t code) const;

    const std::vector<Range>& Ranges() const { return ranges_; }

private:
    bool Holds(const Range& range, const uint8_t* p) const;

    std::vector<Range> ranges_;
    size_t shortest_ = 0;
    size_t longest_ = 0;
};

}  // namespace Vorn::Pagewright::Engine
