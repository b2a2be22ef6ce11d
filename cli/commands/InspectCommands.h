#pragma once

// Handlers of the read-only report commands: inspect, dump-structure,
// analyze-pages and extract-text.

namespace Vorn::Pagewright::Cli {

class CommandArgs;

// --input (required): the PdfDocumentInfo.
int CmdInspect(const CommandArgs& args);
// --input (required): the PdfStructureDump.
int CmdDumpStructure(const CommandArgs& args);
// --input (required): an array of PageContentInfo, one per page.
int CmdAnalyzePages(const CommandArgs& args);
// --input (required), --pages (page list; absent or blank: every page),
// --structured (flag): the PdfTextResult or PdfStructuredTextResult.
int CmdExtractText(const CommandArgs& args);

}  // namespace Vorn::Pagewright::Cli
