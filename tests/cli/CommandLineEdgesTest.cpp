// The command line's edges as whole runs of Program::Main: the exact line
// (or usage text) and exit code of dispatch, option-order and JSON-option
// faults, the order in which each command asks for its required options,
// enumeration values no member has, and reports of hostile numbers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "MainRun.h"
#include "cli/run/Program.h"
#include "core/document/PdfDocument.h"
#include "core/support/Text.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

// Runs the command line in this process. The first element of argv is the command itself, with no
// program name before it, and each argument is decoded from UTF-8 to the UTF-16 that RunMain
// takes. The environment variable is removed for the whole process and is not put back.
MainRun RunTool(const std::vector<std::string>& argv) {
    // Passwords are never taken from the test's own environment.
    ::unsetenv("VORN_PDF_PASSWORD");
    std::vector<std::u16string> args;
    for (const std::string& a : argv) args.push_back(Text::Utf8Decode(a));
    return RunMain(args);
}

std::string EdgeErrorLine(const std::string& kind, const std::string& message) {
    return "{\"success\":false,\"error\":\"" + kind + "\",\"message\":\"" + message + "\"}\n";
}

std::string EdgeMissingLine(const std::string& option) {
    return EdgeErrorLine("ArgumentException", "Missing required argument: --" + option);
}

std::string EdgeNotFoundLine(const std::string& path) {
    return EdgeErrorLine("FileNotFoundException", "Could not find file \\u0027" + path + "\\u0027.");
}

const std::string kEdgeOk = "{\"success\":true}\n";
// The reader's message for an empty string, which is why the byte position is 0. One blank moves
// it to 1, so the blank-pairs case below spells the message out itself.
const std::string kEdgeNoTokens =
    "The input does not contain any JSON tokens. Expected the input to start with a valid JSON token, while "
    "isFinalBlock is true. Path: $ | LineNumber: 0 | BytePositionInLine: 0.";

std::string SamplePdf() { return SourcePath("examples/sample.pdf"); }

}  // namespace

// Each case is one complete run, checked on its exit code, r.out and r.err in full. Where a
// command line holds two faults, the one that is reported shows which part the command handles
// first.
TEST(CliCommandLineEdges, GoldenLines) {
    const std::string dir = TempDir();
    // Neither file is created. That makes none.pdf a probe: a run that reports it as not found got
    // as far as reading its input, while a run that reports an argument fault stopped before that.
    const std::string none = dir + "/none.pdf", out = dir + "/out.pdf";
    const std::string usage = Cli::Program::UsageText() + "\n";
    struct Case {
        const char* label;
        std::vector<std::string> argv;
        int code;
        std::string out;
        // Set for the runs that print the usage text: r.err must then equal that text plus a line
        // feed, and r.out is empty. For the other cases r.err must be empty.
        bool usage = false;
    };
    // In the find-replace case with --options "[" and --pairs "{", the error names
    // PdfFindReplaceOptions, so the options are parsed first. In the crop case the message names x
    // from --pages although --rect is broken too. 3000000000 is above 2147483647, the largest
    // Int32, so rotate reports an overflow and not a format fault.
    const Case cases[] = {
        // Dispatch.
        {"no arguments", {}, 1, "", true},
        {"help", {"help"}, 0, "", true},
        {"-h", {"-h"}, 0, "", true},
        {"--help", {"--help"}, 0, "", true},
        {"HELP", {"HELP"}, 0, "", true},
        {"version", {"version"}, 0, kEdgeOk},
        {"VERSION with options", {"VERSION", "--input", "x"}, 0, kEdgeOk},
        {"--version", {"--version"}, 1, EdgeErrorLine("UnknownCommand", "Unknown command: --version")},
        {"-v", {"-v"}, 1, EdgeErrorLine("UnknownCommand", "Unknown command: -v")},
        {"empty command", {""}, 1, EdgeErrorLine("UnknownCommand", "Unknown command: ")},
        {"Frobnicate", {"Frobnicate"}, 1, EdgeErrorLine("UnknownCommand", "Unknown command: frobnicate")},
        {"Inspect is inspect", {"Inspect", "--input", none}, 1, EdgeNotFoundLine(none)},
        {"BOOKMARKS is bookmarks", {"BOOKMARKS", "--input", SamplePdf()}, 0,
         "{\"success\":true,\"data\":{\"count\":0,\"bookmarks\":[]}}\n"},
        {"merge without options", {"merge"}, 1, EdgeMissingLine("output")},
        {"a misspelt option is ignored", {"inspect", "--inptu", SamplePdf()}, 1, EdgeMissingLine("input")},
        {"a required option given last", {"inspect", "--input"}, 1, EdgeMissingLine("input")},

        // Reading order and the commands' own argument errors.
        {"merge: inputs right before output", {"merge", "--inputs", "--output", out}, 1,
         EdgeErrorLine("ArgumentException", "At least one input file is required via --inputs.")},
        {"merge: inputs last, no output", {"merge", "--inputs", "a.pdf"}, 1, EdgeMissingLine("output")},
        {"find-replace: output before search", {"find-replace", "--input", none, "--search", "a"}, 1,
         EdgeMissingLine("output")},
        {"find-replace: replace after search", {"find-replace", "--input", none, "--output", out, "--search", "a"},
         1, EdgeMissingLine("replace")},
        {"find-replace: options before pairs",
         {"find-replace", "--input", none, "--output", out, "--options", "[", "--pairs", "{"}, 1,
         EdgeErrorLine("JsonException",
                   "The JSON value could not be converted to Vorn.Pagewright.PdfFindReplaceOptions. Path: $ | "
                   "LineNumber: 0 | BytePositionInLine: 1.")},
        {"find-replace: blank pairs", {"find-replace", "--input", none, "--output", out, "--pairs", " "}, 1,
         EdgeErrorLine("JsonException",
                       "The input does not contain any JSON tokens. Expected the input to start with a valid JSON "
                       "token, while isFinalBlock is true. Path: $ | LineNumber: 0 | BytePositionInLine: 1.")},
        {"find-replace: null pairs run", {"find-replace", "--input", none, "--output", out, "--pairs", "null"}, 1,
         EdgeNotFoundLine(none)},
        {"rotate: angle parsed before the file is read",
         {"rotate", "--input", none, "--output", out, "--angle", "90.0"}, 1,
         EdgeErrorLine("FormatException", "The input string \\u002790.0\\u0027 was not in a correct format.")},
        {"rotate: angle out of range", {"rotate", "--input", none, "--output", out, "--angle", "3000000000"}, 1,
         EdgeErrorLine("OverflowException", "Value was either too large or too small for an Int32.")},
        {"crop: pages parsed before rect",
         {"crop", "--input", none, "--output", out, "--rect", "{", "--pages", "1,x"}, 1,
         EdgeErrorLine("FormatException", "The input string \\u0027x\\u0027 was not in a correct format.")},
        {"crop: null rect", {"crop", "--input", none, "--output", out, "--rect", "null"}, 1,
         EdgeErrorLine("ArgumentException", "Invalid --rect JSON.")},
        {"crop: empty rect", {"crop", "--input", none, "--output", out, "--rect", ""}, 1,
         EdgeErrorLine("JsonException", kEdgeNoTokens)},
        {"extract-pages: blank pages", {"extract-pages", "--input", none, "--output", out, "--pages", " "}, 1,
         EdgeErrorLine("ArgumentException", "--pages is required (e.g. 1,3,5).")},
        {"extract-pages: empty piece", {"extract-pages", "--input", none, "--output", out, "--pages", "1,,2"}, 1,
         EdgeErrorLine("FormatException", "The input string \\u0027\\u0027 was not in a correct format.")},
        {"reorder: blank order", {"reorder", "--input", none, "--output", out, "--order", "  "}, 1,
         EdgeErrorLine("ArgumentException", "--order is required (e.g. 3,1,2).")},
        {"delete-pages: blank pages", {"delete-pages", "--input", none, "--output", out, "--pages", " "}, 1,
         EdgeErrorLine("ArgumentException", "--pages is required.")},
        {"split: max-depth 0", {"split", "--input", SourcePath("tests/fixtures/assembly/outline.pdf"),
                                "--output-dir", dir + "/parts", "--by-bookmarks", "--max-depth", "0"}, 1,
         EdgeErrorLine("ArgumentException", "MaxDepth must be at least 1. (Parameter \\u0027options\\u0027)")},
        {"stamp: stamp file read before options",
         {"stamp", "--input", none, "--output", out, "--stamp", dir + "/s.pdf", "--options", "{"}, 1,
         EdgeNotFoundLine(dir + "/s.pdf")},
        {"replace-image: image read before options",
         {"replace-image", "--input", none, "--output", out, "--image", dir + "/i.jpg", "--options", "{"}, 1,
         EdgeNotFoundLine(dir + "/i.jpg")},
        {"sign: certificate loaded first, page and rect unread without visible",
         {"sign", "--input", none, "--output", out, "--cert", dir + "/c.pfx", "--page", "x", "--rect", "{"}, 1,
         EdgeNotFoundLine(dir + "/c.pfx")},
        {"decrypt: password given last", {"decrypt", "--input", none, "--output", out, "--password"}, 1,
         EdgeMissingLine("password")},
        {"fill-form: align that names no member",
         {"fill-form", "--input", none, "--output", out, "--fields", "{}", "--align", "middle"}, 1,
         EdgeErrorLine("ArgumentException",
                   "Invalid --align value \\u0027middle\\u0027 (expected Auto, Left, Center, or Right).")},
        {"set-info: empty info", {"set-info", "--input", none, "--output", out, "--info", ""}, 1,
         EdgeErrorLine("JsonException", kEdgeNoTokens)},
        {"set-info: null info runs", {"set-info", "--input", none, "--output", out, "--info", "null"}, 1,
         EdgeNotFoundLine(none)},
    };
    // EXPECT lets the remaining cases run after a mismatch; the index and label in the message
    // tell which case failed.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        MainRun r = RunTool(c.argv);
        EXPECT_EQ(r.code, c.code) << "case " << i << " (" << c.label << ")";
        EXPECT_EQ(r.out, c.out) << "case " << i << " (" << c.label << ")";
        EXPECT_EQ(r.err, c.usage ? usage : "") << "case " << i << " (" << c.label << ")";
    }
}

// Grows one command line option by option. For stamp, the bare command must report input, with
// --input given it must report output, and then stamp; with all three given the run must still
// fail, but for another reason.
TEST(CliCommandLineEdges, RequiredOptionsInReadingOrder) {
    // Each command's required options in the order it asks for them: with
    // the first k given, the (k+1)-th is reported missing. No file is read
    // before the last one is there.
    const std::string dir = TempDir();
    // The values have to get past the parsing of their own option, or a bad value could be
    // reported in place of the next missing option. Hence an empty object or array where JSON is
    // expected and whole numbers for pages and angles.
    const auto value = [&](const std::string& option) -> std::string {
        if (option == "pages" || option == "order") return "1";
        if (option == "angle") return "90";
        if (option == "fields" || option == "rect" || option == "info") return "{}";
        if (option == "redactions" || option == "insertions") return "[]";
        if (option == "search" || option == "replace" || option == "text" || option == "password") return "t";
        return dir + "/" + option;  // paths, none of them present
    };
    struct Case {
        // The order counts: the loop below adds the options in this order and expects each to be
        // the one reported just before it is added.
        const char* command;
        std::vector<std::string> required;
    };
    const std::vector<std::string> in{"input"}, inOut{"input", "output"};
    const Case cases[] = {
        {"inspect", in},
        {"dump-structure", in},
        {"analyze-pages", in},
        {"extract-text", in},
        {"find-replace", {"input", "output", "search", "replace"}},
        {"merge", {"output"}},
        {"split", {"input", "output-dir"}},
        {"bookmarks", in},
        {"extract-pages", {"input", "output", "pages"}},
        {"list-fields", in},
        {"fill-form", {"input", "output", "fields"}},
        {"redact", {"input", "output", "redactions"}},
        {"watermark", {"input", "output", "text"}},
        {"stamp", {"input", "output", "stamp"}},
        {"optimize", inOut},
        {"encrypt", inOut},
        {"decrypt", {"input", "output", "password"}},
        {"rotate", {"input", "output", "angle"}},
        {"crop", {"input", "output", "rect"}},
        {"reorder", {"input", "output", "order"}},
        {"delete-pages", {"input", "output", "pages"}},
        {"insert-blank-pages", {"input", "output", "insertions"}},
        {"find-images", in},
        {"replace-image", {"input", "output", "image"}},
        {"bates-stamp", inOut},
        {"sign", {"input", "output", "cert"}},
        {"verify", in},
        {"pdfa-validate", in},
        {"pdfa-convert", inOut},
        {"get-metadata", in},
        {"set-xmp", inOut},
        {"set-info", {"input", "output", "info"}},
        {"remove-xmp", inOut},
        {"remove-info", inOut},
        {"remove-metadata", inOut},
    };
    // Pins the size of the table, so adding or removing a row means changing this number too. The
    // help and version commands have no row, as GoldenLines runs them without options.
    ASSERT_EQ(std::size(cases), 35u);
    for (const Case& c : cases) {
        std::vector<std::string> argv{c.command};
        for (const std::string& option : c.required) {
            MainRun r = RunTool(argv);
            EXPECT_EQ(r.code, 1) << c.command << " without --" << option;
            EXPECT_EQ(r.out, EdgeMissingLine(option)) << c.command << " without --" << option;
            argv.push_back("--" + option);
            argv.push_back(value(option));
        }
        // All given: some later fault, never a missing option.
        MainRun r = RunTool(argv);
        // The paths lead to nothing, so even the fully given command ends with exit code 1. The
        // check after it rules out the missing-option message but does not pin which other fault
        // is reported.
        EXPECT_EQ(r.code, 1) << c.command;
        EXPECT_EQ(r.out.find("Missing required argument"), std::string::npos) << c.command << ": " << r.out;
    }
}

// The position in each expected message counts the bytes up to the end of the null. In [null] that
// is 1 + 4 = 5. In the find-replace case it is 1 for the bracket, 28 for the first object, 1 for
// the comma and 4 for the null, together 34. The path names the same null: $[1] is the second
// element, $.b the property b.
TEST(CliCommandLineEdges, NullElementsAreRefusedWithTheirPath) {
    // A null inside a fixed-shape JSON value is the reader's error naming
    // where it stands, reported before any file is read.
    const std::string dir = TempDir();
    const std::string none = dir + "/none.pdf", out = dir + "/out.pdf";
    const auto convert = [](const std::string& type, const std::string& path, int position) {
        return EdgeErrorLine("JsonException", "The JSON value could not be converted to " + type + ". Path: " + path +
                                              " | LineNumber: 0 | BytePositionInLine: " + std::to_string(position) +
                                              ".");
    };
    struct Case {
        std::vector<std::string> argv;
        std::string out;
    } cases[] = {
        {{"find-replace", "--input", none, "--output", out, "--pairs", "[{\"search\":\"a\",\"replace\":\"b\"},null]"},
         convert("Vorn.Pagewright.FindReplacePair", "$[1]", 34)},
        {{"redact", "--input", none, "--output", out, "--redactions", "[null]"},
         convert("Vorn.Pagewright.PdfRedaction", "$[0]", 5)},
        {{"insert-blank-pages", "--input", none, "--output", out, "--insertions", "[{\"afterPage\":0},null]"},
         convert("Vorn.Pagewright.PdfBlankPageInsertion", "$[1]", 21)},
        {{"fill-form", "--input", none, "--output", out, "--fields", "{\"a\":\"x\",\"b\":null}"},
         convert("System.String", "$.b", 17)},
        {{"set-info", "--input", none, "--output", out, "--info", "{\"title\":\"t\",\"custom\":null}"},
         convert("System.Collections.Generic.Dictionary\\u00602[System.String,System.String]", "$.custom", 26)},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The input does not exist, so a command that opened it before reading the JSON would
        // report a missing file and fail here.
        MainRun r = RunTool(cases[i].argv);
        EXPECT_EQ(r.code, 1) << "case " << i;
        EXPECT_EQ(r.out, cases[i].out) << "case " << i;
    }
    // A null custom value stays what it was: an entry not written.
    PdfBuilder b;
    // A one-page file whose Info dictionary holds the title "old". Unlike the cases above, the
    // next run must succeed, so its input has to exist.
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    b.Object(4, "<< /Title (old) >>");
    WriteFile(dir + "/info.pdf", b.FinishClassic("/Root 1 0 R /Info 4 0 R"));
    // The null here is the value of one entry inside custom. In the set-info case above it stands
    // in place of custom itself, and that is refused.
    EXPECT_EQ(RunTool({"set-info", "--input", dir + "/info.pdf", "--output", out, "--info",
                       "{\"custom\":{\"Dept\":\"D\",\"Gone\":null}}"})
                  .out,
              kEdgeOk);
    // The expected report has neither Gone nor the title "old": set-info does not carry the
    // earlier title over when the new info leaves it out.
    EXPECT_EQ(RunTool({"get-metadata", "--input", out}).out,
              "{\"success\":true,\"data\":{\"hasXmp\":false,\"xmpByteSize\":0,\"hasInfo\":true,\"info\":{\"custom\":"
              "{\"Dept\":\"D\"}}}}\n");
}

// The two command lines of a pair differ in one value only, a number no member has against the
// name of a member, and must give the same output text and the same file bytes.
TEST(CliCommandLineEdges, UndeclaredEnumerationValuesActAsDefined) {
    // Numbers no member has are accepted and behave as the member the
    // library falls back on: the output equals that member's.
    const std::string dir = TempDir();
    const std::string images = SourcePath("tests/fixtures/images/images.pdf");
    const std::string photo = SourcePath("tests/fixtures/images/photo.jpg");
    struct Case {
        const char* label;
        // Both lists leave out --output, which the loop adds with a different file for each. In
        // the form case, -3 has to be taken as the value of --align although it starts with a
        // dash.
        std::vector<std::string> undeclared, declared;
    } cases[] = {
        {"watermark position: Across",
         {"watermark", "--input", SamplePdf(), "--text", "T", "--options", "{\"position\":9}"},
         {"watermark", "--input", SamplePdf(), "--text", "T", "--options", "{\"position\":\"Across\"}"}},
        {"Bates position: BottomRight, its label above the number",
         {"bates-stamp", "--input", SamplePdf(), "--options", "{\"position\":42,\"confidentialityLabel\":\"C\"}"},
         {"bates-stamp", "--input", SamplePdf(), "--options", "{\"position\":\"BottomRight\",\"confidentialityLabel\":\"C\"}"}},
        {"text fitting: None",
         {"find-replace", "--input", SamplePdf(), "--search", "Acme", "--replace", "Acme Corporation International",
          "--options", "{\"textFitting\":9}"},
         {"find-replace", "--input", SamplePdf(), "--search", "Acme", "--replace", "Acme Corporation International",
          "--options", "{\"textFitting\":\"None\"}"}},
        {"image scale mode: MatchOriginalSize",
         {"replace-image", "--input", images, "--image", photo, "--options", "{\"scaleMode\":7}"},
         {"replace-image", "--input", images, "--image", photo, "--options", "{\"scaleMode\":\"MatchOriginalSize\"}"}},
        {"blank page size: Letter",
         {"insert-blank-pages", "--input", SamplePdf(), "--insertions", "[{\"afterPage\":1,\"size\":42}]"},
         {"insert-blank-pages", "--input", SamplePdf(), "--insertions", "[{\"afterPage\":1,\"size\":\"Letter\"}]"}},
        {"form alignment: Auto",
         {"fill-form", "--input", SourcePath("tests/fixtures/forms/fill_form.pdf"), "--fields", "{\"name\":\"x\"}",
          "--align", "-3"},
         {"fill-form", "--input", SourcePath("tests/fixtures/forms/fill_form.pdf"), "--fields", "{\"name\":\"x\"}",
          "--align", "Auto"}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<std::string> undeclared = cases[i].undeclared, declared = cases[i].declared;
        undeclared.insert(undeclared.end(), {"--output", dir + "/u.pdf"});
        declared.insert(declared.end(), {"--output", dir + "/d.pdf"});
        MainRun u = RunTool(undeclared);
        MainRun d = RunTool(declared);
        EXPECT_EQ(u.code, 0) << "case " << i << " (" << cases[i].label << "): " << u.out;
        EXPECT_EQ(u.out, d.out) << "case " << i << " (" << cases[i].label << ")";
        // Compares whole files, so it holds only while these commands write the same bytes for the
        // same input on every run; a clock time or random value in the output would make it fail.
        EXPECT_EQ(ReadFile(dir + "/u.pdf"), ReadFile(dir + "/d.pdf")) << "case " << i << " (" << cases[i].label << ")";
    }
    // Permission bits no member has grant nothing: /P as for None.
    const auto storedP = [](const std::string& path) {
        // Reads /P from the encryption dictionary that the trailer refers to. The result is 0 when
        // the reference, the dictionary or the entry is absent.
        Engine::PdfDocument doc(ReadFile(path));
        doc.Load();
        auto ref = doc.Trailer()->GetRef("Encrypt");
        auto dict = ref ? Engine::As<Engine::PdfDict>(doc.ResolveObject(*ref)) : nullptr;
        int64_t p = 0;
        if (dict) dict->TryGetInt("P", p);
        return p;
    };
    // Texts for --permissions. The first pair gives a number alone; the second joins a member,
    // named in lower case, with a number that must add nothing to it.
    struct Permissions {
        const char* undeclared;
        const char* declared;
    } permissions[] = {{"64", "None"}, {"print, 4096", "Print"}};
    for (const Permissions& p : permissions) {
        const std::string u = dir + "/pu.pdf", d = dir + "/pd.pdf";
        // ASSERT, because storedP reads both files afterwards. Only /P is compared for these, not
        // the bytes of the files.
        ASSERT_EQ(RunTool({"encrypt", "--input", SamplePdf(), "--output", u, "--permissions", p.undeclared}).out, kEdgeOk);
        ASSERT_EQ(RunTool({"encrypt", "--input", SamplePdf(), "--output", d, "--permissions", p.declared}).out, kEdgeOk);
        EXPECT_EQ(storedP(u), storedP(d)) << p.undeclared;
    }
}

// One page puts the same oversized number into its box, its font size and its text position, and
// three commands report on it: inspect for the page size, extract-text for the letters,
// analyze-pages for the absence of NaN.
TEST(CliCommandLineEdges, HostileNumbersGiveFiniteReports) {
    // Reals too large for a double overflow to infinity; reported sizes and
    // positions clamp to the largest double, and inf - inf (NaN) is 0.
    const std::string huge = "1" + std::string(400, '0') + ".0";
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + huge + " " + huge +
                    "] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>");
    // Tm puts the text at an infinite x before the a. Td then shifts it by minus the same number
    // before the b, so x becomes infinity minus infinity, which is NaN.
    b.Stream(4, "", "BT /F1 " + huge + " Tf 1 0 0 1 " + huge + " 5 Tm (a) Tj -" + huge + " 0 Td (b) Tj ET");
    b.Object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const std::string dir = TempDir(), path = dir + "/huge.pdf";
    WriteFile(path, b.FinishClassic("/Root 1 0 R"));

    const std::string max = "1.7976931348623157E+308";
    MainRun inspect = RunTool({"inspect", "--input", path});
    EXPECT_EQ(inspect.code, 0) << inspect.out;
    EXPECT_NE(inspect.out.find("\"widthInPoints\":" + max + ",\"heightInPoints\":" + max), std::string::npos)
        << inspect.out;
    MainRun structured = RunTool({"extract-text", "--input", path, "--structured"});
    EXPECT_EQ(structured.code, 0) << structured.out;
    // Glyph positions that are not finite read as 0: both letters at the
    // origin, one line.
    EXPECT_NE(structured.out.find("{\"text\":\"ab\",\"x\":0,\"y\":0,\"fontName\":\"Helvetica\",\"fontSize\":" +
                                  max + "}"),
              std::string::npos)
        << structured.out;
    MainRun analyze = RunTool({"analyze-pages", "--input", path});
    EXPECT_EQ(analyze.code, 0) << analyze.out;
    // JSON has no NaN, so one printed in the report would make it unreadable for a strict JSON
    // parser.
    EXPECT_EQ(analyze.out.find("NaN"), std::string::npos) << analyze.out;
}

// Inputs a user can put right from the message: a file that is no PDF at
// all (the error kind stays that of a file that cannot be read), a folder
// given as a file, a split prefix that would leave the output folder.
TEST(CliCommandLineEdges, MessagesForInputsThatAreNoPdf) {
    const std::string dir = TempDir();
    const std::string text = dir + "/notes.txt", out = dir + "/out.pdf";
    WriteFile(text, std::string("plain text, nothing more\n"));
    const std::string noPdf = EdgeErrorLine("InvalidOperationException", "The file is not a PDF document.");
    // The temporary directory itself serves as the folder given in place of a file.
    const std::string folder = EdgeErrorLine("UnauthorizedAccessException", "The path \\u0027" + dir + "\\u0027 is a directory.");
    const std::string outline = SourcePath("tests/fixtures/assembly/outline.pdf");
    // There is no exit code field, as each of these cases must end with 1. The merge case puts a
    // PDF before the text file, so a fault in the second input has to be noticed as well.
    struct Case {
        const char* label;
        std::vector<std::string> argv;
        std::string out;
    } cases[] = {
        {"inspect a text file", {"inspect", "--input", text}, noPdf},
        {"rotate a text file", {"rotate", "--input", text, "--output", out, "--angle", "90"}, noPdf},
        {"merge a text file", {"merge", "--inputs", outline, text, "--output", out}, noPdf},
        {"extract-text from a folder", {"extract-text", "--input", dir}, folder},
        {"watermark a folder", {"watermark", "--input", dir, "--output", out, "--text", "X"}, folder},
        {"split with a prefix leaving the folder",
         {"split", "--input", outline, "--output-dir", dir + "/parts", "--by-bookmarks", "--prefix", "../esc-"},
         EdgeErrorLine("ArgumentException", "The file name prefix may not hold a path separator or \\u0022..\\u0022. "
                                            "(Parameter \\u0027options\\u0027)")},
        {"split with a suffix leaving the folder",
         {"split", "--input", outline, "--output-dir", dir + "/parts", "--by-bookmarks", "--suffix", "/../../x"},
         EdgeErrorLine("ArgumentException", "The file name suffix may not hold a path separator or \\u0022..\\u0022. "
                                            "(Parameter \\u0027options\\u0027)")},
    };
    for (const Case& c : cases) {
        // Adds the label to each failure reported inside this round, so the checks below need no
        // message of their own.
        SCOPED_TRACE(c.label);
        MainRun r = RunTool(c.argv);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, c.out);
        // The cases share one output path, and a failed run must leave nothing there. A file left
        // by one case would make the later ones fail too.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // Joined to the parts folder, the prefix "../esc-" leads one level up, so a part named Intro
    // would land here, beside the folder and not in it.
    EXPECT_FALSE(std::filesystem::exists(dir + "/esc-Intro.pdf"));
}
