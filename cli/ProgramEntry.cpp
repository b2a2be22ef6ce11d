// The entry of Program: dispatch through the command table, the usage text
// and the error envelope of whatever a run raises. It stands above the
// commands, which answer through the envelopes of cli/run/Program.cpp.

#include <malloc.h>

#include <csignal>

#include "cli/CommandTable.h"
#include "cli/run/CommandArgs.h"
#include "cli/run/ErrorReport.h"
#include "cli/run/Program.h"
#include "cli/run/TextCase.h"
#include "core/support/Text.h"

namespace Vorn::Pagewright::Cli {

namespace {

void WriteUsage() { Console::WriteError(Program::UsageText() + "\n"); }

}  // namespace

const std::string& Program::UsageText() {
    static const std::string text = BuildUsageText(Commands());
    return text;
}

int Program::Report(const std::exception_ptr& error) {
    try {
        ErrorReport report = DescribeError(error);
        return Fail(report.kind, report.message);
    } catch (...) {
        // The error line itself could not be written (standard output is
        // closed or full); the exit code still tells.
        return 1;
    }
}

int Program::Main(const std::vector<std::u16string>& args) {
    try {
        // Usage and version requests are answered before dispatch and read
        // no options.
        if (args.empty()) {
            WriteUsage();
            return 1;
        }
        std::u16string command = ToLowerInvariant(args[0]);
        if (command == u"--help" || command == u"-h" || command == u"help") {
            WriteUsage();
            return 0;
        }
        if (command == u"version") return Ok();

        if (const Command* c = FindCommand(command)) return c->handler(CommandArgs(args));
        return Fail(u"UnknownCommand", u"Unknown command: " + command);
    } catch (...) {
        return Report(std::current_exception());
    }
}

int Program::RunFromMain(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // One run of one command: keep freed heap for reuse instead of returning
    // it to the system at every large free (each page fault of a regrown
    // heap costs more than the memory saved).
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TOP_PAD, 16 * 1024 * 1024);
    // Setting those fixes the size from which a block gets a mapping of its
    // own at 128 KiB: a page's working arrays of a few hundred KiB would then
    // be mapped, zeroed by the kernel and unmapped page after page once the
    // heap's free top is used up (a 10,000-page find-replace spent most of
    // its time in page faults). Blocks below 32 MiB (glibc's own ceiling for
    // that size) come from the heap and are reused; larger ones (decoded
    // images) still get their own mapping and are returned when freed.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    exitWhenAnswered_ = true;
    std::vector<std::u16string> args;
    try {
        for (int i = 1; i < argc; ++i) args.push_back(Text::Utf8Decode(argv[i]));
    } catch (...) {
        return Report(std::current_exception());
    }
    return Main(args);
}

}  // namespace Vorn::Pagewright::Cli
