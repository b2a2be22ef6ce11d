// The embedded font program readers on arbitrary bytes: a CFF font's glyph
// names and built-in encoding, and a Type1 program's /CharStrings names (the
// encrypted part from the start, after "eexec", and from the middle). The
// readers never raise: an escaping exception is a finding.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "content/fonts/CffFontProgram.h"
#include "content/fonts/Type1FontProgram.h"

using namespace Vorn::Pagewright::Engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    size_t sink = 0;
    if (auto cff = CffFontProgram::Read(bytes)) sink += cff->GlyphNames.size() + cff->Encoding.size();

    std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t eexec = text.find("eexec");
    for (int64_t start : {int64_t{0}, eexec == std::string_view::npos ? int64_t{-1} : int64_t(eexec + 6),
                          int64_t(size / 2), int64_t(size) + 1})
        if (auto names = Type1FontProgram::ReadGlyphNames(bytes, start)) sink += names->size();
    return sink == static_cast<size_t>(-1);
}
