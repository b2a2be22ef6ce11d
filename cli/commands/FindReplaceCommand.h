#pragma once

namespace Vorn::Pagewright::Cli {

class CommandArgs;

// find-replace: --input, --output, then --options (JSON), then --pairs (a
// JSON array of pairs) or else --search and --replace; prints the
// PdfFindReplaceResult.
int CmdFindReplace(const CommandArgs& args);

}  // namespace Vorn::Pagewright::Cli
