#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/json/JsonTypeInfo.h"
#include "cli/run/CliResponse.h"
#include "cli/run/Console.h"

namespace Vorn::Pagewright::Cli {

// The tool's entry and its answers. The entry (Main, RunFromMain, the usage
// text) is defined in cli/ProgramEntry.cpp above the command table; the
// envelopes the handlers answer with, here and in Program.cpp.
class Program {
public:
    // The process entry: ignores SIGPIPE (a closed standard output becomes a
    // write error), converts argv (UTF-8) and runs Main.
    static int RunFromMain(int argc, char** argv);
    // The tool's main function over the argument list without the program
    // name; returns the exit code.
    static int Main(const std::vector<std::u16string>& args);

    // Prints the success envelope with the data and returns 0. Whatever
    // serialising raises is raised before anything is written; the line then
    // leaves in pieces as it is serialised.
    template <class T>
    static int Ok(const T& data) {
        return Ok(&data);
    }
    // As Ok(data), with data possibly absent (then left out).
    template <class T>
    static int Ok(const T* data) {
        CliResponse<T> response;
        response.Success = true;
        response.Data = data;
        WriteResponse(response);
        Answered();
        return 0;
    }
    // The success envelope without data: {"success":true}.
    static int Ok();
    // Prints the error envelope on standard output and returns 1.
    static int Fail(std::u16string_view error, std::u16string_view message);

    // The usage text, UTF-8, 47 lines joined by line feeds, no final one.
    static const std::string& UsageText();

private:
    static int Report(const std::exception_ptr& error);
    // After a success line in a process run by RunFromMain: ends the process
    // at once (exit code 0), leaving the memory still held to the system
    // instead of freeing it object by object. Builds with the address
    // sanitizer return and tear down as usual.
    static void Answered();
    // Set by the process entry: library calls from tests always return.
    static inline bool exitWhenAnswered_ = false;

    // A checking pass first, so that a failure leaves no partial line.
    template <class T>
    static void WriteResponse(const CliResponse<T>& response) {
        JsonWriter check(JsonWriter::Mode::Check);
        WriteJsonValue(check, response);
        JsonWriter out([](std::string_view piece) { Console::WriteLinePart(piece); });
        WriteJsonValue(out, response);
        Console::WriteLine(out.Text());
    }
};

}  // namespace Vorn::Pagewright::Cli
