// TrueType subsetting on hand-built glyf fonts: renumbering and composite
// closure, glyph-id-preserving subsets, metrics of trimmed hmtx tables, the
// assembled file's layout and checksums, and refusals.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/subset/GlyfFontBuilder.h"
#include "content/subset/TrueTypeSubsetBuilder.h"
#include "content/truetype/TrueTypeFontProgram.h"
#include "resources/Resources.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

// Ten glyphs: 0..4 and 6, 9 simple; 5 = composite of 7 and 8; 7 simple, 8
// composite of 9 (a nested composite); advances 100 * (id + 1).
TestFont CompositeFont() {
    // Each glyph's advance and left side bearing encode its own id (glyph 7 has 800 and 7), so a
    // test can tell from the metrics alone which source glyph ended up in a slot.
    TestFont f;
    for (uint16_t i = 0; i < 10; ++i) {
        f.glyphs.push_back(SimpleGlyph(static_cast<uint16_t>(100 + i)));
        f.advances.push_back(static_cast<uint16_t>(100 * (i + 1)));
        f.lsbs.push_back(static_cast<int16_t>(i));
    }
    // The second value adds component flags: 0x08 appends a 2-byte scale and 0x80 an 8-byte
    // two-by-two matrix, so a walk over the components has to step over records of different
    // lengths.
    f.glyphs[5] = CompositeGlyph({{7}, {8, 0x08}});
    f.glyphs[8] = CompositeGlyph({{9, 0x80}});
    return f;
}

// Walks the component records of a composite glyph and returns the ids they refer to, in order.
// Empty, truncated and simple glyphs give an empty list: a composite is recognised by its negative
// contour count, whose top bit makes the unsigned read at least 0x8000. Records start after the
// 10-byte glyph header.
std::vector<int32_t> Components(const Bytes& glyph) {
    std::vector<int32_t> ids;
    if (glyph.size() < 10 || Get16(glyph, 0) < 0x8000) return ids;
    for (size_t p = 10; p + 4 <= glyph.size();) {
        uint32_t flags = Get16(glyph, p);
        ids.push_back(static_cast<int32_t>(Get16(glyph, p + 2)));
        // Flag 0x20 says that another record follows.
        if (!(flags & 0x20)) break;
        // A record is flags and id (4 bytes), then two arguments as words (flag 1) or bytes, then
        // an optional transform. Word arguments with a simple scale take 4 + 4 + 2 = 10 bytes. A
        // wrong step here would read argument bytes as the next id.
        p += 4 + ((flags & 1) ? 4 : 2) + ((flags & 8) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0);
    }
    return ids;
}

// Sums the whole file as if it were one table. In a finished font this must come to 0xB1B0AFBA,
// because the adjustment field in head is chosen to make it so.
uint32_t FileSum(const Bytes& font) { return TrueTypeSubsetBuilder::TableChecksum(font); }

}  // namespace

// Pins down the numbering order and checks that outlines, metrics and component references all
// follow the same old-to-new map.
TEST(SubsetRenumber, RequestedThenComponentsInWalkOrder) {
    const TestFont src = CompositeFont();
    const Bytes font = src.Build();
    auto result = TrueTypeSubsetBuilder::Subset(font, std::vector<int32_t>{5, 3}, 0);
    ASSERT_TRUE(result.has_value());

    // 0, the requested 5 and 3, then 5's components 7 and 8, then 8's 9.
    const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 0}, {5, 1}, {3, 2}, {7, 3}, {8, 4}, {9, 5}};
    // A size mismatch has to stop the test here, since the loop below indexes the expected list by
    // position in the map.
    ASSERT_EQ(result->GlyphMap.size(), expected.size());
    size_t i = 0;
    for (const auto& [oldId, newId] : result->GlyphMap) {
        EXPECT_EQ(oldId, expected[i].first) << "case " << i;
        EXPECT_EQ(newId, expected[i].second) << "case " << i;
        ++i;
    }
    EXPECT_EQ(result->UnitsPerEm, 2048);

    ReadBack out(result->FontBytes);
    ASSERT_EQ(out.NumGlyphs(), 6u);
    // The metric count in hhea equals the glyph count, so every glyph in the output has its own
    // advance and hmtx has no shared tail.
    EXPECT_EQ(Get16(out.Table("hhea"), 34), 6u);
    // Offset 50 in head is the loca format; 1 means 32-bit offsets.
    EXPECT_EQ(Get16(out.Table("head"), 50), 1u);
    // Old glyph 5 is now 1, and its references 7 and 8 became 3 and 4. The nested composite 8 is
    // now 4 and refers to 9 under its new id 5.
    EXPECT_EQ(Components(out.Glyph(1)), (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(Components(out.Glyph(4)), (std::vector<int32_t>{5}));
    // Simple glyphs are copied byte for byte; metrics follow the glyphs.
    for (const auto& [oldId, newId] : result->GlyphMap) {
        if (oldId != 5 && oldId != 8) {
            EXPECT_EQ(out.Glyph(static_cast<uint32_t>(newId)), Padded(src.glyphs[oldId])) << "glyph " << oldId;
        }
        EXPECT_EQ(out.Advance(static_cast<uint32_t>(newId)), 100u * (oldId + 1)) << "glyph " << oldId;
        EXPECT_EQ(out.Lsb(static_cast<uint32_t>(newId)), oldId) << "glyph " << oldId;
    }
    // Only the component ids changed in the composite.
    Bytes composite = out.Glyph(1);
    Bytes original = Padded(src.glyphs[5]);
    ASSERT_EQ(composite.size(), original.size());
    // The first record starts at 10, so its id is at 12. That record takes 8 bytes (4 plus two
    // word arguments), which puts the second record at 18 and its id at 20.
    Set16(original, 12, 3);
    Set16(original, 20, 4);
    EXPECT_EQ(composite, original);
}

TEST(SubsetRenumber, InvalidAndRepeatedIdsIgnored) {
    const Bytes font = CompositeFont().Build();
    // Ids outside 0..9 are dropped, and 65536 must not wrap to 0 or be kept. A repeated id keeps
    // its first position. When nothing valid remains, the subset still holds glyph 0. In the last
    // case glyph 8 needs 9, which is already present, so the closure adds nothing.
    struct Case {
        std::vector<int32_t> request;
        std::vector<int32_t> kept;
    } cases[] = {
        {{0, -1, 10, 65536, 3, 3, 2}, {0, 3, 2}},
        {{0}, {0}},
        {{-7, 99}, {0}},
        {{9, 8, 9}, {0, 9, 8}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto result = TrueTypeSubsetBuilder::Subset(font, cases[i].request, 0);
        ASSERT_TRUE(result.has_value()) << "case " << i;
        EXPECT_EQ(result->GlyphMap.Keys(), cases[i].kept) << "case " << i;
        EXPECT_EQ(ReadBack(result->FontBytes).NumGlyphs(), cases[i].kept.size()) << "case " << i;
    }
}

// Glyph 0 is kept without being asked for, and here its components are followed too. Requested
// glyphs are numbered before components, so 2 becomes 1 and 6 becomes 2.
TEST(SubsetRenumber, ComponentsOfGlyphZeroAndMissingComponents) {
    TestFont src = CompositeFont();
    src.glyphs[0] = CompositeGlyph({{6}});
    src.glyphs[2] = CompositeGlyph({{2}, {40}, {0}});  // itself, out of range, glyph 0
    auto result = TrueTypeSubsetBuilder::Subset(src.Build(), std::vector<int32_t>{2}, 0);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->GlyphMap.Keys(), (std::vector<int32_t>{0, 2, 6}));
    ReadBack out(result->FontBytes);
    EXPECT_EQ(Components(out.Glyph(0)), (std::vector<int32_t>{2}));
    // The self reference follows glyph 2 to its new id 1 without looping, the out-of-range 40 is
    // redirected to glyph 0, and the reference to 0 stays 0.
    EXPECT_EQ(Components(out.Glyph(1)), (std::vector<int32_t>{1, 0, 0}));
}

// When hmtx holds fewer full entries than there are glyphs, the later glyphs share the last
// advance but have their own bearings in a trailing array. Old glyph 9 must come out with advance
// 400 and bearing 9, old glyph 2 with 300 and 2.
TEST(SubsetRenumber, TrimmedHmtxTakesSideBearingsFromTheArray) {
    TestFont src = CompositeFont();
    src.numberOfHMetrics = 4;  // glyphs 4..9 share advance 400; lsbs from the array
    auto result = TrueTypeSubsetBuilder::Subset(src.Build(), std::vector<int32_t>{9, 2, 5}, 0);
    ASSERT_TRUE(result.has_value());
    ReadBack out(result->FontBytes);
    for (const auto& [oldId, newId] : result->GlyphMap) {
        EXPECT_EQ(out.Advance(static_cast<uint32_t>(newId)), oldId < 4 ? 100u * (oldId + 1) : 400u) << oldId;
        EXPECT_EQ(out.Lsb(static_cast<uint32_t>(newId)), oldId) << oldId;
    }
}

// Glyphs stay at their original index, so the output runs up to the highest glyph kept. That is
// 45, a component of the requested 40, which gives 46 glyphs. The request for 77 is beyond the 50
// source glyphs and has no effect.
TEST(SubsetKeepIds, KeepsIdsAndEmptiesTheRest) {
    TestFont src;
    for (uint16_t i = 0; i < 50; ++i) {
        src.glyphs.push_back(SimpleGlyph(static_cast<uint16_t>(200 + i)));
        src.advances.push_back(static_cast<uint16_t>(10 + i));
        // Negative bearings check that the sign survives the 16-bit round trip.
        src.lsbs.push_back(static_cast<int16_t>(-i));
    }
    src.glyphs[40] = CompositeGlyph({{12}, {45}});
    src.glyphs[0] = CompositeGlyph({{30}});  // glyph 0's components are not pulled in
    auto out = TrueTypeSubsetBuilder::SubsetKeepingGlyphIds(src.Build(), std::vector<int32_t>{10, 40, 0, 77}, 0);
    ASSERT_TRUE(out.has_value());
    ReadBack font(*out);
    ASSERT_EQ(font.NumGlyphs(), 46u);
    EXPECT_EQ(Get16(font.Table("hhea"), 34), 46u);
    for (uint32_t g = 0; g < 46; ++g) {
        const bool kept = g == 0 || g == 10 || g == 12 || g == 40 || g == 45;
        // Kept composites are compared unchanged, since their component ids are still valid when
        // nothing is renumbered. Dropped glyphs have no outline, yet the checks below expect their
        // original metrics.
        EXPECT_EQ(font.Glyph(g), kept ? Padded(src.glyphs[g]) : Bytes{}) << "glyph " << g;
        EXPECT_EQ(font.Advance(g), 10u + g) << "glyph " << g;
        EXPECT_EQ(font.Lsb(g), -static_cast<int>(g)) << "glyph " << g;
    }
}

// Keeping glyph 7 leaves 8 glyphs. Glyphs 3 to 7 lie past the three full entries, so they take
// glyph 2's advance of 300 while each keeps its own bearing.
TEST(SubsetKeepIds, TrimmedHmtxTailKeepsItsSideBearings) {
    TestFont src = CompositeFont();
    src.numberOfHMetrics = 3;
    auto out = TrueTypeSubsetBuilder::SubsetKeepingGlyphIds(src.Build(), std::vector<int32_t>{7}, 0);
    ASSERT_TRUE(out.has_value());
    ReadBack font(*out);
    ASSERT_EQ(font.NumGlyphs(), 8u);
    for (uint32_t g = 0; g < 8; ++g) {
        EXPECT_EQ(font.Advance(g), g < 3 ? 100u * (g + 1) : 300u) << "glyph " << g;
        EXPECT_EQ(font.Lsb(g), static_cast<int>(g)) << "glyph " << g;
    }
}

TEST(SubsetAssemble, TableOrderChecksumsAndAdjustment) {
    TestFont src = CompositeFont();
    // Besides tables that are carried over, this adds name, cmap and kern, which must not appear
    // in the output. Several lengths are not multiples of 4, so table padding is exercised as
    // well.
    src.extras = {{"prep", Bytes{1, 2, 3}}, {"OS/2", Bytes(78, 7)}, {"fpgm", Bytes{9}},
                  {"cvt ", Bytes{0, 5, 0, 6, 0, 7}}, {"name", Bytes(20, 1)}, {"cmap", Bytes(12, 0)},
                  {"kern", Bytes(8, 2)}};
    const Bytes font = src.Build();
    for (bool keepIds : {false, true}) {
        SCOPED_TRACE(keepIds ? "keep ids" : "renumber");
        std::vector<int32_t> ids{1, 5};
        Bytes out = keepIds ? *TrueTypeSubsetBuilder::SubsetKeepingGlyphIds(font, ids, 0)
                            : TrueTypeSubsetBuilder::Subset(font, ids, 0)->FontBytes;
        ReadBack back(out);
        // Tags are in byte order, which puts the uppercase OS/2 before the lowercase ones.
        EXPECT_EQ(back.tags, (std::vector<std::string>{"OS/2", "cvt ", "fpgm", "glyf", "head", "hhea", "hmtx",
                                                       "loca", "maxp", "post", "prep"}));
        EXPECT_EQ(Get16(out, 4), 11u);
        // With 11 tables the largest power of two that fits is 8, so searchRange is 8 * 16 = 128,
        // entrySelector is log2(8) = 3 and rangeShift is 11 * 16 - 128 = 48.
        EXPECT_EQ(Get16(out, 6), 128u);  // searchRange
        EXPECT_EQ(Get16(out, 8), 3u);    // entrySelector
        EXPECT_EQ(Get16(out, 10), 48u);  // rangeShift
        EXPECT_EQ(FileSum(out), 0xB1B0AFBAu);
        // The table reads back at its exact 3 bytes, so the directory records the unpadded length.
        EXPECT_EQ(back.Table("prep"), (Bytes{1, 2, 3}));
        EXPECT_EQ(back.Table("cvt "), (Bytes{0, 5, 0, 6, 0, 7}));
        for (size_t i = 0; i < back.tags.size(); ++i) {
            // Directory records are 16 bytes each after the 12-byte header: tag, checksum at 4,
            // offset at 8, length at 12.
            const size_t rec = 12 + 16 * i;
            const uint32_t offset = Get32(out, rec + 8);
            EXPECT_EQ(offset % 4, 0u) << back.tags[i];
            Bytes table = back.tables[i].second;
            // The checksum of head is defined with its adjustment field (bytes 8 to 11) taken as
            // zero, so the field must be cleared before recomputing.
            if (back.tags[i] == "head") Set16(table, 8, 0), Set16(table, 10, 0);
            EXPECT_EQ(Get32(out, rec + 4), TrueTypeSubsetBuilder::TableChecksum(table)) << back.tags[i];
        }
        const Bytes& post = back.Table("post");
        ASSERT_EQ(post.size(), 32u);
        // Version 3.0 of post carries no glyph names, so the 32-byte header is the whole table.
        // The rest of it is zero.
        EXPECT_EQ(Get32(post, 0), 0x00030000u);
        EXPECT_TRUE(std::all_of(post.begin() + 4, post.end(), [](uint8_t b) { return b == 0; }));
    }
}

TEST(SubsetAssemble, HeaderFieldsAndPadding) {
    // The table counts lie on and between powers of two. For 9 tables, searchRange is 8 * 16 = 128
    // and rangeShift is 9 * 16 - 128 = 16; for an exact power of two rangeShift is 0.
    struct Case {
        size_t tables;
        uint32_t searchRange, entrySelector, rangeShift;
    } cases[] = {{1, 16, 0, 0}, {2, 32, 1, 0}, {3, 32, 1, 16}, {4, 64, 2, 0}, {9, 128, 3, 16}, {16, 256, 4, 0}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        TrueTypeSubsetBuilder::TableList list;
        // Tags are added in descending order (tz, ty, tx), so the output is only right if Assemble
        // sorts them. Table t is t + 1 bytes long, which identifies it by its length and leaves
        // most tables in need of padding.
        for (size_t t = 0; t < cases[i].tables; ++t)
            list.emplace_back(std::string("t") + static_cast<char>('z' - t) + "  ", Bytes(t + 1, 0xAB));
        Bytes out = TrueTypeSubsetBuilder::Assemble(list);
        EXPECT_EQ(Get16(out, 6), cases[i].searchRange) << "case " << i;
        EXPECT_EQ(Get16(out, 8), cases[i].entrySelector) << "case " << i;
        EXPECT_EQ(Get16(out, 10), cases[i].rangeShift) << "case " << i;
        EXPECT_EQ(out.size() % 4, 0u) << "case " << i;
        // Sorted by tag: the last table added (the longest) comes first.
        EXPECT_EQ(Get32(out, 12 + 12), cases[i].tables) << "case " << i;
    }
}

// A short loca stores offsets divided by two, while the output stores them in full as 32-bit
// values.
TEST(SubsetLoca, ShortLocaComesOutLongWithTheSameOffsets) {
    TestFont src = CompositeFont();
    src.shortLoca = true;
    src.glyphs[3] = Bytes{};  // an empty glyph between two outlines
    auto out = TrueTypeSubsetBuilder::SubsetKeepingGlyphIds(src.Build(), std::vector<int32_t>{1, 2, 3, 4, 6}, 0);
    ASSERT_TRUE(out.has_value());
    ReadBack font(*out);
    EXPECT_EQ(Get16(font.Table("head"), 50), 1u);
    // The highest kept id is 6, so there are 7 glyphs and 8 offsets, the last one marking the end
    // of the glyph data.
    ASSERT_EQ(font.Table("loca").size(), 4u * 8);
    uint32_t expected = 0;
    for (uint32_t g = 0; g < 7; ++g) {
        EXPECT_EQ(font.LocaOffset(g), expected) << "glyph " << g;
        // Glyph 5 was not requested and comes out empty, so the offset does not advance past it.
        // Glyph 3 is kept but has no bytes, so it adds 0.
        if (g != 5) expected += static_cast<uint32_t>(Padded(src.glyphs[g]).size());
    }
    EXPECT_EQ(font.LocaOffset(7), expected);
}

// Each input must be refused by both entry points with an empty result.
TEST(SubsetRefusal, UnsuitableInputGivesNone) {
    struct Case {
        const char* label;
        Bytes font;
        std::vector<int32_t> ids;
    };
    TestFont cff = CompositeFont();
    // The glyf table is still present here; a CFF table next to it is enough for refusal.
    cff.extras = {{"CFF ", Bytes(16, 0)}};
    TestFont noGlyf = CompositeFont();
    noGlyf.omit = {"glyf"};
    TestFont noLoca = CompositeFont();
    noLoca.omit = {"loca"};
    TestFont noHmtx = CompositeFont();
    noHmtx.omit = {"hmtx"};
    TestFont shortHead = CompositeFont();
    shortHead.headLength = 52;
    TestFont noGlyphs;
    Bytes truncatedLoca = CompositeFont().Build();
    {
        // maxp claims more glyphs than loca and the file hold.
        auto dir = TrueTypeTableDirectory::Read(truncatedLoca, 0);
        // The glyph count sits at offset 4 of maxp. With 60000 glyphs, loca would need 60001
        // offsets, far more than this ten-glyph font holds.
        Set16(truncatedLoca, static_cast<size_t>(dir->Tables.Find("maxp")->Offset) + 4, 60000);
    }
    // An empty request is refused, unlike a request with only invalid ids, which still yields
    // glyph 0.
    const Case cases[] = {
        {"no bytes", Bytes{}, {1}},
        {"no glyphs requested", CompositeFont().Build(), {}},
        {"CFF outlines", cff.Build(), {1}},
        {"no glyf", noGlyf.Build(), {1}},
        {"no loca", noLoca.Build(), {1}},
        {"no hmtx", noHmtx.Build(), {1}},
        {"head shorter than 54", shortHead.Build(), {1}},
        {"numGlyphs 0", noGlyphs.Build(), {1}},
        {"loca past the file", truncatedLoca, {1}},
        {"garbage", Bytes(100, 0x41), {1}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_FALSE(TrueTypeSubsetBuilder::Subset(cases[i].font, cases[i].ids, 0).has_value())
            << "case " << i << " " << cases[i].label;
        EXPECT_FALSE(TrueTypeSubsetBuilder::SubsetKeepingGlyphIds(cases[i].font, cases[i].ids, 0).has_value())
            << "case " << i << " " << cases[i].label;
    }
}

TEST(SubsetHostile, OverlappingGlyphDataIsRefusedNotCopiedOverAndOver) {
    // Every glyph's loca range covers the whole glyf table: a subset of all
    // of them would be numGlyphs times the file.
    TestFont src;
    // Only glyph 0 has data, so the glyf table is 4000 bytes in all. The overlap is made by
    // patching loca after the font is built.
    for (int i = 0; i < 2000; ++i) {
        src.glyphs.push_back(i == 0 ? Bytes(4000, 0x11) : Bytes{});
        src.advances.push_back(500);
    }
    Bytes font = src.Build();
    auto dir = TrueTypeTableDirectory::Read(font, 0);
    const size_t loca = static_cast<size_t>(dir->Tables.Find("loca")->Offset);
    // Even glyphs run over [0, 4000); odd ones end before they start (empty).
    for (size_t g = 0; g <= 2000; ++g) {
        // An even glyph starts at 0 and ends at the next entry, 4000; an odd one starts at 4000
        // and ends at 0. The loop includes 2000 because loca has one more entry than there are
        // glyphs.
        const uint32_t offset = g % 2 == 0 ? 0 : 4000;
        // Each 32-bit big-endian offset is written as two halves, high half first.
        Set16(font, loca + 4 * g, offset >> 16);
        Set16(font, loca + 4 * g + 2, offset & 0xFFFF);
    }
    std::vector<int32_t> all;
    for (int32_t g = 1; g < 2000; ++g) all.push_back(g);
    // Glyph 0 and the 999 even ids requested would copy 1000 * 4000 = 4,000,000 bytes out of a
    // 4000-byte table. The request for glyph 2 alone copies only two such ranges.
    EXPECT_FALSE(TrueTypeSubsetBuilder::Subset(font, all, 0).has_value());
    EXPECT_FALSE(TrueTypeSubsetBuilder::SubsetKeepingGlyphIds(font, all, 0).has_value());
    // A few of them still fit.
    EXPECT_TRUE(TrueTypeSubsetBuilder::Subset(font, std::vector<int32_t>{2}, 0).has_value());
}

// Damaged input may be refused or may still give a subset; the test does not fix which.
TEST(SubsetHostile, TruncatedAndCorruptedBuiltInFaceNeverCrashes) {
    const Resources::Resource* r = Resources::FindBySuffix(".Arimo-Regular.ttf", true);
    ASSERT_NE(r, nullptr);
    const Bytes face = Resources::ToBytes(*r);
    auto program = TrueTypeFontProgram::Parse(face, 0);
    ASSERT_NE(program, nullptr);
    std::vector<int32_t> ids;
    for (const auto& [c, g] : program->CharToGlyph) ids.push_back(g);

    // The step is just over 1/97 of the file, which gives at most 97 prefixes, starting with the
    // empty one.
    for (size_t cut = 0; cut < face.size(); cut += face.size() / 97 + 1) {
        Bytes truncated(face.begin(), face.begin() + static_cast<std::ptrdiff_t>(cut));
        auto a = TrueTypeSubsetBuilder::Subset(truncated, ids, 0);
        auto b = TrueTypeSubsetBuilder::SubsetKeepingGlyphIds(truncated, ids, 0);
        // A truncated font may still hold what the subset needs, so a result is allowed, but its
        // file checksum must then be right.
        if (a) {
            EXPECT_EQ(FileSum(a->FontBytes), 0xB1B0AFBAu) << "cut " << cut;
        }
        if (b) {
            EXPECT_EQ(FileSum(*b), 0xB1B0AFBAu) << "cut " << cut;
        }
    }
    // A fixed seed makes the corruption the same on each run, so a failure can be reproduced. The
    // unsigned arithmetic wraps by design.
    uint32_t seed = 12345;
    for (int round = 0; round < 60; ++round) {
        // Each round starts from the intact face, so damage does not build up between rounds.
        Bytes corrupt = face;
        for (int k = 0; k < 40; ++k) {
            seed = seed * 1103515245u + 12345u;
            corrupt[(seed >> 8) % corrupt.size()] = static_cast<uint8_t>(seed >> 24);
        }
        // The results are ignored on purpose: the calls only have to return, whatever the changed
        // bytes make of the font.
        TrueTypeSubsetBuilder::Subset(corrupt, ids, 0);
        TrueTypeSubsetBuilder::SubsetKeepingGlyphIds(corrupt, ids, 0);
    }
}
