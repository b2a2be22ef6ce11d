/*
 * Runs the built executable through the shell and checks what only a real process can show: exit
 * codes, the split between standard output and standard error, the decoding of arguments, and
 * writes to an output that cannot take them. Each test is a table of argument texts or whole shell
 * commands, handed to RunCommand one after the other and compared with exact output.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"

using namespace Vorn::Pagewright::Testing;

namespace {

// Quoted once here; the argument texts in the tables start with a space because they are added
// straight to it.
const std::string kExe = ShellQuote(VORN_PDF_EXE);

// Adds 1 for each line feed, so a last line without one is not counted: "a\nb" gives 1.
size_t CountLines(const std::string& text) {
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

}  // namespace

TEST(CliExecutable, UsageOnStandardError) {
    struct Case {
        const char* args;
        int code;
    } cases[] = {{"", 1}, {" HELP", 0}, {" --help", 0}, {" -h --input x", 0}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        CommandResult r = RunCommand(kExe + cases[i].args);
        EXPECT_EQ(r.exitCode, cases[i].code) << "case " << i;
        EXPECT_EQ(r.out, "") << "case " << i;
        EXPECT_EQ(CountLines(r.err), 47u) << "case " << i;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "vorn-pdf \xE2\x80\x94 CLI for Vorn.Pagewright")
            << "case " << i;
        ASSERT_GE(r.err.size(), 2u) << "case " << i;
        // The expected ending is 24 characters long, its line feed included.
        EXPECT_EQ(r.err.substr(r.err.size() - 24), "Output: JSON on stdout.\n") << "case " << i;
    }
}

TEST(CliExecutable, OneJsonLineOnStandardOutput) {
    struct Case {
        const char* args;
        int code;
        const char* out;
    } cases[] = {
        {" version --input x", 0, "{\"success\":true}\n"},
        {" VERSION", 0, "{\"success\":true}\n"},
        {" Frobnicate", 1,
         "{\"success\":false,\"error\":\"UnknownCommand\",\"message\":\"Unknown command: frobnicate\"}\n"},
        {" --version", 1,
         "{\"success\":false,\"error\":\"UnknownCommand\",\"message\":\"Unknown command: --version\"}\n"},
        {" -v", 1, "{\"success\":false,\"error\":\"UnknownCommand\",\"message\":\"Unknown command: -v\"}\n"},
        {" ''", 1, "{\"success\":false,\"error\":\"UnknownCommand\",\"message\":\"Unknown command: \"}\n"},
        // UTF-8 arguments are decoded; invalid bytes become U+FFFD.
        {" $(printf '\\303\\211t\\377')", 1,
         "{\"success\":false,\"error\":\"UnknownCommand\",\"message\":\"Unknown command: "
         "\\u00E9t\\uFFFD\"}\n"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        CommandResult r = RunCommand(kExe + cases[i].args);
        EXPECT_EQ(r.exitCode, cases[i].code) << "case " << i;
        EXPECT_EQ(r.out, cases[i].out) << "case " << i;
        EXPECT_EQ(r.err, "") << "case " << i;
    }
}

TEST(CliExecutable, UnwritableStandardOutputIsNoCrash) {
    // A full device, a closed descriptor, and a pipe whose reader is gone
    // (the sleep lets the reader exit first): exit code 1, nothing on stderr.
    struct Case {
        const char* label;
        std::string command;
    } cases[] = {
        {"full device", kExe + " version >/dev/full; echo \"rc=$?\" >&2"},
        {"full device, error line", kExe + " frobnicate >/dev/full; echo \"rc=$?\" >&2"},
        {"closed descriptor", kExe + " version >&-; echo \"rc=$?\" >&2"},
        {"closed pipe", "(sleep 0.3; " + kExe + " version; echo \"rc=$?\" >&2) | true"},
    };
    // Standard output is the thing being broken, so each command prints the tool's exit code on
    // standard error. The one comparison with "rc=1\n" thus checks both the code and that the tool
    // itself wrote nothing there. RunCommand's own exit code would be that of echo or true.
    for (size_t i = 0; i < std::size(cases); ++i) {
        CommandResult r = RunCommand(cases[i].command);
        EXPECT_EQ(r.err, "rc=1\n") << "case " << i << " (" << cases[i].label << ")";
    }
}
