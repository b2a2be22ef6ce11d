#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/CliResponse.h"
#include "cli/Console.h"
#include "cli/JsonTypeInfo.h"
#include "core/support/Exceptions.h"
#include "core/support/Unicode.h"
#include "operations/pdfa/PdfALevel.h"

namespace Vorn::Pagewright::Cli {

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

    // Option grammar. Element 0 of the argument list is the command and is
    // never an option; an option is "--" followed by its name, ignoring ASCII
    // case. Each call scans the whole list; repeated options after the first
    // and anything not asked for are ignored.

    // The element after the first option among elements 1 to n-2, unchanged
    // (it may be empty or begin with "--"); none when absent or last.
    static std::optional<std::u16string> GetArg(const std::vector<std::u16string>& args,
                                                 std::u16string_view name);
    // GetArg, or ArgumentException "Missing required argument: --name".
    static std::u16string RequireArg(const std::vector<std::u16string>& args,
                                     std::u16string_view name);
    // The error RequireArg raises for a missing option.
    static ArgumentException MissingArgument(std::u16string_view name);
    // True when any element from 1 to the last is the option (values count).
    static bool HasFlag(const std::vector<std::u16string>& args, std::u16string_view name);
    // The elements after the first occurrence of the option, up to the next
    // one beginning with "--"; empty when the option is absent.
    static std::vector<std::u16string> GetArgList(const std::vector<std::u16string>& args,
                                                  std::u16string_view name);
    // Comma-separated integers, each trimmed of white space and parsed by
    // ParseInt32 (an empty piece is a FormatException); order, duplicates,
    // zero and negatives kept. None for absent, empty or blank text.
    static std::optional<std::vector<int32_t>> ParsePageList(const std::optional<std::u16string>& text);
    // A decimal 32-bit integer: white space (U+0009-000D, U+0020) around,
    // one optional sign, ASCII digits. FormatException "The input string
    // '…' was not in a correct format." / OverflowException "Value was either
    // too large or too small for an Int32.".
    static int32_t ParseInt32(std::u16string_view text);
    // An enumeration value from option text (see JsonParseEnumText); false
    // when the text fits neither a number nor names.
    template <JsonEnumType E>
    static bool TryParseEnum(std::u16string_view text, E& out) {
        return JsonValue<E>::TryParse(text, out);
    }
    // An options object: none for absent, empty or blank text and for the
    // JSON null; otherwise the text deserialised through the JSON context
    // (JsonException when it does not fit). Fixed-shape options call
    // CliJsonContext::Deserialize directly, so a blank value is an error.
    template <class T>
    static std::optional<T> ParseJson(const std::optional<std::u16string>& text) {
        if (!text || Unicode::IsBlank(*text)) return std::nullopt;
        return CliJsonContext::Deserialize<T>(*text);
    }
    // Lower-cased, every "-" and "/" removed, then 1b/pdfa1b, 2b/pdfa2b,
    // 2u/pdfa2u, 3b/pdfa3b, 3u/pdfa3u; anything else (absent included) is
    // PdfA2b, without an error.
    static PdfALevel ParsePdfALevel(const std::optional<std::u16string>& text);

private:
    static int Report(const std::exception_ptr& error);
    // After a success line in a process run by RunFromMain: ends the process
    // at once (exit code 0), leaving the memory still held to the system
    // instead of freeing it object by object. Builds with the address
    // sanitizer return and tear down as usual.
    static void Answered();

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
