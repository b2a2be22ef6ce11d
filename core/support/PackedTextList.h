#pragma once

// A list of texts held in fewer bytes than UTF-16 strings: one byte per code
// unit when every unit of a text is below 256, the units themselves
// otherwise, all in a few large blocks. For results that are held until they
// are written: many short texts cost their bytes, not a heap string each.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Vorn::Pagewright {

class PackedTextList {
public:
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    void push_back(std::u16string_view text);
    // The text at index, as it was added.
    std::u16string operator[](size_t index) const;
    // The same into text, reusing its room.
    void Read(size_t index, std::u16string& text) const;

    void clear();
    void reserve(size_t count) { entries_.reserve(count); }
    // Every text's bytes plus the bookkeeping, for measuring.
    size_t StoredBytes() const;

    // The packing, for other stores of packed text. Whether every unit is
    // below 256 (the text then packs one byte a unit):
    static bool FitsOneByte(std::u16string_view text);
    // The bytes of text packed (text.size() of them when narrow, else twice
    // as many) written to to.
    static void Pack(std::u16string_view text, bool narrow, uint8_t* to);
    // The text of units code units packed at data.
    static void Unpack(const uint8_t* data, size_t units, bool narrow, std::u16string& text);

private:
    struct Entry {
        uint32_t Block = 0;
        uint32_t Offset = 0;
        // Code units; the bytes are twice as many unless Narrow.
        uint32_t Units = 0;
        bool Narrow = false;
    };
    std::vector<Entry> entries_;
    // Blocks keep their capacity: a new one starts when a text does not fit.
    std::vector<std::vector<uint8_t>> blocks_;
};

}  // namespace Vorn::Pagewright
