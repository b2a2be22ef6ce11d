// Files the assembly commands write, checked by qpdf and pdftotext.

#include <gtest/gtest.h>

#include <string>

#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright::Testing;

namespace {

const std::string kAssemblyOracleExe = ShellQuote(VORN_PDF_EXE);

std::string AssemblyOracleInput(const std::string& name) {
    return ShellQuote(SourcePath("tests/fixtures/assembly/" + name));
}

// Both output streams are searched for WARNING, so a file that qpdf reads only with complaints
// fails just like one it rejects. The path and the full report go into the failure message.
void ExpectCleanAssemblyOutput(const std::string& pdf) {
    CommandResult r = QpdfCheck(pdf);
    EXPECT_EQ(r.exitCode, 0) << pdf << "\n" << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("WARNING"), std::string::npos) << pdf << "\n" << r.out << r.err;
}

}  // namespace

TEST(CliCommandsAssemblyOracle, WrittenFilesPassQpdf) {
    const std::string dir = TempDir();
    const std::string merged = dir + "/m.pdf";
    CommandResult r = RunCommand(kAssemblyOracleExe + " merge --inputs " + AssemblyOracleInput("outline_objstm.pdf") +
                                 " " + AssemblyOracleInput("outline_gs.pdf") + " --output " + ShellQuote(merged));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    ExpectCleanAssemblyOutput(merged);
    // The first input supplies merged pages 1 to 10, so merged page 14 must read like page 4 of
    // the second input (14 - 10 = 4).
    EXPECT_EQ(PdftotextPage(merged, 14).out, PdftotextPage(SourcePath("tests/fixtures/assembly/outline_gs.pdf"), 4).out);

    const std::string extracted = dir + "/e.pdf";
    r = RunCommand(kAssemblyOracleExe + " extract-pages --input " + AssemblyOracleInput("outline_gs.pdf") +
                   " --output " + ShellQuote(extracted) + " --pages 10,1");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    ExpectCleanAssemblyOutput(extracted);
    // The list 10,1 is deliberately not ascending: output page 1 must be source page 10, so the
    // order of the list is kept and not sorted.
    EXPECT_EQ(PdftotextPage(extracted, 1).out, PdftotextPage(SourcePath("tests/fixtures/assembly/outline_gs.pdf"), 10).out);

    r = RunCommand(kAssemblyOracleExe + " split --by-bookmarks --max-depth 2 --input " +
                   AssemblyOracleInput("outline_objstm.pdf") + " --output-dir " + ShellQuote(dir + "/s"));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // Depth 2 is what yields the nested sections. The escapes are the UTF-8 bytes of a Greek and
    // an accented letter, and "intro" gets _2 because its name differs from "Intro" only in case.
    for (const char* name : {"Intro.pdf", "Methods.pdf", "Setup.pdf", "\xCE\xA9 R\xC3\xA9sultats.pdf", "intro_2.pdf"})
        ExpectCleanAssemblyOutput(dir + "/s/" + name);
}
