#include "content/truetype/TrueTypeFontProgram.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include "content/truetype/TrueTypeTableDirectory.h"
#include "core/support/BigEndianReader.h"
#include "core/support/Numbers.h"

namespace Vorn::Pagewright::Engine {

namespace {

int CmapPriority(uint16_t platform, uint16_t encoding) {
    if (platform == 3 && encoding == 10) return 3;
    if (platform == 3 && encoding == 1) return 2;
    if (platform == 0) return 1;
    return 0;
}

void ReadFormat4(const BigEndianReader& r, int64_t s, TrueTypeFontProgram& program) {
    if (!r.Has(s, 14)) return;
    const int64_t segX2 = r.U16(s + 6);
    const int64_t segCount = segX2 / 2;
    const int64_t endCodes = s + 14;
    const int64_t startCodes = endCodes + segX2 + 2;
    const int64_t deltas = startCodes + segX2;
    const int64_t rangeOffsets = deltas + segX2;
    if (!r.Has(s, 16 + 4 * segX2)) return;
    int64_t steps = 0;
    for (int64_t i = 0; i < segCount; ++i) {
        const uint32_t start = r.U16(startCodes + 2 * i);
        if (start == 0xFFFF) break;
        const uint32_t end = r.U16(endCodes + 2 * i);
        const uint32_t delta = r.U16(deltas + 2 * i);
        const int64_t rangePos = rangeOffsets + 2 * i;
        const uint32_t rangeOffset = r.U16(rangePos);
        for (uint32_t c = start; c <= end; ++c) {
            if (++steps > TrueTypeFontProgram::kMaxCmapSteps) return;
            uint32_t glyph;
            if (rangeOffset == 0) {
                glyph = (c + delta) & 0xFFFF;
            } else {
                int64_t at = rangePos + rangeOffset + 2 * static_cast<int64_t>(c - start);
                glyph = r.Has(at, 2) ? r.U16(at) : 0;
                if (glyph != 0) glyph = (glyph + delta) & 0xFFFF;
            }
            if (glyph != 0) program.CharToGlyph.Set(static_cast<char16_t>(c), static_cast<int32_t>(glyph));
        }
    }
}

void ReadFormat12(const BigEndianReader& r, int64_t s, TrueTypeFontProgram& program) {
    if (!r.Has(s, 16)) return;
    const uint32_t groups = r.U32(s + 12);
    int64_t steps = 0;
    for (int64_t g = 0; g < groups; ++g) {
        const int64_t at = s + 16 + 12 * g;
        if (!r.Has(at, 12)) break;
        const uint64_t first = r.U32(at);
        const uint64_t last = std::min<uint64_t>(r.U32(at + 4), 0xFFFF);
        const uint32_t startGlyph = r.U32(at + 8);
        for (uint64_t c = first; c <= last; ++c) {
            if (++steps > TrueTypeFontProgram::kMaxCmapSteps) return;
            uint32_t glyph = startGlyph + static_cast<uint32_t>(c - first);
            if (glyph != 0) program.CharToGlyph.Set(static_cast<char16_t>(c), static_cast<int32_t>(glyph));
        }
    }
}

std::shared_ptr<TrueTypeFontProgram> ParseProgram(std::span<const uint8_t> data, int32_t faceIndex) {
    int64_t start = 0;
    int32_t count = 0;
    if (!TrueTypeDetail::LocateOffsetTable(data, faceIndex, start, count)) return nullptr;
    BigEndianReader r(data);

    std::optional<int64_t> head, maxp, hhea, cmap, hmtx;
    int64_t hmtxLength = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t rec = start + 12 + 16 * static_cast<int64_t>(i);
        const std::string tag = r.Tag(rec);
        const int64_t offset = r.I32(rec + 8);
        const int64_t length = r.I32(rec + 12);
        if (tag == "head") head = offset;
        else if (tag == "maxp") maxp = offset;
        else if (tag == "hhea") hhea = offset;
        else if (tag == "cmap") cmap = offset;
        else if (tag == "hmtx") {
            hmtx = offset;
            hmtxLength = length;
        }
    }
    if (!head || !maxp || !hhea || !cmap || !hmtx) return nullptr;
    if (!r.Has(*head, 20) || !r.Has(*maxp, 6) || !r.Has(*hhea, 36)) return nullptr;

    auto program = std::make_shared<TrueTypeFontProgram>();
    const int32_t unitsPerEm = r.U16(*head + 18);
    program->UnitsPerEm = unitsPerEm == 0 ? 1000 : unitsPerEm;
    const int32_t numGlyphs = r.U16(*maxp + 4);
    const int32_t numberOfHMetrics = r.U16(*hhea + 34);

    // Advances: records up to the table's end (or the file's), then the last
    // advance repeated.
    const int64_t hmtxEnd = hmtxLength > 0 && *hmtx + hmtxLength <= r.Size() ? *hmtx + hmtxLength : r.Size();
    program->GlyphAdvances.assign(static_cast<size_t>(std::max(numberOfHMetrics, numGlyphs)), 0);
    int32_t last = 0;
    int32_t read = 0;
    for (; read < numberOfHMetrics && *hmtx + 4 * static_cast<int64_t>(read) + 2 <= hmtxEnd; ++read) {
        last = r.U16(*hmtx + 4 * static_cast<int64_t>(read));
        program->GlyphAdvances[static_cast<size_t>(read)] = last;
    }
    for (size_t g = static_cast<size_t>(read); g < program->GlyphAdvances.size(); ++g) program->GlyphAdvances[g] = last;

    // Character map: the best Unicode subtable of format 4 or 12.
    if (!r.Has(*cmap, 4)) return nullptr;
    const int64_t records = r.U16(*cmap + 2);
    int best = -1;
    int64_t chosen = 0;
    uint16_t chosenFormat = 0;
    for (int64_t i = 0; i < records; ++i) {
        const int64_t rec = *cmap + 4 + 8 * i;
        if (!r.Has(rec, 8)) break;
        const int priority = CmapPriority(r.U16(rec), r.U16(rec + 2));
        if (priority <= best) continue;
        const int64_t sub = *cmap + r.I32(rec + 4);
        if (!r.Has(sub, 2)) continue;
        const uint16_t format = r.U16(sub);
        if (format != 4 && format != 12) continue;
        best = priority;
        chosen = sub;
        chosenFormat = format;
    }
    if (best < 0) return nullptr;
    if (chosenFormat == 4)
        ReadFormat4(r, chosen, *program);
    else
        ReadFormat12(r, chosen, *program);
    if (program->CharToGlyph.empty()) return nullptr;
    return program;
}

}  // namespace

std::shared_ptr<TrueTypeFontProgram> TrueTypeFontProgram::Parse(std::span<const uint8_t> data, int32_t faceIndex) {
    try {
        return ParseProgram(data, faceIndex);
    } catch (const std::exception&) {
        return nullptr;  // unreadable font data: no program
    }
}

bool TrueTypeFontProgram::TryGetGlyph(char16_t c, int32_t& glyphId, int32_t& width) const {
    glyphId = 0;
    width = 0;
    const int32_t* glyph = CharToGlyph.Find(c);
    if (!glyph || *glyph == 0) return false;
    int64_t advance = 0;
    if (*glyph >= 0 && static_cast<size_t>(*glyph) < GlyphAdvances.size()) advance = GlyphAdvances[*glyph];
    if (advance <= 0) advance = UnitsPerEm > 0 ? UnitsPerEm / 2 : 500;
    glyphId = *glyph;
    if (UnitsPerEm > 0)
        width = Numbers::SaturateToInt32(
            Numbers::RoundHalfEven(static_cast<double>(advance) * 1000.0 / static_cast<double>(UnitsPerEm), 0));
    else
        width = Numbers::SaturateToInt32(advance);
    return true;
}

}  // namespace Vorn::Pagewright::Engine
