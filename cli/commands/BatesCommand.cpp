/*
 * Answers bates-stamp by handing both paths and the parsed options to PdfBatesStamper; the options
 * pointer is null when none were given and otherwise points to a local that outlives the call.
 */
#include "cli/commands/BatesCommand.h"

#include <optional>
#include <string>

#include "cli/run/CommandArgs.h"
#include "cli/run/Program.h"
#include "cli/shapes/BatesShapes.h"
#include "features/marking/PdfBatesStamper.h"

namespace Vorn::Pagewright::Cli {

int CmdBatesStamp(const CommandArgs& args) {
    std::string input = args.RequirePath(u"input");
    std::string output = args.RequirePath(u"output");
    std::optional<BatesStampOptions> options = args.Json<BatesStampOptions>(u"options");
    return Program::Ok(PdfBatesStamper::Stamp(input, output, options ? &*options : nullptr));
}

}  // namespace Vorn::Pagewright::Cli
