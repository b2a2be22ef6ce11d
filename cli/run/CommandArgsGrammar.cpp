// The option grammar of CommandArgs: value lookup, flags, lists, page lists,
// integers and PDF/A levels.

#include "cli/run/CommandArgs.h"
#include "cli/run/TextCase.h"
#include "core/support/Exceptions.h"
#include "core/support/Numbers.h"

namespace Vorn::Pagewright::Cli {

namespace {

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// The argument is "--" followed by the name, ignoring ASCII case.
bool IsOption(std::u16string_view arg, std::u16string_view name) {
    // The length test runs first, so the reads of arg[0], arg[1] and arg[i + 2] stay in range. For
    // the name "pages" only arguments of 5 + 2 = 7 units go on, and "--PAGES" then matches.
    if (arg.size() != name.size() + 2 || arg[0] != u'-' || arg[1] != u'-') return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (AsciiLower(arg[i + 2]) != AsciiLower(name[i])) return false;
    return true;
}

bool StartsWithDashes(std::u16string_view arg) { return arg.size() >= 2 && arg[0] == u'-' && arg[1] == u'-'; }

}  // namespace

std::optional<std::u16string> CommandArgs::GetArg(const std::vector<std::u16string>& args,
                                               std::u16string_view name) {
    // Stopping one short of the end keeps args[i + 1] valid, so an option in last place has no
    // value. The bound is written as i + 1 < size because size() - 1 would wrap round for an empty
    // list.
    for (size_t i = 1; i + 1 < args.size(); ++i)
        if (IsOption(args[i], name)) return args[i + 1];
    return std::nullopt;
}

std::u16string CommandArgs::RequireArg(const std::vector<std::u16string>& args, std::u16string_view name) {
    std::optional<std::u16string> value = GetArg(args, name);
    if (!value) throw MissingArgument(name);
    return std::move(*value);
}

ArgumentException CommandArgs::MissingArgument(std::u16string_view name) {
    return ArgumentException(u"Missing required argument: --" + std::u16string(name));
}

bool CommandArgs::HasFlag(const std::vector<std::u16string>& args, std::u16string_view name) {
    for (size_t i = 1; i < args.size(); ++i)
        if (IsOption(args[i], name)) return true;
    return false;
}

std::vector<std::u16string> CommandArgs::GetArgList(const std::vector<std::u16string>& args,
                                                std::u16string_view name) {
    std::vector<std::u16string> values;
    size_t i = 1;
    while (i < args.size() && !IsOption(args[i], name)) ++i;
    // The first step passes the option itself. When it was not found, i already equals the size,
    // so the loop body never runs and the list stays empty. Only a double dash ends the values:
    // "-5" is kept.
    for (++i; i < args.size() && !StartsWithDashes(args[i]); ++i) values.push_back(args[i]);
    return values;
}

int32_t CommandArgs::ParseInt32(std::u16string_view text) { return Numbers::ParseInt32(text); }

std::optional<std::vector<int32_t>> CommandArgs::ParsePageList(const std::optional<std::u16string>& text) {
    if (!text || Unicode::IsBlank(*text)) return std::nullopt;
    std::vector<int32_t> pages;
    std::u16string_view rest = *text;
    for (;;) {
        size_t comma = rest.find(u',');
        // Without a comma, find gives npos and substr takes all that is left. "3, 1" yields "3",
        // then " 1", which is trimmed to "1"; "3," ends with an empty piece that still goes to
        // ParseInt32.
        pages.push_back(ParseInt32(Unicode::Trim(rest.substr(0, comma))));
        // Leaving here matters: npos + 1 wraps to 0, so the remove_prefix below would drop nothing
        // and the last piece would be parsed again without end.
        if (comma == std::u16string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return pages;
}

PdfALevel CommandArgs::ParsePdfALevel(const std::optional<std::u16string>& text) {
    if (!text || Unicode::IsBlank(*text)) return PdfALevel::PdfA2b;
    std::u16string key;
    // "PDF/A-3b" becomes "pdf/a-3b" and then "pdfa3b", the long name of its row. Spaces are kept,
    // so "pdfa 3b" matches no row and falls through to the default.
    for (char16_t c : ToLowerInvariant(*text))
        if (c != u'-' && c != u'/') key.push_back(c);
    struct Row {
        std::u16string_view shortName, longName;
        PdfALevel level;
    };
    static constexpr Row kLevels[] = {
        {u"1b", u"pdfa1b", PdfALevel::PdfA1b}, {u"2b", u"pdfa2b", PdfALevel::PdfA2b},
        {u"2u", u"pdfa2u", PdfALevel::PdfA2u}, {u"3b", u"pdfa3b", PdfALevel::PdfA3b},
        {u"3u", u"pdfa3u", PdfALevel::PdfA3u},
    };
    for (const Row& row : kLevels)
        if (key == row.shortName || key == row.longName) return row.level;
    return PdfALevel::PdfA2b;
}

}  // namespace Vorn::Pagewright::Cli
