/*
 * Gives typed access to named command arguments. Lookups search the stored list anew on each call,
 * and the typed readers build on Get, where absence is an empty optional, or on Require. Only the
 * password readers also consult the environment lookup given to the constructor.
 */
#include "cli/run/CommandArgs.h"

#include <cstdlib>
#include <utility>

#include "core/support/Exceptions.h"
#include "core/support/Text.h"

namespace Vorn::Pagewright::Cli {

std::optional<std::string> ProcessEnvironment(std::string_view name) {
    // The name is copied because getenv needs a terminated string, which a view does not promise.
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

CommandArgs::CommandArgs(std::vector<std::u16string> args, EnvironmentLookup environment)
    : args_(std::move(args)), environment_(std::move(environment)) {}

std::optional<std::u16string> CommandArgs::Get(std::u16string_view name) const {
    return GetArg(args_, name);
}

std::u16string CommandArgs::Require(std::u16string_view name) const { return RequireArg(args_, name); }

std::optional<std::string> CommandArgs::GetPath(std::u16string_view name) const {
    std::optional<std::u16string> value = Get(name);
    // Absence stays distinct from an empty path.
    if (!value) return std::nullopt;
    return Text::Utf8Encode(*value);
}

std::string CommandArgs::RequirePath(std::u16string_view name) const { return Text::Utf8Encode(Require(name)); }

bool CommandArgs::Flag(std::u16string_view name) const { return HasFlag(args_, name); }

std::vector<std::u16string> CommandArgs::List(std::u16string_view name) const {
    return GetArgList(args_, name);
}

std::optional<std::vector<int32_t>> CommandArgs::PageList(std::u16string_view name) const {
    return ParsePageList(Get(name));
}

int32_t CommandArgs::RequireInt32(std::u16string_view name) const { return ParseInt32(Require(name)); }

// Only absence gives nullopt; a value that is present but malformed still raises, unlike in
// TryGetInt32.
std::optional<int32_t> CommandArgs::GetInt32(std::u16string_view name) const {
    std::optional<std::u16string> value = Get(name);
    if (!value) return std::nullopt;
    return ParseInt32(*value);
}

std::optional<int32_t> CommandArgs::TryGetInt32(std::u16string_view name) const {
    std::optional<std::u16string> value = Get(name);
    if (!value) return std::nullopt;
    // Bad format and overflow are treated like a missing argument, so the caller cannot tell them
    // apart; other exceptions pass through.
    try {
        return ParseInt32(*value);
    } catch (const FormatException&) {
        return std::nullopt;
    } catch (const OverflowException&) {
        return std::nullopt;
    }
}

PdfALevel CommandArgs::Level(std::u16string_view name) const { return ParsePdfALevel(Get(name)); }

std::optional<std::u16string> CommandArgs::GetPassword(std::u16string_view name, std::string_view variable) const {
    // The argument wins, and the environment is then not read.
    if (std::optional<std::u16string> value = Get(name)) return value;
    // Calling an empty std::function would throw, so having no lookup counts as having no
    // variable.
    if (!environment_) return std::nullopt;
    std::optional<std::string> fromEnvironment = environment_(variable);
    if (!fromEnvironment) return std::nullopt;
    return Text::Utf8Decode(*fromEnvironment);
}

std::u16string CommandArgs::RequirePassword(std::u16string_view name, std::string_view variable) const {
    std::optional<std::u16string> value = GetPassword(name, variable);
    // Raised only after both argument and environment gave nothing; the error names the argument,
    // not the variable.
    if (!value) throw MissingArgument(name);
    return std::move(*value);
}

}  // namespace Vorn::Pagewright::Cli
