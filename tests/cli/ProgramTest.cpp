/*
 * Tests the command line program inside the test process, without starting the executable. Calls
 * go through RunMain, or straight to Program's Ok, Fail and Main while a Console::Capture collects
 * what would be printed. The tests follow a call from choosing the command, through the JSON
 * envelope and a failing output, to the mapping of exceptions to error names and messages. A
 * capture lasts for its scope, so tests that need a fresh one open a new block.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "MainRun.h"
#include "cli/run/Console.h"
#include "cli/run/ErrorReport.h"
#include "cli/run/Program.h"
#include "cli/run/TextCase.h"
#include "core/support/Exceptions.h"
#include "core/support/Text.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Cli;

using Testing::MainRun;
using Testing::RunMain;

namespace {

// Lets the tables write text as UTF-8 where the program works with UTF-16.
std::u16string U(const char* utf8) { return Text::Utf8Decode(utf8); }

}  // namespace

TEST(CliProgram, DispatchTable) {
    // UsageText ends without a line feed; the printed form has one more.
    const std::string usage = Program::UsageText() + "\n";
    struct Case {
        const char* label;
        std::vector<std::u16string> args;
        int code;
        std::string out;
        // True when the usage text is expected on standard error. Otherwise standard error must
        // stay empty.
        bool usage;
    } cases[] = {
        {"no arguments", {}, 1, "", true},
        {"help", {u"help"}, 0, "", true},
        {"HELP", {u"HELP"}, 0, "", true},
        {"-h", {u"-h"}, 0, "", true},
        {"-H", {u"-H"}, 0, "", true},
        {"--Help with options", {u"--Help", u"--input"}, 0, "", true},
        {"version", {u"version"}, 0, "{\"success\":true}\n", false},
        {"VERSION with options", {u"VERSION", u"--input", u"x"}, 0, "{\"success\":true}\n", false},
        {"--version", {u"--version"}, 1,
         "{\"success\":false,\"error\":\"UnknownCommand\",\"message\":\"Unknown command: --version\"}\n",
         false},
        {"-v", {u"-v"}, 1,
         "{\"success\":false,\"error\":\"UnknownCommand\",\"message\":\"Unknown command: -v\"}\n", false},
        {"Frobnicate", {u"Frobnicate", u"--input", u"a.pdf"}, 1,
         "{\"success\":false,\"error\":\"UnknownCommand\",\"message\":\"Unknown command: frobnicate\"}\n",
         false},
        {"empty command", {u""}, 1,
         "{\"success\":false,\"error\":\"UnknownCommand\",\"message\":\"Unknown command: \"}\n", false},
        {"non-ASCII command", {U("\xC3\x89TAT")}, 1,
         "{\"success\":false,\"error\":\"UnknownCommand\",\"message\":\"Unknown command: \\u00E9tat\"}\n",
         false},
        {"help later is no help", {u"frob", u"help"}, 1,
         "{\"success\":false,\"error\":\"UnknownCommand\",\"message\":\"Unknown command: frob\"}\n", false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        MainRun r = RunMain(cases[i].args);
        EXPECT_EQ(r.code, cases[i].code) << "case " << i << " (" << cases[i].label << ")";
        EXPECT_EQ(r.out, cases[i].out) << "case " << i << " (" << cases[i].label << ")";
        EXPECT_EQ(r.err, cases[i].usage ? usage : "") << "case " << i << " (" << cases[i].label << ")";
    }
}

TEST(CliProgram, UsageText) {
    const std::string& text = Program::UsageText();
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits at line feeds and also keeps the piece after the last one, so "a\nb" gives two lines.
    // The 47 lines expected below therefore mean 46 line feeds in the text.
    for (;;) {
        size_t lf = text.find('\n', start);
        lines.push_back(text.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
        if (lf == std::string::npos) break;
        start = lf + 1;
    }
    ASSERT_EQ(lines.size(), 47u);
    EXPECT_EQ(lines[0], "vorn-pdf \xE2\x80\x94 CLI for Vorn.Pagewright");
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(lines[46], "Output: JSON on stdout.");
    // Lines 6 to 42 list the commands: two spaces, the name padded to 17.
    int commands = 0;
    for (size_t i = 5; i < 42; ++i) {
        const std::string& l = lines[i];
        // Makes sure that column 19, where the descriptions start, can be read below.
        ASSERT_GE(l.size(), 20u) << "line " << i + 1;
        EXPECT_EQ(l.substr(0, 2), "  ") << "line " << i + 1;
        if (l[2] == ' ') {  // continuation of split
            // Two spaces of indent and the 17 of the name column make 19.
            EXPECT_EQ(l.substr(0, 19), std::string(19, ' ')) << "line " << i + 1;
            EXPECT_NE(l[19], ' ') << "line " << i + 1;
            continue;
        }
        ++commands;
        size_t nameEnd = l.find(' ', 2);
        // This name has 18 characters and does not fit the column of 17, so its description
        // follows after a single space and starts further right than the others.
        if (l.substr(2, nameEnd - 2) == "insert-blank-pages") {
            EXPECT_EQ(l[nameEnd + 1], 'I') << "line " << i + 1;
        } else {
            // A name starts at 2, so an end at 18 or before means at most 16 characters and leaves
            // at least one space before the description at 19.
            EXPECT_LE(nameEnd, 18u) << "line " << i + 1;
            EXPECT_EQ(l.find_first_not_of(' ', nameEnd), 19u) << "line " << i + 1;
        }
    }
    EXPECT_EQ(commands, 35);
}

TEST(CliProgram, EnvelopesOfOkAndFail) {
    {
        Console::Capture c;
        std::vector<int32_t> pages{1, 2};
        EXPECT_EQ(Program::Ok(pages), 0);
        std::vector<int32_t> none;
        EXPECT_EQ(Program::Ok(none), 0);
        // A null pointer leaves the data member out, while the empty list above is written as [].
        // The next call, without a value, prints the same line as the null pointer.
        EXPECT_EQ(Program::Ok(static_cast<const std::vector<int32_t>*>(nullptr)), 0);
        EXPECT_EQ(Program::Ok(), 0);
        EXPECT_EQ(Program::Fail(u"IOException", u"Disk \"full\" \u00E9"), 1);
        EXPECT_EQ(c.out,
                  "{\"success\":true,\"data\":[1,2]}\n"
                  "{\"success\":true,\"data\":[]}\n"
                  "{\"success\":true}\n"
                  "{\"success\":true}\n"
                  "{\"success\":false,\"error\":\"IOException\",\"message\":\"Disk \\u0022full\\u0022 "
                  "\\u00E9\"}\n");
        EXPECT_EQ(c.err, "");
    }
    {
        // Serialising fails before anything is written: no partial line.
        Console::Capture c;
        // The first element can be written and only the second cannot, so output sent piece by
        // piece would show up in the capture.
        std::vector<double> bad{1, std::numeric_limits<double>::infinity()};
        EXPECT_THROW(Program::Ok(bad), ArgumentException);
        EXPECT_EQ(c.out, "");
    }
}

TEST(CliProgram, ResponseLongerThanTheWriterChunk) {
    std::vector<std::u16string> texts;
    // Each text is 5 plain characters and 40 that are escaped to six each, 245 in all. With quotes
    // and comma that is 248 per text, or about 992,000 bytes for 4000 texts.
    for (int i = 0; i < 4000; ++i) texts.push_back(u"line " + std::u16string(40, u'\u00E9'));
    // The list is serialised by the same code that is under test, so this compares the envelope
    // and the joining of the chunks, not how single values are written.
    const std::string expected = "{\"success\":true,\"data\":" + CliJsonContext::Serialize(texts) + "}\n";
    // Guards the premise of the test: if the chunk size grew past a third of this text, the test
    // would no longer cover several chunks.
    ASSERT_GT(expected.size(), 3 * JsonWriter::kChunkSize);
    {
        Console::Capture c;
        EXPECT_EQ(Program::Ok(texts), 0);
        EXPECT_EQ(c.out, expected);
    }
    {
        // A value that cannot be written far past the first chunk: still no
        // partial line.
        Console::Capture c;
        // Written as "0.25" and a comma, these values take about 500,000 bytes before the one that
        // fails.
        std::vector<double> bad(100000, 0.25);
        bad.push_back(std::numeric_limits<double>::quiet_NaN());
        EXPECT_THROW(Program::Ok(bad), ArgumentException);
        EXPECT_EQ(c.out, "");
    }
}

TEST(CliProgram, FailedStdoutWriteEndsWithExitCodeOne) {
    struct Case {
        std::vector<std::u16string> args;
        // What the program tries to print, in order: first the normal answer, then, because that
        // write failed, an error line that fails too.
        std::string attempted;
    } cases[] = {
        {{u"version"},
         "{\"success\":true}\n"
         "{\"success\":false,\"error\":\"IOException\",\"message\":\"Broken pipe\"}\n"},
        {{u"nope"},
         "{\"success\":false,\"error\":\"UnknownCommand\",\"message\":\"Unknown command: nope\"}\n"
         "{\"success\":false,\"error\":\"IOException\",\"message\":\"Broken pipe\"}\n"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // With true the capture refuses the output and keeps the attempted text in refused, while
        // out stays empty. The version command, which otherwise ends with 0, must now end with 1.
        Console::Capture c(true);
        EXPECT_EQ(Program::Main(cases[i].args), 1) << "case " << i;
        EXPECT_EQ(c.out, "") << "case " << i;
        EXPECT_EQ(c.err, "") << "case " << i;
        EXPECT_EQ(c.refused, cases[i].attempted) << "case " << i;
    }
}

// Checks which error name and message each kind of exception gets. Types from the standard library
// are given names of the program's own set, and some lose their own text: "vector" and "at" do not
// appear in the messages. A filesystem error is also a runtime_error, but must be told apart from
// it and give the message of its error code, not the "x" it was made with. The last row throws an
// int, which has no text to take.
TEST(CliProgram, ErrorReportTable) {
    struct Case {
        const char* label;
        std::exception_ptr error;
        const char* kind;
        std::u16string message;
    } cases[] = {
        {"invalid operation", std::make_exception_ptr(InvalidOperationException("Unexpected token: ")),
         "InvalidOperationException", u"Unexpected token: "},
        {"argument with parameter", std::make_exception_ptr(ArgumentException("Bad value.", "input")),
         "ArgumentException", u"Bad value. (Parameter 'input')"},
        {"argument without parameter",
         std::make_exception_ptr(ArgumentException("Missing required argument: --output")),
         "ArgumentException", u"Missing required argument: --output"},
        {"argument null", std::make_exception_ptr(ArgumentNullException("path")), "ArgumentNullException",
         u"Value cannot be null. (Parameter 'path')"},
        {"out of range", std::make_exception_ptr(ArgumentOutOfRangeException("page")),
         "ArgumentOutOfRangeException",
         u"Specified argument was out of the range of valid values. (Parameter 'page')"},
        {"file not found", std::make_exception_ptr(FileNotFoundException("Could not find file '/x'.")),
         "FileNotFoundException", u"Could not find file '/x'."},
        {"json", std::make_exception_ptr(JsonException(u"caf\u00E9")), "JsonException", u"caf\u00E9"},
        {"overflow", std::make_exception_ptr(OverflowException("too big")), "OverflowException",
         u"too big"},
        {"bad_alloc", std::make_exception_ptr(std::bad_alloc()), "OutOfMemoryException",
         u"Insufficient memory to continue the execution of the program."},
        {"length_error", std::make_exception_ptr(std::length_error("vector")), "OutOfMemoryException",
         u"Insufficient memory to continue the execution of the program."},
        {"std out_of_range", std::make_exception_ptr(std::out_of_range("at")),
         "ArgumentOutOfRangeException", u"Specified argument was out of the range of valid values."},
        {"filesystem", std::make_exception_ptr(std::filesystem::filesystem_error(
                           "x", std::make_error_code(std::errc::no_such_file_or_directory))),
         "IOException", u"No such file or directory"},
        {"bad_optional_access",
         [] {
             // The exception is thrown for real, by asking an empty optional for its value, and
             // then caught as a pointer like those in the other rows.
             try {
                 std::optional<int> o;
                 (void)o.value();
             } catch (...) {
                 return std::current_exception();
             }
             // Not reached, as value() on an empty optional throws; it gives the lambda a result
             // on the path after the try block.
             return std::exception_ptr();
         }(),
         "InvalidOperationException", u"Nullable object must have a value."},
        {"runtime_error", std::make_exception_ptr(std::runtime_error("boom \xC3\xA9")), "Exception",
         u"boom \u00E9"},
        {"not an exception", std::make_exception_ptr(42), "Exception", u"An unexpected error occurred."},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        ErrorReport r = DescribeError(cases[i].error);
        EXPECT_EQ(r.kind, U(cases[i].kind)) << "case " << i << " (" << cases[i].label << ")";
        EXPECT_EQ(r.message, cases[i].message) << "case " << i << " (" << cases[i].label << ")";
    }
}

TEST(CliProgram, LowerInvariantTable) {
    // Pins the mapping down to single code points, with no rule for language or position in the
    // word: a capital sigma at the end becomes the ordinary small one. The Deseret letter takes
    // two UTF-16 units, so it fails if units are mapped one by one, and half of such a pair alone
    // must come back unchanged.
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"Inspect", u"inspect"},
        {u"DUMP-STRUCTURE", u"dump-structure"},
        {u"\u00C9\u00C0\u00DE", u"\u00E9\u00E0\u00FE"},
        {u"\u0391\u03A3", u"\u03B1\u03C3"},                  // Greek, no final-sigma rule
        {u"\u0130", u"\u0130"},                              // capital I with dot stays
        {u"I", u"i"},
        {u"\u212A", u"k"},                                   // Kelvin sign
        {u"\U00010400", u"\U00010428"},                      // Deseret: a whole code point
        {std::u16string(1, char16_t(0xD801)), std::u16string(1, char16_t(0xD801))},  // lone surrogate
        {u"\u00DF1-x", u"\u00DF1-x"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ToLowerInvariant(cases[i].in), cases[i].out) << "case " << i;
}
