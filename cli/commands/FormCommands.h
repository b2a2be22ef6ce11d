#pragma once

// Handlers of the form commands.

namespace Vorn::Pagewright::Cli {

class CommandArgs;

// --input (required), --split-duplicate-widgets (flag): the list of
// PdfFormField.
int CmdListFields(const CommandArgs& args);

}  // namespace Vorn::Pagewright::Cli
