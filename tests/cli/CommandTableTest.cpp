/*
 * Pins the help text of the command-line tool and the command table it is built from. The whole
 * text is held in kUsage and compared both with what Program hands out and with what
 * BuildUsageText makes of the real table. Made-up rows then fix the layout rules that the real
 * commands don't all reach. The last test ties the table to a second list of names and to the
 * lookup by name. Adding, renaming or moving a command therefore means changing both kUsage and
 * that list, in the same order.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/CommandTable.h"
#include "cli/run/Program.h"
#include "core/support/Text.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Cli;

namespace {

// The whole usage text, byte for byte.
const std::string kUsage =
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

}  // namespace

// Bytes are compared, so the dash in the title has to come out as the UTF-8 bytes E2 80 94, and
// the text has to end at "stdout." with no newline after it.
TEST(CliCommandTable, UsageTextBytes) {
    EXPECT_EQ(Program::UsageText(), kUsage);
    EXPECT_EQ(BuildUsageText(Commands()), kUsage);
}

// The handlers can be null because the expected text depends on names and descriptions alone. With
// no rows at all, the blank line before "Global options:" still has to be there.
TEST(CliCommandTable, UsageLayoutOfRows) {
    // Padding to 17, the one space after a longer name, continuation lines.
    const Command rows[] = {
        {u"ab", nullptr, "Short"},
        {u"a-seventeen-chars", nullptr, "Exactly"},
        {u"a-much-longer-command", nullptr, "Long\nnext line\n"},
    };
    const std::string text = BuildUsageText(rows);
    // A description starts after 2 + 17 = 19 characters, and continuation lines are indented by
    // the same 19. A name of exactly 17 characters fills the padding, so it gets the extra space
    // too and its description starts after 20. The newline that ends the third description opens
    // one more line, which holds only the indent.
    const std::string body = "  ab               Short\n"
                             "  a-seventeen-chars Exactly\n"
                             "  a-much-longer-command Long\n"
                             "                   next line\n"
                             "                   \n";
    // Searching with the heading in front and the footer behind leaves no room for a stray row on
    // either side of the three.
    EXPECT_NE(text.find("Commands:\n" + body + "\nGlobal options:\n"), std::string::npos) << text;
    // Header and footer alone.
    EXPECT_EQ(BuildUsageText({}),
              kUsage.substr(0, kUsage.find("  inspect")) + kUsage.substr(kUsage.find("\nGlobal options:")));
}

TEST(CliCommandTable, RowsAndLookup) {
    const char* const names[] = {
        "inspect",     "dump-structure", "analyze-pages", "extract-text",       "find-replace",
        "merge",       "split",          "bookmarks",     "extract-pages",      "list-fields",
        "fill-form",   "redact",         "watermark",     "stamp",              "optimize",
        "encrypt",     "decrypt",        "rotate",        "crop",               "reorder",
        "delete-pages", "insert-blank-pages", "find-images", "replace-image",   "bates-stamp",
        "sign",        "verify",         "pdfa-validate", "pdfa-convert",       "get-metadata",
        "set-xmp",     "set-info",       "remove-xmp",    "remove-info",        "remove-metadata",
    };
    // Has to stop the test on a mismatch, since the loop indexes the table by the length of this
    // list.
    ASSERT_EQ(Commands().size(), std::size(names));
    for (size_t i = 0; i < std::size(names); ++i) {
        // Must stay a reference: the address of the row is compared below, and a copy would never
        // match.
        const Command& row = Commands()[i];
        EXPECT_EQ(Text::Utf8Encode(row.name), names[i]) << "row " << i;
        EXPECT_NE(row.handler, nullptr) << "row " << i;
        // Comparing addresses shows that the lookup gives back the table's own row. Two rows
        // sharing a name could not both pass, as one name leads to one result.
        EXPECT_EQ(FindCommand(row.name), &row) << "row " << i;
    }
    // Exact names only: no prefixes, no case folding (Main lower-cases first).
    for (std::u16string_view name : {u"", u"insp", u"Inspect", u"inspect ", u"find-replace-x"})
        EXPECT_EQ(FindCommand(name), nullptr) << Text::Utf8Encode(name);
}

