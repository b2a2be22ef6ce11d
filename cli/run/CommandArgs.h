#pragma once

// The argument list of one run as the handlers read it, and the option
// grammar every read goes through: values, flags, lists, page lists,
// integers, enumerations, options objects and PDF/A levels. Nothing is
// parsed when the value is built: each read happens when the handler asks
// for it, so the order of a handler's reads decides which error a faulty
// command line reports.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/json/JsonTypeInfo.h"
#include "core/support/Exceptions.h"
#include "core/support/Unicode.h"
#include "operations/pdfa/PdfALevel.h"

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

    // The reads of this list, each through the grammar below.

    // A valued option (GetArg / RequireArg).
    std::optional<std::u16string> Get(std::u16string_view name) const;
    std::u16string Require(std::u16string_view name) const;
    // The same as a file path (UTF-8, as the file functions take it).
    std::optional<std::string> GetPath(std::u16string_view name) const;
    std::string RequirePath(std::u16string_view name) const;

    // HasFlag.
    bool Flag(std::u16string_view name) const;
    // GetArgList: the values after the option up to the next "--".
    std::vector<std::u16string> List(std::u16string_view name) const;

    // ParsePageList of the option's value: none when the option is
    // absent, empty or blank.
    std::optional<std::vector<int32_t>> PageList(std::u16string_view name) const;
    // A strict integer (ParseInt32) of a required / an optional value.
    int32_t RequireInt32(std::u16string_view name) const;
    std::optional<int32_t> GetInt32(std::u16string_view name) const;
    // An integer read leniently: none when absent or when the value is not a
    // 32-bit integer (the format and overflow errors are swallowed).
    std::optional<int32_t> TryGetInt32(std::u16string_view name) const;
    // ParsePdfALevel of the option's value.
    PdfALevel Level(std::u16string_view name) const;

    // An options object read leniently (ParseJson): none for an
    // absent, empty or blank value and for the JSON null.
    template <class T>
    std::optional<T> Json(std::u16string_view name) const {
        return ParseJson<T>(Get(name));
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
    std::vector<std::u16string> args_;
    EnvironmentLookup environment_;
};

}  // namespace Vorn::Pagewright::Cli
