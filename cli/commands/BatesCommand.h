#pragma once

// Handler of bates-stamp.

namespace Vorn::Pagewright::Cli {

class CommandArgs;

// --input, --output, --options (BatesStampOptions JSON; absent, blank or
// null: the library's defaults): the BatesStampResult.
int CmdBatesStamp(const CommandArgs& args);

}  // namespace Vorn::Pagewright::Cli
