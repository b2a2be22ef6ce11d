#pragma once

// A small ICC version 2 RGB display profile (468 bytes: header, nine tags,
// seven bodies, the three tone curves sharing one) used as the destination
// profile of the sRGB output intent. Built in code on first use; the
// colorants are the D50-adapted (Bradford) sRGB primaries, so RGB white maps
// to the PCS white point.

#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Engine::SrgbIccProfile {

// The cached profile, built on the first call; callers must not change it.
const Bytes& GetBytes();
// A new profile.
Bytes Build();

}  // namespace Vorn::Pagewright::Engine::SrgbIccProfile
