#pragma once

// The replacement details of a whole run, held packed: a page number and two
// texts per detail in a PackedTextList rather than two heap strings each. A
// run over a long document can make hundreds of thousands of them.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

#include "core/support/PackedTextList.h"
#include "text/model/PdfReplacementDetail.h"

namespace Vorn::Pagewright {

class PdfReplacementDetailList {
public:
    // Details are handed out by value; const so that assigning to a member of
    // one cannot look like a change to the list.
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = PdfReplacementDetail;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = const PdfReplacementDetail;

        const_iterator() = default;
        const_iterator(const PdfReplacementDetailList* list, size_t index) : list_(list), index_(index) {}
        reference operator*() const { return (*list_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }

    private:
        const PdfReplacementDetailList* list_ = nullptr;
        size_t index_ = 0;
    };

    size_t size() const { return pages_.size(); }
    bool empty() const { return pages_.empty(); }
    const PdfReplacementDetail operator[](size_t index) const;
    // The same into detail, reusing its strings' room.
    void Read(size_t index, PdfReplacementDetail& detail) const;
    // The page of the detail at index, without its texts.
    int32_t PageNumberAt(size_t index) const;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    void push_back(const PdfReplacementDetail& detail) {
        Add(detail.PageNumber, detail.OriginalText, detail.ReplacementText);
    }
    void Add(int32_t pageNumber, std::u16string_view originalText, std::u16string_view replacementText);
    void clear();

private:
    std::vector<int32_t> pages_;
    // Two texts per detail: the original, then the replacement.
    PackedTextList texts_;
};

}  // namespace Vorn::Pagewright
