#pragma once

// The ceiling on the size of any decoded stream (2^31 - 1 bytes). Every codec
// takes the limit as a parameter so tests can lower it; past it they raise
// IOException "Stream was too long.".

#include <cstddef>

#include "core/support/Limits.h"

namespace Vorn::Pagewright::Engine {

inline constexpr size_t kMaxDecodedSize = Limits::kMaxDecodedSize;

[[noreturn]] void ThrowStreamTooLong();

// Raises "Stream was too long." unless `adding` more bytes fit after `current`
// (current is never above limit).
inline void EnsureDecodedRoom(size_t current, size_t adding, size_t limit) {
    if (current > limit || adding > limit - current) ThrowStreamTooLong();
}

}  // namespace Vorn::Pagewright::Engine
