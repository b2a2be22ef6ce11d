#pragma once

// Handler of the optimize command.

namespace Vorn::Pagewright::Cli {

class CommandArgs;

// --input and --output (required), --options (PdfOptimizeOptions JSON;
// absent, blank or null: the defaults): the PdfOptimizeResult.
int CmdOptimize(const CommandArgs& args);

}  // namespace Vorn::Pagewright::Cli
