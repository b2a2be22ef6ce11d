#include "cli/run/Console.h"

#include <sys/uio.h>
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
        if (n == 0) return EIO;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

// The text and one line feed, as WriteAll would write their concatenation.
int WriteAllWithNewline(int fd, std::string_view text) {
    static const char kNewline = '\n';
    while (!text.empty()) {
        iovec parts[2] = {{const_cast<char*>(text.data()), text.size()}, {const_cast<char*>(&kNewline), 1}};
        ssize_t n = ::writev(fd, parts, 2);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        if (static_cast<size_t>(n) > text.size()) return 0;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return WriteAll(fd, std::string_view(&kNewline, 1));
}

}  // namespace

void WriteLine(std::string_view text) {
    if (g_capture) {
        std::string& sink = g_capture->failStdout ? g_capture->refused : g_capture->out;
        sink.append(text);
        sink.push_back('\n');
        if (g_capture->failStdout) throw IOException("Broken pipe");
        return;
    }
    // The line and its newline leave in one call when the pipe takes them;
    // the text is not copied to append the newline.
    if (int error = WriteAllWithNewline(STDOUT_FILENO, text))
        throw IOException(std::generic_category().message(error));
}

void WriteLinePart(std::string_view text) {
    if (g_capture) {
        (g_capture->failStdout ? g_capture->refused : g_capture->out).append(text);
        if (g_capture->failStdout) throw IOException("Broken pipe");
        return;
    }
    if (int error = WriteAll(STDOUT_FILENO, text)) throw IOException(std::generic_category().message(error));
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

Capture::~Capture() { g_capture = previous_; }

}  // namespace Vorn::Pagewright::Cli::Console
