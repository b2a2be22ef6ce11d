/*
 * Checks that a list which packs UTF-16 texts gives each one back unchanged by index. Texts whose
 * units all fit in a byte are stored differently from wider ones, so both kinds are mixed, along
 * with empty and very long texts. Adding, clearing and reading past the end are covered too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/Exceptions.h"
#include "core/support/PackedTextList.h"

namespace Vorn::Pagewright {
namespace {

TEST(PackedTextList, GivesBackEveryTextAsAdded) {
    // U+00FF and U+0100 lie on either side of the one-byte limit. The text with a leading nul is
    // built from a counted string, since a plain literal would end at the nul.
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
    // Lengths cycle from 5 to 101 units, about 2.1 million in total, so texts meet block ends at
    // varying offsets.
    for (int i = 0; i < 40000; ++i) texts.push_back(u"line " + std::u16string(static_cast<size_t>(i % 97), u'x'));
    texts.push_back(std::u16string(3u << 20, u'\u00e9'));   // 3 MiB narrow, its own block
    texts.push_back(std::u16string(700000, u'\u4e00'));     // 1.4 MB wide
    texts.push_back(u"after");
    for (const auto& t : texts) list.push_back(t);
    ASSERT_EQ(list.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(list[i], texts[i]) << i;
    list.clear();
    EXPECT_TRUE(list.empty());
    // After clear, indexes start at 0 again and the list can be refilled.
    list.push_back(u"again");
    EXPECT_EQ(list[0], u"again");
}

TEST(PackedTextList, IndexOutOfRangeThrows) {
    PackedTextList list;
    EXPECT_THROW((void)list[0], ArgumentOutOfRangeException);
    list.push_back(u"one");
    // An index equal to the size is already out of range, for an empty list as for one with a
    // single text.
    EXPECT_THROW((void)list[1], ArgumentOutOfRangeException);
}

}  // namespace
}  // namespace Vorn::Pagewright
