#pragma once

#include <cstdint>
#include <vector>

namespace Vorn::Pagewright {

// Raw bytes: file data, stream data, font programs, decoded streams.
using Bytes = std::vector<uint8_t>;

}  // namespace Vorn::Pagewright
