#pragma once

// The replacement details of a whole run, held packed: a page number and one
// record per detail in large blocks rather than two heap strings each. A run
// over a long document can make hundreds of thousands of them. A record
// holds a text as what differs from another: the lengths of their common head
// and tail and the text between them. The replacement is held against its
// original, and the original against the previous detail's, except at every
// kKeyInterval-th detail, which holds its original whole (a read of one
// detail decodes from there; a Cursor reads them in turn without it).

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

    PdfReplacementDetailList() = default;
    PdfReplacementDetailList(const PdfReplacementDetailList& other);
    PdfReplacementDetailList& operator=(const PdfReplacementDetailList& other);
    PdfReplacementDetailList(PdfReplacementDetailList&&) noexcept = default;
    PdfReplacementDetailList& operator=(PdfReplacementDetailList&&) noexcept = default;

    // Reads the details in order, each from the one before.
    class Cursor {
    public:
        explicit Cursor(const PdfReplacementDetailList& list) : list_(list) {}
        // The detail at index; fastest when it follows the one read last.
        void Read(size_t index, PdfReplacementDetail& detail);

    private:
        const PdfReplacementDetailList& list_;
        size_t next_ = 0;
        std::u16string previous_;
    };

    static constexpr size_t kKeyInterval = 32;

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
    // Every record's bytes plus the bookkeeping, for measuring.
    size_t StoredBytes() const;

private:
    struct Where {
        uint32_t Block = 0;
        uint32_t Offset = 0;
    };
    struct Block {
        std::unique_ptr<uint8_t[]> Data;
        size_t Size = 0;
        size_t Capacity = 0;
    };
    // The original of the detail at index from previous, the original of the
    // detail before it (unused at a key detail), and its replacement unless
    // replacement is null.
    void Decode(size_t index, const std::u16string& previous, std::u16string& original,
                std::u16string* replacement) const;
    // Room for bytes more at the end of the last block (a new block when the
    // last one is full); where they start.
    uint8_t* Room(size_t bytes, Where& where);

    std::vector<int32_t> pages_;
    std::vector<Where> records_;
    std::vector<Block> blocks_;
    // The original of the last detail added, which the next one is held against.
    std::u16string last_;
};

}  // namespace Vorn::Pagewright
