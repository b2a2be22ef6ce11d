// An occurrence the page shows, as a reader sees the page, is either
// replaced or named in a warning: never left in silence. The fixtures are
// one-page documents from real producers (tests/fixtures/layout).

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// What annotations draw (a free-text box, a button's caption drawn by a
// nested form, a field's value) is not changed by replacement: every
// occurrence their normal appearances show is counted, per page and
// search, in one warning naming the kinds of annotation; a hidden
// annotation shows nothing and counts nothing.
TEST(FindReplaceUnreached, AnnotationAppearancesCountedAndNamed) {
    struct Case {
        const char* label;
        std::u16string search;
        std::u16string replace;
        int32_t replaced;       // in the page content
        std::u16string warning;  // empty: none about annotations
    } cases[] = {
        {"in the page and three annotations", u"Northwind", u"Eastwind", 1,
         u"Page 1: 'Northwind' is shown 3 more time(s) in the appearance of annotations (FreeText, Widget), which "
         u"find-replace does not change; those were left unchanged."},
        {"in a field's appearance only", u"Depot", u"Store", 0,
         u"Page 1: 'Depot' is shown 1 more time(s) in the appearance of annotations (Widget), which find-replace "
         u"does not change; those were left unchanged."},
        {"a phrase of the free-text box", u"Northwind Traders", u"Eastwind Traders", 1,
         u"Page 1: 'Northwind Traders' is shown 1 more time(s) in the appearance of annotations (FreeText), which "
         u"find-replace does not change; those were left unchanged."},
        {"in the page content only", u"Ltd", u"Inc", 1, u""},
        {"replaced by itself", u"Depot", u"Depot", 0, u""},
    };
    const std::string in = SourcePath("tests/fixtures/replace/annotation-appearances.pdf");
    for (const Case& c : cases) {
        const std::string out = TempDir() + "/unreached-annotations.pdf";
        const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, c.search, c.replace);
        EXPECT_EQ(r.TotalReplacements, c.replaced) << c.label;
        std::vector<std::u16string> named;
        for (const std::u16string& w : r.Warnings)
            if (w.find(u"appearance of annotations") != std::u16string::npos) named.push_back(w);
        if (c.warning.empty()) {
            EXPECT_TRUE(named.empty()) << c.label;
        } else {
            ASSERT_EQ(named.size(), 1u) << c.label;
            EXPECT_EQ(Text::Utf8Encode(named[0]), Text::Utf8Encode(c.warning)) << c.label;
        }
    }
}

// A widget that viewers draw afresh from its field's data (the form asks it
// with /NeedAppearances, or the widget has no appearance of its own) shows
// what the field holds, whatever its stored appearance draws: a text
// field's value, a combo box's selected option, a list box's options. Those
// texts are counted, per page and search, in one warning naming the fields;
// a password field and a hidden widget show none of them.
TEST(FindReplaceUnreached, FieldsViewersDrawAfreshCountedAndNamed) {
    struct Case {
        const char* label;
        std::u16string search;
        std::u16string replace;
        int32_t replaced;        // in the page content
        std::u16string warning;  // empty: none about fields
    } cases[] = {
        {"a value, a list box's option and a combo box's selection", u"Northwind", u"Eastwind", 1,
         u"Page 1: 'Northwind' is shown 3 more time(s) in form fields (order.depot, hubs, yard) that viewers draw "
         u"afresh from the field's value and options, which find-replace does not change; those were left "
         u"unchanged."},
        {"the text a list box shows for an export value", u"Southwind Hub", u"Westwind Hub", 0,
         u"Page 1: 'Southwind Hub' is shown 1 more time(s) in form fields (hubs) that viewers draw afresh from the "
         u"field's value and options, which find-replace does not change; those were left unchanged."},
        {"a combo box's option it does not select", u"Northwind Port", u"Eastwind Port", 0, u""},
        {"replaced by itself", u"Northwind Depot", u"Northwind Depot", 0, u""},
    };
    for (const char* fixture : {"fields-redrawn", "fields-unset"}) {
        const std::string in = SourcePath(std::string("tests/fixtures/replace/") + fixture + ".pdf");
        for (const Case& c : cases) {
            const std::string out = TempDir() + "/unreached-" + fixture + ".pdf";
            const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, c.search, c.replace);
            EXPECT_EQ(r.TotalReplacements, c.replaced) << fixture << ": " << c.label;
            std::vector<std::u16string> named;
            for (const std::u16string& w : r.Warnings)
                if (w.find(u"form fields") != std::u16string::npos || w.find(u"annotations") != std::u16string::npos)
                    named.push_back(w);
            if (c.warning.empty()) {
                EXPECT_TRUE(named.empty()) << fixture << ": " << c.label;
            } else {
                ASSERT_EQ(named.size(), 1u) << fixture << ": " << c.label;
                EXPECT_EQ(Text::Utf8Encode(named[0]), Text::Utf8Encode(c.warning)) << fixture << ": " << c.label;
            }
        }
    }
}
