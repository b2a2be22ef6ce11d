/*
 * Checks the page commands by the one JSON line they print, and the JSON shapes behind their
 * options and results by direct calls. The first two tests are tables of command lines and
 * expected answers, run one after another by RunPageCases: one fixes which fault is reported
 * first, the other the results and the errors that need an open file. The last test calls
 * CliJsonContext without the executable, to pin down how values are written and which input is
 * accepted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/commands/PageCommandsTestUtil.h"
#include "cli/json/JsonTypeInfo.h"
#include "cli/shapes/PageShapes.h"
#include "core/support/Exceptions.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Cli;
using namespace Vorn::Pagewright::Testing;
using namespace page_commands_test;

// Which fault a command line reports depends on the order the handler
// reads its options; a missing file comes last.
TEST(CliCommandsPages, ArgumentOrder) {
    const std::string in = "--input " + PagesInput();
    const std::string out = "--output " + ShellQuote(TempDir() + "/out.pdf");
    // This input does not exist, so a case that expects notFound shows that its options passed the
    // checks made before the file is opened.
    const std::string none = "--input /nonexistent/in.pdf " + out;
    const std::string notFound = ErrorLine("DirectoryNotFoundException",
                                       "Could not find a part of the path \\u0027/nonexistent/in.pdf\\u0027.");
    // An option that stands last without a value counts as missing. BytePositionInLine is the
    // number of bytes read up to the end of the offending token: in {"x":"a"} the string "a"
    // covers bytes 5 to 7, which gives 8, and "Bogus" likewise ends at 30. A null rectangle is
    // refused, while null insertions get as far as opening the file. The key "X" is accepted for
    // x, and +90 is a valid angle although 90.0 is not.
    RunPageCases({
        {"rotate", MissingOption("input")},
        {"rotate --angle 90 --input", MissingOption("input")},
        {"rotate --angle 90 --input x", MissingOption("output")},
        {"rotate --input x --output y", MissingOption("angle")},
        // The angle is parsed strictly before any file is read; whether it is a
        // multiple of 90 is checked once the file is open.
        {"rotate " + none + " --angle 90.0",
         ErrorLine("FormatException", "The input string \\u002790.0\\u0027 was not in a correct format.")},
        {"rotate " + none + " --angle 3000000000",
         ErrorLine("OverflowException", "Value was either too large or too small for an Int32.")},
        {"rotate " + none + " --angle 45", notFound},
        {"rotate " + in + " " + out + " --angle 45",
         ErrorLine("ArgumentException", "Rotation must be a multiple of 90 degrees. (Parameter \\u0027degrees\\u0027)")},
        {"rotate " + none + " --angle 90 --pages 1,,2",
         ErrorLine("FormatException", "The input string \\u0027\\u0027 was not in a correct format.")},
        {"rotate " + none + " --angle +90", notFound},

        {"crop --input x --output y", MissingOption("rect")},
        // Pages are parsed before the rectangle.
        {"crop " + none + " --rect null --pages x",
         ErrorLine("FormatException", "The input string \\u0027x\\u0027 was not in a correct format.")},
        {"crop " + none + " --rect null", ErrorLine("ArgumentException", "Invalid --rect JSON.")},
        {"crop " + none + " --rect ''",
         ErrorLine("JsonException",
               "The input does not contain any JSON tokens. Expected the input to start with a valid JSON token, "
               "while isFinalBlock is true. Path: $ | LineNumber: 0 | BytePositionInLine: 0.")},
        {"crop " + none + " --rect '{\"x\":\"a\"}'",
         ErrorLine("JsonException",
               "The JSON value could not be converted to System.Double. Path: $.x | LineNumber: 0 | "
               "BytePositionInLine: 8.")},
        {"crop " + none + " --rect '{\"X\":1}'", notFound},

        {"reorder --input x --output y", MissingOption("order")},
        {"reorder " + none + " --order '  '", ErrorLine("ArgumentException", "--order is required (e.g. 3,1,2).")},
        {"reorder " + none + " --order ''", ErrorLine("ArgumentException", "--order is required (e.g. 3,1,2).")},
        {"reorder " + none + " --order 3,1,2", notFound},

        {"delete-pages --input x --output y", MissingOption("pages")},
        {"delete-pages " + none + " --pages ' '", ErrorLine("ArgumentException", "--pages is required.")},
        {"delete-pages " + none + " --pages 2", notFound},

        {"insert-blank-pages --input x --output y", MissingOption("insertions")},
        // The insertions are read before the file.
        {"insert-blank-pages " + none + " --insertions '{\"afterPage\":1}'",
         ErrorLine("JsonException",
               "The JSON value could not be converted to Vorn.Pagewright.PdfBlankPageInsertion[]. Path: $ | "
               "LineNumber: 0 | BytePositionInLine: 1.")},
        {"insert-blank-pages " + none + " --insertions '[{\"afterPage\":1,\"size\":\"Bogus\"}]'",
         ErrorLine("JsonException",
               "The JSON value could not be converted to Vorn.Pagewright.PdfPageSize. Path: $[0].size | "
               "LineNumber: 0 | BytePositionInLine: 30.")},
        {"insert-blank-pages " + none + " --insertions null", notFound},
    });
}

TEST(CliCommandsPages, ResultsAndLibraryErrors) {
    const std::string dir = TempDir();
    const std::string in = "--input " + PagesInput();
    // The cases share this output path, so a later success overwrites an earlier file; the table
    // compares printed lines, not file contents.
    const std::string out = dir + "/out.pdf";
    const std::string io = in + " --output " + ShellQuote(out);
    // Encrypted input gets an output path of its own, so that its absence can be checked after the
    // table has run.
    const std::string encrypted =
        "--input " + ShellQuote(SourcePath("tests/fixtures/core/qpdf_encrypted_rc4.pdf")) + " --output " +
        ShellQuote(dir + "/never.pdf");
    const std::string refused = ErrorLine("NotSupportedException", "Encrypted PDF files are not supported.");
    const std::string ok = "{\"success\":true}";
    // This wording comes from rotate, crop and delete-pages; reorder reports a bad page number
    // with a different message that gives the range as (1-4).
    auto outside = [](const std::string& n) {
        return ErrorLine("ArgumentOutOfRangeException",
                         "Page number " + n + " is out of range. Document has 4 pages. (Parameter \\u0027pageNumbers\\u0027)");
    };
    // Command names, option names and JSON keys match in any letter case. A blank --pages means
    // the whole document, so angle 0 still reports 4 pages, while '3 , 1' is trimmed and reports
    // 2. One bad number refuses the whole call: 3,1,9 fails for page 9. A page size may be given
    // as a number or as a name in any case.
    RunPageCases({
        {"rotate " + io + " --angle 90", "{\"success\":true,\"data\":{\"pagesModified\":4}}"},
        {"ROTATE " + io + " --ANGLE -90 --pages '3 , 1'", "{\"success\":true,\"data\":{\"pagesModified\":2}}"},
        {"rotate " + io + " --angle 90 --pages '3,1,9'", outside("9")},
        {"rotate " + io + " --angle 0 --pages ' '", "{\"success\":true,\"data\":{\"pagesModified\":4}}"},
        {"crop " + io + " --rect '{\"x\":1,\"Y\":2}' --pages 2", "{\"success\":true,\"data\":{\"pagesModified\":1}}"},
        {"crop " + io + " --rect '{}' --pages 7", outside("7")},
        {"reorder " + io + " --order 3,1,2", ok},
        {"reorder " + io + " --order 1,5", ErrorLine("ArgumentException", "Page number 5 is out of range (1-4).")},
        {"reorder " + io + " --order 2,2", ErrorLine("ArgumentException", "Duplicate page number 2 in order.")},
        {"delete-pages " + io + " --pages 2,4", ok},
        {"delete-pages " + io + " --pages 4,3,2,1", ErrorLine("ArgumentException", "Cannot delete all pages.")},
        {"delete-pages " + io + " --pages 5", outside("5")},
        {"insert-blank-pages " + io + " --insertions '[{},{\"AFTERPAGE\":4,\"size\":2},{\"size\":\"a5\"}]'", ok},
        {"insert-blank-pages " + io + " --insertions null", ok},
        {"rotate " + encrypted + " --angle 90", refused},
        {"crop " + encrypted + " --rect '{}'", refused},
        {"reorder " + encrypted + " --order 1", refused},
        {"delete-pages " + encrypted + " --pages 1", refused},
        {"insert-blank-pages " + encrypted + " --insertions '[]'", refused},
    });
    // The test command exits with 0 if the path exists, so a non-zero code means that none of the
    // refused runs left a file behind.
    EXPECT_NE(RunCommand("test -e " + ShellQuote(dir + "/never.pdf")).exitCode, 0);
}

TEST(CliShapesPages, WrittenAndRead) {
    // The empty second member leaves no key in the output.
    EXPECT_EQ(CliJsonContext::Serialize(PdfPageEditResult{7, {}}), "{\"pagesModified\":7}");
    // Whole doubles are written without a fraction, and very small ones with an exponent of at
    // least two digits: 1e-7 becomes 1E-07.
    EXPECT_EQ(CliJsonContext::Serialize(PdfRect{1.5, -2, 0, 1e-7}),
              "{\"x\":1.5,\"y\":-2,\"width\":0,\"height\":1E-07}");
    PdfPageEditOptions options;
    // A page range that is not set is left out, not written as null.
    EXPECT_EQ(CliJsonContext::Serialize(options), "{}");
    options.PageRange = std::vector<int32_t>{3, 1};
    EXPECT_EQ(CliJsonContext::Serialize(options), "{\"pageRange\":[3,1]}");
    // A size with no name, here 9, is written as a plain number, so the value is not lost.
    EXPECT_EQ(CliJsonContext::Serialize(PdfBlankPageInsertionArray{{{0, PdfPageSize::A4}, {2, PdfPageSize::Tabloid},
                                                                     {1, static_cast<PdfPageSize>(9)}}}),
              "[{\"afterPage\":0,\"size\":\"A4\"},{\"afterPage\":2,\"size\":\"Tabloid\"},{\"afterPage\":1,\"size\":9}]");

    // Keys match in any case, an unknown key is skipped together with its array, and a repeated
    // key takes the last value: x is 1 first and 5 in the end. The absent width stays 0.
    auto rect = CliJsonContext::Deserialize<PdfRect>(u"{\"HEIGHT\":4,\"x\":1,\"y\":2,\"unknown\":[1],\"x\":5}");
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->X, 5);
    EXPECT_EQ(rect->Y, 2);
    EXPECT_EQ(rect->Width, 0);
    EXPECT_EQ(rect->Height, 4);
    // A JSON null gives an empty optional and does not throw; callers have to test the result
    // before they use it.
    EXPECT_FALSE(CliJsonContext::Deserialize<PdfRect>(u"null"));

    // Reading does not check ranges: afterPage -3 and the undefined size 42 come through
    // unchanged. Names match in any case, and the number 5 stands for Tabloid.
    auto list = CliJsonContext::Deserialize<PdfBlankPageInsertionArray>(
        u"[{}, {\"afterPage\": -3, \"Size\": \"legal\"}, {\"size\": 5}, {\"size\": 42}]");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->Items.size(), 4u);
    EXPECT_EQ(list->Items[0].AfterPage, 0);
    EXPECT_EQ(list->Items[0].Size, PdfPageSize::Letter);
    EXPECT_EQ(list->Items[1].AfterPage, -3);
    EXPECT_EQ(list->Items[1].Size, PdfPageSize::Legal);
    EXPECT_EQ(list->Items[2].Size, PdfPageSize::Tabloid);
    EXPECT_EQ(static_cast<int32_t>(list->Items[3].Size), 42);
    EXPECT_FALSE(CliJsonContext::Deserialize<PdfBlankPageInsertionArray>(u"null"));
    // Null is accepted for the whole array but not for one of its items.
    EXPECT_THROW(CliJsonContext::Deserialize<PdfBlankPageInsertionArray>(u"[null]"), JsonException);
    // A fraction is not cut down to an integer: 1.5 is refused.
    EXPECT_THROW(CliJsonContext::Deserialize<PdfBlankPageInsertionArray>(u"[{\"afterPage\":1.5}]"), JsonException);
}
