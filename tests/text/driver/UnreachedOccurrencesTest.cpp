// An occurrence the page shows, as a reader sees the page, is either
// replaced or named in a warning: never left in silence. The fixtures are
// one-page documents from real producers (tests/fixtures/layout).

#include <gtest/gtest.h>

#include <string>

#include "core/support/Text.h"
#include "support/TestSupport.h"
#include "text/driver/PdfFindReplacer.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

TEST(FindReplaceUnreached, EveryOccurrenceReplacedOrNamed) {
    struct Case {
        const char* label;
        const char* fixture;
        std::u16string search;
        std::u16string replace;
        bool shown;  // the page shows the search
    } cases[] = {
        {"words parted only by a TJ kern", "tj-word-kern", u"Northwind Traders", u"Southwind Traders", true},
        {"a letter-spaced phrase in the body", "tj-letter-spaced", u"Northwind Traders", u"Southwind Traders", true},
        {"a phrase the page does not show", "tj-word-kern", u"Eastwind Traders", u"Westwind Traders", false},
        {"a search replaced by itself", "tj-word-kern", u"Northwind Traders", u"Northwind Traders", false},
    };
    for (const Case& c : cases) {
        const std::string in = SourcePath(std::string("tests/fixtures/layout/") + c.fixture + ".pdf");
        const std::string out = TempDir() + "/unreached-" + c.fixture + ".pdf";
        const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, c.search, c.replace);
        bool named = false;
        for (const std::u16string& w : r.Warnings)
            named = named || w.find(u"'" + c.search + u"' is shown") != std::u16string::npos;
        if (c.shown) {
            EXPECT_TRUE(r.TotalReplacements > 0 || named) << c.label;
        } else {
            EXPECT_FALSE(named) << c.label;
        }
    }
}
