/*
 * Runs bates-stamp through the executable and checks the JSON line, the exit code and the stamped
 * text as pdftotext reads it. One test covers the numbering of a single file, the defaults and two
 * refusals. The other stamps two files in a row: nothing links the two runs except the start
 * number, which the caller sets to one more than the last number of the first run.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright::Testing;

// bates-stamp through the executable, checked with qpdf and pdftotext.

TEST(CliBatesCommand, RunsThroughTheExecutable) {
    const std::string exe = ShellQuote(VORN_PDF_EXE);
    const std::string in = ShellQuote(SourcePath("tests/fixtures/marking/bates_plain.pdf"));
    const std::string out = TempDir() + "/bates.pdf";
    // Three pages from 99 give 99, 100 and 101. The last number needs three digits and only two
    // were asked for, so the width grows to 3 and a warning says so.
    CommandResult r = RunCommand(exe + " bates-stamp --input " + in + " --output " + ShellQuote(out) +
                                 " --options '{\"prefix\":\"ACME-\",\"digits\":2,\"startNumber\":99}'");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              "{\"success\":true,\"data\":{\"firstNumber\":99,\"lastNumber\":101,\"pagesStamped\":3,\"digitsUsed\":3,"
              "\"warnings\":[\"Digit width auto-expanded from 2 to 3 because the Bates range would reach 101.\"]}}\n");
    EXPECT_NE(PdftotextPage(out, 3).out.find("ACME-101"), std::string::npos);

    // Blank options count as no options: numbering starts at 1 with six digits. The output already
    // exists from the run before and is replaced.
    r = RunCommand(exe + " bates-stamp --input " + in + " --output " + ShellQuote(out) + " --options '  '");
    EXPECT_EQ(r.out, "{\"success\":true,\"data\":{\"firstNumber\":1,\"lastNumber\":3,\"pagesStamped\":3,"
                     "\"digitsUsed\":6,\"warnings\":[]}}\n");
    r = RunCommand(exe + " bates-stamp --input " + in);
    EXPECT_EQ(r.out, "{\"success\":false,\"error\":\"ArgumentException\",\"message\":\"Missing required argument: "
                     "--output\"}\n");
    EXPECT_EQ(r.exitCode, 1);
    r = RunCommand(exe + " bates-stamp --input " + in + " --output " + ShellQuote(out) + " --options '{\"digits\":\"x\"}'");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("\"error\":\"JsonException\""), std::string::npos) << r.out;
}

// A second file numbered from where the first one ended.
TEST(CliBatesCommand, SecondFileContinuesTheNumbering) {
    const std::string exe = ShellQuote(VORN_PDF_EXE);
    const std::string first = TempDir() + "/bates_first.pdf";
    const std::string second = TempDir() + "/bates_second.pdf";
    CommandResult r = RunCommand(exe + " bates-stamp --input " +
                                 ShellQuote(SourcePath("tests/fixtures/marking/bates_plain.pdf")) + " --output " +
                                 ShellQuote(first) + " --options '{\"prefix\":\"ACME-\"}'");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("\"lastNumber\":3,"), std::string::npos) << r.out;
    r = RunCommand(exe + " bates-stamp --input " + ShellQuote(SourcePath("tests/fixtures/marking/bates_objstm.pdf")) +
                   " --output " + ShellQuote(second) + " --options '{\"prefix\":\"ACME-\",\"startNumber\":4}'");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "{\"success\":true,\"data\":{\"firstNumber\":4,\"lastNumber\":6,\"pagesStamped\":3,"
                     "\"digitsUsed\":6,\"warnings\":[]}}\n");
    EXPECT_EQ(QpdfCheck(first).exitCode, 0);
    EXPECT_EQ(QpdfCheck(second).exitCode, 0);
    // Page order in each file's text: ACME-000001 .. ACME-000006 across both.
    size_t at = 0;
    const std::string firstText = PlainText(first);
    const std::string secondText = PlainText(second);
    for (int n = 1; n <= 6; ++n) {
        const std::string& text = n <= 3 ? firstText : secondText;
        // The position belongs to the text of one file, so it starts again at 0 when number 4
        // moves on to the second file.
        if (n == 4) at = 0;
        // Searching from the previous label makes the order count: a label standing before its
        // predecessor is not found. The fixed zeros plus one digit make a six-digit number, which
        // holds for n up to 9.
        const size_t found = text.find("ACME-00000" + std::to_string(n), at);
        ASSERT_NE(found, std::string::npos) << n;
        // The second file's pages count from 1 again, so label 4 belongs with "Body 1".
        EXPECT_NE(text.find("Body " + std::to_string(n <= 3 ? n : n - 3), at), std::string::npos) << n;
        at = found;
    }
}
