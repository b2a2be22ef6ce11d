#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <utility>

#include "core/support/Bytes.h"

namespace Vorn::Pagewright {

// Reads a file's bytes by range without touching a mapping of it.
class RangeReader {
public:
    virtual ~RangeReader() = default;
    // Copies n bytes from offset to out; false when they could not be read
    // that way (the caller then reads them where they are held).
    virtual bool ReadAt(size_t offset, uint8_t* out, size_t n) const = 0;
    // Bytes used once (copied out, hashed, written) are read by range too
    // from now on, not through the mapping (FileIO::ReadThrough).
    virtual void PreferRanges() const = 0;
};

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
    // A file mapped at data whose ranges `ranges` (kept alive by owner) reads.
    InputBytes(std::shared_ptr<const void> owner, const uint8_t* data, size_t size, const RangeReader* ranges)
        : owner_(std::move(owner)), ranges_(ranges), data_(data), size_(size) {}

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const uint8_t* begin() const { return data_; }
    const uint8_t* end() const { return data_ + size_; }
    uint8_t operator[](size_t i) const { return data_[i]; }
    uint8_t back() const { return data_[size_ - 1]; }
    std::span<const uint8_t> Span() const { return {data_, size_}; }

    // True when Read reads from the file rather than from the mapping.
    bool ReadsByRange() const { return ranges_ != nullptr; }
    // Copies up to n bytes from offset to out (fewer at the end of the
    // data); returns how many. A mapped file is read by range, so its pages
    // are not faulted into this process.
    size_t Read(size_t offset, uint8_t* out, size_t n) const {
        if (offset >= size_) return 0;
        if (n > size_ - offset) n = size_ - offset;
        if (n == 0) return 0;
        if (!ranges_ || !ranges_->ReadAt(offset, out, n)) std::memcpy(out, data_ + offset, n);
        return n;
    }

    // See RangeReader::PreferRanges (nothing for bytes held in memory).
    void PreferRanges() const {
        if (ranges_) ranges_->PreferRanges();
    }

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
    const RangeReader* ranges_ = nullptr;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace Vorn::Pagewright
