/*
 * Stores texts back to back in large byte blocks and rebuilds them on request. Adding a text picks
 * one or two bytes a unit, copies the units to the end of the last block and records an entry;
 * reading follows that entry back. Entries name a block number and a byte offset, not an address,
 * so they stay valid when the vector of blocks reallocates.
 */
#include "core/support/PackedTextList.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/support/Exceptions.h"

namespace Vorn::Pagewright {

namespace {

constexpr size_t kBlockBytes = size_t{1} << 20;

}  // namespace

// The units or-ed together, without an early exit, so the loop vectorises.
bool PackedTextList::FitsOneByte(std::u16string_view text) {
    char16_t all = 0;
    for (char16_t c : text) all |= c;
    return all < 0x100;
}

void PackedTextList::Pack(std::u16string_view text, bool narrow, uint8_t* to) {
    if (narrow) {
        for (size_t i = 0; i < text.size(); ++i) to[i] = static_cast<uint8_t>(text[i]);
    } else if (!text.empty()) {
        std::memcpy(to, text.data(), text.size() * 2);
    }
}

void PackedTextList::Unpack(const uint8_t* data, size_t units, bool narrow, std::u16string& text) {
    if (narrow) {
        text.assign(data, data + units);
    } else {
        text.resize(units);
        if (units != 0) std::memcpy(text.data(), data, units * 2);
    }
}

void PackedTextList::push_back(std::u16string_view text) {
    // The entry fields are 32 bits wide. Halving the unit limit keeps the doubled size in range
    // too: 2147483647 units take 4294967294 bytes.
    if (text.size() > std::numeric_limits<uint32_t>::max() / 2 ||
        entries_.size() >= std::numeric_limits<uint32_t>::max())
        throw OverflowException("The text is too long to be held.");
    const bool narrow = FitsOneByte(text);
    const size_t bytes = narrow ? text.size() : text.size() * 2;
    // Room is measured by capacity, so the resize below does not move the block. A text over 1 MiB
    // gets a block of its own size.
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < bytes) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(kBlockBytes, bytes));
    }
    std::vector<uint8_t>& block = blocks_.back();
    Entry entry;
    entry.Block = static_cast<uint32_t>(blocks_.size() - 1);
    entry.Offset = static_cast<uint32_t>(block.size());
    entry.Units = static_cast<uint32_t>(text.size());
    entry.Narrow = narrow;
    const size_t at = block.size();
    block.resize(at + bytes);
    Pack(text, narrow, block.data() + at);
    entries_.push_back(entry);
}

std::u16string PackedTextList::operator[](size_t index) const {
    std::u16string text;
    Read(index, text);
    return text;
}

void PackedTextList::Read(size_t index, std::u16string& text) const {
    if (index >= entries_.size()) throw ArgumentOutOfRangeException("index");
    const Entry& entry = entries_[index];
    Unpack(blocks_[entry.Block].data() + entry.Offset, entry.Units, entry.Narrow, text);
}

void PackedTextList::clear() {
    entries_.clear();
    blocks_.clear();
}

size_t PackedTextList::StoredBytes() const {
    // Capacities are counted rather than sizes, so the unused tail of each block is included.
    size_t total = entries_.capacity() * sizeof(Entry);
    for (const auto& block : blocks_) total += block.capacity();
    return total;
}

}  // namespace Vorn::Pagewright
