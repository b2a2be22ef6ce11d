#pragma once

// Whole commands of the tool on fuzzed bytes. The bytes are written to a file
// in a private temporary folder, each command runs through Program::Main with
// its output captured, and the folder is emptied after every input and
// removed when the process ends. Errors of the library's own kinds are
// expected answers; an envelope naming a failure of the C++ runtime (an
// out-of-range access, a bad optional, an allocation failure, an unknown
// exception) means an unchecked read and stops the run as a finding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/run/Console.h"
#include "cli/run/Program.h"

namespace FuzzCommand {

class Workspace {
public:
    static Workspace& Get() {
        static Workspace workspace;
        return workspace;
    }

    // The file `name` in the folder, holding the bytes.
    std::string Write(const std::string& name, const uint8_t* data, size_t size) {
        std::string path = Path(name);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (size) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return path;
    }
    std::string Path(const std::string& name) const { return root_ + "/" + name; }
    std::u16string Arg(const std::string& name) const { return Widen(Path(name)); }

    // Removes everything the commands left in the folder.
    void Clear() {
        std::error_code ec;
        for (auto& entry : std::filesystem::directory_iterator(root_, ec))
            std::filesystem::remove_all(entry.path(), ec);
    }

    static std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

    ~Workspace() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

private:
    Workspace() {
        std::error_code ec;
        std::string base = std::filesystem::temp_directory_path(ec).string();
        if (ec || base.empty()) base = "/tmp";
        std::string pattern = base + "/vorn-fuzz-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        root_ = buffer.data();
    }
    std::string root_;
};

// The kind and message of an error envelope, the one line
// {"success":false,"error":"KIND","message":"MESSAGE"} and nothing else;
// false for any other output (a success, whatever its data echoes).
inline bool ReadErrorEnvelope(const std::string& out, std::string& kind, std::string& message) {
    static const std::string_view kStart = "{\"success\":false,\"error\":\"";
    static const std::string_view kBetween = "\",\"message\":\"";
    static const std::string_view kEnd = "\"}\n";
    if (!out.starts_with(kStart) || !out.ends_with(kEnd)) return false;
    // A JSON string ends at the first quote no backslash escapes.
    auto stringEnd = [&](size_t at) {
        while (at < out.size() && out[at] != '"') at += out[at] == '\\' ? 2 : 1;
        return at;
    };
    const size_t kindEnd = stringEnd(kStart.size());
    if (out.compare(kindEnd, kBetween.size(), kBetween) != 0) return false;
    const size_t messageStart = kindEnd + kBetween.size();
    const size_t messageEnd = stringEnd(messageStart);
    if (messageEnd + kEnd.size() != out.size()) return false;
    kind = out.substr(kStart.size(), kindEnd - kStart.size());
    message = out.substr(messageStart, messageEnd - messageStart);
    return true;
}

// True when the command failed with an error of the C++ runtime rather than
// one of the library's own kinds: read from the error envelope's kind and
// message only, which the command line gives such a failure (a fixed text;
// the library's own errors of those kinds name their parameter or say
// more). Text the command prints from the file, on success or inside a
// message, never counts.
inline bool IsRuntimeFailure(const std::string& out) {
    std::string kind, message;
    if (!ReadErrorEnvelope(out, kind, message)) return false;
    if (kind == "Exception" || kind == "OutOfMemoryException" || kind == "InvalidCastException") return true;
    struct Fixed {
        const char* kind;
        const char* message;
    };
    static const Fixed kRuntime[] = {
        {"ArgumentOutOfRangeException", "Specified argument was out of the range of valid values."},
        {"InvalidOperationException", "Nullable object must have a value."},
        {"ArgumentException", "Value does not fall within the expected range."},
    };
    for (const Fixed& f : kRuntime)
        if (kind == f.kind && message == f.message) return true;
    return false;
}

// Runs one command line; returns the exit code. With FUZZ_COMMAND_ECHO set
// in the environment each answer is printed on standard error.
inline int Run(std::vector<std::u16string> args) {
    static const bool echo = std::getenv("FUZZ_COMMAND_ECHO") != nullptr;
    Vorn::Pagewright::Cli::Console::Capture capture;
    int code = Vorn::Pagewright::Cli::Program::Main(args);
    if (echo) std::fprintf(stderr, "%s\n", capture.out.substr(0, 300).c_str());
    if (IsRuntimeFailure(capture.out)) {
        std::fprintf(stderr, "runtime failure escaped a command: %s\n", capture.out.c_str());
        std::abort();
    }
    return code;
}

}  // namespace FuzzCommand
