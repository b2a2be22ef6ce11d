/*
 * Turns the arguments of merge, split, bookmarks and extract-pages into calls of PdfMerger and
 * PdfSplitter and prints what comes back. Splitting takes one of two paths: by page, the splitter
 * writes the files under names a callback gives it; by bookmark, it returns the segments and they
 * are written here. Both paths compare the whole list of output names with the input before they
 * go on. Failures leave the handlers as exceptions.
 */
#include "cli/commands/AssemblyCommands.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/commands/CommandWarnings.h"
#include "cli/run/CommandArgs.h"
#include "cli/run/Program.h"
#include "cli/shapes/AssemblyShapes.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "operations/assembly/PdfMerger.h"
#include "operations/assembly/PdfSplitter.h"

namespace Vorn::Pagewright::Cli {

namespace {

// True when both paths name one file: the same absolute path, or the same
// file reached another way (a link, another spelling).
bool IsSameFile(const std::string& a, const std::string& b) {
    // Equal absolute paths settle the question without comparing the files themselves, so this
    // also holds for a path where no file exists.
    if (FileIO::GetFullPath(a) == FileIO::GetFullPath(b)) return true;
    std::error_code error;
    // An output that does not exist yet gives false or an error here; both count as a different
    // file, so a fresh name passes.
    return std::filesystem::equivalent(a, b, error) && !error;
}

// Refuses output files that would replace the input being split: checked
// for all of them before the first is written.
void RefuseInputAsOutput(const std::string& input, const std::vector<std::string>& outputs) {
    for (const std::string& output : outputs)
        if (IsSameFile(output, input))
            throw IOException("The output file '" + FileIO::GetFullPath(output) +
                              "' is the input file; it is not overwritten.");
}

}  // namespace

int CmdMerge(const CommandArgs& args) {
    std::vector<std::u16string> inputs = args.List(u"inputs");
    const std::string output = args.RequirePath(u"output");
    if (inputs.empty()) throw ArgumentException("At least one input file is required via --inputs.");
    std::vector<std::string> paths;
    paths.reserve(inputs.size());
    for (const std::u16string& input : inputs) paths.push_back(Text::Utf8Encode(input));
    std::vector<std::u16string> warnings;
    PdfMerger::Merge(paths, output, &warnings);
    return OkWithWarnings(std::move(warnings));
}

int CmdSplit(const CommandArgs& args) {
    const std::string input = args.RequirePath(u"input");
    const std::string outputDir = args.RequirePath(u"output-dir");
    // Made here for both ways of splitting; CmdSplitByBookmarks does not create the folder itself.
    FileIO::CreateDirectory(outputDir);
    if (args.Flag(u"by-bookmarks")) return CmdSplitByBookmarks(args, input, outputDir);

    std::vector<std::u16string> warnings;
    const std::string stem = FileIO::GetFileNameWithoutExtension(input);
    const std::vector<std::string> paths = PdfSplitter::SplitPagesToFiles(
        input,
        [&](size_t count) {
            std::vector<std::string> names;
            names.reserve(count);
            // Page numbers start at 1 and the stem drops folder and extension: in/report.pdf with
            // 3 pages gives report_page1.pdf to report_page3.pdf in the output folder.
            for (size_t n = 1; n <= count; ++n)
                names.push_back(FileIO::CombinePath(
                    outputDir, stem + "_page" + Numbers::FormatInt(static_cast<int64_t>(n)) + ".pdf"));
            // Throwing inside the callback keeps the names from ever reaching the splitter. An
            // existing report_page1.pdf that links to the input is caught this way, though its
            // path differs.
            RefuseInputAsOutput(input, names);
            return names;
        },
        &warnings);

    SplitResult result;
    for (const std::string& path : paths) result.Files.push_back(Text::Utf8Decode(path));
    // Counted from the paths the splitter returned, so it agrees with the length of Files.
    result.PageCount = static_cast<int32_t>(paths.size());
    result.Warnings = WarningsIfAny(std::move(warnings));
    return Program::Ok(result);
}

int CmdSplitByBookmarks(const CommandArgs& args, const std::string& input, const std::string& outputDir) {
    PdfSplitByBookmarksOptions options;
    options.Prefix = args.Get(u"prefix").value_or(std::u16string());
    options.Suffix = args.Get(u"suffix").value_or(std::u16string());
    // The flag is inverted: titles go into the file names unless --number-names is given.
    options.UseTitlesInFileNames = !args.Flag(u"number-names");
    if (std::optional<int32_t> depth = args.TryGetInt32(u"max-depth")) options.MaxDepth = *depth;

    std::vector<std::u16string> warnings;
    // All segments are held in memory, data included, before the first file is written, so the
    // name check below can still refuse without leaving any output behind.
    std::vector<PdfBookmarkSegment> segments = PdfSplitter::SplitByBookmarks(input, options, &warnings);
    std::vector<std::string> paths;
    paths.reserve(segments.size());
    for (const PdfBookmarkSegment& segment : segments)
        paths.push_back(FileIO::CombinePath(outputDir, Text::Utf8Encode(segment.FileName)));
    // From here on paths runs parallel to segments: paths[i] is the file of segments[i], so
    // neither list may be reordered or filtered alone.
    RefuseInputAsOutput(input, paths);

    BookmarkSplitResult result;
    for (size_t i = 0; i < segments.size(); ++i) {
        FileIO::WriteNewFile(paths[i], segments[i].Data);
        // The title is moved out of the segment, so nothing after this may read it; the file name
        // was already used for paths.
        result.Sections.push_back(BookmarkSection{std::move(segments[i].Title), segments[i].StartPage,
                                                  segments[i].EndPage, Text::Utf8Decode(paths[i])});
    }
    result.SectionCount = static_cast<int32_t>(result.Sections.size());
    result.Warnings = WarningsIfAny(std::move(warnings));
    return Program::Ok(result);
}

int CmdBookmarks(const CommandArgs& args) {
    const std::string input = args.RequirePath(u"input");
    BookmarkListResult result;
    // The reference is not const so that each title can be moved into the answer.
    for (PdfBookmark& bookmark : PdfSplitter::GetBookmarks(input))
        result.Bookmarks.push_back(BookmarkEntry{std::move(bookmark.Title), bookmark.Level, bookmark.StartPage});
    result.Count = static_cast<int32_t>(result.Bookmarks.size());
    return Program::Ok(result);
}

int CmdExtractPages(const CommandArgs& args) {
    const std::string input = args.RequirePath(u"input");
    const std::string output = args.RequirePath(u"output");
    std::optional<std::vector<int32_t>> pages = CommandArgs::ParsePageList(args.Require(u"pages"));
    // No list is an error here, while extract-text takes it to mean every page.
    if (!pages) throw ArgumentException("--pages is required (e.g. 1,3,5).");
    std::vector<std::u16string> warnings;
    // The extraction returns before the output is written, so one that throws leaves an existing
    // output file as it was.
    FileIO::WriteAllBytes(output, PdfSplitter::ExtractPages(input, *pages, &warnings));
    return OkWithWarnings(std::move(warnings));
}

}  // namespace Vorn::Pagewright::Cli
