#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Engine {

// A stream's stored bytes: owned, or borrowed from the file they were
// parsed from (a span plus a share of the storage holding it, so the bytes
// stay valid wherever the stream goes, past the document that read it).
// Borrowed bytes are never written through: any change, and any request for
// the bytes as a vector, first copies them into owned storage.
class StreamData {
public:
    StreamData() = default;
    StreamData(Bytes bytes) : owned_(std::move(bytes)) {}  // NOLINT(google-explicit-constructor)
    StreamData& operator=(Bytes bytes) {
        owned_ = std::move(bytes);
        Unborrow();
        return *this;
    }
    StreamData(const StreamData&) = default;
    StreamData(StreamData&& other) noexcept
        : owned_(std::move(other.owned_)),
          borrowed_(std::exchange(other.borrowed_, nullptr)),
          borrowedSize_(std::exchange(other.borrowedSize_, 0)),
          owner_(std::move(other.owner_)) {}
    StreamData& operator=(const StreamData&) = default;
    StreamData& operator=(StreamData&& other) noexcept {
        owned_ = std::move(other.owned_);
        borrowed_ = std::exchange(other.borrowed_, nullptr);
        borrowedSize_ = std::exchange(other.borrowedSize_, 0);
        owner_ = std::move(other.owner_);
        return *this;
    }

    // Bytes that owner keeps alive.
    static StreamData Borrow(std::span<const uint8_t> bytes, std::shared_ptr<const void> owner) {
        StreamData d;
        d.borrowed_ = bytes.data();
        d.borrowedSize_ = bytes.size();
        d.owner_ = std::move(owner);
        if (!d.borrowed_) d.Unborrow();
        return d;
    }

    bool IsBorrowed() const { return borrowed_ != nullptr; }

    const uint8_t* data() const { return borrowed_ ? borrowed_ : owned_.data(); }
    size_t size() const { return borrowed_ ? borrowedSize_ : owned_.size(); }
    bool empty() const { return size() == 0; }
    const uint8_t* begin() const { return data(); }
    const uint8_t* end() const { return data() + size(); }
    uint8_t operator[](size_t i) const { return data()[i]; }
    std::span<const uint8_t> Span() const { return {data(), size()}; }

    // The bytes as a vector (borrowed bytes are copied into owned storage
    // the first time, and the borrow is dropped).
    const Bytes& Owned() const {
        if (borrowed_) {
            owned_.assign(borrowed_, borrowed_ + borrowedSize_);
            Unborrow();
        }
        return owned_;
    }
    operator const Bytes&() const { return Owned(); }  // NOLINT(google-explicit-constructor)
    // The owned bytes, for changing them in place.
    Bytes& Mutable() {
        Owned();
        return owned_;
    }
    // Moves the bytes out (a copy when borrowed); leaves the data empty.
    Bytes Take() {
        Owned();
        Bytes out = std::move(owned_);
        owned_.clear();
        return out;
    }
    template <class It>
    void assign(It first, It last) {
        Bytes bytes(first, last);
        *this = std::move(bytes);
    }
    void clear() { *this = Bytes(); }

    friend bool operator==(const StreamData& a, const StreamData& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    void Unborrow() const {
        borrowed_ = nullptr;
        borrowedSize_ = 0;
        owner_.reset();
    }

    mutable Bytes owned_;
    mutable const uint8_t* borrowed_ = nullptr;
    mutable size_t borrowedSize_ = 0;
    mutable std::shared_ptr<const void> owner_;
};

}  // namespace Vorn::Pagewright::Engine
