/*
 * Assembles big-endian font files in memory, so a test can state exactly which tables, character
 * maps and offsets a reader meets. Data flows from the subtable writers through CmapTable into
 * SimpleFont, which queues tables in an SfntBuilder; Build then lays them out, and Collection
 * joins several builders into one file. Checksums and search hints are written as zero. The table
 * order SimpleFont sets must stay as it is, since tests patch directory records by position.
 */
#pragma once

// Hand-built sfnt fonts for the TrueType reader tests: the five tables the
// reader needs, cmap subtables of formats 4, 6 and 12, and collections.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/support/Bytes.h"
#include "resources/Resources.h"

namespace Vorn::Pagewright::Testing {

inline void PutU16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
inline void PutU32(Bytes& b, uint32_t v) {
    PutU16(b, v >> 16);
    PutU16(b, v & 0xFFFF);
}
// Overwrites bytes in place, so at + 1 must already lie inside b; nothing here grows the buffer.
inline void SetU16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
inline void SetU32(Bytes& b, size_t at, uint32_t v) {
    SetU16(b, at, v >> 16);
    SetU16(b, at + 2, v & 0xFFFF);
}

inline Bytes HeadTable(uint16_t unitsPerEm) {
    Bytes b(54, 0);
    SetU16(b, 18, unitsPerEm);
    return b;
}
inline Bytes MaxpTable(uint16_t numGlyphs) {
    Bytes b(6, 0);
    SetU16(b, 4, numGlyphs);
    return b;
}
inline Bytes HheaTable(uint16_t numberOfHMetrics) {
    Bytes b(36, 0);
    SetU16(b, 34, numberOfHMetrics);
    return b;
}
inline Bytes HmtxTable(const std::vector<uint16_t>& advances) {
    Bytes b;
    for (uint16_t a : advances) {
        PutU16(b, a);
        PutU16(b, 0);
    }
    return b;
}

// A format 4 segment: either idDelta only, or glyph ids read through
// idRangeOffset (one per character).
struct Segment {
    Segment(uint32_t s, uint32_t e, uint32_t d = 0, std::vector<uint16_t> g = {})
        : start(static_cast<uint16_t>(s)), end(static_cast<uint16_t>(e)), delta(static_cast<uint16_t>(d)),
          glyphs(std::move(g)) {}
    uint16_t start;
    uint16_t end;
    // Added modulo 65536, so a downward shift is stored as a large value: 1 - 'A' becomes 65472,
    // and 65 + 65472 wraps to glyph 1.
    uint16_t delta;
    // When not empty, this needs end - start + 1 ids; with fewer, the last characters would read
    // whatever follows the list.
    std::vector<uint16_t> glyphs;
};

// Segments in order, plus the closing 0xFFFF segment.
inline Bytes Format4(std::vector<Segment> segments) {
    // Delta 1 sends U+FFFF to 65536, which wraps to glyph 0, so the closing segment maps nothing.
    segments.push_back({0xFFFF, 0xFFFF, 1, {}});
    const uint32_t segCount = static_cast<uint32_t>(segments.size());
    Bytes b;
    PutU16(b, 4);
    PutU16(b, 0);  // length, patched below
    PutU16(b, 0);
    PutU16(b, segCount * 2);
    PutU16(b, 0);
    PutU16(b, 0);
    PutU16(b, 0);
    for (auto& s : segments) PutU16(b, s.end);
    PutU16(b, 0);
    for (auto& s : segments) PutU16(b, s.start);
    for (auto& s : segments) PutU16(b, s.delta);
    uint32_t glyphIndex = 0;
    for (uint32_t i = 0; i < segCount; ++i) {
        if (segments[i].glyphs.empty()) {
            PutU16(b, 0);
        } else {
            // The value is the byte distance from this very slot to the segment's first glyph id:
            // the slots left, then the ids already placed. With one glyph segment and the closing
            // one, segCount is 2 and slot 0 gets 4, just past both slots.
            PutU16(b, (segCount - i) * 2 + glyphIndex * 2);
            glyphIndex += static_cast<uint32_t>(segments[i].glyphs.size());
        }
    }
    for (auto& s : segments)
        for (uint16_t g : s.glyphs) PutU16(b, g);
    SetU16(b, 2, static_cast<uint32_t>(b.size()));
    return b;
}

struct Group {
    uint32_t start;
    uint32_t end;
    uint32_t glyph;
};
inline Bytes Format12(const std::vector<Group>& groups) {
    Bytes b;
    PutU16(b, 12);
    PutU16(b, 0);
    PutU32(b, static_cast<uint32_t>(16 + 12 * groups.size()));
    PutU32(b, 0);
    PutU32(b, static_cast<uint32_t>(groups.size()));
    for (auto& g : groups) {
        PutU32(b, g.start);
        PutU32(b, g.end);
        PutU32(b, g.glyph);
    }
    return b;
}
// A format 6 (trimmed table) subtable, which the reader does not use.
inline Bytes Format6(uint16_t first, const std::vector<uint16_t>& glyphs) {
    Bytes b;
    PutU16(b, 6);
    PutU16(b, static_cast<uint32_t>(10 + 2 * glyphs.size()));
    PutU16(b, 0);
    PutU16(b, first);
    PutU16(b, static_cast<uint32_t>(glyphs.size()));
    for (uint16_t g : glyphs) PutU16(b, g);
    return b;
}

struct Subtable {
    uint16_t platform;
    uint16_t encoding;
    Bytes data;
};
inline Bytes CmapTable(const std::vector<Subtable>& subtables) {
    Bytes b;
    PutU16(b, 0);
    PutU16(b, static_cast<uint32_t>(subtables.size()));
    // Subtable offsets count from the start of the cmap table, after a 4-byte header and 8 bytes
    // per record; with two subtables the first lies at 20.
    uint32_t offset = static_cast<uint32_t>(4 + 8 * subtables.size());
    for (auto& s : subtables) {
        PutU16(b, s.platform);
        PutU16(b, s.encoding);
        PutU32(b, offset);
        offset += static_cast<uint32_t>(s.data.size());
    }
    for (auto& s : subtables) b.insert(b.end(), s.data.begin(), s.data.end());
    return b;
}

class SfntBuilder {
public:
    // Keeps call order and accepts a repeated tag, which gives the file two records of that name.
    // A tag must have four characters, or the records after it lose their 16-byte step.
    SfntBuilder& Add(const std::string& tag, Bytes data) {
        tables.emplace_back(tag, std::move(data));
        return *this;
    }
    // The font with its offset table at `base` of the final file (table
    // offsets count from the file's start).
    Bytes Build(uint32_t base = 0) const {
        Bytes b;
        PutU32(b, 0x00010000);
        PutU16(b, static_cast<uint32_t>(tables.size()));
        PutU16(b, 0);
        PutU16(b, 0);
        PutU16(b, 0);
        uint32_t offset = static_cast<uint32_t>(12 + 16 * tables.size());
        for (auto& [tag, data] : tables) {
            for (char c : tag) b.push_back(static_cast<uint8_t>(c));
            PutU32(b, 0);
            PutU32(b, base + offset);
            PutU32(b, static_cast<uint32_t>(data.size()));
            // Steps by the padded size while the record keeps the true one: a 54-byte head is
            // listed as 54 and the next table starts 56 bytes on. The padding loop below agrees
            // because the directory's own length is a multiple of four.
            offset += static_cast<uint32_t>((data.size() + 3) & ~size_t(3));
        }
        for (auto& [tag, data] : tables) {
            b.insert(b.end(), data.begin(), data.end());
            while (b.size() % 4) b.push_back(0);
        }
        return b;
    }
    std::vector<std::pair<std::string, Bytes>> tables;
};

// A complete small font: upm, advances (numberOfHMetrics = advances.size()
// unless given), numGlyphs and one cmap.
inline SfntBuilder SimpleFont(uint16_t upm, const std::vector<uint16_t>& advances, uint16_t numGlyphs,
                              Bytes cmap, int numberOfHMetrics = -1) {
    SfntBuilder f;
    // A count given by the caller goes into hhea alone, so the header can claim more or fewer
    // records than hmtx holds.
    f.Add("head", HeadTable(upm))
        .Add("maxp", MaxpTable(numGlyphs))
        .Add("hhea", HheaTable(static_cast<uint16_t>(numberOfHMetrics < 0 ? advances.size() : numberOfHMetrics)))
        .Add("cmap", std::move(cmap))
        .Add("hmtx", HmtxTable(advances));
    return f;
}

// A collection of the given fonts.
inline Bytes Collection(const std::vector<SfntBuilder>& fonts) {
    Bytes b;
    for (char c : std::string("ttcf")) b.push_back(static_cast<uint8_t>(c));
    PutU32(b, 0x00010000);
    PutU32(b, static_cast<uint32_t>(fonts.size()));
    // The first font follows the header and one 4-byte offset per font, so a single font starts at
    // 16. Each font is built for its own base, and the results are held back until the offset list
    // is complete.
    uint32_t base = static_cast<uint32_t>(12 + 4 * fonts.size());
    std::vector<Bytes> built;
    for (auto& f : fonts) {
        PutU32(b, base);
        built.push_back(f.Build(base));
        base += static_cast<uint32_t>(built.back().size());
    }
    for (auto& f : built) b.insert(b.end(), f.begin(), f.end());
    return b;
}

// A built-in face's bytes ("Arimo-Regular.ttf").
inline Bytes BuiltInFace(const std::string& file) {
    const Resources::Resource* r = Resources::FindBySuffix(".Fonts." + file, false);
    return r ? Resources::ToBytes(*r) : Bytes{};
}

}  // namespace Vorn::Pagewright::Testing
