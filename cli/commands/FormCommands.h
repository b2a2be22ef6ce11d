#pragma once

// Handlers of the form commands.

namespace Vorn::Pagewright::Cli {

class CommandArgs;

// --input (required), --split-duplicate-widgets (flag): the list of
// PdfFormField.
int CmdListFields(const CommandArgs& args);

// --input, --output, --fields (JSON object of texts; null fills nothing),
// --flatten, --split-duplicate-widgets (flags), --align: the
// PdfFormFillResult of the fill (flattening adds nothing to it).
int CmdFillForm(const CommandArgs& args);

}  // namespace Vorn::Pagewright::Cli
