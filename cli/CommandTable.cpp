#include "cli/CommandTable.h"

#include <array>

namespace Vorn::Pagewright::Cli {

namespace {

// One row per command, in the order of the usage text, e.g.
//   {u"inspect", &Program::CmdInspect},
// A command joins the table together with the feature behind it.
constexpr std::array<Command, 0> kCommands{};

}  // namespace

std::span<const Command> Commands() { return kCommands; }

const Command* FindCommand(std::u16string_view name) {
    for (const Command& c : kCommands)
        if (c.name == name) return &c;
    return nullptr;
}

}  // namespace Vorn::Pagewright::Cli
