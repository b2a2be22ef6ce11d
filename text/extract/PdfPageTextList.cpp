#include "text/extract/PdfPageTextList.h"

#include <cstring>
#include <limits>
#include <span>

#include "core/filters/FlateCodec.h"
#include "core/support/Exceptions.h"

namespace Vorn::Pagewright {

using Engine::FlateCodec;

namespace {

// The unpacked size a group is closed at: large enough for deflate to find
// the repeats across pages, small enough to inflate for one page.
constexpr size_t kGroupBytes = 64 * 1024;

}  // namespace

PdfPageTextList::PdfPageTextList(std::initializer_list<PdfPageText> pages) {
    for (const PdfPageText& page : pages) push_back(page);
}

PdfPageTextList& PdfPageTextList::operator=(std::initializer_list<PdfPageText> pages) {
    PdfPageTextList list(pages);
    *this = std::move(list);
    return *this;
}

void PdfPageTextList::clear() {
    entries_.clear();
    groups_.clear();
    blocks_.clear();
    open_ = Bytes();
}

void PdfPageTextList::push_back(const PdfPageText& page) {
    const std::u16string& text = page.Text;
    if (text.size() > std::numeric_limits<int32_t>::max() || entries_.size() >= std::numeric_limits<uint32_t>::max())
        throw OverflowException("The text is too long to be held.");
    const bool narrow = FitsOneByteUnits(text);
    const size_t bytes = narrow ? text.size() : text.size() * 2;
    // A group holds up to kGroupBytes, or one larger text alone.
    if (!open_.empty() && open_.size() + bytes > kGroupBytes) CloseGroup();
    Entry entry;
    entry.PageNumber = page.PageNumber;
    entry.Units = static_cast<uint32_t>(text.size());
    entry.Group = static_cast<uint32_t>(groups_.size());
    entry.Offset = static_cast<uint32_t>(open_.size());
    entry.Narrow = narrow;
    open_.resize(open_.size() + bytes);
    uint8_t* at = open_.data() + entry.Offset;
    if (narrow)
        NarrowUnits(text, at);
    else if (bytes != 0)
        std::memcpy(at, text.data(), bytes);
    entries_.push_back(entry);
    if (open_.size() >= kGroupBytes) CloseGroup();
}

void PdfPageTextList::CloseGroup() {
    Group group;
    group.Unpacked = static_cast<uint32_t>(open_.size());
    Bytes deflated = FlateCodec::Deflate(open_, 1);
    group.Deflated = deflated.size() < open_.size();
    const Bytes& kept = group.Deflated ? deflated : open_;
    group.Stored = static_cast<uint32_t>(kept.size());
    std::memcpy(blocks_.Append(kept.size(), group.At), kept.data(), kept.size());
    groups_.push_back(group);
    // The open bytes keep their room for the next group, unless one large
    // text made it larger than a group.
    if (open_.capacity() > 2 * kGroupBytes)
        open_ = Bytes();
    else
        open_.clear();
}

const PdfPageTextList::Entry& PdfPageTextList::EntryAt(size_t index) const {
    if (index >= entries_.size()) throw ArgumentOutOfRangeException("index");
    return entries_[index];
}

int32_t PdfPageTextList::PageNumberAt(size_t index) const { return EntryAt(index).PageNumber; }

size_t PdfPageTextList::TextLengthAt(size_t index) const { return EntryAt(index).Units; }

const PdfPageText PdfPageTextList::operator[](size_t index) const {
    GroupCache cache;
    return Unpack(index, cache);
}

PdfPageText PdfPageTextList::Unpack(size_t index, GroupCache& cache) const {
    const Entry& entry = EntryAt(index);
    PdfPageText page;
    page.PageNumber = entry.PageNumber;
    if (entry.Units == 0) return page;
    const uint8_t* data;
    if (entry.Group == groups_.size()) {
        data = open_.data();
    } else {
        const Group& group = groups_[entry.Group];
        const uint8_t* stored = blocks_.At(group.At);
        if (!group.Deflated) {
            data = stored;
        } else {
            if (cache.Group != entry.Group) {
                cache.Group = SIZE_MAX;
                cache.Unpacked = FlateCodec::Inflate(std::span<const uint8_t>(stored, group.Stored), group.Unpacked);
                if (cache.Unpacked.size() != group.Unpacked)
                    throw InvalidOperationException("A held page text is damaged.");
                cache.Group = entry.Group;
            }
            data = cache.Unpacked.data();
        }
    }
    data += entry.Offset;
    if (entry.Narrow) {
        page.Text = WidenUnits(data, entry.Units);
    } else {
        page.Text.assign(entry.Units, u'\0');
        std::memcpy(page.Text.data(), data, size_t{entry.Units} * 2);
    }
    return page;
}

size_t PdfPageTextList::StoredBytes() const {
    return entries_.capacity() * sizeof(Entry) + groups_.capacity() * sizeof(Group) + blocks_.StoredBytes() +
           open_.capacity();
}

}  // namespace Vorn::Pagewright
