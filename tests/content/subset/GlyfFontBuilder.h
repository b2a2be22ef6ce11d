#pragma once

// Hand-built glyf fonts for the subsetting tests: simple and composite
// glyphs, short or long loca, trimmed hmtx, optional extra tables; and a
// reader for the tables of a font the subsetter wrote.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "content/truetype/TrueTypeTableDirectory.h"
#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Testing {

inline void Put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
inline void Put32(Bytes& b, uint32_t v) {
    Put16(b, v >> 16);
    Put16(b, v & 0xFFFF);
}
inline void Set16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
inline uint32_t Get16(const Bytes& b, size_t at) { return static_cast<uint32_t>(b.at(at) << 8 | b.at(at + 1)); }
inline uint32_t Get32(const Bytes& b, size_t at) { return Get16(b, at) << 16 | Get16(b, at + 2); }

// A one-contour triangle; `size` makes glyphs distinguishable by their bytes.
inline Bytes SimpleGlyph(uint16_t size) {
    Bytes g;
    Put16(g, 1);  // numberOfContours
    Put16(g, 0);
    Put16(g, 0);
    Put16(g, size);
    Put16(g, size);  // bbox
    Put16(g, 2);     // endPtsOfContours
    Put16(g, 0);     // instructionLength
    g.push_back(0x01);  // on curve, word coordinates
    g.push_back(0x01);
    g.push_back(0x01);
    Put16(g, 0);
    Put16(g, size);
    Put16(g, static_cast<uint16_t>(-static_cast<int>(size)));  // x: 0, size, 0
    Put16(g, 0);
    Put16(g, 0);
    Put16(g, size);  // y: 0, 0, size
    return g;
}

struct Component {
    uint16_t glyph;
    uint16_t extraFlags = 0;  // 0x08 scale, 0x40 x/y scale, 0x80 two by two
};

// A composite of the components, byte arguments (ARG_1_AND_2_ARE_WORDS off)
// except that the first uses word arguments.
inline Bytes CompositeGlyph(const std::vector<Component>& components) {
    Bytes g;
    Put16(g, 0xFFFF);  // numberOfContours -1
    for (int i = 0; i < 4; ++i) Put16(g, 0);
    for (size_t i = 0; i < components.size(); ++i) {
        uint16_t flags = components[i].extraFlags | (i == 0 ? 0x01 : 0x00) | 0x02;  // ARGS_ARE_XY_VALUES
        if (i + 1 < components.size()) flags |= 0x20;
        Put16(g, flags);
        Put16(g, components[i].glyph);
        if (i == 0) {
            Put16(g, 10);
            Put16(g, 20);
        } else {
            g.push_back(1);
            g.push_back(2);
        }
        if (flags & 0x08) Put16(g, 0x4000);
        else if (flags & 0x40) Put32(g, 0x40004000);
        else if (flags & 0x80) {
            Put32(g, 0x40000000);
            Put32(g, 0x00004000);
        }
    }
    return g;
}

struct TestFont {
    // Glyph data (empty for no outline), advances and side bearings.
    std::vector<Bytes> glyphs;
    std::vector<uint16_t> advances;
    std::vector<int16_t> lsbs;
    int numberOfHMetrics = -1;  // -1: one long record per glyph
    bool shortLoca = false;
    uint16_t unitsPerEm = 2048;
    size_t headLength = 54;
    // Extra tables added as given, in this order, before the required ones.
    std::vector<std::pair<std::string, Bytes>> extras;
    // Required tables left out.
    std::vector<std::string> omit;

    std::vector<std::pair<std::string, Bytes>> Tables() const {
        std::vector<std::pair<std::string, Bytes>> tables = extras;
        const size_t n = glyphs.size();
        const size_t metrics = numberOfHMetrics < 0 ? n : static_cast<size_t>(numberOfHMetrics);
        Bytes glyf, loca, hmtx;
        for (size_t i = 0; i <= n; ++i) {
            if (shortLoca) Put16(loca, static_cast<uint32_t>(glyf.size() / 2));
            else Put32(loca, static_cast<uint32_t>(glyf.size()));
            if (i == n) break;
            glyf.insert(glyf.end(), glyphs[i].begin(), glyphs[i].end());
            while (glyf.size() % (shortLoca ? 2 : 4)) glyf.push_back(0);
        }
        for (size_t i = 0; i < n; ++i) {
            if (i < metrics) Put16(hmtx, i < advances.size() ? advances[i] : 0);
            Put16(hmtx, static_cast<uint16_t>(i < lsbs.size() ? lsbs[i] : 0));
        }
        Bytes head(headLength, 0);
        Set16(head, 0, 1);
        if (headLength >= 20) Set16(head, 18, unitsPerEm);
        if (headLength >= 52) Set16(head, 50, shortLoca ? 0 : 1);
        Bytes maxp(6, 0);
        Set16(maxp, 0, 0);
        Set16(maxp, 2, 0x5000);
        Set16(maxp, 4, static_cast<uint32_t>(n));
        Bytes hhea(36, 0);
        Set16(hhea, 0, 1);
        Set16(hhea, 34, static_cast<uint32_t>(metrics));
        for (auto& t : std::vector<std::pair<std::string, Bytes>>{
                 {"head", head}, {"maxp", maxp}, {"hhea", hhea}, {"hmtx", hmtx}, {"loca", loca}, {"glyf", glyf}}) {
            bool skip = false;
            for (auto& o : omit) skip = skip || o == t.first;
            if (!skip) tables.push_back(t);
        }
        return tables;
    }

    // The sfnt file, tables in the order of Tables(), checksums left 0.
    Bytes Build() const {
        auto tables = Tables();
        Bytes b;
        Put32(b, 0x00010000);
        Put16(b, static_cast<uint32_t>(tables.size()));
        Put16(b, 0);
        Put16(b, 0);
        Put16(b, 0);
        uint32_t offset = static_cast<uint32_t>(12 + 16 * tables.size());
        for (auto& [tag, data] : tables) {
            for (char c : tag) b.push_back(static_cast<uint8_t>(c));
            Put32(b, 0);
            Put32(b, offset);
            Put32(b, static_cast<uint32_t>(data.size()));
            offset += static_cast<uint32_t>((data.size() + 3) & ~size_t{3});
        }
        for (auto& [tag, data] : tables) {
            b.insert(b.end(), data.begin(), data.end());
            while (b.size() % 4) b.push_back(0);
        }
        return b;
    }
};

// The tables of a single font, by tag, read through the library's directory.
struct ReadBack {
    explicit ReadBack(const Bytes& font) : bytes(font) {
        auto dir = Engine::TrueTypeTableDirectory::Read(font, 0);
        if (!dir) return;
        for (const auto& [tag, t] : dir->Tables) {
            tags.push_back(tag);
            tables.emplace_back(tag, Bytes(font.begin() + t.Offset, font.begin() + t.Offset + t.Length));
        }
    }
    const Bytes& Table(const std::string& tag) const {
        for (auto& [t, d] : tables)
            if (t == tag) return d;
        static const Bytes none;
        return none;
    }
    // Glyph count from maxp, loca offsets (long format) and glyph data.
    uint32_t NumGlyphs() const { return Get16(Table("maxp"), 4); }
    uint32_t LocaOffset(uint32_t glyph) const { return Get32(Table("loca"), 4 * glyph); }
    Bytes Glyph(uint32_t glyph) const {
        const Bytes& glyf = Table("glyf");
        return Bytes(glyf.begin() + LocaOffset(glyph), glyf.begin() + LocaOffset(glyph + 1));
    }
    uint32_t Advance(uint32_t glyph) const { return Get16(Table("hmtx"), 4 * glyph); }
    int16_t Lsb(uint32_t glyph) const { return static_cast<int16_t>(Get16(Table("hmtx"), 4 * glyph + 2)); }

    Bytes bytes;
    std::vector<std::string> tags;
    std::vector<std::pair<std::string, Bytes>> tables;
};

// The data of a glyph as the subsetter copies it: padded to 4 bytes.
inline Bytes Padded(Bytes glyph) {
    while (glyph.size() % 4) glyph.push_back(0);
    return glyph;
}

}  // namespace Vorn::Pagewright::Testing
