#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "core/support/Bytes.h"

namespace Vorn::Pagewright {

// The bytes of an input, read-only: bytes held in memory, or a mapping of a
// file. Copies share the storage, which lives as long as the last copy (or
// the last holder of Owner()), so spans into it may be kept beside an owner.
class InputBytes {
public:
    InputBytes() = default;
    // Takes the bytes over.
    InputBytes(Bytes bytes) {  // NOLINT(google-explicit-constructor): documents built from bytes
        auto held = std::make_shared<const Bytes>(std::move(bytes));
        data_ = held->data();
        size_ = held->size();
        vector_ = held.get();
        owner_ = std::move(held);
    }
    // Bytes someone else keeps alive through owner.
    InputBytes(std::shared_ptr<const void> owner, const uint8_t* data, size_t size)
        : owner_(std::move(owner)), data_(data), size_(size) {}

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const uint8_t* begin() const { return data_; }
    const uint8_t* end() const { return data_ + size_; }
    uint8_t operator[](size_t i) const { return data_[i]; }
    uint8_t back() const { return data_[size_ - 1]; }
    std::span<const uint8_t> Span() const { return {data_, size_}; }

    // Keeps the storage alive.
    const std::shared_ptr<const void>& Owner() const { return owner_; }
    bool IsVector() const { return vector_ != nullptr; }

    // The bytes as a vector: the held vector itself, or (for a mapping) a
    // copy made on the first request and kept from then on.
    const Bytes& AsVector() const {
        if (!vector_) {
            copy_ = std::make_shared<const Bytes>(data_, data_ + size_);
            vector_ = copy_.get();
        }
        return *vector_;
    }
    operator const Bytes&() const { return AsVector(); }  // NOLINT(google-explicit-constructor)

    friend bool operator==(const InputBytes& a, const InputBytes& b) {
        return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator==(const InputBytes& a, const Bytes& b) {
        return a.size_ == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    std::shared_ptr<const void> owner_;
    mutable std::shared_ptr<const Bytes> copy_;
    mutable const Bytes* vector_ = nullptr;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace Vorn::Pagewright
