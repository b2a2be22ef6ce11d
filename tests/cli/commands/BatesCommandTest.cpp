/*
 * Checks in process how stamp options are read from JSON and how a stamp result is written,
 * without running the command. An empty object gives the defaults, and later inputs override them
 * with the different spellings a caller may use.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/json/JsonTypeInfo.h"
#include "cli/shapes/BatesShapes.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Cli;

TEST(CliBatesShapes, OptionsRead) {
    auto empty = CliJsonContext::Deserialize<BatesStampOptions>(u"{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->Digits, 6);
    EXPECT_EQ(empty->Position, BatesPosition::BottomRight);
    EXPECT_TRUE(empty->CounterAdvancesOnSkippedPages);
    EXPECT_TRUE(empty->WriteXmpMetadata);
    EXPECT_FALSE(empty->TextColor);
    // A name in any case, a number and a number in quotes all select the same position.
    for (const char16_t* position : {u"\"bottomleft\"", u"3", u"\"3\""}) {
        auto o = CliJsonContext::Deserialize<BatesStampOptions>(std::u16string(u"{\"position\":") + position + u"}");
        EXPECT_EQ(o->Position, BatesPosition::BottomLeft);
    }
    auto o = CliJsonContext::Deserialize<BatesStampOptions>(
        u"{\"fontSize\":9.3,\"marginInches\":0.1,\"confidentialityFontSize\":7.7,\"textColor\":{\"r\":1,\"g\":0.5,"
        u"\"b\":0},\"backgroundColor\":{\"Red\":1},\"prefix\":null,\"pageRange\":[2,4],"
        u"\"confidentialityPosition\":\"TopLeft\",\"startNumber\":-5}");
    ASSERT_TRUE(o);
    // The comparison is exact, so the decimal text must become the very float that the literal
    // 9.3f gives.
    EXPECT_EQ(o->FontSize, 9.3f);
    EXPECT_EQ(o->MarginInches, 0.1f);
    EXPECT_EQ(o->ConfidentialityFontSize, 7.7f);
    EXPECT_EQ(o->TextColor, PdfColor(1, 0.5, 0));
    // "Red" does not set the red component: the color is still created, but as black. Similarly, a
    // null prefix becomes an empty string.
    EXPECT_EQ(o->BackgroundColor, PdfColor(0, 0, 0));
    EXPECT_EQ(o->Prefix, u"");
    EXPECT_EQ(o->PageRange, (std::vector<int32_t>{2, 4}));
    EXPECT_EQ(o->ConfidentialityPosition, BatesPosition::TopLeft);
    EXPECT_EQ(o->StartNumber, -5);

    BatesStampResult r;
    r.FirstNumber = 1;
    EXPECT_EQ(CliJsonContext::Serialize(r),
              "{\"firstNumber\":1,\"lastNumber\":0,\"pagesStamped\":0,\"digitsUsed\":0,\"warnings\":[]}");
}
