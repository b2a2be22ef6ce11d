#pragma once

// The argument list of one run as the handlers read it. Every read goes
// through the option grammar of Program, so values, flags, lists and errors
// are exactly those of GetArg, RequireArg, HasFlag, GetArgList,
// ParsePageList, ParseInt32 and ParseJson. Nothing is parsed when the value
// is built: each read happens when the handler asks for it, so the order of
// a handler's reads decides which error a faulty command line reports.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Program.h"

namespace Vorn::Pagewright::Cli {

// Looks up an environment variable by name: its bytes, or none when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment (getenv).
std::optional<std::string> ProcessEnvironment(std::string_view name);

class CommandArgs {
public:
    // The whole list, command included (element 0). Tests pass their own
    // environment; the tool reads the process's.
    explicit CommandArgs(std::vector<std::u16string> args, EnvironmentLookup environment = ProcessEnvironment);

    const std::vector<std::u16string>& All() const { return args_; }

    // A valued option (Program::GetArg / Program::RequireArg).
    std::optional<std::u16string> Get(std::u16string_view name) const;
    std::u16string Require(std::u16string_view name) const;
    // The same as a file path (UTF-8, as the file functions take it).
    std::optional<std::string> GetPath(std::u16string_view name) const;
    std::string RequirePath(std::u16string_view name) const;

    // Program::HasFlag.
    bool Flag(std::u16string_view name) const;
    // Program::GetArgList: the values after the option up to the next "--".
    std::vector<std::u16string> List(std::u16string_view name) const;

    // Program::ParsePageList of the option's value: none when the option is
    // absent, empty or blank.
    std::optional<std::vector<int32_t>> PageList(std::u16string_view name) const;
    // A strict integer (Program::ParseInt32) of a required / an optional value.
    int32_t RequireInt32(std::u16string_view name) const;
    std::optional<int32_t> GetInt32(std::u16string_view name) const;
    // An integer read leniently: none when absent or when the value is not a
    // 32-bit integer (the format and overflow errors are swallowed).
    std::optional<int32_t> TryGetInt32(std::u16string_view name) const;
    // Program::ParsePdfALevel of the option's value.
    PdfALevel Level(std::u16string_view name) const;

    // An options object read leniently (Program::ParseJson): none for an
    // absent, empty or blank value and for the JSON null.
    template <class T>
    std::optional<T> Json(std::u16string_view name) const {
        return Program::ParseJson<T>(Get(name));
    }
    // A required fixed-shape value read directly: a missing option is an
    // argument error, a blank value a JSON error; none for the JSON null.
    template <class T>
    std::optional<T> RequireJson(std::u16string_view name) const {
        return CliJsonContext::Deserialize<T>(Require(name));
    }
    // An optional fixed-shape value read directly when present: none when
    // absent or the JSON null, a JSON error when blank.
    template <class T>
    std::optional<T> DirectJson(std::u16string_view name) const {
        std::optional<std::u16string> text = Get(name);
        if (!text) return std::nullopt;
        return CliJsonContext::Deserialize<T>(*text);
    }

    // A password: the option's value when present, else the environment
    // variable's value (UTF-8; set but empty is an empty password), else none.
    // A password never appears in a message.
    std::optional<std::u16string> GetPassword(std::u16string_view name, std::string_view variable) const;
    // As GetPassword; neither given is the missing-argument error of the option.
    std::u16string RequirePassword(std::u16string_view name, std::string_view variable) const;

private:
    std::vector<std::u16string> args_;
    EnvironmentLookup environment_;
};

}  // namespace Vorn::Pagewright::Cli
