#pragma once

// Fonts for tests that lay out text by hand.

#include <cstdint>
#include <memory>

#include "content/fonts/FontDecoder.h"

namespace Vorn::Pagewright::Testing {

// /F1: a simple font whose every code from 32 on is half an em wide (a
// space too): at 10 pt each glyph is 5 pt wide.
inline Engine::FontDecoder::FontMap HalfEmFonts() {
    auto font = std::make_shared<Engine::FontInfo>();
    font->Name = "F1";
    font->HasWidths = true;
    for (int32_t code = 32; code < 256; ++code) font->Widths.Set(code, 500);
    Engine::FontDecoder::FontMap fonts;
    fonts.Set("F1", font);
    return fonts;
}

}  // namespace Vorn::Pagewright::Testing
