#pragma once

#include <string>
#include <vector>

namespace Vorn::Pagewright::Cli {

// find-replace: --input, --output, then --options (JSON), then --pairs (a
// JSON array of pairs) or else --search and --replace; prints the
// PdfFindReplaceResult.
int CmdFindReplace(const std::vector<std::u16string>& args);

}  // namespace Vorn::Pagewright::Cli
