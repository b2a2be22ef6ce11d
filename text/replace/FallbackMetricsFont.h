#pragma once

// The font that measures and encodes replacement text the way the built-in
// WinAnsi fallback face shows it; styling and the fallback runs both use it.

#include "content/fonts/FontInfo.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

// "__FBMETRICS", the simple font that measures and encodes like the
// built-in WinAnsi fallback face: WinAnsi codes 32..255 with the Helvetica
// width estimates, 500 for any other code. Process-wide; callers only read
// it (encoding and measuring do).
FontInfo* FallbackMetricsFont();

}  // namespace Vorn::Pagewright::Engine::TextReplacer
