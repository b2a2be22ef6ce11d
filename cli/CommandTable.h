#pragma once

// The commands the tool dispatches to, in the order of the usage text, and
// the usage text built from them. The handlers of one command family live in
// cli/commands/<Family>Command(s).{h,cpp}; the types they print and read, in
// cli/shapes/<Family>Shapes.h beside them.

#include <span>
#include <string>
#include <string_view>

namespace Vorn::Pagewright::Cli {

class CommandArgs;

// A handler takes the whole argument list (command included), prints the
// success envelope through Program::Ok and returns its exit code; it reports
// failures by raising them.
using CommandHandler = int (*)(const CommandArgs& args);

struct Command {
    std::u16string_view name;  // lower case, matched exactly
    CommandHandler handler;  // never null
    // The usage description (ASCII); each "\n" starts a continuation line
    // under the description column.
    std::string_view usage;
};

// Every command, one row each.
std::span<const Command> Commands();

// The row of that exact (already lower-cased) name, or nullptr.
const Command* FindCommand(std::u16string_view name);

// The usage text: a header, one line per command (two spaces, the name
// padded to 17, the description) and its continuation lines, and a footer;
// lines joined by line feeds, no final one.
std::string BuildUsageText(std::span<const Command> commands);

}  // namespace Vorn::Pagewright::Cli
