// The watermark and stamp commands: option order, defaults, modes, errors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/commands/PageCommandsTestUtil.h"
#include "cli/json/JsonTypeInfo.h"
#include "cli/shapes/MarkingShapes.h"
#include "core/document/PdfDocument.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Cli;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;
using namespace page_commands_test;

namespace {

std::string MarkingFixture(const std::string& name) { return SourcePath("tests/fixtures/marking/" + name); }

// The data is spliced in as it stands, so it must already be JSON text. The tests compare it with
// the whole output line, so member order and spacing count too.
std::string MarkingOk(const std::string& data) { return "{\"success\":true,\"data\":" + data + "}"; }

// The decoded content of a page of a written file.
std::string MarkingPageContent(const std::string& path, int page) {
    // Load() runs before Pages and the content are read. The page argument counts from 1 and Pages
    // from 0: page 3 reads Pages.at(2).
    PdfDocument doc(ReadFile(path));
    doc.Load();
    const Bytes content = doc.GetPageContent(doc.Pages.at(static_cast<size_t>(page - 1)));
    return std::string(content.begin(), content.end());
}

}  // namespace

// Many rows could fail for more than one reason, and the error printed shows which check comes
// first. For watermark the order is required options, text, JSON options, input file; for stamp it
// is required options, stamp file, JSON options, input file.
TEST(CliCommandsMarking, ArgumentOrder) {
    const std::string out = " --output " + ShellQuote(TempDir() + "/never.pdf");
    const std::string none = "--input /nonexistent/in.pdf" + out;
    const std::string notFound = ErrorLine("DirectoryNotFoundException",
                                           "Could not find a part of the path \\u0027/nonexistent/in.pdf\\u0027.");
    // Expected to fail with the file error, not the directory error, since only the last part of
    // this path is missing.
    const std::string stampMissing = TempDir() + "/missing-stamp.pdf";
    // A readable input, for the rows that must get as far as the stamp page check. Their range 1-1
    // means stamp.pdf has one page, so 2 and 0 both fall outside.
    const std::string plain = "--input " + ShellQuote(MarkingFixture("plain.pdf")) + out;
    // BytePositionInLine counts the bytes up to the end of the refused token. In
    // {"position":"Diagonal"} the brace, name and colon take 12 bytes and the value 10, which
    // gives 22; for opacity the count ends after the opening bracket, 11 + 1 = 12. A text of one
    // blank is not empty, so that row goes on to the missing input.
    RunPageCases({
        {"watermark", MissingOption("input")},
        {"watermark --input x", MissingOption("output")},
        {"watermark --input x --output y", MissingOption("text")},
        // The text is checked before the input file is read.
        {"watermark " + none + " --text ''",
         ErrorLine("ArgumentException", "Watermark text cannot be null or empty. (Parameter \\u0027text\\u0027)")},
        {"watermark " + none + " --text ' '", notFound},
        // The options are parsed before the library is called.
        {"watermark " + none + " --text A --options '{\"position\":\"Diagonal\"}'",
         ErrorLine("JsonException",
                   "The JSON value could not be converted to Vorn.Pagewright.WatermarkPosition. Path: $.position | "
                   "LineNumber: 0 | BytePositionInLine: 22.")},
        {"watermark " + none + " --text A --options '{\"fontSize\":\"big\"}'",
         ErrorLine("JsonException",
                   "The JSON value could not be converted to System.Double. Path: $.fontSize | LineNumber: 0 | "
                   "BytePositionInLine: 17.")},

        {"stamp --input x --output y", MissingOption("stamp")},
        {"stamp --input x --output y --stamp", MissingOption("stamp")},
        // A missing stamp file is reported before the options are parsed.
        {"stamp " + none + " --stamp " + ShellQuote(stampMissing) + " --options '{'",
         ErrorLine("FileNotFoundException", "Could not find file \\u0027" + stampMissing + "\\u0027.")},
        {"stamp " + none + " --stamp " + ShellQuote(MarkingFixture("stamp.pdf")) + " --options '{\"opacity\":[]}'",
         ErrorLine("JsonException",
                   "The JSON value could not be converted to System.Double. Path: $.opacity | LineNumber: 0 | "
                   "BytePositionInLine: 12.")},
        {"stamp " + none + " --stamp " + ShellQuote(MarkingFixture("stamp.pdf")) + " --mode underlay", notFound},
        {"stamp " + plain + " --stamp " + ShellQuote(MarkingFixture("stamp.pdf")) +
             " --options '{\"stampPageNumber\":2}'",
         ErrorLine("ArgumentException", "Stamp page 2 is out of range (1-1).")},
        {"stamp " + plain + " --stamp " + ShellQuote(MarkingFixture("stamp.pdf")) +
             " --options '{\"stampPageNumber\":0}'",
         ErrorLine("ArgumentException", "Stamp page 0 is out of range (1-1).")},
    });
    // test -e exits with 0 when the path exists, so another code means the failing commands left
    // no output.
    EXPECT_NE(RunCommand("test -e " + ShellQuote(TempDir() + "/never.pdf")).exitCode, 0);
}

// Each case overwrites the same output file, then the printed counts and the content of page 1 are
// checked. The counts alone would not show whether position, size and colour reached the page.
TEST(CliCommandsMarking, WatermarkOptionsAndResults) {
    const std::string out = TempDir() + "/wm.pdf";
    const std::string io = "--input " + ShellQuote(MarkingFixture("plain.pdf")) + " --output " + ShellQuote(out);
    const std::string encrypted = "--input " + ShellQuote(SourcePath("tests/fixtures/core/qpdf_encrypted_rc4.pdf")) +
                                  " --output " + ShellQuote(TempDir() + "/never.pdf");
    struct Case {
        std::string options;
        std::string line;
        std::string mark;  // expected in the content of page 1, empty: page 1 unmarked
    };
    const std::string all = MarkingOk("{\"pagesWatermarked\":3,\"totalPages\":3}");
    // The start of a rotation matrix: cosine, sine, minus sine, cosine. 0.6114 and 0.7913 belong
    // to an angle of about 52.3 degrees; upright text has 1 0 0 1 in this place.
    const std::string across = "0.6114 0.7913 -0.7913 0.6114 ";
    // Absent, empty, blank, null and {} options must all give the default mark. Position is
    // accepted as a name in any case or as a number. In [2,9] page 9 does not exist and is skipped
    // without an error, which leaves a count of 1; an empty range marks no page, while no range
    // marks all three.
    const std::vector<Case> cases{
        {"", all, "/_WmF 48 Tf\n" + across},
        {" --options ''", all, "0.75 0.75 0.75 rg\n"},
        {" --options '  '", all, "/_WmF 48 Tf\n" + across},
        {" --options null", all, "/_WmF 48 Tf\n" + across},
        {" --options '{}'", all, "/_WmF 48 Tf\n" + across},
        // Members not given keep their defaults.
        {" --options '{\"position\":\"top\"}'", all, "/_WmF 48 Tf\n1 0 0 1 "},
        {" --options '{\"Position\":0,\"fontSize\":10}'", all, "/_WmF 10 Tf\n1 0 0 1 "},
        {" --options '{\"textColor\":{\"R\":1,\"G\":0,\"B\":0.5}}'", all, "1 0 0.5 rg\n"},
        {" --options '{\"pageRange\":[2,9]}'", MarkingOk("{\"pagesWatermarked\":1,\"totalPages\":3}"), ""},
        {" --options '{\"pageRange\":[]}'", MarkingOk("{\"pagesWatermarked\":0,\"totalPages\":3}"), ""},
    };
    for (const Case& c : cases) {
        // ASSERT and not EXPECT: after a failed run the file could still be the one of the case
        // before, and the content checks would judge the wrong output.
        ASSERT_EQ(RunPages("watermark " + io + " --text 'CO(PY)'" + c.options), c.line) << c.options;
        const std::string content = MarkingPageContent(out, 1);
        if (c.mark.empty()) {
            EXPECT_EQ(content.find("_WmF"), std::string::npos) << c.options;
        } else {
            EXPECT_NE(content.find(c.mark), std::string::npos) << c.options << "\n" << content;
            // Parentheses delimit a PDF literal string, so those of the text have to be written
            // with a backslash.
            EXPECT_NE(content.find("(CO\\(PY\\)) Tj"), std::string::npos) << c.options;
        }
    }
    EXPECT_EQ(RunPages("watermark " + encrypted + " --text A"),
              ErrorLine("NotSupportedException",
                        "Encrypted PDF files are not supported. Remove the password protection and try again."));
}

TEST(CliCommandsMarking, StampModesAndResults) {
    const std::string out = TempDir() + "/stamped.pdf";
    const std::string io = "--input " + ShellQuote(MarkingFixture("plain.pdf")) + " --output " + ShellQuote(out) +
                           " --stamp " + ShellQuote(MarkingFixture("stamp.pdf"));
    // The content of page 3 before stamping, to be found again inside the stamped page. Page 3 is
    // stamped in every case, also in the one with a page range, so one check fits them all.
    const std::string page = MarkingPageContent(MarkingFixture("plain.pdf"), 3);
    struct Case {
        std::string args;
        std::string line;
        bool underlay;
    };
    const std::string all = MarkingOk("{\"pagesStamped\":3}");
    // Only the full word underlay, in any case, selects that mode; a shortened, padded or empty
    // value falls back to overlay without an error. The row with the page range must stay last,
    // because the checks after the loop read the file it leaves.
    const std::vector<Case> cases{
        {"", all, false},
        {" --mode underlay", all, true},
        {" --mode UnderLay", all, true},
        {" --mode under", all, false},
        {" --mode 'underlay '", all, false},
        {" --mode overlay", all, false},
        {" --mode ''", all, false},
        {" --mode underlay --options null", all, true},
        {" --options '{\"pageRange\":[3,9],\"opacity\":0.5}'", MarkingOk("{\"pagesStamped\":1}"), false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(RunPages("stamp " + io + c.args), c.line) << c.args;
        const std::string content = MarkingPageContent(out, 3);
        if (c.underlay) {
            // Under the page: the stamp comes first in its own q block, and the page's content
            // follows unchanged to the end.
            EXPECT_TRUE(content.starts_with("q\n")) << c.args;
            EXPECT_TRUE(content.ends_with("\n" + page)) << c.args;
        } else {
            // Over the page: its own content in q ... Q, then the stamp.
            EXPECT_TRUE(content.starts_with("q\n" + page + "\nQ\n\nq\n")) << c.args;
            // The page's block is closed before the stamp opens its own, so graphics state the
            // page leaves behind does not reach the stamp.
            EXPECT_TRUE(content.ends_with("\nQ\n")) << c.args;
        }
    }
    // Only page 3 of the last run was stamped, through a translucent state.
    EXPECT_EQ(MarkingPageContent(out, 1), MarkingPageContent(MarkingFixture("plain.pdf"), 1));
    EXPECT_NE(MarkingPageContent(out, 3).find("q\n/_S_OpGS gs\n"), std::string::npos);

    const std::string encrypted = ShellQuote(SourcePath("tests/fixtures/core/qpdf_encrypted_rc4.pdf"));
    const std::string never = ShellQuote(TempDir() + "/never.pdf");
    // The same encrypted file serves as input and stamp, and the message about the input wins. The
    // next check has a plain input, so that the stamp's own message appears.
    EXPECT_EQ(RunPages("stamp --input " + encrypted + " --output " + never + " --stamp " + encrypted),
              ErrorLine("NotSupportedException", "Encrypted PDF files are not supported."));
    EXPECT_EQ(RunPages("stamp --input " + ShellQuote(MarkingFixture("plain.pdf")) + " --output " + never +
                       " --stamp " + encrypted),
              ErrorLine("NotSupportedException", "Stamp PDF is encrypted."));
}

TEST(CliShapesMarking, WrittenAndRead) {
    EXPECT_EQ(CliJsonContext::Serialize(PdfWatermarkResult{2, 5, {}}), "{\"pagesWatermarked\":2,\"totalPages\":5}");
    EXPECT_EQ(CliJsonContext::Serialize(PdfStampResult{4, {}}), "{\"pagesStamped\":4}");
    PdfWatermarkOptions wm;
    EXPECT_EQ(CliJsonContext::Serialize(wm), "{\"position\":\"Across\",\"fontSize\":48,\"opacity\":0.3}");
    // An empty range is written as [], an unset one is left out. The two must stay distinct, since
    // the command marks no page for the first and all pages for the second.
    wm.PageRange = std::vector<int32_t>{};
    wm.Position = WatermarkPosition::Bottom;
    EXPECT_EQ(CliJsonContext::Serialize(wm),
              "{\"position\":\"Bottom\",\"fontSize\":48,\"opacity\":0.3,\"pageRange\":[]}");
    EXPECT_EQ(CliJsonContext::Serialize(PdfStampOptions{}), "{\"stampPageNumber\":1,\"opacity\":1}");

    // Names match in any case, and an enum value may even be a number inside a string: "2" is
    // Center. The range keeps its given order, 3 before 1.
    auto read = CliJsonContext::Deserialize<PdfWatermarkOptions>(u"{\"POSITION\":\"2\",\"pagerange\":[3,1]}");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Position, WatermarkPosition::Center);
    EXPECT_EQ(read->FontSize, 48);
    EXPECT_EQ(read->Opacity, 0.3);
    EXPECT_FALSE(read->TextColor);
    ASSERT_TRUE(read->PageRange);
    EXPECT_EQ(*read->PageRange, (std::vector<int32_t>{3, 1}));

    // An unknown member is skipped together with its nested value, and the members not given keep
    // their defaults.
    auto stamp = CliJsonContext::Deserialize<PdfStampOptions>(u"{\"opacity\":0.25,\"unknown\":{}}");
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->StampPageNumber, 1);
    EXPECT_EQ(stamp->Opacity, 0.25);
    EXPECT_FALSE(stamp->PageRange);
}
