#pragma once

// Source object number to new object number. Numbers that lie densely from 0
// are held in a flat table (4 bytes and a bit a number); others, and
// numbers far past the density bound (a hostile 2,000,000,000 among a few
// objects), in a hash beside it, so the table grows with the count of
// numbers mapped, never with a number alone. Not enumerable: lookups only.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Vorn::Pagewright::Engine {

class ObjectNumberMap {
public:
    // What find answers: the pair, or the end.
    class Found {
    public:
        Found() = default;
        Found(int32_t key, int32_t value) : kv_(key, value), valid_(true) {}
        const std::pair<int32_t, int32_t>* operator->() const { return &kv_; }
        const std::pair<int32_t, int32_t>& operator*() const { return kv_; }
        bool operator==(const Found& o) const { return valid_ == o.valid_ && (!valid_ || kv_ == o.kv_); }

    private:
        std::pair<int32_t, int32_t> kv_{};
        bool valid_ = false;
    };

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    size_t count(int32_t key) const { return Slot(key) != nullptr ? 1 : 0; }
    bool contains(int32_t key) const { return Slot(key) != nullptr; }

    Found find(int32_t key) const {
        const int32_t* v = Slot(key);
        return v ? Found(key, *v) : Found();
    }
    Found end() const { return Found(); }

    const int32_t& at(int32_t key) const {
        const int32_t* v = Slot(key);
        if (!v) throw std::out_of_range("ObjectNumberMap::at");
        return *v;
    }

    // The value for key, 0 when it was absent.
    int32_t& operator[](int32_t key) {
        if (int32_t* v = const_cast<int32_t*>(Slot(key))) return *v;
        ++count_;
        if (key >= 0) {
            const size_t k = static_cast<size_t>(key);
            if (k >= values_.size() && k < Bound()) Grow(k);
            if (k < values_.size()) {
                present_[k] = true;
                values_[k] = 0;
                return values_[k];
            }
        }
        return hashed_[key];
    }

    // Numbers the flat table covers: what it costs, 4 bytes and a bit each.
    size_t TableSize() const { return values_.size(); }

    void clear() {
        values_ = {};
        present_ = {};
        hashed_ = {};
        count_ = 0;
    }

private:
    static constexpr size_t kNumbersPerEntry = 8;
    static constexpr size_t kSlack = 1024;

    size_t Bound() const { return kNumbersPerEntry * count_ + kSlack; }

    const int32_t* Slot(int32_t key) const {
        if (key >= 0 && static_cast<size_t>(key) < values_.size()) {
            const size_t k = static_cast<size_t>(key);
            if (present_[k]) return &values_[k];
        }
        if (hashed_.empty()) return nullptr;
        auto it = hashed_.find(key);
        return it == hashed_.end() ? nullptr : &it->second;
    }

    // Extends the table past key (by half again at least, within the bound)
    // and moves the hashed numbers it now covers into it.
    void Grow(size_t key) {
        const size_t size = std::min(std::max(key + 1, values_.size() + values_.size() / 2), Bound());
        values_.resize(size, 0);
        present_.resize(size, false);
        for (auto it = hashed_.begin(); it != hashed_.end();) {
            if (it->first >= 0 && static_cast<size_t>(it->first) < size) {
                values_[static_cast<size_t>(it->first)] = it->second;
                present_[static_cast<size_t>(it->first)] = true;
                it = hashed_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::vector<int32_t> values_;
    std::vector<bool> present_;
    std::unordered_map<int32_t, int32_t> hashed_;
    size_t count_ = 0;
};

// A set of object numbers on the same plan: a bit a number where numbers
// lie densely from 0, a hash for the others.
class ObjectNumberSet {
public:
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    bool contains(int32_t key) const {
        if (key >= 0 && static_cast<size_t>(key) < present_.size()) return present_[static_cast<size_t>(key)];
        return !hashed_.empty() && hashed_.contains(key);
    }
    // True when the number was not held.
    bool insert(int32_t key) {
        if (contains(key)) return false;
        ++count_;
        if (key >= 0) {
            const size_t k = static_cast<size_t>(key);
            if (k >= present_.size() && k < Bound()) Grow(k);
            if (k < present_.size()) {
                present_[k] = true;
                return true;
            }
        }
        hashed_.insert(key);
        return true;
    }
    void clear() {
        present_ = {};
        hashed_ = {};
        count_ = 0;
    }

private:
    size_t Bound() const { return 8 * count_ + 1024; }
    void Grow(size_t key) {
        const size_t size = std::min(std::max(key + 1, present_.size() + present_.size() / 2), Bound());
        present_.resize(size, false);
        for (auto it = hashed_.begin(); it != hashed_.end();) {
            if (*it >= 0 && static_cast<size_t>(*it) < size) {
                present_[static_cast<size_t>(*it)] = true;
                it = hashed_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::vector<bool> present_;
    std::unordered_set<int32_t> hashed_;
    size_t count_ = 0;
};

}  // namespace Vorn::Pagewright::Engine
