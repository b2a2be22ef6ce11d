// find-replace run twice on its own output: the fallback fonts of the first
// run stay as they were, so its text still reads and draws.

#include <gtest/gtest.h>

#include <string>

#include "content/cjk/CjkFontLocator.h"
#include "support/Oracles.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

// "Hello World" in a WinAnsi Helvetica without an embedded program.
std::string RerunHelloWorld() {
    // One page that names a font but has no descriptor or font file, so any letter outside WinAnsi
    // has to come from a font that find-replace adds itself.
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
                "/Contents 5 0 R >>");
    b.Object(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    b.Stream(5, "", "BT /F1 24 Tf 72 700 Td (Hello World) Tj ET");
    // The returned text is not used here. This call has to come before the write, because b.text
    // is what goes to disk.
    b.FinishClassic("/Root 1 0 R");
    const std::string path = TempDir() + "/rerun-hello.pdf";
    WriteFile(path, b.text);
    return path;
}

// Each argument is quoted on its own, so search and replacement text with spaces or UTF-8 bytes
// reaches the program as one argument. The exit code is left for the caller to judge.
CommandResult FindReplace(const std::string& in, const std::string& out, const std::string& search,
                          const std::string& replace) {
    return RunCommand(ShellQuote(VORN_PDF_EXE) + " find-replace --input " + ShellQuote(in) + " --output " +
                      ShellQuote(out) + " --search " + ShellQuote(search) + " --replace " + ShellQuote(replace));
}

}  // namespace

TEST(CliFindReplaceRerunOracle, SecondRunKeepsTheFirstRunsText) {
    // Without all three tools the test is skipped, not failed.
    if (!HaveTool("qpdf") || !HaveTool("pdftotext") || !HaveTool("mutool")) GTEST_SKIP() << "oracles needed";
    struct Run {
        const char* search;
        const char* replace;
        const char* text;  // in pdftotext's output afterwards, UTF-8
    };
    // In rows two and three the second run's text also holds the character the first run put in,
    // so losing the earlier replacement fails the row even if the new one worked.
    const struct {
        const char* label;
        Run first, second;
        bool needsCjk;
    } cases[] = {
        {"the same replacement again finds its own text and leaves it",
         {"World", "World\xCE\xA9", "Hello World\xCE\xA9"}, {"World", "World\xCE\xA9", "Hello World\xCE\xA9"}, false},
        {"a letter the first run's subset lacks: a second extended font",
         {"World", "World\xCE\xA9", "Hello World\xCE\xA9"},
         {"Hello", "\xCE\xA8Hello", "\xCE\xA8Hello World\xCE\xA9"}, false},
        {"a second CJK subset beside the first",
         {"World", "World\xE4\xB8\xAD", "Hello World\xE4\xB8\xAD"},
         {"Hello", "Hi\xE6\x96\x87", "Hi\xE6\x96\x87 World\xE4\xB8\xAD"}, true},
    };
    // Looked up once. Without such a font only the rows with needsCjk are passed over, and the
    // others still run.
    const bool haveCjk = Engine::CjkFontLocator::ResolveFont(Engine::CjkScript::HanSimplified) != nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.needsCjk && !haveCjk) continue;
        // Every row starts from a freshly written file. At the end of each run `in` becomes that
        // run's output, which is what makes the second run a rerun.
        std::string in = RerunHelloWorld();
        int n = 0;
        for (const Run& run : {c.first, c.second}) {
            // n is 1 for the first run and 2 for the second, so the second run never writes over
            // the file it is reading.
            const std::string out = TempDir() + "/rerun-" + std::to_string(++n) + ".pdf";
            const CommandResult r = FindReplace(in, out, run.search, run.replace);
            EXPECT_EQ(r.exitCode, 0) << r.out;
            // rfind with position 0 can match only at the very start, so this is a prefix test.
            EXPECT_EQ(r.out.rfind("{\"success\":true,", 0), 0u) << r.out;
            ExpectSoundFile(out, run.replace);
            const std::string shown = PlainText(out);
            EXPECT_NE(shown.find(run.text), std::string::npos) << n << ": " << shown;
            // Every glyph drawn is a real one.
            const CommandResult trace = RunCommand("mutool trace " + ShellQuote(out) + " 2>/dev/null");
            // Glyph 0 is the missing-glyph box of a font. The trace may give a glyph by number or
            // by name, so both forms are looked for.
            EXPECT_EQ(trace.out.find("glyph=\"0\""), std::string::npos) << trace.out;
            EXPECT_EQ(trace.out.find("glyph=\".notdef\""), std::string::npos) << trace.out;
            in = out;
        }
    }
}
