// Truncated, corrupted and oversized font data: the readers answer none or
// a bounded result, never crash or hang.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/truetype/TrueTypeFontProgram.h"
#include "content/truetype/TrueTypeTableDirectory.h"
#include "content/truetype/SfntBuilder.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

// Runs both readers and discards what they return, so the check is that each call ends without a
// crash. When a program comes back, every character in its map is looked up too, which takes glyph
// ids read from damaged data through the advance look-up.
void ReadBoth(const Bytes& data, int32_t face = 0) {
    auto p = TrueTypeFontProgram::Parse(data, face);
    if (p) {
        int32_t g, w;
        for (auto& [c, glyph] : p->CharToGlyph) p->TryGetGlyph(c, g, w);
    }
    TrueTypeTableDirectory::Read(data, face);
}

// A linear congruential step on unsigned arithmetic that wraps. The low 8 bits are dropped because
// they repeat with a short period, and a fixed seed makes a failing round repeatable.
uint32_t Next(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

}  // namespace

TEST(TrueTypeHostile, EveryPrefixOfASmallFont) {
    Bytes font = SimpleFont(1000, {0, 500, 600}, 3,
                            CmapTable({{0, 3, Format4({{'a', 'c', 10, {5, 0, 7}}})},
                                       {3, 10, Format12({{0x41, 0x43, 1}})}}))
                     .Build();
    ASSERT_NE(TrueTypeFontProgram::Parse(font, 0), nullptr);
    for (size_t n = 0; n < font.size(); ++n) {
        Bytes cut(font.begin(), font.begin() + static_cast<std::ptrdiff_t>(n));
        ReadBoth(cut);
    }
    Bytes ttc = Collection({SimpleFont(1000, {0, 500}, 2, CmapTable({{3, 1, Format4({{'A', 'A', 1}})}}))});
    for (size_t n = 0; n < ttc.size(); ++n) ReadBoth(Bytes(ttc.begin(), ttc.begin() + static_cast<std::ptrdiff_t>(n)));
}

TEST(TrueTypeHostile, CorruptedBuiltInFace) {
    const Bytes original = BuiltInFace("Arimo-Regular.ttf");
    ASSERT_FALSE(original.empty());
    // A step of 509, one more than a multiple of four, moves the cut through every alignment: 509,
    // 1018 and 1527 leave 1, 2 and 3.
    for (size_t n = 0; n < original.size(); n += 509)
        ReadBoth(Bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(n)));
    // Byte flips concentrated in the directory and the small tables.
    auto dir = TrueTypeTableDirectory::Read(original, 0);
    ASSERT_TRUE(dir.has_value());
    std::vector<std::pair<int64_t, int64_t>> regions{{0, 12 + 16 * static_cast<int64_t>(dir->Tables.size())}};
    for (const char* tag : {"head", "maxp", "hhea", "cmap", "hmtx"}) {
        const TrueTypeTable* t = dir->Tables.Find(tag);
        ASSERT_NE(t, nullptr);
        // The cap keeps the flips near the start of a long table, where its header lies.
        regions.emplace_back(t->Offset, std::min<int64_t>(t->Length, 600));
    }
    uint32_t state = 12345;
    for (int round = 0; round < 1500; ++round) {
        // A fresh copy each round keeps damage from adding up: at most four bytes differ from the
        // face.
        Bytes data = original;
        auto& [start, length] = regions[Next(state) % regions.size()];
        for (int k = 0; k < 4; ++k) data[static_cast<size_t>(start + Next(state) % length)] = Next(state) & 0xFF;
        ReadBoth(data);
    }
}

TEST(TrueTypeHostile, HugeCmapWalksAreBounded) {
    // 32,766 format 4 segments, each covering U+0000..U+FFFE.
    std::vector<Segment> segments(32766, Segment{0, 0xFFFE, 1, {}});
    // With the closing segment there are 32,767, and twice that, 65,534, is the largest even
    // number the 16-bit count field can hold.
    Bytes f4 = CmapTable({{3, 1, Format4(segments)}});
    // 100,000 format 12 groups, each covering the whole BMP.
    std::vector<Group> groups(100000, Group{0, 0xFFFE, 1});
    Bytes f12 = CmapTable({{3, 10, Format12(groups)}});
    for (Bytes* cmap : {&f4, &f12}) {
        auto start = std::chrono::steady_clock::now();
        auto p = TrueTypeFontProgram::Parse(SimpleFont(1000, {500}, 1, *cmap).Build(), 0);
        auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_NE(p, nullptr);
        // Every segment and group maps the same 65,535 characters to glyphs 1 to 65,535, so none
        // is dropped as glyph 0. Visiting each pair would take about 2.1 billion steps for format
        // 4 and 6.6 billion for format 12, hence the time limit below.
        EXPECT_EQ(p->CharToGlyph.size(), 65535u);
        EXPECT_LT(seconds, 30.0);
    }
}

TEST(TrueTypeHostile, OutOfRangeOffsetsAndCounts) {
    struct Case {
        const char* label;
        void (*patch)(Bytes&);
    } cases[] = {
        {"negative table offsets",
         [](Bytes& b) {
             // Record r starts at 12 + 16 * r, with the offset 8 bytes in and the length 12; the
             // high bit makes the offset negative as a signed 32-bit number.
             for (int r = 0; r < 5; ++r) SetU32(b, 12 + 16 * r + 8, 0x80000000u + r);
         }},
        {"table count past the end", [](Bytes& b) { SetU16(b, 4, 0xFFFF); }},
        {"negative cmap subtable offset",
         [](Bytes& b) {
             // cmap is the fourth table; its first encoding record's offset.
             uint32_t cmap = b[12 + 48 + 8] << 24 | b[12 + 48 + 9] << 16 | b[12 + 48 + 10] << 8 | b[12 + 48 + 11];
             SetU32(b, cmap + 8, 0x80000000u);
         }},
        {"cmap record count past the end",
         [](Bytes& b) {
             // The low two bytes of the offset are enough, since this font is far shorter than
             // 65,536 bytes.
             uint32_t cmap = b[12 + 48 + 10] << 8 | b[12 + 48 + 11];
             SetU16(b, cmap + 2, 0xFFFF);
         }},
        {"many metrics, short hmtx",
         [](Bytes& b) {
             uint32_t hhea = b[12 + 32 + 10] << 8 | b[12 + 32 + 11];
             SetU16(b, hhea + 34, 0xFFFF);
         }},
        {"huge hmtx length", [](Bytes& b) { SetU32(b, 12 + 64 + 12, 0x7FFFFFFFu); }},
        {"negative hmtx offset", [](Bytes& b) { SetU32(b, 12 + 64 + 8, 0xFFFFFFF0u); }},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string("case ") + std::to_string(i) + " " + cases[i].label);
        Bytes font = SimpleFont(1000, {0, 500}, 2, CmapTable({{3, 1, Format4({{'A', 'B', 1}})}})).Build();
        cases[i].patch(font);
        ReadBoth(font);
    }

    // A collection whose count and offsets are out of range.
    Bytes ttc = Collection({SimpleFont(1000, {0, 500}, 2, CmapTable({{3, 1, Format4({{'A', 'A', 1}})}}))});
    Bytes big = ttc;
    // Bytes 8 to 11 hold the face count. With it raised, face 1000 is within the count, yet its
    // offset entry would lie at 12 + 4 * 1000 = 4012, past the end of this 260-byte file.
    SetU32(big, 8, 0x7FFFFFFFu);
    EXPECT_EQ(TrueTypeFontProgram::Parse(big, 1000), nullptr);
    // This face is also below the raised count, but 4 * face no longer fits in 32 bits.
    ReadBoth(big, 0x7FFFFFFE);
    Bytes negative = ttc;
    // Bytes 12 to 15 hold the first face's offset, which reads as -16 when signed.
    SetU32(negative, 12, 0xFFFFFFF0u);
    EXPECT_EQ(TrueTypeFontProgram::Parse(negative, 0), nullptr);
    EXPECT_FALSE(TrueTypeTableDirectory::Read(negative, 0).has_value());
}
