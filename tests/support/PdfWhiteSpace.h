#pragma once

// The PDF white-space bytes, for tests that scan content bytes.

#include <cstdint>

namespace Vorn::Pagewright::Testing {

// NUL, tab, LF, FF, CR and space.
inline bool IsWhite(uint8_t c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

}  // namespace Vorn::Pagewright::Testing
