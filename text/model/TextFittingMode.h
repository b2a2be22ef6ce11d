#pragma once

#include <cstdint>

namespace Vorn::Pagewright {

// How replacement text of another width than the original is fitted.
enum class TextFittingMode : int32_t {
    None = 0,
    PreserveWidth = 1,
    FitToPage = 2,
    Adaptive = 3,
};

}  // namespace Vorn::Pagewright
