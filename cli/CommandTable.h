#pragma once

// The commands the tool dispatches to, in the order of the usage text.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Vorn::Pagewright::Cli {

// A handler takes the whole argument list (command included), prints the
// success envelope through Program::Ok and returns its exit code; it reports
// failures by raising them.
using CommandHandler = int (*)(const std::vector<std::u16string>& args);

struct Command {
    std::u16string_view name;  // lower case, matched exactly
    CommandHandler handler;
};

// Every command, one row each.
std::span<const Command> Commands();

// The command of that exact (already lower-cased) name, or nullptr.
const Command* FindCommand(std::u16string_view name);

}  // namespace Vorn::Pagewright::Cli
