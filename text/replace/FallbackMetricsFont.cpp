/*
 * Builds a one-byte font record whose widths are Helvetica estimates, so that text can be measured
 * without a font from the page.
 */
#include "text/replace/FallbackMetricsFont.h"

#include <memory>

#include "content/fallback/FallbackFontNames.h"
#include "content/fonts/FontDecoder.h"
#include "content/fonts/WinAnsiCodec.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

FontInfo* FallbackMetricsFont() {
    // The initializer runs once even when several threads make the first call together, and the
    // static pointer keeps the record alive afterwards.
    static const std::shared_ptr<FontInfo> font = [] {
        auto f = std::make_shared<FontInfo>();
        f->Name = "__FBMETRICS";
        f->IsType0 = false;
        f->HasToUnicode = false;
        f->HasWidths = true;
        f->DefaultWidth = 500;
        for (int32_t code = 32; code <= 255; ++code) {
            const char16_t c = WinAnsiCodec::DecodeByte(static_cast<uint8_t>(code));
            f->Widths.Set(code, FallbackFontNames::GetHelveticaWidth(c));
        }
        FontDecoder::ByteTables(*f);  // built here: the shared record is only read from now on
        return f;
    }();
    return font.get();
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
