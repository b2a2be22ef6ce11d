#include "cli/commands/FormCommands.h"

#include <string>
#include <vector>

#include "cli/CommandArgs.h"
#include "cli/Program.h"
#include "cli/shapes/FormShapes.h"
#include "features/forms/PdfFormFiller.h"

namespace Vorn::Pagewright::Cli {

int CmdListFields(const CommandArgs& args) {
    std::string input = args.RequirePath(u"input");
    const bool split = args.Flag(u"split-duplicate-widgets");
    const std::vector<PdfFormField> fields = PdfFormFiller::GetFields(input, split);
    return Program::Ok(fields);
}

}  // namespace Vorn::Pagewright::Cli
