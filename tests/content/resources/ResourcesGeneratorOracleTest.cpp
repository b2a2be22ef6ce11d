/*
 * Runs the resource generator scripts again and compares what they write with the committed copies
 * under resources/. Each test first probes for the fonts and Python modules its script needs and
 * skips when one is absent. It then generates into a temporary folder, compares, and removes that
 * folder as its last step.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

using Vorn::Pagewright::Testing::ReadFile;
using Vorn::Pagewright::Testing::RunCommand;
using Vorn::Pagewright::Testing::ShellQuote;
using Vorn::Pagewright::Testing::SourcePath;
using Vorn::Pagewright::Testing::TempDir;

// Regenerates the resources into a temporary folder and compares them with the
// committed ones: the hashes and the generated registry sources.
TEST(ResourcesGenerator, RegeneratesCommittedResources) {
    const std::string croscore = "/usr/share/fonts/truetype/croscore/Arimo-Regular.ttf";
    // The import probe runs only when the font exists, because || stops at the first true operand.
    if (!std::filesystem::exists(croscore) ||
        RunCommand("/usr/bin/python3 -c 'import fontTools.subset, fontTools.agl'").exitCode != 0) {
        GTEST_SKIP() << "fonts-croscore or fontTools not installed";
    }
    std::string out = TempDir();
    auto result = RunCommand(ShellQuote(SourcePath("tools/make-resources.sh")) + " " + ShellQuote(out));
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    // The font files themselves are not compared here; a differing one shows as a different line
    // in SHA256SUMS.
    for (const char* file : {"SHA256SUMS", "Resources.S", "ResourceTable.cpp"}) {
        EXPECT_EQ(ReadFile(out + "/" + file), ReadFile(SourcePath(std::string("resources/") + file))) << file;
    }
    // With an error_code a failed removal does not throw, so cleanup cannot fail the test.
    std::error_code ec;
    std::filesystem::remove_all(out, ec);
}

// Regenerates the encoding and standard-font width tables and compares them
// with the committed source.
TEST(ResourcesGenerator, RegeneratesFontTables) {
    if (!std::filesystem::exists("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm") ||
        RunCommand("/usr/bin/python3 -c 'import reportlab'").exitCode != 0) {
        GTEST_SKIP() << "fonts-urw-base35 or reportlab not installed";
    }
    const std::string out = TempDir();
    auto result = RunCommand("/usr/bin/python3 " + ShellQuote(SourcePath("tools/make-font-tables.py")) + " " +
                             ShellQuote(out + "/FontTableData.cpp"));
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(ReadFile(out + "/FontTableData.cpp"), ReadFile(SourcePath("resources/FontTableData.cpp")));
    std::error_code ec;
    std::filesystem::remove_all(out, ec);
}
