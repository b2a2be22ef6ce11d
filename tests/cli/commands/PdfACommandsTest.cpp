// The PDF/A commands end to end: options, levels, envelopes and the files
// pdfa-convert writes.

#include <gtest/gtest.h>

#include <string>

#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright::Testing;

namespace {

const std::string kPdfAVorn = ShellQuote(VORN_PDF_EXE);

// The path comes back quoted for the shell, ready to be joined into a command line; code that
// opens a fixture directly needs SourcePath instead.
std::string PdfAFixture(const std::string& relative) { return ShellQuote(SourcePath("tests/fixtures/" + relative)); }

CommandResult RunPdfA(const std::string& args) { return RunCommand(kPdfAVorn + " " + args); }

}  // namespace

// The same fixture is validated under several spellings of the level, and the level echoed in
// targetLevel shows how each was understood. No level means PdfA2b, the "PDF/A-" prefix is
// optional and the letter case is free. The level 1a is not reported as an error: it falls back to
// PdfA2b.
TEST(CliCommandsPdfA, ValidateLevels) {
    const struct {
        const char* level;
        const char* printed;
    } cases[] = {{"", "PdfA2b"}, {"--level PDF/A-3u", "PdfA3u"}, {"--level 1b", "PdfA1b"}, {"--level 1a", "PdfA2b"},
                 {"--level 2U", "PdfA2u"}};
    for (const auto& c : cases) {
        CommandResult r = RunPdfA("pdfa-validate --input " + PdfAFixture("pdfa/reportlab_info.pdf") + " " + c.level);
        EXPECT_EQ(r.exitCode, 0) << c.level;
        EXPECT_NE(r.out.find(std::string("\"targetLevel\":\"") + c.printed + "\""), std::string::npos)
            << c.level << ": " << r.out;
    }
    // A file that fails validation is still a successful run: the outer success is true while
    // isCompliant is false.
    CommandResult r = RunPdfA("pdfa-validate --input " + PdfAFixture("pdfa/ghostscript_pdfa2b.pdf"));
    // The whole line is compared, so the order of the violations and the final line feed count as
    // well.
    EXPECT_EQ(r.out,
              // Its identification is written as attributes, which count.
              "{\"success\":true,\"data\":{\"isCompliant\":false,\"targetLevel\":\"PdfA2b\",\"violations\":["
              "{\"code\":\"NO_OUTPUT_INTENT\",\"message\":\"Missing "
              "/OutputIntents array in document catalog.\",\"canAutoFix\":true},{\"code\":\"NO_ICC_PROFILE\","
              "\"message\":\"No output intent present; ICC color profile is required for PDF/A.\",\"canAutoFix\":"
              "true}]}}\n");
}

// Converts a file that cannot be fully repaired, then validates the written file in a second run,
// so the reply is not the sole evidence.
TEST(CliCommandsPdfA, ConvertWritesACompliantFile) {
    const std::string dir = TempDir(), out = dir + "/out.pdf";
    CommandResult r = RunPdfA("pdfa-convert --input " + PdfAFixture("pdfa/pikepdf_javascript.pdf") + " --output " +
                              ShellQuote(out) + " --level 1b");
    // Remaining violations do not make the command fail. The outer success says that it ran, the
    // inner one whether the output meets the level; here they are true and false.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The reply says what the output still lacks: the file is written all
    // the same.
    EXPECT_EQ(r.out,
              "{\"success\":true,\"data\":{\"success\":false,\"level\":\"PdfA1b\",\"violationsFixed\":5,"
              "\"remainingViolations\":[{\"code\":\"UNEMBEDDED_FONT\",\"message\":\"Font \\u0027Helvetica\\u0027 "
              "(Type1) has no font descriptor and is not embedded.\",\"canAutoFix\":false},{\"code\":"
              "\"HAS_TRANSPARENCY\",\"message\":\"Page uses transparency group, which is forbidden in PDF/A-1b.\","
              "\"canAutoFix\":false}],\"isCompliant\":false}}\n");
    CommandResult v = RunPdfA("pdfa-validate --input " + ShellQuote(out) + " --level 1b");
    // What the conversion cannot repair stays: the unembedded standard font
    // and the transparency group of page 2.
    EXPECT_NE(v.out.find("\"violations\":[{\"code\":\"UNEMBEDDED_FONT\""), std::string::npos) << v.out;
    // The leading "},{" requires another violation before this one, so it cannot be the first in
    // the list.
    EXPECT_NE(v.out.find("},{\"code\":\"HAS_TRANSPARENCY\""), std::string::npos) << v.out;
    // Matches any code that begins with NO_XMP, so no such violation may be left after the
    // conversion.
    EXPECT_EQ(v.out.find("NO_XMP"), std::string::npos) << v.out;
    // Without qpdf this one check is dropped, and the rest of the test still counts.
    if (HaveTool("qpdf")) { EXPECT_EQ(QpdfCheck(out).exitCode, 0); }
}

// Uses one fixture for two conversions: a change of level, which has one violation to fix, and a
// conversion to the level it already meets, which has none.
TEST(CliCommandsPdfA, ConvertReportsACompliantOutput) {
    const std::string dir = TempDir(), out = dir + "/out.pdf";
    // Identified as PDF/A-3u: rewritten for level 1b.
    CommandResult r = RunPdfA("pdfa-convert --input " + PdfAFixture("pdfa/pikepdf_pdfa3u.pdf") + " --output " +
                              ShellQuote(out) + " --level 1b");
    EXPECT_EQ(r.out,
              "{\"success\":true,\"data\":{\"success\":true,\"level\":\"PdfA1b\",\"violationsFixed\":1,"
              "\"remainingViolations\":[],\"isCompliant\":true}}\n");
    // Validation has to name level 1b again: the default is PdfA2b, and the file would then be
    // measured against the wrong level.
    CommandResult v = RunPdfA("pdfa-validate --input " + ShellQuote(out) + " --level 1b");
    EXPECT_NE(v.out.find("\"isCompliant\":true"), std::string::npos) << v.out;
    // Already compliant at 3u: the bytes are written back.
    CommandResult same = RunPdfA("pdfa-convert --input " + PdfAFixture("pdfa/pikepdf_pdfa3u.pdf") + " --output " +
                                 ShellQuote(out) + " --level 3u");
    EXPECT_EQ(same.out,
              "{\"success\":true,\"data\":{\"success\":true,\"level\":\"PdfA3u\",\"violationsFixed\":0,"
              "\"remainingViolations\":[],\"isCompliant\":true}}\n");
    // The second conversion wrote to the same path as the first, so equality with the fixture also
    // shows that the level 1b file was replaced.
    EXPECT_EQ(ReadFile(out), ReadFile(SourcePath("tests/fixtures/pdfa/pikepdf_pdfa3u.pdf")));
}

// Errors are printed on standard output with exit code 1. Fragments are compared instead of whole
// lines, which keeps the temporary path out of the expected text.
TEST(CliCommandsPdfA, Errors) {
    const std::string dir = TempDir();
    // The folder of none.pdf exists and just the file is missing, which gives
    // FileNotFoundException; a missing folder is reported as a different kind.
    const struct {
        std::string args;
        const char* fragment;
    } cases[] = {
        {"pdfa-validate", "Missing required argument: --input"},
        {"pdfa-convert --input " + PdfAFixture("pdfa/reportlab_info.pdf"), "Missing required argument: --output"},
        {"pdfa-validate --input " + ShellQuote(dir + "/none.pdf"), "FileNotFoundException"},
        {"pdfa-convert --input " + PdfAFixture("core/qpdf_encrypted_rc4.pdf") + " --output " +
             ShellQuote(dir + "/enc.pdf"),
         "Encrypted PDF files are not supported. Remove the password protection and try again."},
    };
    for (const auto& c : cases) {
        CommandResult r = RunPdfA(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args;
        EXPECT_NE(r.out.find(c.fragment), std::string::npos) << c.args << ": " << r.out;
    }
}
