/*
 * Checks what the TrueType readers return for well-formed, unusual and incomplete fonts, down to
 * exact glyphs, widths and advances. Fonts come from two sources: built-in faces, whose figures
 * are fixed in a table, and small fonts put together with SfntBuilder so that one property varies
 * at a time. TrueTypeFontProgram::Parse turns them into a program or null, and the tests query its
 * map, advances or TryGetGlyph. Some also read the table directory on its own to see which records
 * were kept.
 */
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

// 'A' -> glyph 1, 'B' -> glyph 2 through one (3,1) format 4 segment.
Bytes AbCmap() { return CmapTable({{3, 1, Format4({{'A', 'B', static_cast<uint16_t>(1 - 'A')}})}}); }

// Returns 0 for a character that is not in the map, and would also return 0 for one stored with
// glyph 0, so tests that need the difference look at the map's size or order too.
int32_t GlyphOf(const TrueTypeFontProgram& p, char16_t c) {
    const int32_t* g = p.CharToGlyph.Find(c);
    return g ? *g : 0;
}

}  // namespace

TEST(TrueTypeReader, BuiltInFaces) {
    struct Case {
        const char* file;
        size_t glyphs;
        size_t chars;
        // Width in thousandths of an em: 1366 * 1000 / 2048 is 666.99, which rounds to 667.
        int32_t widthOfA;
    } cases[] = {
        {"Arimo-Regular.ttf", 231, 220, 667},      // advance 1366
        {"Arimo-Bold.ttf", 230, 220, 722},         // 1479
        {"Cousine-Regular.ttf", 228, 220, 600},    // 1229, three hmtx records
        {"Tinos-Italic.ttf", 225, 220, 611},       // 1251
        {"Arimo-Regular-Ext.ttf", 1912, 1862, 667},
        {"Cousine-Bold-Ext.ttf", 1821, 1764, 600},
        {"Tinos-BoldItalic-Ext.ttf", 1886, 1862, 667},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + " " + cases[i].file);
        Bytes data = BuiltInFace(cases[i].file);
        ASSERT_FALSE(data.empty());
        auto p = TrueTypeFontProgram::Parse(data, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->UnitsPerEm, 2048);
        EXPECT_EQ(p->GlyphAdvances.size(), cases[i].glyphs);
        EXPECT_EQ(p->CharToGlyph.size(), cases[i].chars);
        int32_t glyph = 0, width = 0;
        ASSERT_TRUE(p->TryGetGlyph(u'A', glyph, width));
        EXPECT_EQ(glyph, 36);
        EXPECT_EQ(width, cases[i].widthOfA);
        // A look-up that fails must also clear both outputs, which still hold glyph 36 and its
        // width from the call before.
        EXPECT_FALSE(p->TryGetGlyph(u'\u4E2D', glyph, width));
        EXPECT_EQ(glyph, 0);
        EXPECT_EQ(width, 0);
        // Face 1 of a single font does not exist; the index is ignored only
        // for collections.
        auto dir = TrueTypeTableDirectory::Read(data, 0);
        ASSERT_TRUE(dir.has_value());
        for (const char* tag : {"head", "maxp", "hhea", "hmtx", "cmap", "glyf", "loca"})
            EXPECT_TRUE(dir->Tables.Contains(tag)) << tag;
    }
}

TEST(TrueTypeReader, CousineRepeatsLastAdvance) {
    // Cousine's base faces store three hmtx records for 228 glyphs.
    auto p = TrueTypeFontProgram::Parse(BuiltInFace("Cousine-Regular.ttf"), 0);
    ASSERT_NE(p, nullptr);
    // Records 0, 1 and 2 are stored, so the loop starts at the last stored one and covers its
    // repeats, glyphs 3 to 227.
    for (size_t g = 2; g < p->GlyphAdvances.size(); ++g) ASSERT_EQ(p->GlyphAdvances[g], 1229) << g;
    for (char16_t c : std::u16string(u"Wiq.\u20AC")) {
        int32_t glyph, width;
        ASSERT_TRUE(p->TryGetGlyph(c, glyph, width));
        EXPECT_EQ(width, 600);
    }
}

TEST(TrueTypeReader, WidthRounding) {
    // Advances of glyphs 1..5 at the given units per em.
    struct Case {
        const char* label;
        uint16_t upm;
        uint16_t advance;
        int32_t width;
    } cases[] = {
        {"1229 at 2048", 2048, 1229, 600},
        {"1024 at 2048", 2048, 1024, 500},
        {"no advance gives half an em", 2048, 0, 500},
        {"tie to even down", 2000, 1, 0},   // 0.5
        {"tie to even up", 2000, 3, 2},     // 1.5
        {"tie 2.5", 2000, 5, 2},
        {"upm 0 reads as 1000", 0, 250, 250},
        {"upm 1000 zero advance", 1000, 0, 500},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string("case ") + std::to_string(i) + " " + cases[i].label);
        // Glyph 0 gets advance 100, which gives 49, 50 or 100 at these scales, so a width taken
        // from the wrong glyph would not match any case.
        Bytes font = SimpleFont(cases[i].upm, {100, cases[i].advance}, 2, AbCmap()).Build();
        auto p = TrueTypeFontProgram::Parse(font, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->UnitsPerEm, cases[i].upm == 0 ? 1000 : cases[i].upm);
        int32_t glyph, width;
        ASSERT_TRUE(p->TryGetGlyph(u'A', glyph, width));
        EXPECT_EQ(glyph, 1);
        EXPECT_EQ(width, cases[i].width);
    }
}

// The list is as long as the larger of numberOfHMetrics and numGlyphs, filled from the stored
// records and then with the last of them, or with zeros when there is none. In the second case the
// header claims 4, two records exist and the font has 3 glyphs, so entries 2 and 3 both repeat
// 700.
TEST(TrueTypeReader, AdvancesFilledToGlyphCount) {
    struct Case {
        const char* label;
        std::vector<uint16_t> advances;  // records stored
        int numberOfHMetrics;
        uint16_t numGlyphs;
        std::vector<int32_t> expected;
    } cases[] = {
        {"2 metrics, 5 glyphs", {500, 700}, 2, 5, {500, 700, 700, 700, 700}},
        {"table cut short", {500, 700}, 4, 3, {500, 700, 700, 700}},
        {"more metrics than glyphs", {1, 2, 3}, 3, 1, {1, 2, 3}},
        {"no records", {}, 0, 2, {0, 0}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string("case ") + std::to_string(i) + " " + cases[i].label);
        // hmtx is the last table, so without records its offset equals the file's length. The
        // directory has to keep such a record, or the last case would get no program at all.
        Bytes font = SimpleFont(1000, cases[i].advances, cases[i].numGlyphs, AbCmap(), cases[i].numberOfHMetrics)
                         .Build();
        auto p = TrueTypeFontProgram::Parse(font, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GlyphAdvances, cases[i].expected);
    }
}

// The order of preference is (3,10), then (3,1), then (0,3), whatever the listing order, and the
// first of two equals is kept. A subtable in a format that is not read does not take part, so one
// of lower priority can still win.
TEST(TrueTypeReader, CmapSubtableChoice) {
    // Each subtable maps 'A' to a different glyph, so the glyph tells which was read.
    auto f4 = [](uint16_t glyph) { return Format4({{'A', 'A', static_cast<uint16_t>(glyph - 'A')}}); };
    auto f12 = [](uint32_t glyph) { return Format12({{'A', 'A', glyph}}); };
    struct Case {
        const char* label;
        std::vector<Subtable> subtables;
        int32_t glyph;  // 0: no program
    } cases[] = {
        {"(3,10) f12 beats (3,1) f4", {{3, 1, f4(1)}, {3, 10, f12(2)}}, 2},
        {"(3,1) beats (0,3) listed first", {{0, 3, f4(1)}, {3, 1, f4(2)}}, 2},
        {"(0,3) does not beat (3,1)", {{3, 1, f4(1)}, {0, 3, f4(2)}}, 1},
        {"first of equal priority stays", {{3, 1, f4(1)}, {3, 1, f4(2)}}, 1},
        {"symbol (3,0) alone is used", {{3, 0, f4(3)}}, 3},
        {"(1,0) alone is used", {{1, 0, f4(3)}}, 3},
        {"format 6 only: no program", {{3, 1, Format6('A', {1})}}, 0},
        {"format 6 at higher priority is passed over", {{0, 3, f4(1)}, {3, 1, Format6('A', {2})}}, 1},
        {"no subtables", {}, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string("case ") + std::to_string(i) + " " + cases[i].label);
        Bytes font = SimpleFont(1000, {0, 500, 600, 700}, 4, CmapTable(cases[i].subtables)).Build();
        auto p = TrueTypeFontProgram::Parse(font, 0);
        if (cases[i].glyph == 0) {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(GlyphOf(*p, u'A'), cases[i].glyph);
    }
}

// Traced in stored order, 'a' reads 5 and becomes 15, 'b' reads 0 and stays out despite the delta,
// and 'c' becomes 17; 'z' is first 22, then 40.
TEST(TrueTypeReader, Format4Segments) {
    // Segment 1: 'a'..'c' through the glyph array (0 stays unmapped, delta
    // added to non-zero values); segment 2: 'x'..'z' by delta, overwritten
    // for 'z' by segment 3.
    Bytes cmap = CmapTable({{3, 1,
                             Format4({{'a', 'c', 10, {5, 0, 7}},
                                      {'x', 'z', static_cast<uint16_t>(20 - 'x')},
                                      {'z', 'z', static_cast<uint16_t>(40 - 'z')},
                                      // wraps modulo 65536 to glyph 0 for 'q': not stored
                                      {'q', 'q', static_cast<uint16_t>(0x10000 - 'q')}})}});
    auto p = TrueTypeFontProgram::Parse(SimpleFont(1000, {500}, 50, cmap).Build(), 0);
    ASSERT_NE(p, nullptr);
    struct Expect {
        char16_t c;
        int32_t glyph;
    } expected[] = {{'a', 15}, {'b', 0}, {'c', 17}, {'x', 20}, {'y', 21}, {'z', 40}, {'q', 0}};
    for (auto& e : expected) EXPECT_EQ(GlyphOf(*p, e.c), e.glyph) << static_cast<char>(e.c);
    // Insertion order follows the subtable; 'z' keeps its first place.
    std::u16string order;
    // Neither 'b' nor 'q' may appear here, which shows that they are absent and not stored as
    // glyph 0.
    for (auto& [c, g] : p->CharToGlyph) order += c;
    EXPECT_EQ(order, u"acxyz");
}

TEST(TrueTypeReader, Format12Groups) {
    Bytes cmap = CmapTable({{3, 10,
                             Format12({{0x41, 0x42, 3},
                                       {0x1F600, 0x1F64F, 10},  // above U+FFFF: nothing
                                       {0xFFFE, 0x10005, 100},  // clipped at U+FFFF
                                       {0x30, 0x30, 0}})}});    // glyph 0: not stored
    auto p = TrueTypeFontProgram::Parse(SimpleFont(1000, {500}, 200, cmap).Build(), 0);
    ASSERT_NE(p, nullptr);
    // The four are U+0041, U+0042, U+FFFE and U+FFFF. Codes cut to 16 bits would add others, such
    // as U+F600 from 0x1F600 or U+0000 from 0x10000.
    EXPECT_EQ(p->CharToGlyph.size(), 4u);
    EXPECT_EQ(GlyphOf(*p, 0x41), 3);
    EXPECT_EQ(GlyphOf(*p, 0x42), 4);
    EXPECT_EQ(GlyphOf(*p, 0xFFFE), 100);
    EXPECT_EQ(GlyphOf(*p, 0xFFFF), 101);
    EXPECT_EQ(GlyphOf(*p, 0x30), 0);

    // Only characters above U+FFFF: empty map, no program.
    Bytes astral = CmapTable({{3, 10, Format12({{0x1F600, 0x1F64F, 10}})}});
    EXPECT_EQ(TrueTypeFontProgram::Parse(SimpleFont(1000, {500}, 200, astral).Build(), 0), nullptr);
}

TEST(TrueTypeReader, Collections) {
    SfntBuilder first = SimpleFont(1000, {0, 500}, 2, AbCmap());
    // The differing units per em tell which face was read.
    SfntBuilder second = SimpleFont(2048, {0, 1024}, 2, AbCmap());
    Bytes ttc = Collection({first, second});
    struct Case {
        int32_t face;
        int32_t upm;  // 0: none
    } cases[] = {{0, 1000}, {1, 2048}, {2, 0}, {-1, 0}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        auto p = TrueTypeFontProgram::Parse(ttc, cases[i].face);
        auto dir = TrueTypeTableDirectory::Read(ttc, cases[i].face);
        if (cases[i].upm == 0) {
            EXPECT_EQ(p, nullptr);
            EXPECT_FALSE(dir.has_value());
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->UnitsPerEm, cases[i].upm);
        ASSERT_TRUE(dir.has_value());
        EXPECT_EQ(dir->Tables.size(), 5u);
        const TrueTypeTable* head = dir->Tables.Find("head");
        ASSERT_NE(head, nullptr);
        // The record holds the unpadded length, though the table takes up 56 bytes.
        EXPECT_EQ(head->Length, 54);
        // Offsets count from the start of the collection, so they index ttc directly. Header and
        // offset list take 20 bytes and the first font 244, which puts the second font at 264 and
        // its head at 264 + 92 = 356.
        EXPECT_EQ(ttc[head->Offset + 18] << 8 | ttc[head->Offset + 19], cases[i].upm);
    }
}

TEST(TrueTypeReader, MissingOrShortTables) {
    struct Case {
        const char* label;
        const char* drop;  // table left out
    } cases[] = {
        {"no head", "head"}, {"no maxp", "maxp"}, {"no hhea", "hhea"}, {"no cmap", "cmap"}, {"no hmtx", "hmtx"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string("case ") + std::to_string(i) + " " + cases[i].label);
        SfntBuilder f = SimpleFont(1000, {0, 500}, 2, AbCmap());
        SfntBuilder g;
        // Copying the other tables in their old order leaves the dropped one as the only cause of
        // the null result.
        for (auto& [tag, data] : f.tables)
            if (tag != cases[i].drop) g.Add(tag, data);
        EXPECT_EQ(TrueTypeFontProgram::Parse(g.Build(), 0), nullptr);
    }
    // A head table whose unitsPerEm lies past the end of the file (15 bytes
    // padded to 16).
    SfntBuilder f;
    f.Add("maxp", MaxpTable(2)).Add("hhea", HheaTable(2)).Add("cmap", AbCmap()).Add("hmtx", HmtxTable({0, 5}));
    // head goes last so that nothing follows it: its units per em would lie at byte 18, two past
    // the padded end, whereas in first place that position would fall in the next table's bytes.
    f.Add("head", Bytes(15, 0));
    EXPECT_EQ(TrueTypeFontProgram::Parse(f.Build(), 0), nullptr);
}

TEST(TrueTypeReader, DirectoryRecords) {
    SfntBuilder f = SimpleFont(1000, {0, 500}, 2, AbCmap());
    f.Add("head", HeadTable(500));  // repeated tag: the later record wins, first place kept
    Bytes data = f.Build();
    auto dir = TrueTypeTableDirectory::Read(data, 0);
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(dir->Tables.Keys(), (std::vector<std::string>{"head", "maxp", "hhea", "cmap", "hmtx"}));
    const TrueTypeTable* head = dir->Tables.Find("head");
    EXPECT_EQ(data[head->Offset + 18] << 8 | data[head->Offset + 19], 500);
    auto p = TrueTypeFontProgram::Parse(data, 0);
    // The program follows the directory's choice and does not see the 1000 of the first head.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->UnitsPerEm, 500);

    // Records whose offsets lie outside the file are left out; none left: no directory.
    Bytes bad = data;
    // Odd records get an offset that is negative when signed, even ones a positive offset far past
    // the end, so both bounds are tested.
    for (int r = 0; r < 6; ++r) SetU32(bad, 12 + 16 * r + 8, r % 2 ? 0x80000000u : 0x7FFFFFF0u);
    EXPECT_FALSE(TrueTypeTableDirectory::Read(bad, 0).has_value());
    EXPECT_EQ(TrueTypeFontProgram::Parse(bad, 0), nullptr);
    SetU32(bad, 12 + 8, static_cast<uint32_t>(data.size()));  // offset == length is kept
    auto one = TrueTypeTableDirectory::Read(bad, 0);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->Tables.size(), 1u);

    // 0 and 11 bytes cut the 12-byte header short, 12 leaves no record, and 40 leaves one whole
    // record, bytes 12 to 27, plus part of the next. That record's offset, 12 + 16 * 6 = 108, lies
    // past the cut, so nothing is kept.
    for (size_t n : {0, 11, 12, 40}) {
        Bytes cut(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(TrueTypeTableDirectory::Read(cut, 0).has_value()) << n;
    }
}
