/*
 * Gives the tests source paths, scratch directories, whole-file reads and writes, and shell
 * commands with captured output. The helpers build on each other: RunCommand sends both output
 * streams to files in a fresh TempDir, reads them back through ReadAll and removes the directory,
 * and HaveTool is a RunCommand whose exit code is the answer. The one state they share is the
 * counter in TempDir.
 */
#include "support/TestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace Vorn::Pagewright::Testing {

std::string SourcePath(const std::string& relative) {
    return std::string(PAGEWRIGHT_SOURCE_DIR) + "/" + relative;
}

std::string TempDir() {
    // The process id keeps test processes running side by side apart, the atomic counter the calls
    // and threads within one process.
    static std::atomic<int> counter{0};
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (;;) {
        auto p = base / ("pagewright-test-" + std::to_string(::getpid()) + "-" +
                         std::to_string(counter++));
        std::error_code ec;
        // False without an error means the name exists, perhaps from an earlier process with the
        // same id; the next number is tried.
        if (std::filesystem::create_directory(p, ec)) return p.string();
    }
}

namespace {

// The whole of a stream, read in blocks: a character at a time costs a call
// per byte in the sanitizer build, and the tests read files of many MB.
template <class Out>
Out ReadAll(std::istream& in) {
    Out out;
    char block[1 << 16];
    // The last, short block makes read() fail, yet gcount() still holds its bytes: 70,000 bytes
    // arrive as 65,536 and 4,464, and the next read gives 0 and ends the loop.
    while (in.read(block, sizeof block) || in.gcount() > 0)
        out.insert(out.end(), block, block + in.gcount());
    return out;
}

}  // namespace

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return ReadAll<Bytes>(in);
}

void WriteFile(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string ShellQuote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added and the quoting reopened: it's becomes 'it'\''s'.
        if (c == '\'') q += "'\\''";
        else q.push_back(c);
    }
    q += "'";
    return q;
}

CommandResult RunCommand(const std::string& commandLine) {
    std::string dir = TempDir();
    std::string outPath = dir + "/out", errPath = dir + "/err";
    // The parentheses make the redirections cover the whole line: without them, "a; b" would
    // capture only b.
    std::string full = "(" + commandLine + ") >" + ShellQuote(outPath) + " 2>" + ShellQuote(errPath);
    int status = std::system(full.c_str());
    CommandResult r;
    // -1 stands for a shell that did not exit by itself, so it cannot be mistaken for an exit
    // code, which is 0 to 255.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto slurp = [](const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return ReadAll<std::string>(in);
    };
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return r;
}

bool HaveTool(const std::string& name) {
    return RunCommand("command -v " + ShellQuote(name)).exitCode == 0;
}

}  // namespace Vorn::Pagewright::Testing
