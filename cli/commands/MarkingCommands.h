#pragma once

// Handlers of the marking commands watermark and stamp.

namespace Vorn::Pagewright::Cli {

class CommandArgs;

// --input, --output, --text (required), --options (PdfWatermarkOptions JSON;
// absent, blank or null: the defaults): the PdfWatermarkResult.
int CmdWatermark(const CommandArgs& args);
// --input, --output, --stamp (required), --mode (underlay, any case, or
// overlay), --options (PdfStampOptions JSON): the PdfStampResult.
int CmdStamp(const CommandArgs& args);

}  // namespace Vorn::Pagewright::Cli
