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

// Runs of bytes appended into a few large blocks: a new block starts when a
// run does not fit in the last one, and a run larger than a block gets a
// block of its own. Runs never move once appended.
class PackedByteBlocks {
public:
    // Where a run starts.
    struct Place {
        uint32_t Block = 0;
        uint32_t Offset = 0;
    };

    // Room for `bytes` more bytes, for the caller to fill; `at` tells where
    // they are kept. OverflowException past what a Place can address.
    uint8_t* Append(size_t bytes, Place& at);
    const uint8_t* At(Place at) const { return blocks_[at.Block].data() + at.Offset; }

    void clear() { blocks_.clear(); }
    // The blocks' capacity, for measuring.
    size_t StoredBytes() const;

private:
    // Blocks keep their capacity, so runs never move.
    std::vector<std::vector<uint8_t>> blocks_;
};

// Whether every unit of the text is below 256 (then it packs one byte a unit).
bool FitsOneByteUnits(std::u16string_view text);
// The units of a narrow text, one byte each, at out (text.size() bytes).
void NarrowUnits(std::u16string_view text, uint8_t* out);
// The text of `units` narrow units at data.
std::u16string WidenUnits(const uint8_t* data, size_t units);

class PackedTextList {
public:
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    void push_back(std::u16string_view text);
    // The text at index, as it was added.
    std::u16string operator[](size_t index) const;

    void clear();
    void reserve(size_t count) { entries_.reserve(count); }
    // Every text's bytes plus the bookkeeping, for measuring.
    size_t StoredBytes() const;

private:
    struct Entry {
        PackedByteBlocks::Place At;
        // Code units; the bytes are twice as many unless Narrow.
        uint32_t Units = 0;
        bool Narrow = false;
    };
    std::vector<Entry> entries_;
    PackedByteBlocks blocks_;
};

}  // namespace Vorn::Pagewright
