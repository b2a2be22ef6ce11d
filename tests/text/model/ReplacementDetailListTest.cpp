// The packed details list gives back every detail exactly as added: the
// replacement is held as what differs from the original, so heads and tails
// that overlap, wide characters and texts past a block must all round-trip.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/Exceptions.h"
#include "text/model/PdfReplacementDetailList.h"

namespace Vorn::Pagewright {
namespace {

struct DetailCase {
    const char* Label;
    std::u16string Original;
    std::u16string Replacement;
};

// The order matters: the long-run test below picks from the first 14 rows by i % 14, which keeps
// the two block-sized texts at the end out of it. Add short rows before those two and raise that
// 14 with them. In "aa" to "aaa" both the common head and the common tail could claim 2 units,
// more than the original has. The replaced surrogate pair shares its high half, so the difference
// starts in the middle of a character.
std::vector<DetailCase> Cases() {
    return {
        {"word in the middle", u"the quick brown fox jumps", u"the quick brown cat jumps"},
        {"longer replacement", u"Invoice total: 100 EUR", u"Invoice total: 1,234,567,890.00 EUR net"},
        {"shorter replacement", u"Strategic consulting", u"Audit"},
        {"identical texts", u"unchanged", u"unchanged"},
        {"both empty", u"", u""},
        {"original empty", u"", u"new"},
        {"replacement empty", u"gone", u""},
        {"head and tail overlap", u"aa", u"aaa"},
        {"one character removed from a run", u"aaaa", u"aaa"},
        {"wide original, narrow new text", u"\u4e2d\u6587 fox \u00e9", u"\u4e2d\u6587 cat \u00e9"},
        {"narrow original, wide new text", u"price 5 EUR", u"price 5 \u20ac"},
        {"surrogate pair replaced", u"x\U0001F600y", u"x\U0001F601y"},
        {"lone surrogate kept", std::u16string(u"a") + char16_t(0xD800) + u"b", u"ab"},
        {"unit above a byte in the tail", u"fox \u0100", u"cat \u0100"},
        {"text past a block", std::u16string(1 << 20, u'x') + u"fox", std::u16string(1 << 20, u'x') + u"cat"},
        {"wide text past a block", std::u16string(600000, u'\u0416'), std::u16string(600001, u'\u0416')},
    };
}

TEST(ReplacementDetailList, EveryDetailReadsBackAsAdded) {
    const std::vector<DetailCase> cases = Cases();
    PdfReplacementDetailList list;
    for (size_t i = 0; i < cases.size(); ++i)
        list.Add(static_cast<int32_t>(i + 1), cases[i].Original, cases[i].Replacement);
    ASSERT_EQ(list.size(), cases.size());

    // The copy is taken after the last Add and read next to the list, so it must hold or share
    // everything it needs to rebuild a text.
    const PdfReplacementDetailList copy = list;
    PdfReplacementDetail reused;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].Label);
        const PdfReplacementDetail d = list[i];
        EXPECT_EQ(d.PageNumber, static_cast<int32_t>(i + 1));
        EXPECT_EQ(list.PageNumberAt(i), static_cast<int32_t>(i + 1));
        // Compared inside EXPECT_TRUE, as EXPECT_EQ would print both texts on a failure, and two
        // rows hold over half a million units.
        EXPECT_TRUE(d.OriginalText == cases[i].Original);
        EXPECT_TRUE(d.ReplacementText == cases[i].Replacement);
        // Reading into a detail that held a longer text leaves nothing of it.
        list.Read(i, reused);
        EXPECT_TRUE(reused.OriginalText == cases[i].Original);
        EXPECT_TRUE(reused.ReplacementText == cases[i].Replacement);
        const PdfReplacementDetail c = copy[i];
        EXPECT_TRUE(c.ReplacementText == cases[i].Replacement);
    }
    // The index one past the end must throw, not read beyond the stored details.
    EXPECT_THROW(list[cases.size()], ArgumentOutOfRangeException);
}

// Originals are held against the detail before: a run of lines that differ
// in a few places, read in order, out of order and after a key detail.
TEST(ReplacementDetailList, ALongRunReadsBackInAnyOrder) {
    std::vector<DetailCase> added;
    const std::vector<DetailCase> cases = Cases();
    // Three full key intervals and five more details, so the run crosses several key details and
    // stops partway into an interval.
    for (size_t i = 0; i < 3 * PdfReplacementDetailList::kKeyInterval + 5; ++i) {
        // A number whose length changes from line to line: i = 7 gives "7", i = 9 gives "999" and
        // i = 10 gives "9990". Neighbouring originals thus differ in length as well as in digits.
        const std::u16string n = std::u16string(i % 7, u'9') + char16_t(u'0' + i % 10);
        // From i = 5 on, each eleventh detail is an unrelated text, which breaks the chain of
        // similar lines; i = 5 itself brings in the empty original.
        if (i % 11 == 5) {
            const DetailCase& c = cases[i % 14];
            added.push_back({c.Label, c.Original, c.Replacement});
        } else {
            added.push_back({"line", u"Page " + n + u" line: the quick brown fox", u"Page " + n + u" line: the cat"});
        }
    }
    PdfReplacementDetailList list;
    for (const DetailCase& c : added) list.Add(7, c.Original, c.Replacement);

    PdfReplacementDetailList::Cursor cursor(list);
    PdfReplacementDetail d;
    // Looks at the shared d, so each call has to follow directly on the read it checks.
    auto check = [&](size_t i, const char* how) {
        SCOPED_TRACE(std::string(how) + " " + std::to_string(i) + " " + added[i].Label);
        EXPECT_EQ(d.PageNumber, 7);
        EXPECT_TRUE(d.OriginalText == added[i].Original);
        EXPECT_TRUE(d.ReplacementText == added[i].Replacement);
    };
    for (size_t i = 0; i < added.size(); ++i) {
        cursor.Read(i, d);
        check(i, "in order");
    }
    // Jumps back and forth, with single steps in both directions (64 to 63, 95 to 96). Index 96
    // exists only while kKeyInterval is at least 31: 3 * 31 + 5 = 98 details.
    for (const size_t i : {size_t{40}, size_t{3}, size_t{64}, size_t{63}, size_t{95}, size_t{96}, size_t{0}}) {
        cursor.Read(i, d);
        check(i, "cursor out of order");
        d = list[i];
        check(i, "by index");
    }
    EXPECT_THROW(cursor.Read(added.size(), d), ArgumentOutOfRangeException);
}

TEST(ReplacementDetailList, HoldsLessThanTheTwoTexts) {
    PdfReplacementDetailList list;
    const std::u16string original = u"Page 1 line 1: the quick brown fox jumps over the lazy dog";
    std::u16string replaced = original;
    replaced.replace(original.find(u"fox"), 3, u"cat");
    for (int i = 0; i < 10000; ++i) list.Add(1, original, replaced);
    // The two texts have 58 units each, 232 bytes together, or 2,320,000 for 10,000 details. The
    // bound allows 24 bytes a detail plus 1 MiB, 1,288,576 in all, so storing both texts in full
    // fails it.
    EXPECT_LT(list.StoredBytes(), size_t{10000} * 24 + (size_t{1} << 20));
}

}  // namespace
}  // namespace Vorn::Pagewright
