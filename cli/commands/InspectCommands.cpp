#include "cli/commands/InspectCommands.h"

#include <optional>

#include "cli/Program.h"
#include "cli/shapes/InspectShapes.h"
#include "core/support/Text.h"
#include "operations/inspect/PdfInspector.h"
#include "text/extract/PdfTextExtractor.h"

namespace Vorn::Pagewright::Cli {

namespace {

// The path text of a required option, as the file functions take it (UTF-8).
std::string RequirePath(const std::vector<std::u16string>& args, std::u16string_view name) {
    return Text::Utf8Encode(Program::RequireArg(args, name));
}

}  // namespace

int CmdInspect(const std::vector<std::u16string>& args) {
    std::string input = RequirePath(args, u"input");
    return Program::Ok(PdfInspector::Inspect(input));
}

int CmdDumpStructure(const std::vector<std::u16string>& args) {
    std::string input = RequirePath(args, u"input");
    return Program::Ok(PdfInspector::DumpStructure(input));
}

int CmdAnalyzePages(const std::vector<std::u16string>& args) {
    std::string input = RequirePath(args, u"input");
    std::vector<PageContentInfo> pages = PdfInspector::AnalyzePages(input);
    return Program::Ok(pages);
}

int CmdExtractText(const std::vector<std::u16string>& args) {
    std::string input = RequirePath(args, u"input");
    std::optional<std::vector<int32_t>> pages = Program::ParsePageList(Program::GetArg(args, u"pages"));
    const bool structured = Program::HasFlag(args, u"structured");
    if (structured)
        return Program::Ok(pages ? PdfTextExtractor::ExtractStructuredText(input, pages)
                                 : PdfTextExtractor::ExtractStructuredText(input));
    return Program::Ok(pages ? PdfTextExtractor::ExtractText(input, pages) : PdfTextExtractor::ExtractText(input));
}

}  // namespace Vorn::Pagewright::Cli
