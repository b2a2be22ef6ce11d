#include "core/support/PackedTextList.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/support/Exceptions.h"

namespace Vorn::Pagewright {

namespace {

constexpr size_t kBlockBytes = size_t{1} << 20;

}  // namespace

uint8_t* PackedByteBlocks::Append(size_t bytes, Place& at) {
    if (bytes > std::numeric_limits<uint32_t>::max() || blocks_.size() >= std::numeric_limits<uint32_t>::max())
        throw OverflowException("The text is too long to be held.");
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < bytes) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(kBlockBytes, bytes));
    }
    std::vector<uint8_t>& block = blocks_.back();
    at.Block = static_cast<uint32_t>(blocks_.size() - 1);
    at.Offset = static_cast<uint32_t>(block.size());
    block.resize(block.size() + bytes);
    return block.data() + at.Offset;
}

size_t PackedByteBlocks::StoredBytes() const {
    size_t total = 0;
    for (const auto& block : blocks_) total += block.capacity();
    return total;
}

bool FitsOneByteUnits(std::u16string_view text) {
    // The units or-ed together, without an early exit: the loop vectorises.
    char16_t all = 0;
    for (char16_t c : text) all |= c;
    return all < 0x100;
}

void NarrowUnits(std::u16string_view text, uint8_t* out) {
    for (char16_t c : text) *out++ = static_cast<uint8_t>(c);
}

std::u16string WidenUnits(const uint8_t* data, size_t units) { return std::u16string(data, data + units); }

void PackedTextList::push_back(std::u16string_view text) {
    if (text.size() > std::numeric_limits<uint32_t>::max() / 2 ||
        entries_.size() >= std::numeric_limits<uint32_t>::max())
        throw OverflowException("The text is too long to be held.");
    Entry entry;
    entry.Units = static_cast<uint32_t>(text.size());
    entry.Narrow = FitsOneByteUnits(text);
    if (entry.Narrow) {
        NarrowUnits(text, blocks_.Append(text.size(), entry.At));
    } else {
        const size_t bytes = text.size() * 2;
        std::memcpy(blocks_.Append(bytes, entry.At), text.data(), bytes);
    }
    entries_.push_back(entry);
}

std::u16string PackedTextList::operator[](size_t index) const {
    if (index >= entries_.size()) throw ArgumentOutOfRangeException("index");
    const Entry& entry = entries_[index];
    const uint8_t* data = blocks_.At(entry.At);
    if (entry.Narrow) return WidenUnits(data, entry.Units);
    std::u16string text(entry.Units, u'\0');
    std::memcpy(text.data(), data, size_t{entry.Units} * 2);
    return text;
}

void PackedTextList::clear() {
    entries_.clear();
    blocks_.clear();
}

size_t PackedTextList::StoredBytes() const { return entries_.capacity() * sizeof(Entry) + blocks_.StoredBytes(); }

}  // namespace Vorn::Pagewright
