#pragma once

// Whether one byte string starts another (an incremental update keeps the
// original file as its prefix).

#include <algorithm>

#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Testing {

inline bool IsPrefix(const Bytes& prefix, const Bytes& whole) {
    return prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

}  // namespace Vorn::Pagewright::Testing
