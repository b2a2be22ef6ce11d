// Reads arbitrary bytes as a ToUnicode CMap for a composite and a simple
// font, decodes and encodes through the maps read, and writes the CMap and
// /W array back. The only error expected is a bad range destination.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "content/fonts/FontDecoder.h"
#include "content/fonts/FontInfo.h"
#include "core/support/Exceptions.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    for (const char* subtype : {"Type0", "TrueType"}) {
        FontInfo font;
        font.Subtype = subtype;
        font.IsType0 = font.Subtype == "Type0";
        try {
            FontDecoder::ParseToUnicode(bytes, font);
            font.HasToUnicode = true;
        } catch (const Exception&) {
        }
        for (const auto& [code, text] : font.ToUnicodeMap) {
            font.Widths.Set(code, static_cast<int32_t>(text.size()));
            if (font.Widths.size() > 4096) break;
        }
        font.HasWidths = true;
        PdfStr probe(std::string(reinterpret_cast<const char*>(data), size < 64 ? size : 64), false);
        std::u16string text = FontDecoder::DecodeText(&font, probe);
        FontDecoder::GetStringWidth(&font, probe);
        FontDecoder::EncodeText(&font, text, true, nullptr);
        FontDecoder::BuildToUnicodeCMap(font);
        FontDecoder::BuildWidthArray(font);
    }
    return 0;
}
