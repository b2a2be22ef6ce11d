/*
 * Checks the redact command by its printed JSON and the shape of its redaction items by direct
 * calls. The first test fixes which fault is reported first, the second runs real redactions on a
 * fixture and compares the counts and warnings, and the third covers defaults and written form.
 * Command lines go through the helpers shared with the page commands, so the exit code and
 * standard error are checked there.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/commands/PageCommandsTestUtil.h"
#include "cli/json/JsonTypeInfo.h"
#include "cli/shapes/RedactionShapes.h"
#include "core/support/Text.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Cli;
using namespace Vorn::Pagewright::Testing;
using page_commands_test::ErrorLine;
using page_commands_test::MissingOption;
using page_commands_test::RunPageCases;
using page_commands_test::RunPages;

namespace redaction_command_test {

std::string RedactionInput() { return ShellQuote(SourcePath("tests/fixtures/redaction/reportlab.pdf")); }

TEST(CliCommandsRedact, ArgumentOrderAndErrors) {
    const std::string out = "--output " + ShellQuote(TempDir() + "/redact_out.pdf");
    // With an input that does not exist, a case ending in notFound shows that its redactions were
    // accepted before the file was opened.
    const std::string none = "--input /nonexistent/in.pdf " + out;
    const std::string notFound = ErrorLine("DirectoryNotFoundException",
                                           "Could not find a part of the path \\u0027/nonexistent/in.pdf\\u0027.");
    // Missing options are reported in the order input, output, redactions, whatever their order on
    // the command line. The byte position is the end of the offending token: in
    // [{"pageNumber":"x"}] the string ends after 18 bytes. Null and an empty array both pass as
    // "nothing to redact".
    RunPageCases({
        {"redact", MissingOption("input")},
        {"redact --redactions null --input x", MissingOption("output")},
        {"redact --input x --output y", MissingOption("redactions")},
        {"redact --input x --output y --redactions", MissingOption("redactions")},
        // The items are read before the file.
        {"redact " + none + " --redactions '{\"text\":\"a\"}'",
         ErrorLine("JsonException",
                   "The JSON value could not be converted to Vorn.Pagewright.PdfRedaction[]. Path: $ | "
                   "LineNumber: 0 | BytePositionInLine: 1.")},
        {"redact " + none + " --redactions '[{\"pageNumber\":\"x\"}]'",
         ErrorLine("JsonException",
                   "The JSON value could not be converted to System.Nullable\\u00601[System.Int32]. Path: $[0].pageNumber | "
                   "LineNumber: 0 | BytePositionInLine: 18.")},
        {"redact " + none + " --redactions null", notFound},
        {"redact " + none + " --redactions '[]'", notFound},
    });
}

TEST(CliCommandsRedact, PrintsTheResult) {
    const std::string output = TempDir() + "/redact_cli.pdf";
    const std::string base = "redact --input " + RedactionInput() + " --output " + ShellQuote(output);
    EXPECT_EQ(RunPages(base + " --redactions null"),
              "{\"success\":true,\"data\":{\"redactionsApplied\":0,\"pagesModified\":0,\"warnings\":[]}}");
    // With nothing to redact, the output is a byte-for-byte copy of the input.
    EXPECT_EQ(ReadFile(output), ReadFile(SourcePath("tests/fixtures/redaction/reportlab.pdf")));
    // The empty item is skipped with a warning and is not counted, so one of two items is applied.
    // The upper-case key is accepted and the unknown one ignored.
    EXPECT_EQ(RunPages(base + " --redactions '[{\"TEXT\":\"Outside\",\"drawBox\":false,\"unknown\":1},{}]'"),
              "{\"success\":true,\"data\":{\"redactionsApplied\":1,\"pagesModified\":1,\"warnings\":[\"Redaction has "
              "neither Text nor Area specified; skipped.\"]}}");
    // An item with an area needs no text, and pageNumber confines it to page 2, so one page is
    // modified.
    EXPECT_EQ(RunPages(base + " --redactions '[{\"area\":{\"x\":0,\"y\":0,\"width\":5,\"height\":5},\"pageNumber\":2}]'"),
              "{\"success\":true,\"data\":{\"redactionsApplied\":1,\"pagesModified\":1,\"warnings\":[]}}");
}

// An item that gives just its text gets the defaults checked here: a literal, case-sensitive match
// with a box drawn, and no page, area or replacement.
TEST(CliCommandsRedact, ItemShape) {
    std::optional<PdfRedactionArray> items = CliJsonContext::Deserialize<PdfRedactionArray>(u"[{\"text\":\"a\"}]");
    ASSERT_TRUE(items);
    ASSERT_EQ(items->Items.size(), 1u);
    const PdfRedaction& item = items->Items[0];
    EXPECT_EQ(item.Text, u"a");
    EXPECT_FALSE(item.IsRegex);
    EXPECT_TRUE(item.CaseSensitive);
    EXPECT_TRUE(item.DrawBox);
    EXPECT_FALSE(item.PageNumber);
    EXPECT_FALSE(item.Area);
    EXPECT_FALSE(item.ReplaceWith);
    PdfRedaction full;
    full.Text = u"t";
    full.ReplaceWith = u"r";
    full.PageNumber = 3;
    full.Area = PdfRect{1, 2, 3, 4};
    // Optional members that are not set are left out, while the three booleans are written even at
    // their defaults, as the second item shows.
    EXPECT_EQ(CliJsonContext::Serialize(PdfRedactionArray{{full, PdfRedaction{}}}),
              "[{\"text\":\"t\",\"isRegex\":false,\"caseSensitive\":true,\"replaceWith\":\"r\",\"pageNumber\":3,"
              "\"drawBox\":true,\"area\":{\"x\":1,\"y\":2,\"width\":3,\"height\":4}},"
              "{\"isRegex\":false,\"caseSensitive\":true,\"drawBox\":true}]");
}

}  // namespace redaction_command_test
