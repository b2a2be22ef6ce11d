/*
 * Redacts by literal text, by pattern and by area in one run, then reads the result with pdftotext
 * and qpdf to show that the words are gone from the file's text and not merely covered.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/commands/PageCommandsTestUtil.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright::Testing;

namespace redaction_command_oracle_test {

TEST(CliRedactOracle, TextRegexAndAreaInOneRun) {
    if (!HaveTool("qpdf") || !HaveTool("pdftotext")) GTEST_SKIP() << "qpdf or pdftotext missing";
    const std::string output = TempDir() + "/redact_oracle_cli.pdf";
    // The backslashes pass through two layers: C++ leaves \\d, and JSON turns that into the
    // pattern \d{3}-\d{4}, which matches 555-1234. The area spans x 72 to 300 and y 640 to 660.
    const std::string line = page_commands_test::RunPages(
        "redact --input " + ShellQuote(SourcePath("tests/fixtures/redaction/objstm.pdf")) + " --output " +
        ShellQuote(output) +
        " --redactions '[{\"text\":\"ACME-SECRET\"},{\"text\":\"\\\\d{3}-\\\\d{4}\",\"isRegex\":true},"
        "{\"area\":{\"x\":72,\"y\":640,\"width\":228,\"height\":20}}]'");
    // Searching backwards from position 0 tests for a prefix; the count itself is left open.
    EXPECT_EQ(line.rfind("{\"success\":true,\"data\":{\"redactionsApplied\":", 0), 0u) << line;
    EXPECT_EQ(QpdfCheck(output).exitCode, 0);
    const std::string text = PlainText(output);
    for (const char* gone : {"ACME-SECRET", "555-1234", "Inside area words"})
        EXPECT_EQ(text.find(gone), std::string::npos) << gone;
    // Guards against removing too much.
    EXPECT_NE(text.find("Outside stays here"), std::string::npos);
}

}  // namespace redaction_command_oracle_test
