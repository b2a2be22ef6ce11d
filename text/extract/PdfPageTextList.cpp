/*
 * Packs page texts as they are added and unpacks them one at a time on request. Adding appends a
 * text to the open group and records an entry with its group number and offset; a full group is
 * stored, deflated if that makes it smaller, and the next one starts. Reading goes from the entry
 * to its group, inflating through a cache the caller supplies, so consecutive reads from one group
 * with the same cache inflate it once.
 */
#include "text/extract/PdfPageTextList.h"

#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "core/filters/FlateCodec.h"
#include "core/support/Exceptions.h"
#include "core/support/PackedTextList.h"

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
    // Built aside first, so a text that push_back refuses leaves this list as it was.
    PdfPageTextList list(pages);
    *this = std::move(list);
    return *this;
}

void PdfPageTextList::clear() {
    entries_.clear();
    groups_.clear();
    open_ = Bytes();
}

void PdfPageTextList::push_back(const PdfPageText& page) {
    const std::u16string& text = page.Text;
    if (text.size() > std::numeric_limits<int32_t>::max() || entries_.size() >= std::numeric_limits<uint32_t>::max())
        throw OverflowException("The text is too long to be held.");
    const bool narrow = PackedTextList::FitsOneByte(text);
    const size_t bytes = narrow ? text.size() : text.size() * 2;
    // A group holds up to kGroupBytes, or one larger text alone.
    if (!open_.empty() && open_.size() + bytes > kGroupBytes) CloseGroup();
    Entry entry;
    entry.PageNumber = page.PageNumber;
    entry.Units = static_cast<uint32_t>(text.size());
    // The open group's number is the index it gets in groups_ once closed, so entries need no
    // change then. It is taken after the close above: with 60,000 bytes open, a narrow text of
    // 10,000 units would pass 65,536, so it starts the next group at offset 0.
    entry.Group = static_cast<uint32_t>(groups_.size());
    entry.Offset = static_cast<uint32_t>(open_.size());
    entry.Narrow = narrow;
    open_.resize(open_.size() + bytes);
    PackedTextList::Pack(text, narrow, open_.data() + entry.Offset);
    entries_.push_back(entry);
    if (open_.size() >= kGroupBytes) CloseGroup();
}

void PdfPageTextList::CloseGroup() {
    Group group;
    group.Unpacked = static_cast<uint32_t>(open_.size());
    Bytes deflated = FlateCodec::Deflate(open_, 1);
    group.Deflated = deflated.size() < open_.size();
    // Kept plain on a tie. The copy leaves open_ its storage for the next group.
    group.Kept = group.Deflated ? std::move(deflated) : Bytes(open_);
    groups_.push_back(std::move(group));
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
        if (!group.Deflated) {
            data = group.Kept.data();
        } else {
            if (cache.Group != entry.Group) {
                // Marks the cache as empty before it is overwritten: if inflating throws or gives
                // the wrong size, a later read with this cache inflates again instead of using
                // what is left.
                cache.Group = SIZE_MAX;
                cache.Unpacked = FlateCodec::Inflate(group.Kept, group.Unpacked);
                if (cache.Unpacked.size() != group.Unpacked)
                    throw InvalidOperationException("A held page text is damaged.");
                cache.Group = entry.Group;
            }
            data = cache.Unpacked.data();
        }
    }
    PackedTextList::Unpack(data + entry.Offset, entry.Units, entry.Narrow, page.Text);
    return page;
}

size_t PdfPageTextList::StoredBytes() const {
    // Counts capacities, so room reserved but unused is included.
    size_t total = entries_.capacity() * sizeof(Entry) + groups_.capacity() * sizeof(Group) + open_.capacity();
    for (const Group& group : groups_) total += group.Kept.capacity();
    return total;
}

}  // namespace Vorn::Pagewright
