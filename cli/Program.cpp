#include "cli/Program.h"

#include <unistd.h>

#include <csignal>

#include "cli/CommandArgs.h"
#include "cli/CommandTable.h"
#include "cli/ErrorReport.h"
#include "cli/TextCase.h"
#include "core/support/Text.h"

namespace Vorn::Pagewright::Cli {

namespace {

// Set by the process entry: library calls from tests always return.
bool g_exitWhenAnswered = false;

void WriteUsage() { Console::WriteError(Program::UsageText() + "\n"); }

}  // namespace

const std::string& Program::UsageText() {
    static const std::string text = BuildUsageText(Commands());
    return text;
}

int Program::Ok() { return Ok(static_cast<const std::monostate*>(nullptr)); }

void Program::Answered() {
#ifndef __SANITIZE_ADDRESS__
    // The line went out with write(2); nothing is left in a buffer.
    if (g_exitWhenAnswered) ::_exit(0);
#endif
}

int Program::Fail(std::u16string_view error, std::u16string_view message) {
    CliUntypedResponse response;
    response.Success = false;
    response.Error = std::u16string(error);
    response.Message = std::u16string(message);
    WriteResponse(response);
    return 1;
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

        // A listed command without a handler answers as an unknown one.
        const Command* c = FindCommand(command);
        if (c && c->handler) return c->handler(CommandArgs(args));
        return Fail(u"UnknownCommand", u"Unknown command: " + command);
    } catch (...) {
        return Report(std::current_exception());
    }
}

int Program::RunFromMain(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    g_exitWhenAnswered = true;
    std::vector<std::u16string> args;
    try {
        for (int i = 1; i < argc; ++i) args.push_back(Text::Utf8Decode(argv[i]));
    } catch (...) {
        return Report(std::current_exception());
    }
    return Main(args);
}

}  // namespace Vorn::Pagewright::Cli
