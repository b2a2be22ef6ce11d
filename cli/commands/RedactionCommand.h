#pragma once

namespace Vorn::Pagewright::Cli {

class CommandArgs;

// redact: --input, --output, --redactions (a JSON array of PdfRedaction; the
// JSON null is an empty array); prints the PdfRedactionResult.
int CmdRedact(const CommandArgs& args);

}  // namespace Vorn::Pagewright::Cli
