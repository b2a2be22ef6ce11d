#pragma once

// Handlers of the image commands.

namespace Vorn::Pagewright::Cli {

class CommandArgs;

// --input (required), --output-dir (optional; created, then each image with
// data saved as "image_" + index + ".jpg", ".jp2", ".bmp" or ".bin"): the
// PdfImageFinderResult with every image's data emptied.
int CmdFindImages(const CommandArgs& args);
// --input, --output, --image (required), --options (PdfImageReplaceOptions
// JSON; absent, blank or null: the defaults): the PdfImageReplaceResult.
int CmdReplaceImage(const CommandArgs& args);

}  // namespace Vorn::Pagewright::Cli
