/*
 * Holds replacement details compactly: each original text is stored as its difference from the
 * original before it, and each replacement as its difference from its own original. Add writes a
 * record into the last byte block, and Decode reverses one record given the previous original.
 * Each kKeyInterval-th record is a key that depends on no other, so Read starts at the nearest key
 * and decodes forward, while Cursor keeps the last original to make sequential reading cheap.
 * pages_ and records_ run parallel, and last_ holds the original that the next Add compares with.
 */
#include "text/model/PdfReplacementDetailList.h"

#include <algorithm>
#include <limits>

#include "core/support/Exceptions.h"
#include "core/support/PackedTextList.h"

namespace Vorn::Pagewright {

namespace {

// Normal size of a block; a record that needs more gets a block of its own size.
constexpr size_t kBlockBytes = size_t{1} << 20;
// A record's head: the flags and six lengths of at most five bytes each.
constexpr size_t kMaxHeadBytes = 1 + 6 * 5;
// Flag bits of a record's first byte: whether the original stands alone, and whether each middle
// is packed at one byte per unit instead of two.
constexpr uint8_t kKey = 1;
constexpr uint8_t kOriginalNarrow = 2;
constexpr uint8_t kReplacementNarrow = 4;

// text as base's first Head and last Tail units around Middle.
struct Difference {
    size_t Head = 0;
    size_t Tail = 0;
    std::u16string_view Middle;
};

// The tail may not reach into the head, or units would count twice: base "aa" and text "aaa" give
// Head 2, Tail 0 and Middle "a". Middle is a view into text and lives no longer than it.
Difference Differ(std::u16string_view base, std::u16string_view text) {
    Difference d;
    const size_t shorter = std::min(base.size(), text.size());
    while (d.Head < shorter && base[d.Head] == text[d.Head]) ++d.Head;
    while (d.Tail < shorter - d.Head && base[base.size() - 1 - d.Tail] == text[text.size() - 1 - d.Tail]) ++d.Tail;
    d.Middle = text.substr(d.Head, text.size() - d.Head - d.Tail);
    return d;
}

// Writes seven bits per byte, lowest first, with the high bit set on each byte but the last: 300
// becomes 0xAC 0x02. A 32-bit value takes at most five bytes, as kMaxHeadBytes assumes.
uint8_t* PutLength(uint8_t* to, size_t value) {
    while (value >= 0x80) {
        *to++ = static_cast<uint8_t>(value | 0x80);
        value >>= 7;
    }
    *to++ = static_cast<uint8_t>(value);
    return to;
}

// Stops at the first byte without the high bit and checks no end, so from must point at a length
// PutLength wrote.
const uint8_t* GetLength(const uint8_t* from, size_t& value) {
    value = 0;
    for (int shift = 0;; shift += 7) {
        const uint8_t b = *from++;
        value |= static_cast<size_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) return from;
    }
}

size_t PackedBytes(std::u16string_view text, bool narrow) { return narrow ? text.size() : text.size() * 2; }

// Appends units packed code units at data to text.
void AppendPacked(std::u16string& text, const uint8_t* data, size_t units, bool narrow) {
    if (narrow) {
        // Each byte widens to one code unit.
        text.append(data, data + units);
    } else if (units != 0) {
        const size_t from = text.size();
        text.resize(from + units);
        // Copied as bytes because data may lie at an odd address in the block.
        std::copy_n(data, units * 2, reinterpret_cast<uint8_t*>(text.data() + from));
    }
}

// base's head, the packed middle at data, base's tail, into text; the bytes
// after the middle.
const uint8_t* Rebuild(const std::u16string& base, size_t head, size_t tail, const uint8_t* data, size_t units,
                       bool narrow, std::u16string& text) {
    // text must be another string than base, whose tail is still needed after this assignment.
    text.assign(base, 0, head);
    AppendPacked(text, data, units, narrow);
    text.append(base, base.size() - tail, tail);
    return data + (narrow ? units : units * 2);
}

}  // namespace

PdfReplacementDetailList::PdfReplacementDetailList(const PdfReplacementDetailList& other)
    : pages_(other.pages_), records_(other.records_), last_(other.last_) {
    blocks_.reserve(other.blocks_.size());
    for (const Block& from : other.blocks_) {
        Block block;
        block.Capacity = from.Capacity;
        block.Size = from.Size;
        // Blocks are copied byte for byte at full capacity, so the copied records_ stay valid and
        // the last block can go on being filled.
        block.Data = std::make_unique_for_overwrite<uint8_t[]>(block.Capacity);
        std::copy_n(from.Data.get(), from.Size, block.Data.get());
        blocks_.push_back(std::move(block));
    }
}

PdfReplacementDetailList& PdfReplacementDetailList::operator=(const PdfReplacementDetailList& other) {
    // The copy is complete before this list changes, so running out of memory while copying leaves
    // it as it was.
    if (this != &other) *this = PdfReplacementDetailList(other);
    return *this;
}

const PdfReplacementDetail PdfReplacementDetailList::operator[](size_t index) const {
    PdfReplacementDetail detail;
    Read(index, detail);
    return detail;
}

// previous must be the original at index - 1, unless the record is a key. The replacement is
// rebuilt from original, so original has to be finished first; a null replacement skips that step.
void PdfReplacementDetailList::Decode(size_t index, const std::u16string& previous, std::u16string& original,
                                      std::u16string* replacement) const {
    const Where where = records_[index];
    const uint8_t* at = blocks_[where.Block].Data.get() + where.Offset;
    const uint8_t flags = *at++;
    // Read in the order Add writes them: head, tail and middle length of the original, then the
    // same for the replacement.
    size_t head = 0, tail = 0, units = 0, newHead = 0, newTail = 0, newUnits = 0;
    at = GetLength(at, head);
    at = GetLength(at, tail);
    at = GetLength(at, units);
    at = GetLength(at, newHead);
    at = GetLength(at, newTail);
    at = GetLength(at, newUnits);
    static const std::u16string none;
    at = Rebuild((flags & kKey) != 0 ? none : previous, head, tail, at, units, (flags & kOriginalNarrow) != 0,
                 original);
    if (replacement)
        Rebuild(original, newHead, newTail, at, newUnits, (flags & kReplacementNarrow) != 0, *replacement);
}

void PdfReplacementDetailList::Read(size_t index, PdfReplacementDetail& detail) const {
    if (index >= pages_.size()) throw ArgumentOutOfRangeException("index");
    detail.PageNumber = pages_[index];
    // The originals from the key detail before it.
    std::u16string previous;
    // A key index skips the loop; otherwise at most kKeyInterval - 1 originals are rebuilt first,
    // without their replacements.
    for (size_t i = index - index % kKeyInterval; i < index; ++i) {
        Decode(i, previous, detail.OriginalText, nullptr);
        // Swapping hands the new original on as the next base and reuses the old buffer.
        previous.swap(detail.OriginalText);
    }
    Decode(index, previous, detail.OriginalText, &detail.ReplacementText);
}

void PdfReplacementDetailList::Cursor::Read(size_t index, PdfReplacementDetail& detail) {
    // A jump, or a key, goes through the full read, which for a key decodes just that record.
    if (index != next_ || index % kKeyInterval == 0) {
        list_.Read(index, detail);
    } else {
        if (index >= list_.pages_.size()) throw ArgumentOutOfRangeException("index");
        detail.PageNumber = list_.pages_[index];
        list_.Decode(index, previous_, detail.OriginalText, &detail.ReplacementText);
    }
    // Kept as a copy, so the caller may change detail between reads.
    previous_ = detail.OriginalText;
    next_ = index + 1;
}

int32_t PdfReplacementDetailList::PageNumberAt(size_t index) const {
    if (index >= pages_.size()) throw ArgumentOutOfRangeException("index");
    return pages_[index];
}

uint8_t* PdfReplacementDetailList::Room(size_t bytes, Where& where) {
    // Only the last block is tried; space left at the end of earlier ones stays unused.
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
    // Reserves all the bytes asked for; Add returns what it did not use.
    block.Size += bytes;
    return block.Data.get() + where.Offset;
}

void PdfReplacementDetailList::Add(int32_t pageNumber, std::u16string_view originalText,
                                   std::u16string_view replacementText) {
    // Keeps each length within 31 bits, and so within five bytes.
    constexpr size_t kMaxUnits = std::numeric_limits<uint32_t>::max() / 2;
    if (originalText.size() > kMaxUnits || replacementText.size() > kMaxUnits ||
        pages_.size() >= std::numeric_limits<uint32_t>::max())
        throw OverflowException("The text is too long to be held.");
    // Also true for the first record after clear, so a stale last_ could not be used as a base.
    const bool key = pages_.size() % kKeyInterval == 0;
    const Difference old = Differ(key ? std::u16string_view() : std::u16string_view(last_), originalText);
    const Difference now = Differ(originalText, replacementText);
    const bool oldNarrow = PackedTextList::FitsOneByte(old.Middle);
    const bool nowNarrow = PackedTextList::FitsOneByte(now.Middle);
    const size_t textBytes = PackedBytes(old.Middle, oldNarrow) + PackedBytes(now.Middle, nowNarrow);

    Where where;
    // The lengths' encoded size is not known yet, so the largest head is reserved.
    uint8_t* at = Room(kMaxHeadBytes + textBytes, where);
    uint8_t* const start = at;
    *at++ = static_cast<uint8_t>((key ? kKey : 0) | (oldNarrow ? kOriginalNarrow : 0) |
                                 (nowNarrow ? kReplacementNarrow : 0));
    for (const size_t length : {old.Head, old.Tail, old.Middle.size(), now.Head, now.Tail, now.Middle.size()})
        at = PutLength(at, length);
    // The middles follow the lengths directly, original first, because Decode finds the second one
    // where the first ends.
    PackedTextList::Pack(old.Middle, oldNarrow, at);
    at += PackedBytes(old.Middle, oldNarrow);
    PackedTextList::Pack(now.Middle, nowNarrow, at);
    at += PackedBytes(now.Middle, nowNarrow);
    // The lengths took fewer bytes than their room: give the rest back.
    blocks_.back().Size -= kMaxHeadBytes + textBytes - static_cast<size_t>(at - start);
    records_.push_back(where);
    pages_.push_back(pageNumber);
    // Set for keys too, since the record after a key is stored against it.
    last_.assign(originalText);
}

void PdfReplacementDetailList::clear() {
    pages_.clear();
    records_.clear();
    blocks_.clear();
    last_.clear();
}

size_t PdfReplacementDetailList::StoredBytes() const {
    // Counts capacities, so unused room in the blocks is included; last_ is not.
    size_t total = pages_.capacity() * sizeof(int32_t) + records_.capacity() * sizeof(Where);
    for (const Block& block : blocks_) total += block.Capacity;
    return total;
}

}  // namespace Vorn::Pagewright
