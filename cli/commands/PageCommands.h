#pragma once

// Handlers of the page-editing commands: rotate, crop, reorder, delete-pages
// and insert-blank-pages.

namespace Vorn::Pagewright::Cli {

class CommandArgs;

// --input, --output, --angle (strict integer, parsed before any file is
// read), --pages (optional page list): the PdfPageEditResult.
int CmdRotate(const CommandArgs& args);
// --input, --output, --rect (PdfRect JSON; null is an argument error),
// --pages (optional, parsed before the rectangle): the PdfPageEditResult.
int CmdCrop(const CommandArgs& args);
// --input, --output, --order (page list, required non-blank).
int CmdReorder(const CommandArgs& args);
// --input, --output, --pages (page list, required non-blank).
int CmdDeletePages(const CommandArgs& args);
// --input, --output, --insertions (JSON array of PdfBlankPageInsertion; null
// is an empty list): the handler reads the input and writes the new file.
int CmdInsertBlankPages(const CommandArgs& args);

}  // namespace Vorn::Pagewright::Cli
