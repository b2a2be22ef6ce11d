/*
 * Turns command-line options into calls on PdfPageEditor. The handlers read their options before
 * they call the editor, so a refused option ends the command with no page work begun. Rotate and
 * crop pass the editor's result to Program::Ok, while the other three collect warnings in a local
 * vector and finish through OkWithWarnings. Inserting blank pages works on bytes in memory, so
 * that handler does its own file reading and writing.
 */
#include "cli/commands/PageCommands.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/commands/CommandWarnings.h"
#include "cli/run/CommandArgs.h"
#include "cli/run/Program.h"
#include "cli/shapes/PageShapes.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "operations/pages/PdfPageEditor.h"

namespace Vorn::Pagewright::Cli {

namespace {

// The page options of rotate and crop: none without a page list.
std::optional<PdfPageEditOptions> PageEditOptionsFor(const std::optional<std::vector<int32_t>>& pages) {
    // No list becomes nullopt, not options with an empty PageRange, so the editor can tell a list
    // left out from one that was given.
    if (!pages) return std::nullopt;
    PdfPageEditOptions options;
    options.PageRange = *pages;
    return options;
}

// A required page list that must not be blank.
std::vector<int32_t> RequireNonBlankPageList(const CommandArgs& args, std::u16string_view name, const char* blankMessage) {
    // Two different failures are kept apart: Require deals with the missing option, and a PageList
    // without a value then raises the caller's own message.
    args.Require(name);
    std::optional<std::vector<int32_t>> pages = args.PageList(name);
    if (!pages) throw ArgumentException(blankMessage);
    return std::move(*pages);
}

}  // namespace

int CmdRotate(const CommandArgs& args) {
    std::string input = args.RequirePath(u"input");
    std::string output = args.RequirePath(u"output");
    const int32_t angle = args.RequireInt32(u"angle");
    std::optional<std::vector<int32_t>> pages = args.PageList(u"pages");
    return Program::Ok(PdfPageEditor::RotatePages(input, output, angle, PageEditOptionsFor(pages)));
}

int CmdCrop(const CommandArgs& args) {
    std::string input = args.RequirePath(u"input");
    std::string output = args.RequirePath(u"output");
    std::u16string rectText = args.Require(u"rect");
    std::optional<std::vector<int32_t>> pages = args.PageList(u"pages");
    // An empty optional here means the JSON was null, which has no rectangle to crop to; the check
    // below must come before rect is dereferenced.
    std::optional<PdfRect> rect = CliJsonContext::Deserialize<PdfRect>(rectText);
    if (!rect) throw ArgumentException("Invalid --rect JSON.");
    return Program::Ok(PdfPageEditor::CropPages(input, output, *rect, PageEditOptionsFor(pages)));
}

int CmdReorder(const CommandArgs& args) {
    std::string input = args.RequirePath(u"input");
    std::string output = args.RequirePath(u"output");
    std::vector<int32_t> order = RequireNonBlankPageList(args, u"order", "--order is required (e.g. 3,1,2).");
    std::vector<std::u16string> warnings;
    PdfPageEditor::ReorderPages(input, output, order, &warnings);
    return OkWithWarnings(std::move(warnings));
}

int CmdDeletePages(const CommandArgs& args) {
    std::string input = args.RequirePath(u"input");
    std::string output = args.RequirePath(u"output");
    std::vector<int32_t> pages = RequireNonBlankPageList(args, u"pages", "--pages is required.");
    std::vector<std::u16string> warnings;
    PdfPageEditor::DeletePages(input, output, pages, &warnings);
    return OkWithWarnings(std::move(warnings));
}

int CmdInsertBlankPages(const CommandArgs& args) {
    std::string input = args.RequirePath(u"input");
    std::string output = args.RequirePath(u"output");
    std::optional<PdfBlankPageInsertionArray> insertions = args.RequireJson<PdfBlankPageInsertionArray>(u"insertions");
    Bytes bytes = FileIO::ReadAllBytes(input);
    std::vector<std::u16string> warnings;
    Bytes result = PdfPageEditor::InsertBlankPages(
        bytes, insertions ? insertions->Items : std::vector<PdfBlankPageInsertion>{}, &warnings);
    // The input was read whole and the editor has returned by now, so an exception thrown above
    // leaves the output path unwritten.
    FileIO::WriteAllBytes(output, result);
    return OkWithWarnings(std::move(warnings));
}

}  // namespace Vorn::Pagewright::Cli
