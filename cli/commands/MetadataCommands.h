#pragma once

// Handlers of the metadata commands: get-metadata, set-xmp, set-info,
// remove-xmp, remove-info and remove-metadata.

namespace Vorn::Pagewright::Cli {

class CommandArgs;

// --input (required): the PdfMetadataInfo.
int CmdGetMetadata(const CommandArgs& args);
// --input, --output (required), --xmp (the packet text; absent: empty).
int CmdSetXmp(const CommandArgs& args);
// --input, --output, --info (required; a PdfInfoDict as JSON, null: empty).
int CmdSetInfo(const CommandArgs& args);
// --input, --output (required).
int CmdRemoveXmp(const CommandArgs& args);
int CmdRemoveInfo(const CommandArgs& args);
int CmdRemoveMetadata(const CommandArgs& args);

}  // namespace Vorn::Pagewright::Cli
