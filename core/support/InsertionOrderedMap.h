#pragma once

// The one ordered map. Enumeration follows insertion order; overwriting a key
// keeps its place; a key added after removals takes the most recently freed
// place (then the one freed before it) and goes to the end only when no freed
// place is left. Copying compacts. Removing during enumeration is safe.
// Lookups are linear on small maps and use a hash index past a few entries;
// 32-bit integer keys that lie densely from 0 (object numbers) are indexed in
// a flat table instead, the hash holding only the keys outside it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Vorn::Pagewright {

template <class K, class V, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
class InsertionOrderedMap {
public:
    using value_type = std::pair<const K, V>;

private:
    using Slot = std::optional<value_type>;
    static constexpr size_t kIndexThreshold = 8;
    static constexpr size_t kEndPos = static_cast<size_t>(-1);
    // Keys indexed by a flat table: place + 1 per key from 0 (0: absent).
    static constexpr bool kFlat = std::is_same_v<K, int32_t> && std::is_same_v<Hash, std::hash<K>> &&
                                  std::is_same_v<Eq, std::equal_to<K>>;
    // The flat table covers at most this many keys per entry (plus a few): 4
    // bytes a key against the hash's node, bucket and padding per entry.
    static constexpr size_t kFlatKeysPerEntry = 8;
    static constexpr size_t kFlatSlack = 64;

    template <bool Const>
    class Iter {
    public:
        using value_type = typename InsertionOrderedMap::value_type;
        using Owner = std::conditional_t<Const, const InsertionOrderedMap, InsertionOrderedMap>;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;
        using iterator_category = std::forward_iterator_tag;
        using difference_type = std::ptrdiff_t;

        Iter() = default;
        Iter(Owner* owner, size_t pos) : owner_(owner), pos_(pos) { Skip(); }
        reference operator*() const { return *owner_->slots_[pos_]; }
        pointer operator->() const { return &*owner_->slots_[pos_]; }
        Iter& operator++() {
            if (pos_ != kEndPos) ++pos_;
            Skip();
            return *this;
        }
        Iter operator++(int) {
            Iter t = *this;
            ++*this;
            return t;
        }
        // The end iterator is a sentinel: it stays the end however the map grows,
        // so a loop that adds entries behaves the same whether it holds on to
        // end() or calls it each round.
        bool operator==(const Iter& o) const { return Norm() == o.Norm(); }

    private:
        size_t Norm() const {
            return owner_ && pos_ < owner_->slots_.size() ? pos_ : static_cast<size_t>(-1);
        }
        void Skip() {
            while (owner_ && pos_ < owner_->slots_.size() && !owner_->slots_[pos_]) ++pos_;
        }
        Owner* owner_ = nullptr;
        size_t pos_ = 0;
    };

public:
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    InsertionOrderedMap() = default;
    InsertionOrderedMap(std::initializer_list<std::pair<K, V>> init) {
        for (auto& kv : init) Set(kv.first, kv.second);
    }
    InsertionOrderedMap(const InsertionOrderedMap& other) { CopyFrom(other); }
    InsertionOrderedMap& operator=(const InsertionOrderedMap& other) {
        if (this != &other) {
            Clear();
            CopyFrom(other);
        }
        return *this;
    }
    InsertionOrderedMap(InsertionOrderedMap&&) noexcept = default;
    InsertionOrderedMap& operator=(InsertionOrderedMap&&) noexcept = default;

    size_t size() const { return count_; }
    size_t Count() const { return count_; }
    bool empty() const { return count_ == 0; }

    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, kEndPos); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, kEndPos); }

    // Pointer to the value, or nullptr when the key is absent.
    V* Find(const K& key) {
        size_t p = Locate(key);
        return p == npos ? nullptr : &slots_[p]->second;
    }
    const V* Find(const K& key) const {
        size_t p = Locate(key);
        return p == npos ? nullptr : &slots_[p]->second;
    }
    bool Contains(const K& key) const { return Locate(key) != npos; }

    // Inserts, or overwrites in place when the key is present.
    void Set(const K& key, V value) {
        size_t p = Locate(key);
        if (p != npos) {
            slots_[p]->second = std::move(value);
            return;
        }
        Insert(key, std::move(value));
    }
    void Set(K&& key, V value) {
        size_t p = Locate(key);
        if (p != npos) {
            slots_[p]->second = std::move(value);
            return;
        }
        Insert(std::move(key), std::move(value));
    }

    // Inserts only when the key is absent; returns whether it inserted.
    bool TryAdd(const K& key, V value) {
        if (Locate(key) != npos) return false;
        Insert(key, std::move(value));
        return true;
    }

    // The value for key, default-inserted when absent.
    V& operator[](const K& key) {
        size_t p = Locate(key);
        if (p == npos) p = Insert(key, V{});
        return slots_[p]->second;
    }

    bool Remove(const K& key) {
        size_t p = Locate(key);
        if (p == npos) return false;
        if (indexed_) Unindex(slots_[p]->first);
        slots_[p].reset();
        free_.push_back(p);
        --count_;
        return true;
    }

    // Room for n entries in all, so that adding up to that many neither moves
    // the entries nor rebuilds the index.
    void Reserve(size_t n) {
        slots_.reserve(n);
        if constexpr (kFlat) {
            if (n > kIndexThreshold) flat_.reserve(n);
        } else {
            if (n > kIndexThreshold) index_.reserve(n);
        }
    }

    void Clear() {
        slots_.clear();
        free_.clear();
        index_.clear();
        flat_.clear();
        indexed_ = false;
        count_ = 0;
    }

    std::vector<K> Keys() const {
        std::vector<K> out;
        out.reserve(count_);
        for (auto& kv : *this) out.push_back(kv.first);
        return out;
    }

private:
    static constexpr size_t npos = static_cast<size_t>(-1);

    void CopyFrom(const InsertionOrderedMap& other) {
        slots_.reserve(other.count_);
        for (auto& kv : other) Insert(kv.first, kv.second);
    }

    size_t Locate(const K& key) const {
        if (indexed_) {
            if constexpr (kFlat) {
                if (key >= 0 && static_cast<size_t>(key) < flat_.size()) {
                    const uint32_t at = flat_[static_cast<size_t>(key)];
                    return at == 0 ? npos : at - 1;
                }
                if (index_.empty()) return npos;
            }
            auto it = index_.find(key);
            return it == index_.end() ? npos : it->second;
        }
        if constexpr (std::is_same_v<K, std::string> && std::is_same_v<Eq, std::equal_to<K>>) {
            // Keys of one length mostly differ in their first byte: tested
            // before the bytes are compared.
            const size_t n = key.size();
            for (size_t i = 0; i < slots_.size(); ++i) {
                if (!slots_[i]) continue;
                const std::string& k = slots_[i]->first;
                if (k.size() == n && (n == 0 || (k[0] == key[0] && k.compare(key) == 0))) return i;
            }
            return npos;
        } else {
            Eq eq;
            for (size_t i = 0; i < slots_.size(); ++i)
                if (slots_[i] && eq(slots_[i]->first, key)) return i;
            return npos;
        }
    }

    template <class Key>
    size_t Insert(Key&& key, V value) {
        size_t p;
        if (!free_.empty()) {
            p = free_.back();
            free_.pop_back();
            slots_[p].emplace(std::forward<Key>(key), std::move(value));
        } else {
            p = slots_.size();
            slots_.emplace_back(std::in_place, std::forward<Key>(key), std::move(value));
        }
        ++count_;
        if (indexed_) {
            Index(slots_[p]->first, p);
        } else if (count_ > kIndexThreshold) {
            indexed_ = true;
            if constexpr (!kFlat) index_.reserve(count_ * 2);
            for (size_t i = 0; i < slots_.size(); ++i)
                if (slots_[i]) Index(slots_[i]->first, i);
        }
        return p;
    }

    void Index(const K& key, size_t p) {
        if constexpr (kFlat) {
            if (key >= 0 && p < UINT32_MAX) {
                const size_t k = static_cast<size_t>(key);
                if (k >= flat_.size() && k < kFlatKeysPerEntry * count_ + kFlatSlack) GrowFlat(k);
                if (k < flat_.size()) {
                    flat_[k] = static_cast<uint32_t>(p + 1);
                    return;
                }
            }
        }
        index_.emplace(key, p);
    }

    void Unindex(const K& key) {
        if constexpr (kFlat) {
            if (key >= 0 && static_cast<size_t>(key) < flat_.size()) {
                flat_[static_cast<size_t>(key)] = 0;
                return;
            }
        }
        index_.erase(key);
    }

    // Extends the flat table past key (by half again at least, within the
    // density bound) and moves the hashed keys it now covers into it.
    void GrowFlat(size_t key) {
        const size_t bound = kFlatKeysPerEntry * count_ + kFlatSlack;
        const size_t size = std::min(std::max(key + 1, flat_.size() + flat_.size() / 2), bound);
        flat_.resize(size, 0);
        for (auto it = index_.begin(); it != index_.end();) {
            if (it->first >= 0 && static_cast<size_t>(it->first) < size && it->second < UINT32_MAX) {
                flat_[static_cast<size_t>(it->first)] = static_cast<uint32_t>(it->second + 1);
                it = index_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::vector<Slot> slots_;
    std::vector<size_t> free_;
    std::unordered_map<K, size_t, Hash, Eq> index_;
    std::vector<uint32_t> flat_;
    bool indexed_ = false;
    size_t count_ = 0;
};

// An insertion-ordered set is the map with an empty value.
struct Empty {};
template <class K, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
using InsertionOrderedSet = InsertionOrderedMap<K, Empty, Hash, Eq>;

}  // namespace Vorn::Pagewright
