// RedactionsApplied counts what was drawn or rewritten: an area or widget
// box on a page whose content cannot be decoded is not counted. The file
// (pikepdf) has a readable page 1 and a /FooDecode page 2 holding a field.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/support/Text.h"
#include "features/redaction/PdfRedactor.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

PdfRedaction CountArea(std::optional<int32_t> page) {
    PdfRedaction item;
    item.Area = PdfRect{300, 300, 100, 50};
    item.PageNumber = page;
    return item;
}

PdfRedaction CountText(const std::u16string& text) {
    PdfRedaction item;
    item.Text = text;
    return item;
}

// Black pixels of the 100 x 50 pt area at (300, 300), pdftoppm at 72 dpi.
int CountBlackInArea(const std::string& pdf, int page) {
    const std::string prefix = TempDir() + "/count";
    const std::string n = std::to_string(page);
    CommandResult r = RunCommand("pdftoppm -q -gray -r 72 -singlefile -f " + n + " -l " + n +
                                 " -x 310 -y 452 -W 80 -H 30 " + ShellQuote(pdf) + " " + ShellQuote(prefix));
    if (r.exitCode != 0) return -1;
    const Bytes pgm = ReadFile(prefix + ".pgm");
    int black = 0;
    for (size_t i = pgm.size() >= 80 * 30 ? pgm.size() - 80 * 30 : 0; i < pgm.size(); ++i)
        if (pgm[i] < 20) ++black;
    return black;
}

}  // namespace

TEST(RedactionCountOracle, OnlyAppliedRedactionsAreCounted) {
    if (!HaveTool("qpdf") || !HaveTool("pdftoppm")) GTEST_SKIP() << "qpdf or poppler-utils not installed";
    const std::string input = SourcePath("tests/fixtures/redaction/undecodable-page.pdf");
    struct Case {
        const char* label;
        std::vector<PdfRedaction> items;
        int applied;
        int warnings;
        bool boxOnPage1;
    };
    const Case cases[] = {
        // Every page: page 1 gets the box, page 2 is skipped with a warning.
        {"area on every page", {CountArea(std::nullopt)}, 1, 1, true},
        // Nothing applied: the result also says that nothing was redacted.
        {"area on page 2 alone", {CountArea(2)}, 0, 2, false},
        {"areas on both pages", {CountArea(1), CountArea(2)}, 1, 1, true},
        // The term on page 1 (one match) and in the field's value (one
        // rewrite); the field's widget box on page 2 cannot be drawn.
        {"term in the text and a field on page 2", {CountText(u"secret")}, 2, 2, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string out = TempDir() + "/count-" + std::to_string(n++) + ".pdf";
        const PdfRedactionResult result = PdfRedactor::Redact(input, out, c.items);
        EXPECT_EQ(result.RedactionsApplied, c.applied);
        ASSERT_EQ(static_cast<int>(result.Warnings.size()), c.warnings);
        bool named = false;
        for (const std::u16string& w : result.Warnings)
            if (Text::Utf8Encode(w).rfind("Page 2: unsupported content stream filter, skipped", 0) == 0) named = true;
        EXPECT_TRUE(named);
        if (c.applied == 0) continue;
        EXPECT_EQ(QpdfCheck(out).out.find("page 1"), std::string::npos);
        EXPECT_EQ(CountBlackInArea(out, 1) > 2000, c.boxOnPage1);
    }
}
