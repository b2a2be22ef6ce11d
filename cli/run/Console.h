#pragma once

// The process's console: one JSON line per run on standard output, the usage
// text alone on standard error.

#include <string>
#include <string_view>

namespace Vorn::Pagewright::Cli::Console {

// Writes the text and one line feed to standard output in one piece, at once
// (no buffering). A failed write raises IOException.
void WriteLine(std::string_view text);

// Writes the text to standard output as the start of a line that a later
// WriteLine ends (a long line leaves in pieces). A failed write raises
// IOException.
void WriteLinePart(std::string_view text);

// Writes text to standard error. Best effort: returns false when the write
// failed (there is nowhere left to report it).
bool WriteError(std::string_view text);

// Test seam: while alive, output goes to the strings instead of the process's
// descriptors; with failStdout set, every standard-output write fails with
// IOException and its line is kept in `refused`.
class Capture {
public:
    explicit Capture(bool failStdout = false);
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::string out;
    std::string err;
    std::string refused;
    bool failStdout;

private:
    Capture* previous_;
};

}  // namespace Vorn::Pagewright::Cli::Console
