/*
 * Runs the program named by VORN_PDF_EXE through shell commands and checks how four commands that
 * read a PDF answer on standard output and with their exit code. A test appends arguments to kExe
 * through RunVorn and compares the result, stripped by Line, with literal JSON. Most expected
 * answers are whole lines, so the order of properties and the way numbers are printed belong to
 * what is checked. The last two tests loop over kCommands, because missing input and damaged files
 * must be handled alike by all four.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"

using namespace Vorn::Pagewright::Testing;
using Vorn::Pagewright::Bytes;

namespace {

const std::string kExe = ShellQuote(VORN_PDF_EXE);

std::string Core(const std::string& name) { return SourcePath("tests/fixtures/core/" + name); }
std::string Inspect(const std::string& name) { return SourcePath("tests/fixtures/inspect/" + name); }

// The arguments are pasted in as they stand, so callers quote their own paths. This also lets a
// case write shell quoting itself, such as --pages ' 2 ' to pass blanks.
CommandResult RunVorn(const std::string& args) { return RunCommand(kExe + " " + args); }

// The one output line without its line feed.
std::string Line(const CommandResult& r) {
    // The empty test comes first because back() on an empty string is undefined. Output without a
    // final line feed is returned unchanged, so comparing Line(r) does not prove that the line
    // feed was there; DamagedInputsNeverCrash checks that on the raw output.
    return !r.out.empty() && r.out.back() == '\n' ? r.out.substr(0, r.out.size() - 1) : r.out;
}

const char* kCommands[] = {"inspect", "dump-structure", "analyze-pages", "extract-text"};

}  // namespace

TEST(CliCommandsInspect, Inspect) {
    CommandResult r = RunVorn("inspect --input " + ShellQuote(Core("reportlab_classic.pdf")));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    // Spaces and punctuation count as characters: "Page one, A4" gives 12 and "Page two, letter
    // landscape" gives 26. Whole sizes print without a decimal part, as 792 does beside 595.2756.
    EXPECT_EQ(Line(r),
              "{\"success\":true,\"data\":{\"version\":\"1.3\",\"pageCount\":3,\"title\":\"untitled\",\"author\":"
              "\"anonymous\",\"producer\":\"ReportLab PDF Library - www.reportlab.com\",\"creator\":\"ReportLab PDF "
              "Library - www.reportlab.com\",\"creationDate\":\"2000-01-01T00:00:00Z\",\"modificationDate\":"
              "\"2000-01-01T00:00:00Z\",\"isEncrypted\":false,\"hasFormFields\":false,\"formFieldCount\":0,"
              "\"hasDigitalSignatures\":false,\"fontsUsed\":[\"Helvetica\",\"Times-Roman\",\"Courier\"],\"pages\":["
              "{\"pageNumber\":1,\"widthInPoints\":595.2756,\"heightInPoints\":841.8898,\"characterCount\":12,"
              "\"fontsUsed\":[\"Helvetica\",\"Times-Roman\",\"Courier\"]},{\"pageNumber\":2,\"widthInPoints\":792,"
              "\"heightInPoints\":612,\"characterCount\":26,\"fontsUsed\":[\"Helvetica\",\"Times-Roman\",\"Courier\"]},"
              "{\"pageNumber\":3,\"widthInPoints\":400,\"heightInPoints\":300,\"characterCount\":22,\"fontsUsed\":["
              "\"Helvetica\",\"Times-Roman\",\"Courier\"]}]}}");

    // Upper-case command names and options are accepted; unknown options ignored.
    CommandResult form = RunVorn("INSPECT --other x --INPUT " + ShellQuote(Inspect("form.pdf")));
    EXPECT_EQ(form.exitCode, 0);
    // Only this fragment is compared, so other values of the form's answer may change freely. The
    // comma after 3 keeps a count such as 30 from matching.
    EXPECT_NE(form.out.find("\"hasFormFields\":true,\"formFieldCount\":3,"), std::string::npos) << form.out;
}

TEST(CliCommandsInspect, AnalyzePagesPrintsAnArray) {
    CommandResult r = RunVorn("analyze-pages --input " + ShellQuote(Inspect("classify.pdf")));
    EXPECT_EQ(r.exitCode, 0);
    // Here data is the array itself, not an object holding one. The four pages cover the
    // combinations: text alone is Digital, a full-page image alone is Scanned, neither is Empty.
    // Page 3 has the same text figures as page 1 but also a full image and an invisible text
    // layer, which makes it AlreadyOcrd.
    EXPECT_EQ(Line(r),
              "{\"success\":true,\"data\":[{\"pageNumber\":1,\"kind\":\"Digital\",\"textCharCount\":100,"
              "\"textCoverageRatio\":0.06722222222222222,\"imageCoverageRatio\":0,\"hasInvisibleTextLayer\":false},"
              "{\"pageNumber\":2,\"kind\":\"Scanned\",\"textCharCount\":0,\"textCoverageRatio\":0,"
              "\"imageCoverageRatio\":1,\"hasInvisibleTextLayer\":false},{\"pageNumber\":3,\"kind\":\"AlreadyOcrd\","
              "\"textCharCount\":100,\"textCoverageRatio\":0.06722222222222222,\"imageCoverageRatio\":1,"
              "\"hasInvisibleTextLayer\":true},{\"pageNumber\":4,\"kind\":\"Empty\",\"textCharCount\":0,"
              "\"textCoverageRatio\":0,\"imageCoverageRatio\":0,\"hasInvisibleTextLayer\":false}]}");
    // A file whose user password is not empty stays locked: no pages.
    CommandResult encrypted =
        RunVorn("analyze-pages --input " + ShellQuote(SourcePath("tests/fixtures/security/r3.pdf")));
    EXPECT_EQ(Line(encrypted), "{\"success\":true,\"data\":[]}");
}

TEST(CliCommandsInspect, DumpStructure) {
    CommandResult r = RunVorn("dump-structure --input " + ShellQuote(Core("qpdf_object_streams.pdf")));
    EXPECT_EQ(r.exitCode, 0);
    // The size and the object counts tie this line to the exact bytes of the fixture, so
    // regenerating that file means updating them. The maps go from a name to how often it occurs:
    // the 5 under FlateDecode accounts for all five stream objects. fileName is the last part of
    // the path only.
    EXPECT_EQ(Line(r),
              "{\"success\":true,\"data\":{\"fileName\":\"qpdf_object_streams.pdf\",\"fileSizeBytes\":1426,"
              "\"version\":\"1.5\",\"pageCount\":3,\"totalObjects\":15,\"streamObjectCount\":5,\"xrefEntryCount\":16,"
              "\"unresolvableObjects\":0,\"usesXrefStreams\":true,\"producer\":\"ReportLab PDF Library - "
              "www.reportlab.com\",\"creator\":\"ReportLab PDF Library - www.reportlab.com\",\"isEncrypted\":false,"
              "\"encryptionVersion\":0,\"encryptionRevision\":0,\"encryptionKeyLengthBits\":0,"
              "\"encryptionPermissionFlags\":0,\"hasAcroForm\":false,\"hasDigitalSignature\":false,"
              "\"hasEmbeddedFiles\":false,\"isPortfolio\":false,\"filterChains\":{\"FlateDecode\":5},"
              "\"fontSubtypes\":{\"Type1\":3},\"fontEncodings\":{\"WinAnsiEncoding\":3},\"unsupportedStreams\":[],"
              "\"notes\":[]}}");

    // A file that is no PDF is reported, not refused.
    std::string dir = TempDir();
    // Ten characters and the line feed make the 11 expected as fileSizeBytes below.
    WriteFile(dir + "/notes.txt", std::string("plain text\n"));
    CommandResult text = RunVorn("dump-structure --input " + ShellQuote(dir + "/notes.txt"));
    EXPECT_EQ(text.exitCode, 0);
    // The failure to load appears as loadError inside a successful answer. Counts fall to zero and
    // version to an empty string, while producer and creator are left out altogether.
    EXPECT_EQ(Line(text),
              "{\"success\":true,\"data\":{\"fileName\":\"notes.txt\",\"fileSizeBytes\":11,\"loadError\":"
              "\"InvalidOperationException: The file is not a PDF document.\",\"version\":\"\",\"pageCount\":0,"
              "\"totalObjects\":0,\"streamObjectCount\":0,\"xrefEntryCount\":0,\"unresolvableObjects\":0,"
              "\"usesXrefStreams\":false,\"isEncrypted\":false,\"encryptionVersion\":0,\"encryptionRevision\":0,"
              "\"encryptionKeyLengthBits\":0,\"encryptionPermissionFlags\":0,\"hasAcroForm\":false,"
              "\"hasDigitalSignature\":false,\"hasEmbeddedFiles\":false,\"isPortfolio\":false,\"filterChains\":{},"
              "\"fontSubtypes\":{},\"fontEncodings\":{},\"unsupportedStreams\":[],\"notes\":[]}}");
}

TEST(CliCommandsInspect, ExtractTextPagesAndStructure) {
    const std::string in = "extract-text --input " + ShellQuote(Core("reportlab_classic.pdf"));
    // fullText joins the page texts with a blank line. The doubled backslashes stand for the JSON
    // escape, so the answer itself stays on one line.
    const std::string all =
        "{\"success\":true,\"data\":{\"pages\":[{\"pageNumber\":1,\"text\":\"Page one, A4\"},{\"pageNumber\":2,"
        "\"text\":\"Page two, letter landscape\"},{\"pageNumber\":3,\"text\":\"Page three, rotated 90\"}],"
        "\"fullText\":\"Page one, A4\\n\\nPage two, letter landscape\\n\\nPage three, rotated 90\"}}";
    // A missing, blank or empty --pages selects the whole document, but an empty element between
    // commas, as in 1,,2, is a format error. One bad element fails the whole list: 1,x does not
    // return page 1. Numbers that match no page are no error, so 0,-1 succeeds with an empty list.
    // With --structured the answer has textBlocks for the page and no fullText.
    struct Case {
        std::string args;
        std::string out;
    } cases[] = {
        {"", all},
        {" --pages '   '", all},
        {" --pages ''", all},
        // The page numbers are a set: document order, duplicates and
        // numbers outside the document ignored.
        {" --pages 3,1,3,9",
         "{\"success\":true,\"data\":{\"pages\":[{\"pageNumber\":1,\"text\":\"Page one, A4\"},{\"pageNumber\":3,"
         "\"text\":\"Page three, rotated 90\"}],\"fullText\":\"Page one, A4\\n\\nPage three, rotated 90\"}}"},
        {" --pages 0,-1", "{\"success\":true,\"data\":{\"pages\":[],\"fullText\":\"\"}}"},
        {" --pages ' 2 ' --structured",
         "{\"success\":true,\"data\":{\"pages\":[{\"pageNumber\":2,\"text\":\"Page two, letter landscape\","
         "\"textBlocks\":[{\"text\":\"Page two, letter landscape\",\"x\":72,\"y\":540,\"fontName\":\"Times-Roman\","
         "\"fontSize\":14}]}]}}"},
        {" --pages 1,x",
         "{\"success\":false,\"error\":\"FormatException\",\"message\":\"The input string \\u0027x\\u0027 was not in "
         "a correct format.\"}"},
        {" --pages 1,,2",
         "{\"success\":false,\"error\":\"FormatException\",\"message\":\"The input string \\u0027\\u0027 was not in a "
         "correct format.\"}"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        CommandResult r = RunVorn(in + cases[i].args);
        EXPECT_EQ(Line(r), cases[i].out) << "case " << i;
        // The exit code is derived from the expected line instead of being stored in each case.
        // rfind with position 0 tests only the start of the string, so a line opening with success
        // true demands 0 and any other demands 1.
        EXPECT_EQ(r.exitCode, cases[i].out.rfind("{\"success\":true", 0) == 0 ? 0 : 1) << "case " << i;
    }
    // analyze-pages answers its locked file with an empty list, whereas extract-text must fail
    // here with exit code 1.
    CommandResult encrypted = RunVorn("extract-text --input " + ShellQuote(Core("qpdf_encrypted_rc4.pdf")));
    EXPECT_EQ(encrypted.exitCode, 1);
    EXPECT_EQ(Line(encrypted),
              "{\"success\":false,\"error\":\"NotSupportedException\",\"message\":\"Encrypted PDF files are not "
              "supported.\"}");
}

TEST(CliCommandsInspect, MissingInputAndFiles) {
    const std::string missing = TempDir() + "/none.pdf";
    for (const char* command : kCommands) {
        // Three ways to leave the input out: no options, the option without a value, and a
        // different option alone. All must give the same message.
        for (const std::string& tail : {std::string(""), std::string(" --input"), std::string(" --pages 1")}) {
            CommandResult r = RunVorn(command + tail);
            EXPECT_EQ(r.exitCode, 1) << command << tail;
            EXPECT_EQ(Line(r),
                      "{\"success\":false,\"error\":\"ArgumentException\",\"message\":\"Missing required argument: "
                      "--input\"}")
                << command << tail;
        }
        CommandResult r = RunVorn(std::string(command) + " --input " + ShellQuote(missing));
        EXPECT_EQ(r.exitCode, 1) << command;
        // The path goes into the expected JSON unescaped, so this relies on a temporary directory
        // whose name has no character that JSON would escape.
        EXPECT_EQ(Line(r), "{\"success\":false,\"error\":\"FileNotFoundException\",\"message\":\"Could not find file "
                           "\\u0027" + missing + "\\u0027.\"}")
            << command;
        CommandResult empty = RunVorn(std::string(command) + " --input ''");
        EXPECT_EQ(empty.exitCode, 1) << command;
        // The error name is cut off after Argument on purpose of the comparison, so any name that
        // begins so is accepted.
        EXPECT_EQ(empty.out.rfind("{\"success\":false,\"error\":\"Argument", 0), 0u) << command << ": " << empty.out;
    }
}

TEST(CliCommandsInspect, DamagedInputsNeverCrash) {
    std::string dir = TempDir();
    Bytes good = ReadFile(Core("reportlab_classic.pdf"));
    std::string text(good.begin(), good.end());
    std::string wrongStartxref = text;
    size_t at = wrongStartxref.rfind("startxref\n");
    ASSERT_NE(at, std::string::npos);
    // "startxref\n" is 10 characters long, so at + 10 is the first digit of the offset. The digits
    // up to the next line feed become 17, a place near the start of the file instead of the
    // cross-reference table. rfind picks the last startxref, the one a reader begins with.
    wrongStartxref.replace(at + 10, wrongStartxref.find('\n', at + 10) - (at + 10), "17");
    WriteFile(dir + "/wrong_startxref.pdf", wrongStartxref);
    WriteFile(dir + "/half.pdf", text.substr(0, text.size() / 2));
    WriteFile(dir + "/empty.pdf", std::string());
    WriteFile(dir + "/plain.pdf", std::string("This is a text file, not a PDF.\n"));
    WriteFile(dir + "/header_only.pdf", std::string("%PDF-1.7\n%%EOF\n"));
    std::vector<std::string> files = {dir + "/wrong_startxref.pdf", dir + "/half.pdf", dir + "/empty.pdf",
                                      dir + "/plain.pdf", dir + "/header_only.pdf"};
    for (const char* name : {"truncated.pdf", "truncated_no_eof.pdf", "xref_offsets_shifted.pdf", "prev_loop.pdf",
                             "pages_cycle.pdf", "pages_kids_explosive.pdf", "objstm_self_filter.pdf",
                             "length_too_large.pdf", "xref_stream_absurd_count.pdf", "trailer_malformed.pdf"})
        files.push_back(Core(name));
    for (const std::string& file : files) {
        for (const char* command : kCommands) {
            CommandResult r = RunVorn(std::string(command) + " --input " + ShellQuote(file));
            EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << command << " " << file << ": " << r.exitCode;
            EXPECT_EQ(r.err, "") << command << " " << file;
            // The prefix test runs first and so guarantees that back() has a character to read.
            // The first line feed must also be the last character, which means exactly one line of
            // output.
            EXPECT_TRUE(r.out.rfind("{\"success\":", 0) == 0 && r.out.back() == '\n' &&
                        r.out.find('\n') == r.out.size() - 1)
                << command << " " << file << ": " << r.out;
            // dump-structure describes files it cannot load, so even the empty file must end with
            // 0 where other commands may return 1.
            if (std::string(command) == "dump-structure") {
                EXPECT_EQ(r.exitCode, 0) << file;
            }
        }
    }
}
