#pragma once

// Handlers of the read-only report commands: inspect, dump-structure,
// analyze-pages and extract-text.

#include <string>
#include <vector>

namespace Vorn::Pagewright::Cli {

// --input (required): the PdfDocumentInfo.
int CmdInspect(const std::vector<std::u16string>& args);
// --input (required): the PdfStructureDump.
int CmdDumpStructure(const std::vector<std::u16string>& args);
// --input (required): an array of PageContentInfo, one per page.
int CmdAnalyzePages(const std::vector<std::u16string>& args);
// --input (required), --pages (page list; absent or blank: every page),
// --structured (flag): the PdfTextResult or PdfStructuredTextResult.
int CmdExtractText(const std::vector<std::u16string>& args);

}  // namespace Vorn::Pagewright::Cli
