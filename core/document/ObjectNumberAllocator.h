#pragma once

// Object numbers for new indirect objects: each above the highest number in
// use, never past 2147483647, the largest a PDF number may be.
//
//   ObjectNumberAllocator numbers(highestInUse);
//   const int32_t font = numbers.Next();

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/support/Exceptions.h"

namespace Vorn::Pagewright::Engine {

class ObjectNumberAllocator {
public:
    static constexpr int64_t kMaxObjectNumber = std::numeric_limits<int32_t>::max();

    // Hands out numbers above `highest` (0: from 1).
    explicit ObjectNumberAllocator(int64_t highest = 0) : next_(std::max<int64_t>(highest, 0) + 1) {}

    // The next number. InvalidDataException "PDF has no object number left
    // for a new object." when none is left.
    int32_t Next() {
        if (next_ > kMaxObjectNumber) throw InvalidDataException("PDF has no object number left for a new object.");
        return static_cast<int32_t>(next_++);
    }
    // Numbers up to `number` count as used.
    void Cover(int64_t number) { next_ = std::max(next_, number + 1); }
    // The highest number used so far.
    int64_t Highest() const { return next_ - 1; }

private:
    int64_t next_;
};

}  // namespace Vorn::Pagewright::Engine
