#pragma once

// The bytes of a string object as PdfStr::GetBytes gives them, read in place
// for a literal string (one byte per character) and decoded once for a
// hexadecimal one. Valid while the string is unchanged.
//
//   const StringBytes bytes(str);
//   for (uint8_t b : bytes) ...

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/objects/PdfStr.h"
#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Engine {

class StringBytes {
public:
    explicit StringBytes(const PdfStr& str) {
        if (str.IsHex) {
            decoded_ = str.GetBytes();
            view_ = std::span<const uint8_t>(decoded_.data(), decoded_.size());
        } else {
            view_ = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(str.Value.data()), str.Value.size());
        }
    }
    StringBytes(const StringBytes&) = delete;
    StringBytes& operator=(const StringBytes&) = delete;

    std::span<const uint8_t> Span() const { return view_; }
    size_t size() const { return view_.size(); }
    bool empty() const { return view_.empty(); }
    uint8_t operator[](size_t i) const { return view_[i]; }
    const uint8_t* begin() const { return view_.data(); }
    const uint8_t* end() const { return view_.data() + view_.size(); }

private:
    Bytes decoded_;
    std::span<const uint8_t> view_;
};

}  // namespace Vorn::Pagewright::Engine
