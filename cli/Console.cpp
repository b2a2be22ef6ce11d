/*
 * Writes lines to standard output and text to standard error through write(2), or into memory
 * while a Capture is alive. Both functions check the shared g_capture pointer first. A failed
 * output line raises IOException; failed error text only returns false.
 */
#include "cli/Console.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/support/Exceptions.h"

namespace Vorn::Pagewright::Cli::Console {

namespace {

Capture* g_capture = nullptr;

// Writes all bytes, retrying after interruptions; returns 0 or the errno.
int WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // With bytes still left, a write of zero would make this loop repeat without progress, so
        // it counts as an error.
        if (n == 0) return EIO;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

}  // namespace

void WriteLine(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    if (g_capture) {
        if (g_capture->failStdout) {
            g_capture->refused += line;
            throw IOException("Broken pipe");
        }
        g_capture->out += line;
        return;
    }
    if (int error = WriteAll(STDOUT_FILENO, line))
        throw IOException(std::generic_category().message(error));
}

bool WriteError(std::string_view text) {
    if (g_capture) {
        g_capture->err.append(text);
        return true;
    }
    return WriteAll(STDERR_FILENO, text) == 0;
}

Capture::Capture(bool failStdout) : failStdout(failStdout), previous_(g_capture) {
    g_capture = this;
}

// Restoring the previous pointer lets captures nest, provided they end in reverse order of
// creation.
Capture::~Capture() { g_capture = previous_; }

}  // namespace Vorn::Pagewright::Cli::Console
