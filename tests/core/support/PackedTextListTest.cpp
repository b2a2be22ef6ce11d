#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/support/Exceptions.h"
#include "core/support/PackedTextList.h"

namespace Vorn::Pagewright {
namespace {

TEST(PackedTextList, GivesBackEveryTextAsAdded) {
    const std::vector<std::u16string> texts = {
        u"",
        u"Page 1 line 1: the quick brown fox",
        u"caf\u00e9 \u00ff\u0001",          // every unit below 256: one byte each
        u"\u03a9mega \u05e9\u05dc\u05d5\u05dd",  // wide units
        std::u16string(u"lone \xd800 surrogate"),
        std::u16string(1, u'\0') + u"nul inside",
        u"\u0100",                            // the first unit above one byte
    };
    PackedTextList list;
    for (const auto& t : texts) list.push_back(t);
    ASSERT_EQ(list.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(list[i], texts[i]) << i;
    // Narrow texts take one byte a unit.
    PackedTextList narrow;
    narrow.push_back(std::u16string(1000, u'a'));
    PackedTextList wide;
    wide.push_back(std::u16string(1000, u'\u4e2d'));
    EXPECT_EQ(narrow[0], std::u16string(1000, u'a'));
    EXPECT_EQ(wide[0], std::u16string(1000, u'\u4e2d'));
}

TEST(PackedTextList, TextsAcrossBlocksAndLargerThanABlock) {
    PackedTextList list;
    std::vector<std::u16string> texts;
    for (int i = 0; i < 40000; ++i) texts.push_back(u"line " + std::u16string(static_cast<size_t>(i % 97), u'x'));
    texts.push_back(std::u16string(3u << 20, u'\u00e9'));   // 3 MiB narrow, its own block
    texts.push_back(std::u16string(700000, u'\u4e00'));     // 1.4 MB wide
    texts.push_back(u"after");
    for (const auto& t : texts) list.push_back(t);
    ASSERT_EQ(list.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(list[i], texts[i]) << i;
    list.clear();
    EXPECT_TRUE(list.empty());
    list.push_back(u"again");
    EXPECT_EQ(list[0], u"again");
}

TEST(PackedTextList, ByteRunsStayWhereTheyWereAppended) {
    PackedByteBlocks blocks;
    std::vector<std::pair<PackedByteBlocks::Place, const uint8_t*>> runs;
    // Runs of 1 KiB to 300 KiB and one of 3 MiB: several blocks, one of its own.
    for (size_t i = 0; i < 40; ++i) {
        const size_t bytes = i == 20 ? (3u << 20) : 1024 * (1 + i * i % 300);
        PackedByteBlocks::Place at;
        uint8_t* run = blocks.Append(bytes, at);
        std::fill(run, run + bytes, static_cast<uint8_t>(i));
        runs.emplace_back(at, run);
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(blocks.At(runs[i].first), runs[i].second) << i;
        EXPECT_EQ(*runs[i].second, static_cast<uint8_t>(i)) << i;
    }
    EXPECT_GT(runs.back().first.Block, 1u);
    EXPECT_GE(blocks.StoredBytes(), size_t{3} << 20);
}

TEST(PackedTextList, IndexOutOfRangeThrows) {
    PackedTextList list;
    EXPECT_THROW((void)list[0], ArgumentOutOfRangeException);
    list.push_back(u"one");
    EXPECT_THROW((void)list[1], ArgumentOutOfRangeException);
}

}  // namespace
}  // namespace Vorn::Pagewright
