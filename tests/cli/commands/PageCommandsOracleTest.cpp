/*
 * Runs page commands through the executable and judges the files they write with poppler and qpdf,
 * so that a fault shared by the program's own writer and reader cannot hide. One test follows page
 * order, sizes and boxes from a four-page input through three commands; the other signs a file
 * first and then feeds it to four commands. Both work in a temporary folder, and both are skipped
 * when a required tool is missing.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/commands/PageCommandsTestUtil.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright::Testing;
using namespace page_commands_test;

// What the commands wrote, through independent readers.
TEST(CliCommandsPagesOracle, WrittenFiles) {
    if (!HaveTool("pdfinfo") || !HaveTool("pdftotext") || !HaveTool("qpdf")) GTEST_SKIP() << "poppler or qpdf missing";
    const std::string dir = TempDir();
    const std::string io = "--input " + PagesInput() + " --output ";
    // Runs of line feeds and form feeds shrink to one space, so page breaks and line ends look
    // alike. The feeds after the last page leave the trailing space that the expected text has.
    auto text = [](const std::string& pdf) {
        std::string t = RunCommand("pdftotext " + ShellQuote(pdf) + " - | tr -s '\\n\\f' ' '").out;
        return t;
    };
    // A line such as "Page    1 size: 612 x 792 pts" is squeezed to single spaces, and fields 4 to
    // 6 give "612 x 792"; joining the lines with bars puts the sizes in page order in one string.
    auto sizes = [](const std::string& pdf, int n) {
        return RunCommand("pdfinfo -f 1 -l " + std::to_string(n) + " " + ShellQuote(pdf) +
                          " | grep '^Page.*size:' | tr -s ' ' | cut -d' ' -f4-6 | tr '\\n' '|'")
            .out;
    };
    // The order may name fewer pages than the file has: pages left out of 3,1 are dropped.
    EXPECT_EQ(RunPages("reorder " + io + ShellQuote(dir + "/r.pdf") + " --order 3,1"), "{\"success\":true}");
    EXPECT_EQ(text(dir + "/r.pdf"), "Charlie Alpha ");
    EXPECT_EQ(QpdfCheck(dir + "/r.pdf").exitCode, 0);
    // The empty item takes the defaults, afterPage 0 and Letter, and so becomes page 1 at 612 x
    // 792. The Tabloid page goes behind the four originals as page 6.
    EXPECT_EQ(RunPages("insert-blank-pages " + io + ShellQuote(dir + "/i.pdf") +
                  " --insertions '[{\"afterPage\":4,\"size\":\"Tabloid\"},{}]'"),
              "{\"success\":true}");
    EXPECT_EQ(sizes(dir + "/i.pdf", 6), "612 x 792|300 x 400|500 x 250|500 x 250|612 x 792|792 x 1224|");
    EXPECT_EQ(QpdfCheck(dir + "/i.pdf").exitCode, 0);
    // The height is absent and counts as 0, so the top edge equals the bottom edge, 2.00. The
    // right edge is x plus width, 1.005 + 3 = 4.005.
    EXPECT_EQ(RunPages("crop " + io + ShellQuote(dir + "/c.pdf") + " --rect '{\"x\":1.005,\"y\":2,\"width\":3}'"),
              "{\"success\":true,\"data\":{\"pagesModified\":4}}");
    // 1.005 and 4.005 lie just below the half: 1.0 and 4.0.
    CommandResult box = RunCommand("pdfinfo -f 4 -l 4 -box " + ShellQuote(dir + "/c.pdf"));
    EXPECT_NE(box.out.find("Page    4 CropBox:       1.00     2.00     4.00     2.00\n"), std::string::npos) << box.out;
    EXPECT_EQ(QpdfCheck(dir + "/c.pdf").exitCode, 0);
}


// A file made of pages cannot keep a signature (its value signs the bytes
// of the input): signed fields and their widgets are left out, and the
// answer says so, for every command that makes such a file.
TEST(CliCommandsPagesOracle, SignaturesAreRemovedWithAWarning) {
    if (!HaveTool("pdfsig") || !HaveTool("qpdf")) GTEST_SKIP() << "poppler or qpdf missing";
    const std::string dir = TempDir();
    const std::string signedPdf = dir + "/signed.pdf";
    const std::string fixtures = SourcePath("tests/fixtures/signatures/");
    ASSERT_EQ(RunCommand("VORN_PDF_CERT_PASSWORD=test-pass " + ShellQuote(VORN_PDF_EXE) + " sign --input " +
                         ShellQuote(fixtures + "plain.pdf") + " --output " + ShellQuote(signedPdf) + " --cert " +
                         ShellQuote(fixtures + "signer.p12") + " --visible")
                  .exitCode,
              0);
    // Proves that the input really carries a signature; without this, finding none in the outputs
    // would mean nothing.
    ASSERT_NE(RunCommand("pdfsig " + ShellQuote(signedPdf)).out.find("Signature #1"), std::string::npos);
    const std::string warned =
        "{\"success\":true,\"data\":{\"warnings\":[\"1 digital signature(s) removed: a file made of pages cannot "
        "keep them.\"]}}";
    const std::string out = dir + "/out.pdf";
    const std::string io = "--input " + ShellQuote(signedPdf) + " --output " + ShellQuote(out);
    struct Case {
        const char* label;
        std::string args;
    } cases[] = {
        {"reorder", "reorder " + io + " --order 1"},
        {"delete-pages", "delete-pages " + io + " --pages 2"},
        {"insert-blank-pages", "insert-blank-pages " + io + " --insertions '[{}]'"},
        {"extract-pages", "extract-pages " + io + " --pages 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string answer = RunPages(c.args);
        EXPECT_NE(answer.find("1 digital signature(s) removed: a file made of pages cannot keep them."),
                  std::string::npos)
            << answer;
        EXPECT_EQ(QpdfCheck(out).exitCode, 0);
        // Standard error is merged in, so the searches below also cover what pdfsig reports there.
        const CommandResult sig = RunCommand("pdfsig " + ShellQuote(out) + " 2>&1");
        EXPECT_EQ(sig.out.find("Signature #"), std::string::npos) << sig.out;
        EXPECT_EQ(sig.out.find("ByteRange"), std::string::npos) << sig.out;
    }
    // The loop looks for the warning text alone; here the whole answer is compared, which also
    // fixes the warning's place under data.
    EXPECT_EQ(RunPages("reorder " + io + " --order 1"), warned);
    // A file without signatures gets no such warning.
    EXPECT_EQ(RunPages("reorder --input " + ShellQuote(fixtures + "plain.pdf") + " --output " + ShellQuote(out) +
                       " --order 1"),
              "{\"success\":true}");
}
