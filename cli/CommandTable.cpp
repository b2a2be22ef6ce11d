#include "cli/CommandTable.h"

#include <array>

#include "cli/commands/FindReplaceCommand.h"
#include "cli/commands/InspectCommands.h"

namespace Vorn::Pagewright::Cli {

namespace {

// One row per command, in the order of the usage text, e.g.
//   Command{u"inspect", &CmdInspect},
// A command joins the table together with the feature behind it.
constexpr std::array kCommands{
    Command{u"inspect", &CmdInspect},
    Command{u"dump-structure", &CmdDumpStructure},
    Command{u"analyze-pages", &CmdAnalyzePages},
    Command{u"extract-text", &CmdExtractText},
    Command{u"find-replace", &CmdFindReplace},
};

}  // namespace

std::span<const Command> Commands() { return kCommands; }

const Command* FindCommand(std::u16string_view name) {
    for (const Command& c : kCommands)
        if (c.name == name) return &c;
    return nullptr;
}

}  // namespace Vorn::Pagewright::Cli
