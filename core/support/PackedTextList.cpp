#include "core/support/PackedTextList.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/support/Exceptions.h"

namespace Vorn::Pagewright {

namespace {

constexpr size_t kBlockBytes = size_t{1} << 20;

bool AllBelow256(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x100; });
}

}  // namespace

void PackedTextList::push_back(std::u16string_view text) {
    if (text.size() > std::numeric_limits<uint32_t>::max() / 2 ||
        entries_.size() >= std::numeric_limits<uint32_t>::max())
        throw OverflowException("The text is too long to be held.");
    const bool narrow = AllBelow256(text);
    const size_t bytes = narrow ? text.size() : text.size() * 2;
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
    if (narrow) {
        for (char16_t c : text) block.push_back(static_cast<uint8_t>(c));
    } else {
        const size_t at = block.size();
        block.resize(at + bytes);
        std::memcpy(block.data() + at, text.data(), bytes);
    }
    entries_.push_back(entry);
}

std::u16string PackedTextList::operator[](size_t index) const {
    if (index >= entries_.size()) throw ArgumentOutOfRangeException("index");
    const Entry& entry = entries_[index];
    const uint8_t* data = blocks_[entry.Block].data() + entry.Offset;
    std::u16string text(entry.Units, u'\0');
    if (entry.Narrow) {
        for (size_t i = 0; i < entry.Units; ++i) text[i] = data[i];
    } else {
        std::memcpy(text.data(), data, size_t{entry.Units} * 2);
    }
    return text;
}

void PackedTextList::clear() {
    entries_.clear();
    blocks_.clear();
}

size_t PackedTextList::StoredBytes() const {
    size_t total = entries_.capacity() * sizeof(Entry);
    for (const auto& block : blocks_) total += block.capacity();
    return total;
}

}  // namespace Vorn::Pagewright
