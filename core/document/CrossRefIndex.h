#pragma once

// The cross-reference map: object number to entry, enumerated in the order
// the numbers were first added (overwriting keeps the place; nothing is
// removed but by Clear).
//
// Numbers that lie densely from 0 are kept in a flat table of 8-byte rows
// indexed by number; a number far past the density bound (a hostile
// 2,000,000,000 among a few objects) or an entry whose fields do not fit a
// row is kept in a hash beside it, so the table never grows with a number,
// only with the count of entries. While every number has been added in
// ascending order and lies in the table, the table itself is the order;
// after the first one that is not, the numbers are listed in their order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/document/PdfCrossRefEntry.h"

namespace Vorn::Pagewright::Engine {

// What Find answers: the entry (a copy) or nothing, used like a pointer.
class CrossRefEntryRef {
public:
    CrossRefEntryRef() = default;
    CrossRefEntryRef(std::nullptr_t) {}
    explicit CrossRefEntryRef(const PdfCrossRefEntry& e) : entry_(e) {}
    explicit operator bool() const { return entry_.has_value(); }
    bool operator==(std::nullptr_t) const { return !entry_.has_value(); }
    const PdfCrossRefEntry* operator->() const { return &*entry_; }
    const PdfCrossRefEntry& operator*() const { return *entry_; }

private:
    std::optional<PdfCrossRefEntry> entry_;
};

class CrossRefIndex {
public:
    using value_type = std::pair<int32_t, PdfCrossRefEntry>;

private:
    // Kinds of a row; 0 is no entry.
    static constexpr uint8_t kAbsent = 0, kFree = 1, kInFile = 2, kCompressed = 3;
    // A row packs its entry in 64 bits: the kind in the low 2, then a free or
    // plain entry's generation (16 bits) and offset (46 bits, 64 TiB), or a
    // compressed entry's index (31 bits) and stream number (31 bits). An
    // entry outside those ranges (no file of this world has one) is hashed.
    static constexpr int kKindBits = 2, kGenerationBits = 16, kIndexBits = 31;
    static constexpr int64_t kMaxOffset = (int64_t{1} << (64 - kKindBits - kGenerationBits)) - 1;
    static constexpr int32_t kMaxGeneration = (1 << kGenerationBits) - 1;
    struct Row {
        uint64_t Bits = 0;
        uint8_t Kind() const { return static_cast<uint8_t>(Bits & 3u); }
    };
    static_assert(sizeof(Row) == 8);
    // The table covers at most this many numbers per entry (plus a few): 8
    // bytes a number against the hash's node and bucket per entry.
    static constexpr size_t kRowsPerEntry = 3;
    static constexpr size_t kSlack = 1024;

public:
    class const_iterator {
    public:
        using value_type = CrossRefIndex::value_type;
        using reference = value_type;
        using pointer = void;
        using iterator_category = std::input_iterator_tag;
        using difference_type = std::ptrdiff_t;

        const_iterator() = default;
        const_iterator(const CrossRefIndex* owner, size_t pos) : owner_(owner), pos_(pos) { Skip(); }
        value_type operator*() const {
            const int32_t number = owner_->ordered_ ? owner_->order_[pos_] : static_cast<int32_t>(pos_);
            return {number, *owner_->Lookup(number)};
        }
        // it->first, it->second on a copy of the pair.
        struct Arrow {
            value_type Pair;
            const value_type* operator->() const { return &Pair; }
        };
        Arrow operator->() const { return Arrow{**this}; }
        const_iterator& operator++() {
            ++pos_;
            Skip();
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator t = *this;
            ++*this;
            return t;
        }
        bool operator==(const const_iterator& o) const { return Norm() == o.Norm(); }

    private:
        size_t Limit() const { return owner_->ordered_ ? owner_->order_.size() : owner_->rows_.size(); }
        size_t Norm() const { return owner_ && pos_ < Limit() ? pos_ : static_cast<size_t>(-1); }
        void Skip() {
            if (!owner_ || owner_->ordered_) return;
            while (pos_ < owner_->rows_.size() && owner_->rows_[pos_].Kind() == kAbsent) ++pos_;
        }
        const CrossRefIndex* owner_ = nullptr;
        size_t pos_ = 0;
    };
    using iterator = const_iterator;

    CrossRefIndex() = default;

    size_t size() const { return count_; }
    size_t Count() const { return count_; }
    bool empty() const { return count_ == 0; }

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, static_cast<size_t>(-1)); }

    CrossRefEntryRef Find(int32_t number) const {
        std::optional<PdfCrossRefEntry> e = Lookup(number);
        return e ? CrossRefEntryRef(*e) : CrossRefEntryRef();
    }
    bool Contains(int32_t number) const {
        if (number >= 0 && static_cast<size_t>(number) < rows_.size() &&
            rows_[static_cast<size_t>(number)].Kind() != kAbsent)
            return true;
        return !hashed_.empty() && hashed_.count(number) != 0;
    }

    // Inserts, or overwrites in place when the number is present.
    void Set(int32_t number, const PdfCrossRefEntry& e) {
        const bool present = Contains(number);
        Store(number, e, present);
    }
    // Inserts only when the number is absent; returns whether it inserted.
    bool TryAdd(int32_t number, const PdfCrossRefEntry& e) {
        if (Contains(number)) return false;
        Store(number, e, false);
        return true;
    }

    // Room for n entries numbered densely from 0.
    void Reserve(size_t n) {
        if (n > rows_.capacity()) rows_.reserve(n);
    }

    void Clear() {
        rows_ = {};
        hashed_ = {};
        order_ = {};
        ordered_ = false;
        count_ = 0;
        last_ = -1;
    }

    // Rows the flat table holds (entries or not): what it costs, 8 bytes each.
    size_t TableRows() const { return rows_.size(); }

    std::vector<int32_t> Keys() const {
        std::vector<int32_t> out;
        out.reserve(count_);
        for (const auto& kv : *this) out.push_back(kv.first);
        return out;
    }

private:
    static bool Encode(int32_t number, const PdfCrossRefEntry& e, Row& row) {
        if (e.ObjectNumber != number) return false;
        const bool compressed = e.InUse && (e.ObjStmNumber != 0 || e.IndexInObjStm != 0);
        if (!compressed) {
            if (e.ObjStmNumber != 0 || e.IndexInObjStm != 0) return false;
            if (e.Offset < 0 || e.Offset > kMaxOffset || e.Generation < 0 || e.Generation > kMaxGeneration)
                return false;
            row.Bits = static_cast<uint64_t>(e.Offset) << (kKindBits + kGenerationBits) |
                       static_cast<uint64_t>(e.Generation) << kKindBits | (e.InUse ? kInFile : kFree);
        } else {
            if (e.Offset != 0 || e.Generation != 0 || e.ObjStmNumber < 0 || e.IndexInObjStm < 0) return false;
            row.Bits = static_cast<uint64_t>(e.ObjStmNumber) << (kKindBits + kIndexBits) |
                       static_cast<uint64_t>(e.IndexInObjStm) << kKindBits | kCompressed;
        }
        return true;
    }

    static PdfCrossRefEntry Decode(int32_t number, const Row& row) {
        PdfCrossRefEntry e;
        e.ObjectNumber = number;
        const uint64_t fields = row.Bits >> kKindBits;
        if (row.Kind() == kCompressed) {
            e.IndexInObjStm = static_cast<int32_t>(fields & ((uint64_t{1} << kIndexBits) - 1));
            e.ObjStmNumber = static_cast<int32_t>(fields >> kIndexBits);
            e.InUse = true;
        } else {
            e.Generation = static_cast<int32_t>(fields & kMaxGeneration);
            e.Offset = static_cast<int64_t>(fields >> kGenerationBits);
            e.InUse = row.Kind() == kInFile;
        }
        return e;
    }

    std::optional<PdfCrossRefEntry> Lookup(int32_t number) const {
        if (number >= 0 && static_cast<size_t>(number) < rows_.size()) {
            const Row& row = rows_[static_cast<size_t>(number)];
            if (row.Kind() != kAbsent) return Decode(number, row);
        }
        if (hashed_.empty()) return std::nullopt;
        auto it = hashed_.find(number);
        if (it == hashed_.end()) return std::nullopt;
        return it->second;
    }

    size_t Bound() const { return kRowsPerEntry * (count_ + 1) + kSlack; }

    // From here on the order is listed: every number so far, in the table's
    // order (which was the order they came in).
    void ListOrder() {
        if (ordered_) return;
        order_.reserve(count_ + 1);
        for (size_t k = 0; k < rows_.size(); ++k)
            if (rows_[k].Kind() != kAbsent) order_.push_back(static_cast<int32_t>(k));
        ordered_ = true;
    }

    // Extends the table to hold number (by half again at least, within the
    // bound) and moves the hashed entries it now covers into it.
    void GrowRows(size_t number) {
        const size_t bound = Bound();
        size_t want = std::min(std::max(number + 1, rows_.size() + rows_.size() / 2), bound);
        // Room reserved is taken whole; past it the table grows to what it
        // needs, not to twice its size.
        if (number < rows_.capacity())
            want = std::max(number + 1, std::min(want, rows_.capacity()));
        else
            rows_.reserve(want);
        rows_.resize(want);
        for (auto it = hashed_.begin(); it != hashed_.end();) {
            Row row;
            if (it->first >= 0 && static_cast<size_t>(it->first) < want && Encode(it->first, it->second, row)) {
                rows_[static_cast<size_t>(it->first)] = row;
                it = hashed_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void Store(int32_t number, const PdfCrossRefEntry& e, bool present) {
        Row row;
        const bool fits = Encode(number, e, row);
        if (present) {
            // Overwritten in place: the order stays; the entry may move between
            // the table and the hash.
            const bool inRows = number >= 0 && static_cast<size_t>(number) < rows_.size() &&
                                rows_[static_cast<size_t>(number)].Kind() != kAbsent;
            if (!fits) ListOrder();
            if (inRows && fits) {
                rows_[static_cast<size_t>(number)] = row;
            } else if (inRows) {
                rows_[static_cast<size_t>(number)] = Row{};
                hashed_[number] = e;
            } else if (fits && number >= 0 && static_cast<size_t>(number) < rows_.size()) {
                hashed_.erase(number);
                rows_[static_cast<size_t>(number)] = row;
            } else {
                hashed_[number] = e;
            }
            return;
        }
        bool inRows = false;
        if (fits && number >= 0) {
            const size_t k = static_cast<size_t>(number);
            if (k >= rows_.size() && k < Bound()) GrowRows(k);
            inRows = k < rows_.size();
        }
        if (!ordered_ && (!inRows || number <= last_)) ListOrder();
        if (inRows)
            rows_[static_cast<size_t>(number)] = row;
        else
            hashed_.emplace(number, e);
        if (ordered_) order_.push_back(number);
        last_ = std::max(last_, number);
        ++count_;
    }

    std::vector<Row> rows_;
    std::unordered_map<int32_t, PdfCrossRefEntry> hashed_;
    std::vector<int32_t> order_;
    bool ordered_ = false;
    size_t count_ = 0;
    int32_t last_ = -1;
};

}  // namespace Vorn::Pagewright::Engine
