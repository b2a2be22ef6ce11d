/*
 * Hands the two paths and the parsed redaction list to PdfRedactor and passes its result to
 * Program::Ok.
 */
#include "cli/commands/RedactionCommand.h"

#include <optional>
#include <string>
#include <vector>

#include "cli/run/CommandArgs.h"
#include "cli/run/Program.h"
#include "cli/shapes/RedactionShapes.h"
#include "features/redaction/PdfRedactor.h"

namespace Vorn::Pagewright::Cli {

int CmdRedact(const CommandArgs& args) {
    std::string input = args.RequirePath(u"input");
    std::string output = args.RequirePath(u"output");
    std::optional<PdfRedactionArray> items = args.RequireJson<PdfRedactionArray>(u"redactions");
    // An empty optional still runs the redactor, with zero items, instead of ending in an error.
    return Program::Ok(
        PdfRedactor::Redact(input, output, items ? items->Items : std::vector<PdfRedaction>{}));
}

}  // namespace Vorn::Pagewright::Cli
