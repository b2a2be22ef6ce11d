#pragma once

// The page texts of a text result, held small until they are written: each
// text one byte a unit when every unit is below 256, and a text of a
// kilobyte or more deflated when that makes it smaller. Pages are handed out
// by value (`list[i].Text`, range-for), each unpacked when asked for; a page
// once added does not change.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "core/support/Bytes.h"
#include "core/support/PackedTextList.h"

namespace Vorn::Pagewright {

// The plain text of one page.
struct PdfPageText {
    // 1-based.
    int32_t PageNumber = 0;
    std::u16string Text;
};

class PdfPageTextList {
public:
    // Hands out the pages in order, each by value.
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = PdfPageText;
        using difference_type = std::ptrdiff_t;
        using reference = const PdfPageText;
        using pointer = void;

        Iterator() = default;
        const PdfPageText operator*() const { return (*list_)[index_]; }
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
        Iterator(const PdfPageTextList* list, size_t index) : list_(list), index_(index) {}
        const PdfPageTextList* list_ = nullptr;
        size_t index_ = 0;
    };

    PdfPageTextList() = default;
    PdfPageTextList(std::initializer_list<PdfPageText> pages);
    PdfPageTextList& operator=(std::initializer_list<PdfPageText> pages);

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void reserve(size_t count) { entries_.reserve(count); }
    void clear();

    void push_back(const PdfPageText& page);
    // The page at index as it was added; ArgumentOutOfRangeException past
    // the end.
    const PdfPageText operator[](size_t index) const;
    const PdfPageText at(size_t index) const { return (*this)[index]; }
    // The page number and the text's length in code units, without
    // unpacking the text.
    int32_t PageNumberAt(size_t index) const;
    size_t TextLengthAt(size_t index) const;

    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, entries_.size()); }

    // The texts' bytes plus the bookkeeping, for measuring.
    size_t StoredBytes() const;

private:
    enum class Form : uint8_t { Narrow, Wide, DeflatedNarrow, DeflatedWide };
    struct Entry {
        PackedByteBlocks::Place At;
        int32_t PageNumber = 0;
        // Code units of the text, and the bytes kept for it.
        uint32_t Units = 0;
        uint32_t Bytes = 0;
        Form Kept = Form::Narrow;
    };
    const Entry& EntryAt(size_t index) const;

    std::vector<Entry> entries_;
    PackedByteBlocks blocks_;
};

}  // namespace Vorn::Pagewright
