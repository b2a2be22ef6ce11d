// Reads arbitrary bytes as a TrueType font (faces 0 and 1): the table
// directory, the program, and every character's glyph and width.
#include <cstddef>
#include <cstdint>
#include <span>

#include "content/truetype/TrueTypeFontProgram.h"
#include "content/truetype/TrueTypeTableDirectory.h"
#include "core/support/Exceptions.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    try {
        for (int32_t face : {0, 1}) {
            TrueTypeTableDirectory::Read(bytes, face);
            auto program = TrueTypeFontProgram::Parse(bytes, face);
            if (!program) continue;
            int32_t glyph, width;
            for (const auto& [c, g] : program->CharToGlyph) program->TryGetGlyph(c, glyph, width);
            program->TryGetGlyph(u'A', glyph, width);
        }
    } catch (const Exception&) {
        // The readers never raise; a raised error of our kinds is tolerated.
    }
    return 0;
}
