/*
 * Turns a command's arguments into one shell run and hands back its output line, for tests that
 * compare whole answers. RunPageCases goes through RunPages, which also checks standard error and
 * the exit code.
 */
#pragma once

// Running the page-editing commands through the executable.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace page_commands_test {

using namespace Vorn::Pagewright::Testing;

inline const std::string kVorn = ShellQuote(VORN_PDF_EXE);

inline std::string PagesInput() { return ShellQuote(SourcePath("tests/fixtures/pages/inherited.pdf")); }

// The one output line without its line feed; standard error must be empty.
inline std::string RunPages(const std::string& args) {
    // The arguments reach the shell as written, so callers quote paths and JSON themselves.
    CommandResult r = RunCommand(kVorn + " " + args);
    EXPECT_EQ(r.err, "") << args;
    std::string line = !r.out.empty() && r.out.back() == '\n' ? r.out.substr(0, r.out.size() - 1) : r.out;
    // The exit code has to agree with the printed envelope: 0 for success, 1 otherwise.
    EXPECT_EQ(r.exitCode, line.starts_with("{\"success\":true") ? 0 : 1) << args;
    return line;
}

inline std::string ErrorLine(const std::string& kind, const std::string& message) {
    return "{\"success\":false,\"error\":\"" + kind + "\",\"message\":\"" + message + "\"}";
}

inline std::string MissingOption(const std::string& option) {
    return ErrorLine("ArgumentException", "Missing required argument: --" + option);
}

struct PageCase {
    std::string args;
    std::string line;
};

inline void RunPageCases(const std::vector<PageCase>& cases) {
    for (const PageCase& c : cases) EXPECT_EQ(RunPages(c.args), c.line) << "for: " << c.args;
}

}  // namespace page_commands_test
