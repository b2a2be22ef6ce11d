#include "text/model/PdfReplacementDetailList.h"

#include <algorithm>
#include <limits>

#include "core/support/Exceptions.h"
#include "core/support/PackedTextList.h"

namespace Vorn::Pagewright {

namespace {

constexpr size_t kBlockBytes = size_t{1} << 20;
// A record's head: four lengths of at most five bytes each and the flags.
constexpr size_t kMaxHeadBytes = 4 * 5 + 1;
constexpr uint8_t kOriginalNarrow = 1;
constexpr uint8_t kMiddleNarrow = 2;

uint8_t* PutLength(uint8_t* to, uint32_t value) {
    while (value >= 0x80) {
        *to++ = static_cast<uint8_t>(value | 0x80);
        value >>= 7;
    }
    *to++ = static_cast<uint8_t>(value);
    return to;
}

const uint8_t* GetLength(const uint8_t* from, uint32_t& value) {
    value = 0;
    for (int shift = 0;; shift += 7) {
        const uint8_t b = *from++;
        value |= static_cast<uint32_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) return from;
    }
}

size_t PackedBytes(std::u16string_view text, bool narrow) { return narrow ? text.size() : text.size() * 2; }

}  // namespace

PdfReplacementDetailList::PdfReplacementDetailList(const PdfReplacementDetailList& other)
    : pages_(other.pages_), records_(other.records_) {
    blocks_.reserve(other.blocks_.size());
    for (const Block& from : other.blocks_) {
        Block block;
        block.Capacity = from.Capacity;
        block.Size = from.Size;
        block.Data = std::make_unique_for_overwrite<uint8_t[]>(block.Capacity);
        std::copy_n(from.Data.get(), from.Size, block.Data.get());
        blocks_.push_back(std::move(block));
    }
}

PdfReplacementDetailList& PdfReplacementDetailList::operator=(const PdfReplacementDetailList& other) {
    if (this != &other) *this = PdfReplacementDetailList(other);
    return *this;
}

const PdfReplacementDetail PdfReplacementDetailList::operator[](size_t index) const {
    PdfReplacementDetail detail;
    Read(index, detail);
    return detail;
}

void PdfReplacementDetailList::Read(size_t index, PdfReplacementDetail& detail) const {
    if (index >= pages_.size()) throw ArgumentOutOfRangeException("index");
    detail.PageNumber = pages_[index];
    const Where where = records_[index];
    const uint8_t* at = blocks_[where.Block].Data.get() + where.Offset;
    const uint8_t flags = *at++;
    uint32_t units = 0, head = 0, tail = 0, middle = 0;
    at = GetLength(at, units);
    at = GetLength(at, head);
    at = GetLength(at, tail);
    at = GetLength(at, middle);
    const bool narrow = (flags & kOriginalNarrow) != 0;
    PackedTextList::Unpack(at, units, narrow, detail.OriginalText);
    at += narrow ? units : size_t{units} * 2;
    std::u16string& replaced = detail.ReplacementText;
    replaced.assign(detail.OriginalText, 0, head);
    const bool middleNarrow = (flags & kMiddleNarrow) != 0;
    if (middleNarrow) {
        replaced.append(at, at + middle);
    } else if (middle != 0) {
        const size_t from = replaced.size();
        replaced.resize(from + middle);
        std::copy_n(at, size_t{middle} * 2, reinterpret_cast<uint8_t*>(replaced.data() + from));
    }
    replaced.append(detail.OriginalText, units - tail, tail);
}

int32_t PdfReplacementDetailList::PageNumberAt(size_t index) const {
    if (index >= pages_.size()) throw ArgumentOutOfRangeException("index");
    return pages_[index];
}

uint8_t* PdfReplacementDetailList::Room(size_t bytes, Where& where) {
    if (blocks_.empty() || blocks_.back().Capacity - blocks_.back().Size < bytes) {
        if (blocks_.size() >= std::numeric_limits<uint32_t>::max())
            throw OverflowException("The text is too long to be held.");
        Block block;
        block.Capacity = std::max(kBlockBytes, bytes);
        // Written before it is read: no need to clear it first.
        block.Data = std::make_unique_for_overwrite<uint8_t[]>(block.Capacity);
        blocks_.push_back(std::move(block));
    }
    Block& block = blocks_.back();
    where.Block = static_cast<uint32_t>(blocks_.size() - 1);
    where.Offset = static_cast<uint32_t>(block.Size);
    block.Size += bytes;
    return block.Data.get() + where.Offset;
}

void PdfReplacementDetailList::Add(int32_t pageNumber, std::u16string_view originalText,
                                   std::u16string_view replacementText) {
    constexpr size_t kMaxUnits = std::numeric_limits<uint32_t>::max() / 2;
    if (originalText.size() > kMaxUnits || replacementText.size() > kMaxUnits ||
        pages_.size() >= std::numeric_limits<uint32_t>::max())
        throw OverflowException("The text is too long to be held.");
    // The replacement as the original's head, new text, the original's tail.
    const size_t shorter = std::min(originalText.size(), replacementText.size());
    size_t head = 0;
    while (head < shorter && originalText[head] == replacementText[head]) ++head;
    size_t tail = 0;
    while (tail < shorter - head &&
           originalText[originalText.size() - 1 - tail] == replacementText[replacementText.size() - 1 - tail])
        ++tail;
    const std::u16string_view middle = replacementText.substr(head, replacementText.size() - head - tail);

    const bool narrow = PackedTextList::FitsOneByte(originalText);
    const bool middleNarrow = PackedTextList::FitsOneByte(middle);
    const size_t textBytes = PackedBytes(originalText, narrow) + PackedBytes(middle, middleNarrow);
    Where where;
    uint8_t* at = Room(kMaxHeadBytes + textBytes, where);
    uint8_t* const start = at;
    *at++ = static_cast<uint8_t>((narrow ? kOriginalNarrow : 0) | (middleNarrow ? kMiddleNarrow : 0));
    at = PutLength(at, static_cast<uint32_t>(originalText.size()));
    at = PutLength(at, static_cast<uint32_t>(head));
    at = PutLength(at, static_cast<uint32_t>(tail));
    at = PutLength(at, static_cast<uint32_t>(middle.size()));
    PackedTextList::Pack(originalText, narrow, at);
    at += PackedBytes(originalText, narrow);
    PackedTextList::Pack(middle, middleNarrow, at);
    at += PackedBytes(middle, middleNarrow);
    // The head took fewer bytes than its room: give the rest back.
    blocks_.back().Size -= kMaxHeadBytes + textBytes - static_cast<size_t>(at - start);
    records_.push_back(where);
    pages_.push_back(pageNumber);
}

void PdfReplacementDetailList::clear() {
    pages_.clear();
    records_.clear();
    blocks_.clear();
}

size_t PdfReplacementDetailList::StoredBytes() const {
    size_t total = pages_.capacity() * sizeof(int32_t) + records_.capacity() * sizeof(Where);
    for (const Block& block : blocks_) total += block.Capacity;
    return total;
}

}  // namespace Vorn::Pagewright
