/*
 * Checks that a PdfPageTextList gives back page numbers and UTF-16 texts exactly as they were
 * added, through indexing, iteration and the two per-index accessors. WideNoise and Lines supply
 * texts that compress badly and well, and ExpectSame compares a list with a plain vector of the
 * same pages. The remaining tests bound the stored size of repetitive text and cover assignment,
 * clearing and indexes past the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/Exceptions.h"
#include "support/ByteText.h"
#include "text/extract/PdfPageTextList.h"

namespace Vorn::Pagewright {
namespace {

// A text of `units` units that deflate cannot shrink: pseudo-random CJK.
std::u16string WideNoise(size_t units, uint32_t seed) {
    const Bytes noise = Testing::PseudoRandomBytes(units * 2, seed);
    std::u16string text(units, u'\0');
    // Two noise bytes form a value from 0 to 0xFFFF; the remainder keeps the unit within 0x4E00 to
    // 0x9DFF, below the surrogates at 0xD800, so every unit is a character on its own.
    for (size_t i = 0; i < units; ++i)
        text[i] = static_cast<char16_t>(0x4E00 + (noise[2 * i] << 8 | noise[2 * i + 1]) % 0x5000);
    return text;
}

// Whole 35-unit lines are added until the length is reached, then the tail is cut off; 0 units
// gives an empty text. Only last digits are used, so pages 2 and 12 yield equal texts for equal
// lengths.
std::u16string Lines(size_t units, int page) {
    std::u16string text;
    for (int line = 1; text.size() < units; ++line)
        text += u"Page " + std::u16string(1, static_cast<char16_t>(u'0' + page % 10)) + u" line " +
                std::u16string(1, static_cast<char16_t>(u'0' + line % 10)) + u": the quick brown fox\n";
    text.resize(units);
    return text;
}

// A failed ASSERT leaves only this helper; the calling test carries on.
void ExpectSame(const PdfPageTextList& list, const std::vector<PdfPageText>& pages) {
    ASSERT_EQ(list.size(), pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(list[i].PageNumber, pages[i].PageNumber) << "index " << i;
        EXPECT_EQ(list[i].Text, pages[i].Text) << "index " << i;
        EXPECT_EQ(list.PageNumberAt(i), pages[i].PageNumber) << "index " << i;
        EXPECT_EQ(list.TextLengthAt(i), pages[i].Text.size()) << "index " << i;
    }
    size_t i = 0;
    for (const PdfPageText& page : list) {
        // Stops before pages[i] is read out of range if iteration yields too many entries; the
        // count after the loop catches too few.
        ASSERT_LT(i, pages.size());
        EXPECT_EQ(page.PageNumber, pages[i].PageNumber) << "in order, index " << i;
        EXPECT_EQ(page.Text, pages[i].Text) << "in order, index " << i;
        ++i;
    }
    EXPECT_EQ(i, pages.size());
}

TEST(ExtractPageTextList, GivesBackEveryPageAsAdded) {
    struct Case {
        const char* label;
        std::vector<PdfPageText> pages;
    };
    std::vector<PdfPageText> manySmall;
    // Lengths run from 0 to 299 and start over, so pages 1 and 301 are empty.
    for (int i = 0; i < 500; ++i) manySmall.push_back({i + 1, Lines(static_cast<size_t>(i % 300), i)});
    const Case cases[] = {
        {"none", {}},
        {"short texts of every kind",
         {{1, u""},
          {2, u"caf\u00e9 \u00ff\u0001"},
          {7, u"\u03a9mega \u05e9\u05dc\u05d5\u05dd"},
          {-3, std::u16string(u"lone \xd800 surrogate")},
          {9, std::u16string(1, u'\0') + u"nul inside"}}},
        {"pages filling several groups", manySmall},
        {"texts larger than a group, narrow and wide, between short ones",
         {{1, u"before"},
          {2, Lines(200000, 2)},
          {3, u"\u4e2d"},
          {4, std::u16string(150000, u'\u4e2d')},
          {5, WideNoise(40000, 5)},
          {6, u"after"}}},
        {"a text that fills a group exactly", {{1, std::u16string(64 * 1024, u'x')}, {2, u"next"}}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string("case ") + std::to_string(i) + ": " + cases[i].label);
        PdfPageTextList list;
        for (const PdfPageText& page : cases[i].pages) list.push_back(page);
        ExpectSame(list, cases[i].pages);
        const PdfPageTextList copy = list;
        ExpectSame(copy, cases[i].pages);
    }
}

TEST(ExtractPageTextList, DenseTextIsHeldFarSmallerThanItsUnits) {
    PdfPageTextList list;
    size_t units = 0;
    for (int page = 1; page <= 2000; ++page) {
        std::u16string text = Lines(3000, page);
        units += text.size();
        list.push_back({page, std::move(text)});
    }
    // One byte a unit would be `units` bytes; deflated groups take a fraction.
    EXPECT_LT(list.StoredBytes(), units / 4);
    // Index and page number differ by one here: index 1234 holds page 1235.
    EXPECT_EQ(list[1234].Text, Lines(3000, 1235));
    EXPECT_EQ(list.at(1999).PageNumber, 2000);
}

TEST(ExtractPageTextList, InitializerListsClearAndIndexErrors) {
    PdfPageTextList list = {{1, u"A"}, {3, u"B\nC"}};
    ExpectSame(list, {{1, u"A"}, {3, u"B\nC"}});
    list = {{5, u"only"}};
    ExpectSame(list, {{5, u"only"}});
    // One page is left after the assignment, so 1 is the first index out of range.
    EXPECT_THROW((void)list[1], ArgumentOutOfRangeException);
    EXPECT_THROW((void)list.PageNumberAt(1), ArgumentOutOfRangeException);
    EXPECT_THROW((void)list.TextLengthAt(1), ArgumentOutOfRangeException);
    list.push_back({6, Lines(100000, 6)});
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(list.begin() == list.end());
    list.push_back({2, u"again"});
    ExpectSame(list, {{2, u"again"}});
}

}  // namespace
}  // namespace Vorn::Pagewright
