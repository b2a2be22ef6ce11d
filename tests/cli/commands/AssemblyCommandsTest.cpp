/*
 * Runs the merge, split, bookmarks and extract-pages commands through the executable and compares
 * the JSON line they print with the exact text expected. RunAssembly starts the program and ties
 * its exit code to the printed envelope, Failure builds the expected error line, and Written
 * reopens an output with the engine's own parser to count pages and read the first page's content.
 * The shapes behind those lines are also serialized and read in process, without the executable.
 * Tests that could damage their input work on a copy in the temporary folder, so the fixtures stay
 * untouched.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/run/CliResponse.h"
#include "cli/shapes/AssemblyShapes.h"
#include "core/document/PdfDocument.h"
#include "core/support/Exceptions.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Cli;
using namespace Vorn::Pagewright::Testing;

namespace {

const std::string kAssemblyExe = ShellQuote(VORN_PDF_EXE);

std::string AssemblyInput(const std::string& name) { return SourcePath("tests/fixtures/assembly/" + name); }

// The output line of a run without its line feed; the exit code must match
// the envelope.
std::string RunAssembly(const std::string& args) {
    CommandResult r = RunCommand(kAssemblyExe + " " + args);
    // Only one line feed is removed, so an extra blank line would still show up in a comparison.
    // The empty test comes first because back() on an empty string is undefined.
    std::string line = !r.out.empty() && r.out.back() == '\n' ? r.out.substr(0, r.out.size() - 1) : r.out;
    // rfind with position 0 can match only at the start, so this is a prefix test. A success
    // envelope demands exit code 0; anything else, empty output included, demands 1.
    EXPECT_EQ(r.exitCode, line.rfind("{\"success\":true", 0) == 0 ? 0 : 1) << args << "\n" << line;
    // Errors are reported in the JSON on standard output, so standard error must stay empty for
    // failing runs too.
    EXPECT_EQ(r.err, "") << args;
    return line;
}

std::string Failure(const std::string& kind, const std::string& message) {
    return "{\"success\":false,\"error\":\"" + kind + "\",\"message\":\"" + message + "\"}";
}

// Page count and the first page's decoded content of a written file.
std::pair<int, std::string> Written(const std::string& path) {
    Engine::PdfDocument doc(ReadFile(path));
    doc.Load();
    // Without this return, Pages[0] would be read from an empty list. The pair {0, ""} makes the
    // caller's page count check fail instead.
    if (doc.Pages.empty()) return {0, ""};
    const Bytes content = doc.GetPageContent(doc.Pages[0]);
    return {doc.PageCount(), std::string(content.begin(), content.end())};
}

}  // namespace

TEST(CliCommandsAssembly, Shapes) {
    // A default result still writes its count and an empty array. The third member, left empty in
    // these values, does not appear in the JSON at all.
    EXPECT_EQ(CliJsonContext::Serialize(SplitResult{}), "{\"pageCount\":0,\"files\":[]}");
    EXPECT_EQ(CliJsonContext::Serialize(SplitResult{2, {u"out/a_page1.pdf", u"C:\\x"}, {}}),
              "{\"pageCount\":2,\"files\":[\"out/a_page1.pdf\",\"C:\\\\x\"]}");
    BookmarkSplitResult split{1, {BookmarkSection{u"A & B", 1, 3, u"o/A & B.pdf"}}, {}};
    EXPECT_EQ(CliJsonContext::Serialize(split),
              "{\"sectionCount\":1,\"sections\":[{\"title\":\"A \\u0026 B\",\"startPage\":1,\"endPage\":3,"
              "\"file\":\"o/A \\u0026 B.pdf\"}]}");
    BookmarkListResult list{2, {BookmarkEntry{u"\u00C9t\u00E9", 1, 0}, BookmarkEntry{}}};
    EXPECT_EQ(CliJsonContext::Serialize(list),
              "{\"count\":2,\"bookmarks\":[{\"title\":\"\\u00C9t\\u00E9\",\"level\":1,\"startPage\":0},"
              "{\"title\":\"\",\"level\":0,\"startPage\":0}]}");
    CliResponse<BookmarkListResult> envelope;
    envelope.Success = true;
    BookmarkListResult empty;
    // Data holds only the address, so the result must stay alive until the envelope has been
    // serialized.
    envelope.Data = &empty;
    EXPECT_EQ(CliJsonContext::Serialize(envelope), "{\"success\":true,\"data\":{\"count\":0,\"bookmarks\":[]}}");

    // Read back with defaults and members matched in any case.
    std::optional<BookmarkSection> read = CliJsonContext::Deserialize<BookmarkSection>(u"{\"TITLE\":\"t\",\"endpage\":4}");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Title, u"t");
    EXPECT_EQ(read->EndPage, 4);
    EXPECT_EQ(read->File, u"");
    // A quoted number is not converted for an integer member: "3" raises JsonException where a
    // plain 3 would be the proper form.
    EXPECT_THROW(CliJsonContext::Deserialize<SplitResult>(u"{\"pageCount\":\"3\"}"), JsonException);
}

// Some command lines have more than one fault, and the expected line fixes which is reported
// first. A bare "merge" complains about --output and not about the inputs, while a bare "split"
// names --input before --output-dir. With --max-depth 0 on a file without bookmarks, the depth is
// refused before the missing outline is noticed.
TEST(CliCommandsAssembly, ArgumentErrorsInReadingOrder) {
    const std::string dir = TempDir();
    const std::string plain = ShellQuote(AssemblyInput("plain.pdf"));
    const std::string out = ShellQuote(dir + "/out.pdf");
    const std::string missing = dir + "/missing.pdf";
    // The args go through a shell, so '' passes an empty argument and ' ' a blank one. These
    // differ from leaving the option out: a missing --pages and a blank --pages give different
    // messages.
    struct Case {
        std::string args;
        std::string line;
    } cases[] = {
        {"merge", Failure("ArgumentException", "Missing required argument: --output")},
        {"merge --inputs " + plain, Failure("ArgumentException", "Missing required argument: --output")},
        {"merge --inputs --output " + out,
         Failure("ArgumentException", "At least one input file is required via --inputs.")},
        {"merge --output " + out + " --inputs " + plain + " ''",
         Failure("ArgumentException", "Input path cannot be null or empty.")},
        {"merge --inputs " + ShellQuote(missing) + " --output " + out,
         Failure("FileNotFoundException", "Could not find file \\u0027" + missing + "\\u0027.")},
        {"split", Failure("ArgumentException", "Missing required argument: --input")},
        {"split --input " + plain, Failure("ArgumentException", "Missing required argument: --output-dir")},
        {"split --input " + plain + " --output-dir ''",
         Failure("ArgumentException", "The value cannot be an empty string. (Parameter \\u0027path\\u0027)")},
        {"split --by-bookmarks --input " + plain + " --output-dir " + ShellQuote(dir) + " --max-depth 0",
         Failure("ArgumentException", "MaxDepth must be at least 1. (Parameter \\u0027options\\u0027)")},
        {"split --by-bookmarks --input " + plain + " --output-dir " + ShellQuote(dir),
         Failure("InvalidOperationException",
                 "The PDF has no usable bookmarks (table of contents) to split on. Either it contains no outline, or "
                 "no bookmark destinations could be resolved to pages.")},
        {"bookmarks", Failure("ArgumentException", "Missing required argument: --input")},
        {"extract-pages --pages 1", Failure("ArgumentException", "Missing required argument: --input")},
        {"extract-pages --input " + plain + " --pages 1",
         Failure("ArgumentException", "Missing required argument: --output")},
        {"extract-pages --input " + plain + " --output " + out,
         Failure("ArgumentException", "Missing required argument: --pages")},
        {"extract-pages --input " + plain + " --output " + out + " --pages ' '",
         Failure("ArgumentException", "--pages is required (e.g. 1,3,5).")},
        {"extract-pages --input " + plain + " --output " + out + " --pages 1,x",
         Failure("FormatException", "The input string \\u0027x\\u0027 was not in a correct format.")},
        {"extract-pages --input " + plain + " --output " + out + " --pages 3",
         Failure("ArgumentOutOfRangeException",
                 "Page number 3 is out of range. Document has 2 pages. (Parameter \\u0027pageNumbers\\u0027)")},
        {"extract-pages --input " + ShellQuote(SourcePath("tests/fixtures/core/qpdf_encrypted_rc4.pdf")) +
             " --output " + out + " --pages 1",
         Failure("NotSupportedException",
                 "Cannot extract pages from encrypted PDF files. Remove password protection first.")},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(RunAssembly(cases[i].args), cases[i].line) << "case " << i;
    // Many of the cases name this file as their output. Since each of them fails, its absence
    // shows that none left a partial file behind.
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.pdf"));

    // The output folder is made, with its parents, even when the split fails.
    const std::string deep = dir + "/a/b/c";
    EXPECT_EQ(RunAssembly("split --input " + ShellQuote(missing) + " --output-dir " + ShellQuote(deep)),
              Failure("FileNotFoundException", "Could not find file \\u0027" + missing + "\\u0027."));
    // None of a, b and c existed before the run, so all three levels were created although the
    // input could not be found.
    EXPECT_TRUE(std::filesystem::is_directory(deep));
}

TEST(CliCommandsAssembly, MergeInEitherOptionOrder) {
    const std::string dir = TempDir();
    const std::string a = ShellQuote(AssemblyInput("plain.pdf"));
    const std::string b = ShellQuote(AssemblyInput("hand_tree.pdf"));
    // --inputs takes a run of values. In the first order it must stop at --output, in the second
    // it runs to the end of the line; both must give the same file.
    for (const std::string& args : {"merge --inputs " + a + " " + b + " --output " + ShellQuote(dir + "/m.pdf"),
                                    "merge --output " + ShellQuote(dir + "/m.pdf") + " --inputs " + a + " " + b}) {
        ASSERT_EQ(RunAssembly(args), "{\"success\":true}");
        const auto [pages, first] = Written(dir + "/m.pdf");
        // The two inputs have 2 and 3 pages, which makes 5. The check on the first page's text
        // then shows that the inputs were joined in the order given.
        EXPECT_EQ(pages, 5) << args;
        EXPECT_NE(first.find("(Plain page 1)"), std::string::npos) << args;
        // Both rounds write to the same path. Removing the file keeps the second round from
        // passing on the output of the first.
        std::filesystem::remove(dir + "/m.pdf");
    }
}

TEST(CliCommandsAssembly, SplitByPages) {
    const std::string dir = TempDir();
    // The copy gets a name with two dots to show that only the last extension is cut off: the stem
    // is "report.final", giving report.final_page1.pdf.
    const std::string input = dir + "/report.final.pdf";
    std::filesystem::copy_file(AssemblyInput("hand_tree.pdf"), input);
    // The output folder is passed with a trailing slash, yet the reported paths must have a single
    // slash before the file name.
    EXPECT_EQ(RunAssembly("split --input " + ShellQuote(input) + " --output-dir " + ShellQuote(dir + "/out/")),
              "{\"success\":true,\"data\":{\"pageCount\":3,\"files\":[\"" + dir + "/out/report.final_page1.pdf\",\"" +
                  dir + "/out/report.final_page2.pdf\",\"" + dir + "/out/report.final_page3.pdf\"]}}");
    for (int n = 1; n <= 3; ++n) {
        const auto [pages, content] = Written(dir + "/out/report.final_page" + std::to_string(n) + ".pdf");
        EXPECT_EQ(pages, 1);
        EXPECT_NE(content.find("(Inherited page " + std::to_string(n) + ")"), std::string::npos) << n;
    }
}

TEST(CliCommandsAssembly, BookmarksAndSplitByBookmarks) {
    const std::string outline = ShellQuote(AssemblyInput("outline.pdf"));
    // The outline comes back as a flat list in reading order, with nesting kept only in level: 1
    // for top entries, 2 for their children. Start pages count from 1.
    EXPECT_EQ(RunAssembly("bookmarks --input " + outline),
              "{\"success\":true,\"data\":{\"count\":5,\"bookmarks\":[{\"title\":\"Intro\",\"level\":1,\"startPage\":1},"
              "{\"title\":\"Methods\",\"level\":1,\"startPage\":4},{\"title\":\"Setup\",\"level\":2,\"startPage\":5},"
              "{\"title\":\"\\u03A9 R\\u00E9sultats\",\"level\":2,\"startPage\":6},{\"title\":\"intro\",\"level\":1,"
              "\"startPage\":9}]}}");
    EXPECT_EQ(RunAssembly("bookmarks --input " + ShellQuote(AssemblyInput("plain.pdf"))),
              "{\"success\":true,\"data\":{\"count\":0,\"bookmarks\":[]}}");

    const std::string dir = TempDir();
    // A depth that is no integer stays 1.
    EXPECT_EQ(RunAssembly("split --input " + outline + " --output-dir " + ShellQuote(dir) +
                          " --by-bookmarks --max-depth abc"),
              "{\"success\":true,\"data\":{\"sectionCount\":3,\"sections\":[{\"title\":\"Intro\",\"startPage\":1,"
              "\"endPage\":3,\"file\":\"" + dir + "/Intro.pdf\"},{\"title\":\"Methods\",\"startPage\":4,\"endPage\":8,"
              "\"file\":\"" + dir + "/Methods.pdf\"},{\"title\":\"intro\",\"startPage\":9,\"endPage\":10,\"file\":\"" +
                  dir + "/intro_2.pdf\"}]}}");
    // Pages 4 to 8 inclusive are 8 - 4 + 1 = 5 pages.
    EXPECT_EQ(Written(dir + "/Methods.pdf").first, 5);

    // Numbered names with prefix and suffix; depth 2 reaches the children.
    const std::string line = RunAssembly("split --input " + outline + " --output-dir " + ShellQuote(dir + "/n") +
                                         " --by-bookmarks --max-depth ' 2 ' --number-names --prefix p- --suffix -s");
    EXPECT_NE(line.find("\"sectionCount\":5,"), std::string::npos) << line;
    EXPECT_NE(line.find("{\"title\":\"\\u03A9 R\\u00E9sultats\",\"startPage\":6,\"endPage\":8,\"file\":\"" + dir +
                        "/n/p-section_04-s.pdf\"}"),
              std::string::npos)
        << line;
    EXPECT_TRUE(std::filesystem::exists(dir + "/n/p-section_05-s.pdf"));
}

TEST(CliCommandsAssembly, SplitNeverOverwritesItsInput) {
    const std::string dir = TempDir();
    // The copy is named after the first bookmark and lies in the output folder, so the file for
    // section "Intro" would land exactly on the input.
    const std::string input = dir + "/Intro.pdf";
    std::filesystem::copy_file(AssemblyInput("outline.pdf"), input);
    const Bytes before = ReadFile(input);
    EXPECT_EQ(RunAssembly("split --by-bookmarks --input " + ShellQuote(input) + " --output-dir " + ShellQuote(dir)),
              Failure("IOException", "The output file \\u0027" + input + "\\u0027 is the input file; it is not "
                                     "overwritten."));
    EXPECT_EQ(ReadFile(input), before);
    // The refusal also leaves no file for a later section behind, so the run does not stop halfway
    // with part of its output written.
    EXPECT_FALSE(std::filesystem::exists(dir + "/Methods.pdf"));

    // The same file reached through a link in the output folder.
    std::filesystem::create_directory(dir + "/pages");
    // The link has the name that page 2's output would get. Its path text differs from the
    // input's, so comparing path strings would not notice that writing through it changes the
    // input.
    std::filesystem::create_symlink(input, dir + "/pages/Intro_page2.pdf");
    const std::string line =
        RunAssembly("split --input " + ShellQuote(input) + " --output-dir " + ShellQuote(dir + "/pages"));
    // Only the start of the line is compared, which fixes the error kind but leaves the wording of
    // the message open.
    EXPECT_EQ(line.rfind("{\"success\":false,\"error\":\"IOException\"", 0), 0u) << line;
    EXPECT_EQ(ReadFile(input), before);
}
