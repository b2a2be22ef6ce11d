/*
 * Keeps the fixed table that ties each command name to its handler and usage description, and
 * builds the help text from such rows. Program::Main lower-cases the first argument, looks it up
 * here and calls the handler of the row it gets back. Program::UsageText passes the whole table to
 * the text builder once and keeps the result. Dispatch and help therefore both follow from a row
 * added to the table.
 */
#include "cli/CommandTable.h"

#include <array>

#include "cli/commands/AssemblyCommands.h"
#include "cli/commands/BatesCommand.h"
#include "cli/commands/FindReplaceCommand.h"
#include "cli/commands/FormCommands.h"
#include "cli/commands/ImageCommands.h"
#include "cli/commands/InspectCommands.h"
#include "cli/commands/MarkingCommands.h"
#include "cli/commands/MetadataCommands.h"
#include "cli/commands/OptimizeCommand.h"
#include "cli/commands/PageCommands.h"
#include "cli/commands/PdfACommands.h"
#include "cli/commands/RedactionCommand.h"
#include "cli/commands/SecurityCommands.h"
#include "cli/commands/SignatureCommands.h"
#include "cli/run/CommandArgs.h"
#include "core/support/Text.h"

namespace Vorn::Pagewright::Cli {

namespace {

// One row per command, in the order of the usage text.
constexpr std::array kCommands{
    Command{u"inspect", &CmdInspect, "Inspect PDF metadata and structure"},
    Command{u"dump-structure", &CmdDumpStructure, "Low-level structural dump for diagnostics"},
    Command{u"analyze-pages", &CmdAnalyzePages, "Classify each page (Digital/Scanned/AlreadyOcrd/Empty)"},
    Command{u"extract-text", &CmdExtractText, "Extract text (plain or --structured)"},
    Command{u"find-replace", &CmdFindReplace, "Find and replace text (--search/--replace or --pairs JSON)"},
    Command{u"merge", &CmdMerge, "Merge multiple PDFs (--inputs a.pdf b.pdf --output merged.pdf)"},
    Command{u"split", &CmdSplit,
            "Split into individual pages (--input --output-dir)\n"
            "or by table of contents: --by-bookmarks [--max-depth N]\n"
            "[--prefix TEXT] [--suffix TEXT] [--number-names]"},
    Command{u"bookmarks", &CmdBookmarks, "List the document outline / table of contents (--input)"},
    Command{u"extract-pages", &CmdExtractPages, "Extract specific pages (--input --output --pages 1,3,5)"},
    Command{u"list-fields", &CmdListFields, "List form fields [--split-duplicate-widgets]"},
    Command{u"fill-form", &CmdFillForm,
            "Fill form fields (--fields JSON) [--flatten] [--align Auto|Left|Center|Right] "
            "[--split-duplicate-widgets]"},
    Command{u"redact", &CmdRedact, "Redact text/areas (--redactions JSON)"},
    Command{u"watermark", &CmdWatermark, "Add text watermark (--text)"},
    Command{u"stamp", &CmdStamp, "Overlay/underlay a PDF stamp (--stamp --mode overlay|underlay)"},
    Command{u"optimize", &CmdOptimize, "Compress and deduplicate (--options JSON)"},
    Command{u"encrypt", &CmdEncrypt, "Encrypt with password (--user-password --owner-password)"},
    Command{u"decrypt", &CmdDecrypt, "Decrypt (--password)"},
    Command{u"rotate", &CmdRotate, "Rotate pages (--angle 90|180|270 [--pages])"},
    Command{u"crop", &CmdCrop, "Set crop box (--rect JSON [--pages])"},
    Command{u"reorder", &CmdReorder, "Reorder pages (--order 3,1,2)"},
    Command{u"delete-pages", &CmdDeletePages, "Delete pages (--pages 2,4)"},
    Command{u"insert-blank-pages", &CmdInsertBlankPages, "Insert blank pages (--insertions JSON)"},
    Command{u"find-images", &CmdFindImages, "List images in PDF [--output-dir to save image files]"},
    Command{u"replace-image", &CmdReplaceImage, "Replace images (--image replacement.jpg [--options JSON])"},
    Command{u"bates-stamp", &CmdBatesStamp, "Sequential Bates numbering [--options JSON]"},
    Command{u"sign", &CmdSign, "Digitally sign (--cert pfx --cert-password [--visible --rect])"},
    Command{u"verify", &CmdVerify, "Verify signatures [--all]"},
    Command{u"pdfa-validate", &CmdPdfAValidate, "Validate PDF/A compliance [--level 1b|2b|2u|3b|3u]"},
    Command{u"pdfa-convert", &CmdPdfAConvert, "Convert to PDF/A (--output [--level])"},
    Command{u"get-metadata", &CmdGetMetadata, "Read XMP + /Info metadata"},
    Command{u"set-xmp", &CmdSetXmp, "Replace the XMP packet (--xmp XML)"},
    Command{u"set-info", &CmdSetInfo, "Replace the /Info dictionary (--info JSON)"},
    Command{u"remove-xmp", &CmdRemoveXmp, "Drop the XMP /Metadata reference"},
    Command{u"remove-info", &CmdRemoveInfo, "Empty the /Info dictionary"},
    Command{u"remove-metadata", &CmdRemoveMetadata, "Drop XMP and empty /Info in one pass"},
};

// The space after the escaped bytes matters: a hex escape runs on over every hex digit, so a "C"
// directly behind it would become part of it. The closing line feed puts the first command on its
// own line.
constexpr std::string_view kUsageHeader =
    "vorn-pdf \xE2\x80\x94 CLI for Vorn.Pagewright\n"
    "\n"
    "Usage: vorn-pdf <command> [--arg value ...]\n"
    "\n"
    "Commands:\n";

// The leading line feed leaves an empty line after the last row, which has already ended its own
// line. WriteUsage in Program.cpp adds the final line feed.
constexpr std::string_view kUsageFooter =
    "\n"
    "Global options:\n"
    "  --help              Show this help\n"
    "\n"
    "Output: JSON on stdout.";

// Two spaces and the name padded to 17: descriptions start in column 19; a
// longer name is followed by one space.
constexpr size_t kNameWidth = 17;
constexpr size_t kDescriptionColumn = 2 + kNameWidth;

}  // namespace

// The span views an array with static storage, so it and pointers to its rows stay valid for the
// whole run.
std::span<const Command> Commands() { return kCommands; }

// Scans the rows in order and returns a pointer into the table, so there is nothing to free. The
// comparison is case-sensitive, so callers lower-case first.
const Command* FindCommand(std::u16string_view name) {
    for (const Command& c : kCommands)
        if (c.name == name) return &c;
    return nullptr;
}

// With the full table this gives 5 header lines, 35 command lines, 2 continuation lines (both from
// split) and 5 footer lines: the 47 that Program.h states. Adding a row changes that count.
std::string BuildUsageText(std::span<const Command> commands) {
    std::string text(kUsageHeader);
    for (const Command& c : commands) {
        const std::string name = Text::Utf8Encode(c.name);
        text += "  ";
        text += name;
        // The size counts bytes, which equals the printed width only while names are ASCII.
        // "merge" gets 12 spaces; "insert-blank-pages", 18 long, gets 1, so its description starts
        // in column 21. The comparison also keeps the unsigned subtraction from wrapping.
        text.append(name.size() < kNameWidth ? kNameWidth - name.size() : 1, ' ');
        for (char ch : c.usage) {
            text.push_back(ch);
            // Indents after each line feed inside a description, so a description must not end in
            // one: that would leave a line of blanks.
            if (ch == '\n') text.append(kDescriptionColumn, ' ');
        }
        text.push_back('\n');
    }
    text += kUsageFooter;
    return text;
}

}  // namespace Vorn::Pagewright::Cli
