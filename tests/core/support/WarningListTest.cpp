/*
 * Checks a warning list with a size limit: warnings stay in order up to Limits::kMaxWarnings, the
 * next one puts a single note at the end instead of itself, and later ones change nothing. Add
 * works on a plain vector owned by the caller, so a test can also start from a list that is
 * already too long.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/Limits.h"
#include "core/support/Text.h"
#include "core/support/WarningList.h"

namespace Vorn::Pagewright {
namespace {

std::u16string Numbered(size_t i) { return u"warning " + Text::Latin1ToU16(std::to_string(i)); }

TEST(WarningList, KeepsWarningsInOrderUpToTheCapThenOneNote) {
    // The note spells out 10000, while the counts below follow kMaxWarnings, so a new limit needs
    // this text checked too.
    EXPECT_EQ(Text::Utf8Encode(WarningList::DroppedNote()), "More than 10000 warnings; later warnings were dropped.");
    const size_t cap = Limits::kMaxWarnings;
    struct Case {
        const char* label;
        size_t added;
        size_t size;
        bool note;
    } cases[] = {
        {"none", 0, 0, false},
        {"one below the cap", cap - 1, cap - 1, false},
        {"exactly the cap", cap, cap, false},
        {"one past the cap", cap + 1, cap + 1, true},
        {"far past the cap", 3 * cap, cap + 1, true},
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> list;
        for (size_t i = 0; i < c.added; ++i) WarningList::Add(list, Numbered(i));
        ASSERT_EQ(list.size(), c.size) << c.label;
        // With a note the list holds cap + 1 entries, and the numbered warnings end at index cap -
        // 1.
        const size_t kept = c.note ? cap : c.size;
        for (size_t i = 0; i < kept; ++i) ASSERT_EQ(list[i], Numbered(i)) << c.label << " at " << i;
        if (c.note) { EXPECT_EQ(list.back(), WarningList::DroppedNote()) << c.label; }
    }
}

TEST(WarningList, ListFilledElsewhereTakesNoMore) {
    // A list already past the cap (filled without the helper) is left alone.
    std::vector<std::u16string> list(Limits::kMaxWarnings + 5, u"w");
    WarningList::Add(list, u"late");
    EXPECT_EQ(list.size(), Limits::kMaxWarnings + 5);
    EXPECT_EQ(list.back(), u"w");
}

}  // namespace
}  // namespace Vorn::Pagewright
