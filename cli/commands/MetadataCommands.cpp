/*
 * Prints the metadata of a document or writes a changed copy of it. The handlers that change
 * something share one pattern: both paths are read first, PdfMetadataEditor does the work and
 * fills a local list of warnings, and OkWithWarnings turns that list into the answer.
 */
#include "cli/commands/MetadataCommands.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands/CommandWarnings.h"
#include "cli/run/CommandArgs.h"
#include "cli/run/Program.h"
#include "cli/shapes/MetadataShapes.h"
#include "operations/metadata/PdfMetadataEditor.h"

namespace Vorn::Pagewright::Cli {

int CmdGetMetadata(const CommandArgs& args) {
    std::string input = args.RequirePath(u"input");
    return Program::Ok(PdfMetadataEditor::GetMetadata(input));
}

int CmdSetXmp(const CommandArgs& args) {
    std::string input = args.RequirePath(u"input");
    std::string output = args.RequirePath(u"output");
    // An absent --xmp is no error: the editor gets an empty text. --info of set-info, by contrast,
    // is required.
    std::u16string xmp = args.Get(u"xmp").value_or(std::u16string());
    std::vector<std::u16string> warnings;
    PdfMetadataEditor::SetXmp(input, output, xmp, &warnings);
    return OkWithWarnings(std::move(warnings));
}

int CmdSetInfo(const CommandArgs& args) {
    std::string input = args.RequirePath(u"input");
    std::string output = args.RequirePath(u"output");
    std::optional<PdfInfoDict> info = args.RequireJson<PdfInfoDict>(u"info");
    // RequireJson can return no value; a default-built dictionary then takes its place, because
    // the dereference below needs an engaged optional.
    if (!info) info.emplace();
    std::vector<std::u16string> warnings;
    PdfMetadataEditor::SetInfo(input, output, &*info, &warnings);
    return OkWithWarnings(std::move(warnings));
}

int CmdRemoveXmp(const CommandArgs& args) {
    std::string input = args.RequirePath(u"input");
    std::string output = args.RequirePath(u"output");
    std::vector<std::u16string> warnings;
    PdfMetadataEditor::RemoveXmp(input, output, &warnings);
    return OkWithWarnings(std::move(warnings));
}

int CmdRemoveInfo(const CommandArgs& args) {
    std::string input = args.RequirePath(u"input");
    std::string output = args.RequirePath(u"output");
    std::vector<std::u16string> warnings;
    PdfMetadataEditor::RemoveInfo(input, output, &warnings);
    return OkWithWarnings(std::move(warnings));
}

int CmdRemoveMetadata(const CommandArgs& args) {
    std::string input = args.RequirePath(u"input");
    std::string output = args.RequirePath(u"output");
    std::vector<std::u16string> warnings;
    // One editor call covers the whole removal, so there is a single output and a single list of
    // warnings, with no intermediate file between two steps.
    PdfMetadataEditor::RemoveMetadata(input, output, &warnings);
    return OkWithWarnings(std::move(warnings));
}

}  // namespace Vorn::Pagewright::Cli
