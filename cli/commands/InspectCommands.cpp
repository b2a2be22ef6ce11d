/*
 * Answers the report commands: each handler reads --input, asks PdfInspector or PdfTextExtractor
 * for a result and prints it through Program::Ok, writing no file of its own.
 */
#include "cli/commands/InspectCommands.h"

#include <optional>

#include "cli/run/CommandArgs.h"
#include "cli/run/Program.h"
#include "cli/shapes/InspectShapes.h"
#include "operations/inspect/PdfInspector.h"
#include "text/extract/PdfTextExtractor.h"

namespace Vorn::Pagewright::Cli {

int CmdInspect(const CommandArgs& args) {
    std::string input = args.RequirePath(u"input");
    return Program::Ok(PdfInspector::Inspect(input));
}

int CmdDumpStructure(const CommandArgs& args) {
    std::string input = args.RequirePath(u"input");
    return Program::Ok(PdfInspector::DumpStructure(input));
}

int CmdAnalyzePages(const CommandArgs& args) {
    std::string input = args.RequirePath(u"input");
    std::vector<PageContentInfo> pages = PdfInspector::AnalyzePages(input);
    return Program::Ok(pages);
}

int CmdExtractText(const CommandArgs& args) {
    std::string input = args.RequirePath(u"input");
    // Stays an optional so that no list can be told from a given one: without it the overload that
    // takes the input alone runs.
    std::optional<std::vector<int32_t>> pages = args.PageList(u"pages");
    const bool structured = args.Flag(u"structured");
    // The two modes return different types, so they need separate return statements; one
    // conditional expression could not hold both.
    if (structured)
        return Program::Ok(pages ? PdfTextExtractor::ExtractStructuredText(input, pages)
                                 : PdfTextExtractor::ExtractStructuredText(input));
    return Program::Ok(pages ? PdfTextExtractor::ExtractText(input, pages) : PdfTextExtractor::ExtractText(input));
}

}  // namespace Vorn::Pagewright::Cli
