#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Oracles.h"
#include "support/TestSupport.h"
#include "text/driver/PdfFindReplacer.h"
#include "text/replace/ReplaceTestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;
using Vorn::Pagewright::Engine::ReplaceTesting::StylingOptions;

namespace {

bool HaveStylingOracles() {
    return HaveTool("qpdf") && HaveTool("pdftotext") && HaveTool("pdftoppm") &&
           RunCommand("/usr/bin/python3 -c 'import pikepdf'").exitCode == 0;
}

// pikepdf's reading of page 1: operators out of place, the stroke state at
// each S and the fill colour at each Tj (check_styled_content.py).
std::string ContentReport(const std::string& pdf) {
    const CommandResult r = RunCommand("/usr/bin/python3 " +
                                       ShellQuote(SourcePath("tests/text/driver/check_styled_content.py")) + " " +
                                       ShellQuote(pdf));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

}  // namespace

// Every styling option alone and all together, on text filled in CMYK and
// through cs/scn with a stroked rule after it: the decorations stand outside
// the text objects, q/Q stay balanced, and the rule and the later text keep
// their colours and width.
TEST(FindReplaceStylingOracle, DecorationsKeepContentValidAndColours) {
    if (!HaveStylingOracles()) GTEST_SKIP() << "qpdf, poppler-utils and pikepdf needed";
    const std::string in = SourcePath("tests/text/driver/fixtures/styled-colours.pdf");
    struct Case {
        const char* name;
        PdfFindReplaceOptions options;
    } cases[] = {
        {"colour", StylingOptions(true, false, false, false, false)},
        {"bold", StylingOptions(false, true, false, false, false)},
        {"underline", StylingOptions(false, false, true, false, false)},
        {"strikethrough", StylingOptions(false, false, false, true, false)},
        {"highlight", StylingOptions(false, false, false, false, true)},
        {"everything", StylingOptions(true, true, true, true, true)},
    };
    // Unchanged text styled in part, a changed part, a whole text replaced.
    const std::vector<FindReplacePair> pairs = {{u"Total", u"Total"}, {u"Spot", u"Tint"}, {u"After", u"Later"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = TempDir() + "/styled.pdf";
        const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, pairs, c.options);
        EXPECT_EQ(r.PagesModified, 1);
        EXPECT_EQ(r.TotalReplacements, 4);
        EXPECT_TRUE(r.Warnings.empty());
        ExpectSoundFile(out, c.name);
        const std::string text = PlainText(out);
        EXPECT_NE(text.find("Total CMYK"), std::string::npos) << text;
        EXPECT_NE(text.find("Total Tint"), std::string::npos) << text;
        EXPECT_NE(text.find("Later"), std::string::npos) << text;

        const std::string report = ContentReport(out);
        EXPECT_EQ(report.find("inside"), std::string::npos) << report;
        EXPECT_EQ(report.find("unbalanced"), std::string::npos) << report;
        EXPECT_NE(report.find("stroke 0 0 1 RG w 2\n"), std::string::npos) << report;
        EXPECT_NE(report.find("fill  CMYK | 0.1 0.2 0.3 0.4 k\n"), std::string::npos) << report;
        if (!c.options.ReplacementTextColor) {
            EXPECT_NE(report.find("fill Total | 0.1 0.2 0.3 0.4 k\n"), std::string::npos) << report;
            EXPECT_NE(report.find("fill Later | /CS0 cs 0.2 0.6 0.4 scn\n"), std::string::npos) << report;
        } else {
            EXPECT_NE(report.find("fill Later | 1.0 0.0 0.0 rg\n"), std::string::npos) << report;
        }
    }
}

// After the styled text, the next text object is drawn in the fill colour
// that was in force before it, set again as it was set.
TEST(FindReplaceStylingOracle, FillRestoredAfterWholeText) {
    if (!HaveStylingOracles()) GTEST_SKIP() << "qpdf, poppler-utils and pikepdf needed";
    const std::string in = SourcePath("tests/text/driver/fixtures/styled-colours.pdf");
    const std::string out = TempDir() + "/styled.pdf";
    const PdfFindReplaceResult r =
        PdfFindReplacer::ReplaceText(in, out, std::vector<FindReplacePair>{{u"Total CMYK", u"Sum CMYK"}},
                                     StylingOptions(true, true, false, false, false));
    EXPECT_EQ(r.TotalReplacements, 1);
    ExpectSoundFile(out, "whole text");
    const std::string report = ContentReport(out);
    EXPECT_NE(report.find("fill Sum CMYK | 1.0 0.0 0.0 rg\n"), std::string::npos) << report;
    EXPECT_NE(report.find("fill Total Spot | /CS0 cs 0.2 0.6 0.4 scn\n"), std::string::npos) << report;
    EXPECT_NE(report.find("stroke 0 0 1 RG w 2\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("inside"), std::string::npos) << report;
}
