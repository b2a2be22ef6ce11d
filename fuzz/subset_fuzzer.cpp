// Reads arbitrary bytes as a TrueType font (faces 0 and 1) and subsets it
// both ways: with the glyphs its character map names, and with ids taken from
// the input's first bytes. A subset that comes out is subset again. The
// subsetters never raise: an escaping exception is a finding.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "content/subset/TrueTypeSubsetBuilder.h"
#include "content/truetype/TrueTypeFontProgram.h"
#include "content/truetype/TrueTypeTableDirectory.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    std::vector<int32_t> fromBytes;
    for (size_t i = 0; i + 1 < size && i < 64; i += 2)
        fromBytes.push_back(static_cast<int32_t>(data[i] << 8 | data[i + 1]));
    fromBytes.push_back(1);
    for (int32_t face : {0, 1}) {
        std::vector<int32_t> ids = fromBytes;
        if (auto program = TrueTypeFontProgram::Parse(bytes, face)) {
            size_t n = 0;
            for (const auto& [c, g] : program->CharToGlyph) {
                if (++n > 512) break;
                ids.push_back(g);
            }
        }
        if (auto subset = TrueTypeSubsetBuilder::Subset(bytes, ids, face)) {
            TrueTypeTableDirectory::Read(subset->FontBytes, 0);
            TrueTypeSubsetBuilder::Subset(subset->FontBytes, fromBytes, 0);
        }
        if (auto kept = TrueTypeSubsetBuilder::SubsetKeepingGlyphIds(bytes, ids, face))
            TrueTypeSubsetBuilder::SubsetKeepingGlyphIds(*kept, fromBytes, 0);
    }
    return 0;
}
