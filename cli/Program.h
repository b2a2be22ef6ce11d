#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/CliResponse.h"
#include "cli/Console.h"
#include "cli/JsonTypeInfo.h"

namespace Vorn::Pagewright::Cli {

class Program {
public:
    // The process entry: ignores SIGPIPE (a closed standard output becomes a
    // write error), converts argv (UTF-8) and runs Main.
    static int RunFromMain(int argc, char** argv);
    // The tool's main function over the argument list without the program
    // name; returns the exit code.
    static int Main(const std::vector<std::u16string>& args);

    // Prints the success envelope with the data and returns 0. The whole line
    // is serialised before anything is written.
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
        Console::WriteLine(CliJsonContext::Serialize(response));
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
};

}  // namespace Vorn::Pagewright::Cli
