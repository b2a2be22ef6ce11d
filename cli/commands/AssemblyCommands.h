#pragma once

// Handlers of the commands that build new documents from whole pages:
// merge, split (by page or by the outline), bookmarks and extract-pages.

#include <string>

namespace Vorn::Pagewright::Cli {

class CommandArgs;

// --inputs (list), --output (required); the list is read first, the output
// next, then an empty list is refused. Prints no data.
int CmdMerge(const CommandArgs& args);
// --input, --output-dir (required; the folder is created with its parents
// before anything else), --by-bookmarks (flag). Writes <stem>_page<n>.pdf
// per page and prints the SplitResult; with the flag, CmdSplitByBookmarks.
int CmdSplit(const CommandArgs& args);
// --prefix, --suffix, --number-names (flag), --max-depth (read leniently:
// a value that is no 32-bit integer leaves the depth at 1). Writes each
// segment under its file name and prints the BookmarkSplitResult.
int CmdSplitByBookmarks(const CommandArgs& args, const std::string& input, const std::string& outputDir);
// --input (required): the BookmarkListResult.
int CmdBookmarks(const CommandArgs& args);
// --input, --output, --pages (required; a blank list is refused). Prints
// no data.
int CmdExtractPages(const CommandArgs& args);

}  // namespace Vorn::Pagewright::Cli
