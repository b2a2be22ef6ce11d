#pragma once

// The page texts of a text result, held small until they are written: each
// text one byte a unit when every unit is below 256, the texts gathered in
// groups of about 64 KiB, and each full group deflated when that makes it
// smaller (the last, open group stays as it is). Pages are handed out by
// value (`list[i].Text`, range-for), each unpacked when asked for; a page
// once added does not change. Going through the list in order (range-for)
// inflates each group once; indexing inflates the page's group anew.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/support/Bytes.h"

namespace Vorn::Pagewright {

// The plain text of one page.
struct PdfPageText {
    // 1-based.
    int32_t PageNumber = 0;
    std::u16string Text;
};

class PdfPageTextList {
    // The unpacked bytes of the group last read.
    struct GroupCache {
        size_t Group = SIZE_MAX;
        Bytes Unpacked;
    };

public:
    // Hands out the pages in order, each by value. Copies share the group
    // last unpacked.
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = PdfPageText;
        using difference_type = std::ptrdiff_t;
        using reference = const PdfPageText;
        using pointer = void;

        Iterator() = default;
        const PdfPageText operator*() const { return list_->Unpack(index_, *cache_); }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }

    private:
        friend class PdfPageTextList;
        Iterator(const PdfPageTextList* list, size_t index, std::shared_ptr<GroupCache> cache)
            : list_(list), index_(index), cache_(std::move(cache)) {}
        const PdfPageTextList* list_ = nullptr;
        size_t index_ = 0;
        std::shared_ptr<GroupCache> cache_;
    };

    PdfPageTextList() = default;
    PdfPageTextList(std::initializer_list<PdfPageText> pages);
    PdfPageTextList& operator=(std::initializer_list<PdfPageText> pages);

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void reserve(size_t count) { entries_.reserve(count); }
    void clear();

    // OverflowException for a text of 2^31 units or more.
    void push_back(const PdfPageText& page);
    // The page at index as it was added; ArgumentOutOfRangeException past
    // the end.
    const PdfPageText operator[](size_t index) const;
    const PdfPageText at(size_t index) const { return (*this)[index]; }
    // The page number and the text's length in code units, without
    // unpacking the text.
    int32_t PageNumberAt(size_t index) const;
    size_t TextLengthAt(size_t index) const;

    Iterator begin() const { return Iterator(this, 0, std::make_shared<GroupCache>()); }
    Iterator end() const { return Iterator(this, entries_.size(), nullptr); }

    // The texts' bytes plus the bookkeeping, for measuring.
    size_t StoredBytes() const;

private:
    struct Entry {
        int32_t PageNumber = 0;
        // Code units of the text (bytes as many, twice as many unless Narrow).
        uint32_t Units = 0;
        // The group holding the text (groups_.size(): the open one) and the
        // text's offset in the group's unpacked bytes.
        uint32_t Group = 0;
        uint32_t Offset = 0;
        bool Narrow = false;
    };
    struct Group {
        // The group's bytes, deflated or as they are.
        Bytes Kept;
        uint32_t Unpacked = 0;
        bool Deflated = false;
    };

    const Entry& EntryAt(size_t index) const;
    // Stores the open group's bytes as a group, deflated when that is smaller.
    void CloseGroup();
    PdfPageText Unpack(size_t index, GroupCache& cache) const;

    std::vector<Entry> entries_;
    std::vector<Group> groups_;
    // The bytes of the pages after the last group, kept as they are.
    Bytes open_;
};

}  // namespace Vorn::Pagewright
