/*
 * Runs the optimizer from one path to another and hands its result to Program::Ok. Both paths are
 * required before the options JSON is parsed, and all three before any optimizing starts.
 */
#include "cli/commands/OptimizeCommand.h"

#include <optional>

#include "cli/run/CommandArgs.h"
#include "cli/run/Program.h"
#include "cli/shapes/OptimizeShapes.h"
#include "operations/optimize/PdfOptimizer.h"

namespace Vorn::Pagewright::Cli {

int CmdOptimize(const CommandArgs& args) {
    const std::string input = args.RequirePath(u"input");
    const std::string output = args.RequirePath(u"output");
    const std::optional<PdfOptimizeOptions> options = args.Json<PdfOptimizeOptions>(u"options");
    return Program::Ok(PdfOptimizer::Optimize(input, output, options.value_or(PdfOptimizeOptions{})));
}

}  // namespace Vorn::Pagewright::Cli
