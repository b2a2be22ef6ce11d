/*
 * Runs the find-replace command as a separate process and compares its exit code and complete
 * stdout with fixed text. One table covers missing arguments, bad JSON, unreadable input and runs
 * that change nothing; the other covers real replacements, where the written file is also compared
 * with the input by size. Both go through one helper that quotes the arguments, and both use the
 * same two-page input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

const std::string kInput = SourcePath("tests/text/driver/fixtures/helvetica.pdf");

// Every argument is quoted, so empty strings, blanks, brackets and the bar in a regex arrive as
// single, unchanged arguments. Tables can therefore list plain values.
CommandResult FindReplace(const std::vector<std::string>& args) {
    std::string line = ShellQuote(VORN_PDF_EXE) + " find-replace";
    for (const std::string& a : args) line += " " + ShellQuote(a);
    return RunCommand(line);
}

std::string Error(const std::string& kind, const std::string& message) {
    return "{\"success\":false,\"error\":\"" + kind + "\",\"message\":\"" + message + "\"}\n";
}

// Both pages count as searched even when there is no pair to look for.
const std::string kNoChange =
    "{\"success\":true,\"data\":{\"totalReplacements\":0,\"pagesModified\":0,\"pagesSearched\":2,\"details\":[],"
    "\"warnings\":[],\"invisibleTextLayerPages\":[]}}\n";

}  // namespace

// Pins which problem is reported first when there are several: input, output, then options, pairs,
// search and replace. With both --options and --pairs malformed, the error is the one for the
// options.
TEST(CliCommandsFindReplace, OptionOrderAndErrors) {
    const std::string out = TempDir() + "/out.pdf";
    struct Case {
        const char* label;
        std::vector<std::string> args;
        int code;
        // Byte positions count from 0. In [{"search":"Acme"},null] the null takes bytes 19 to 22,
        // and the error gives 23, just past it. For {bad the position is 1, the letter b itself.
        // The blank options case finds nothing because matching is case-sensitive by default: acme
        // does not match Acme.
        std::string stdoutText;
    } cases[] = {
        {"input first", {"--search", "a"}, 1, Error("ArgumentException", "Missing required argument: --input")},
        {"then output", {"--input", kInput, "--search", "a"}, 1,
         Error("ArgumentException", "Missing required argument: --output")},
        {"then search", {"--input", kInput, "--output", out}, 1,
         Error("ArgumentException", "Missing required argument: --search")},
        {"then replace", {"--input", kInput, "--output", out, "--search", "a"}, 1,
         Error("ArgumentException", "Missing required argument: --replace")},
        {"options before pairs", {"--input", kInput, "--output", out, "--options", "{bad", "--pairs", "[bad"}, 1,
         Error("JsonException",
               "\\u0027b\\u0027 is an invalid start of a property name. Expected a \\u0027\\u0022\\u0027. Path: $ | "
               "LineNumber: 0 | BytePositionInLine: 1.")},
        {"options before search", {"--input", kInput, "--output", out, "--options", "[]"}, 1,
         Error("JsonException",
               "The JSON value could not be converted to Vorn.Pagewright.PdfFindReplaceOptions. Path: $ | "
               "LineNumber: 0 | BytePositionInLine: 1.")},
        {"empty pairs text is JSON", {"--input", kInput, "--output", out, "--pairs", ""}, 1,
         Error("JsonException",
               "The input does not contain any JSON tokens. Expected the input to start with a valid JSON token, "
               "while isFinalBlock is true. Path: $ | LineNumber: 0 | BytePositionInLine: 0.")},
        {"null pair element", {"--input", kInput, "--output", out, "--pairs", "[{\"search\":\"Acme\"},null]"}, 1,
         Error("JsonException",
               "The JSON value could not be converted to Vorn.Pagewright.FindReplacePair. Path: $[1] | LineNumber: "
               "0 | BytePositionInLine: 23.")},
        {"pairs null: no pairs, search ignored",
         {"--input", kInput, "--output", out, "--pairs", "null", "--search", "Acme", "--replace", "X"}, 0, kNoChange},
        {"empty pairs array", {"--input", kInput, "--output", out, "--pairs", "[]"}, 0, kNoChange},
        {"blank options are the defaults",
         {"--input", kInput, "--output", out, "--options", "   ", "--search", "acme", "--replace", "X"}, 0,
         kNoChange},
        {"missing file", {"--input", "/nonexistent/in.pdf", "--output", out, "--search", "a", "--replace", "b"}, 1,
         Error("DirectoryNotFoundException", "Could not find a part of the path \\u0027/nonexistent/in.pdf\\u0027.")},
        {"encrypted input",
         {"--input", SourcePath("tests/text/driver/fixtures/encrypted.pdf"), "--output", out, "--search", "a",
          "--replace", "b"},
         1,
         Error("NotSupportedException",
               "Encrypted PDF files are not supported. Remove the password protection and try again.")},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        CommandResult r = FindReplace(cases[i].args);
        EXPECT_EQ(r.exitCode, cases[i].code) << "case " << i << " " << cases[i].label;
        EXPECT_EQ(r.out, cases[i].stdoutText) << "case " << i << " " << cases[i].label;
        // Stderr stays empty in the failing cases too, since errors are part of the stdout result.
        EXPECT_EQ(r.err, "") << "case " << i;
    }
}

TEST(CliCommandsFindReplace, ReplacesAndPrintsTheResult) {
    const std::string out = TempDir() + "/out.pdf";
    struct Case {
        const char* label;
        std::vector<std::string> args;
        // Only the inner data object; the loop adds the success wrapper. The texts in details are
        // whole lines, not just the match. In the second case eur|usd finds EUR because
        // caseSensitive is false, the search for Acme is ignored, and pageRange [1] limits
        // pagesSearched to 1, with pages counted from 1.
        std::string data;
    } cases[] = {
        {"search and an empty replacement",
         {"--search", "Acme ", "--replace", ""},
         "{\"totalReplacements\":2,\"pagesModified\":2,\"pagesSearched\":2,\"details\":[{\"pageNumber\":1,"
         "\"originalText\":\"Invoice for Acme Corporation\",\"replacementText\":\"Invoice for Corporation\"},"
         "{\"pageNumber\":2,\"originalText\":\"Second page mentions Acme again\",\"replacementText\":\"Second page "
         "mentions again\"}],\"warnings\":[],\"invisibleTextLayerPages\":[]}"},
        {"pairs win over search, options apply",
         {"--pairs", "[{\"search\":\"eur|usd\",\"replace\":\"GBP\",\"isRegex\":true}]", "--search", "Acme",
          "--replace", "X", "--options", "{\"caseSensitive\":false,\"pageRange\":[1]}"},
         "{\"totalReplacements\":1,\"pagesModified\":1,\"pagesSearched\":1,\"details\":[{\"pageNumber\":1,"
         "\"originalText\":\"Amount due: 120.00 EUR\",\"replacementText\":\"Amount due: 120.00 GBP\"}],"
         "\"warnings\":[],\"invisibleTextLayerPages\":[]}"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<std::string> args = {"--input", kInput, "--output", out};
        // The case's own arguments follow the common input and output.
        args.insert(args.end(), cases[i].args.begin(), cases[i].args.end());
        CommandResult r = FindReplace(args);
        EXPECT_EQ(r.exitCode, 0) << "case " << i << " " << cases[i].label;
        EXPECT_EQ(r.out, "{\"success\":true,\"data\":" + cases[i].data + "}\n") << "case " << i << " "
                                                                                  << cases[i].label;
        // The output must be larger than the input even when the replacement is empty and text is
        // removed, as happens when changes are appended to the original bytes.
        EXPECT_GT(ReadFile(out).size(), ReadFile(kInput).size()) << "case " << i;
    }
}
