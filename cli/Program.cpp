#include "cli/Program.h"

#include <csignal>

#include "cli/CommandTable.h"
#include "cli/ErrorReport.h"
#include "cli/TextCase.h"
#include "core/support/Text.h"

namespace Vorn::Pagewright::Cli {

namespace {

void WriteUsage() { Console::WriteError(Program::UsageText() + "\n"); }

}  // namespace

const std::string& Program::UsageText() {
    static const std::string text =
        "vorn-pdf \xE2\x80\x94 CLI for Vorn.Pagewright\n"
        "\n"
        "Usage: vorn-pdf <command> [--arg value ...]\n"
        "\n"
        "Commands:\n"
        "  inspect          Inspect PDF metadata and structure\n"
        "  dump-structure   Low-level structural dump for diagnostics\n"
        "  analyze-pages    Classify each page (Digital/Scanned/AlreadyOcrd/Empty)\n"
        "  extract-text     Extract text (plain or --structured)\n"
        "  find-replace     Find and replace text (--search/--replace or --pairs JSON)\n"
        "  merge            Merge multiple PDFs (--inputs a.pdf b.pdf --output merged.pdf)\n"
        "  split            Split into individual pages (--input --output-dir)\n"
        "                   or by table of contents: --by-bookmarks [--max-depth N]\n"
        "                   [--prefix TEXT] [--suffix TEXT] [--number-names]\n"
        "  bookmarks        List the document outline / table of contents (--input)\n"
        "  extract-pages    Extract specific pages (--input --output --pages 1,3,5)\n"
        "  list-fields      List form fields [--split-duplicate-widgets]\n"
        "  fill-form        Fill form fields (--fields JSON) [--flatten] [--align "
        "Auto|Left|Center|Right] [--split-duplicate-widgets]\n"
        "  redact           Redact text/areas (--redactions JSON)\n"
        "  watermark        Add text watermark (--text)\n"
        "  stamp            Overlay/underlay a PDF stamp (--stamp --mode overlay|underlay)\n"
        "  optimize         Compress and deduplicate (--options JSON)\n"
        "  encrypt          Encrypt with password (--user-password --owner-password)\n"
        "  decrypt          Decrypt (--password)\n"
        "  rotate           Rotate pages (--angle 90|180|270 [--pages])\n"
        "  crop             Set crop box (--rect JSON [--pages])\n"
        "  reorder          Reorder pages (--order 3,1,2)\n"
        "  delete-pages     Delete pages (--pages 2,4)\n"
        "  insert-blank-pages Insert blank pages (--insertions JSON)\n"
        "  find-images      List images in PDF [--output-dir to save image files]\n"
        "  replace-image    Replace images (--image replacement.jpg [--options JSON])\n"
        "  bates-stamp      Sequential Bates numbering [--options JSON]\n"
        "  sign             Digitally sign (--cert pfx --cert-password [--visible --rect])\n"
        "  verify           Verify signatures [--all]\n"
        "  pdfa-validate    Validate PDF/A compliance [--level 1b|2b|2u|3b|3u]\n"
        "  pdfa-convert     Convert to PDF/A (--output [--level])\n"
        "  get-metadata     Read XMP + /Info metadata\n"
        "  set-xmp          Replace the XMP packet (--xmp XML)\n"
        "  set-info         Replace the /Info dictionary (--info JSON)\n"
        "  remove-xmp       Drop the XMP /Metadata reference\n"
        "  remove-info      Empty the /Info dictionary\n"
        "  remove-metadata  Drop XMP and empty /Info in one pass\n"
        "\n"
        "Global options:\n"
        "  --help              Show this help\n"
        "\n"
        "Output: JSON on stdout.";
    return text;
}

int Program::Ok() { return Ok(static_cast<const std::monostate*>(nullptr)); }

int Program::Fail(std::u16string_view error, std::u16string_view message) {
    CliUntypedResponse response;
    response.Success = false;
    response.Error = std::u16string(error);
    response.Message = std::u16string(message);
    Console::WriteLine(CliJsonContext::Serialize(response));
    return 1;
}

int Program::Report(const std::exception_ptr& error) {
    try {
        ErrorReport report = DescribeError(error);
        return Fail(report.kind, report.message);
    } catch (...) {
        // The error line itself could not be written (standard output is
        // closed or full); the exit code still tells.
        return 1;
    }
}

int Program::Main(const std::vector<std::u16string>& args) {
    try {
        // Usage and version requests are answered before dispatch and read
        // no options.
        if (args.empty()) {
            WriteUsage();
            return 1;
        }
        std::u16string command = ToLowerInvariant(args[0]);
        if (command == u"--help" || command == u"-h" || command == u"help") {
            WriteUsage();
            return 0;
        }
        if (command == u"version") return Ok();

        if (const Command* c = FindCommand(command)) return c->handler(args);
        return Fail(u"UnknownCommand", u"Unknown command: " + command);
    } catch (...) {
        return Report(std::current_exception());
    }
}

int Program::RunFromMain(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::u16string> args;
    try {
        for (int i = 1; i < argc; ++i) args.push_back(Text::Utf8Decode(argv[i]));
    } catch (...) {
        return Report(std::current_exception());
    }
    return Main(args);
}

}  // namespace Vorn::Pagewright::Cli
