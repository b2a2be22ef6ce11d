#pragma once

// Shared helpers for the test executables.

#include <string>

#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Testing {

// Absolute path of a file under the source tree, e.g. "tests/fixtures/x.pdf".
std::string SourcePath(const std::string& relative);
// A fresh temporary directory for one test (removed at process exit is not
// guaranteed; names are unique).
std::string TempDir();
Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& data);
void WriteFile(const std::string& path, const std::string& data);

struct CommandResult {
    int exitCode = -1;
    std::string out;  // stdout
    std::string err;  // stderr
};
// Runs a shell command line (sh -c) and captures its output.
CommandResult RunCommand(const std::string& commandLine);
// True when an external program is on PATH.
bool HaveTool(const std::string& name);
// Quotes one argument for sh.
std::string ShellQuote(const std::string& arg);

}  // namespace Vorn::Pagewright::Testing
