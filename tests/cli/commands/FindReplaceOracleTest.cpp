/*
 * Runs find-replace on several PDFs and has outside tools judge the written files, instead of
 * trusting the command's own report. For each case it checks the printed result, then whether the
 * input bytes survive at the start of the output, then the file structure with qpdf and the
 * extracted text with pdftotext. Without those tools the test is skipped.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

// The size test comes first because std::equal would otherwise read past the end of a shorter
// whole. Two equal files also count as a prefix.
bool IsPrefix(const Bytes& prefix, const Bytes& whole) {
    return prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

}  // namespace

// The command end to end on the shipped sample and the test fixtures: the
// written file passes qpdf and shows the new text to poppler.
TEST(CliCommandsFindReplaceOracle, EndToEnd) {
    if (!HaveTool("qpdf") || !HaveTool("pdftotext")) GTEST_SKIP() << "qpdf and poppler-utils needed";
    struct Case {
        const char* input;
        std::vector<std::string> args;
        // True where the output must begin with the untouched input, as an incremental update only
        // appends. The cases that leave useIncrementalUpdate out expect true, so that is the
        // default.
        bool incremental;
        const char* shown;
        // Text that must be absent afterwards. One string can cover several pairs: idget occurs in
        // both Widget and widget, but not in Gadget or gadget.
        const char* gone;
    } cases[] = {
        {"examples/sample.pdf", {"--search", "Acme", "--replace", "Zenith"}, true, "Zenith Widgets Ltd", "Acme"},
        {"examples/sample.pdf",
         {"--pairs", "[{\"search\":\"Widget\",\"replace\":\"Gadget\"},{\"search\":\"widget\",\"replace\":\"gadget\"}]",
          "--options", "{\"useIncrementalUpdate\":false,\"textFitting\":\"Adaptive\"}"},
         false, "Blue gadget", "idget"},
        {"tests/text/driver/fixtures/times-gs.pdf",
         {"--search", "fox", "--replace", "cub", "--options", "{\"preserveTextWidth\":true}"}, true,
         "Quick brown cub jumps", "fox"},
        {"tests/text/driver/fixtures/helvetica-objstm.pdf", {"--search", "ABC-123", "--replace", "XYZ-999"}, true,
         "Reference XYZ-999", "ABC"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string in = SourcePath(cases[i].input);
        const std::string out = TempDir() + "/out.pdf";
        std::string line = ShellQuote(VORN_PDF_EXE) + " find-replace --input " + ShellQuote(in) + " --output " +
                           ShellQuote(out);
        for (const std::string& a : cases[i].args) line += " " + ShellQuote(a);
        CommandResult r = RunCommand(line);
        EXPECT_EQ(r.exitCode, 0) << "case " << i << "\n" << r.out;
        // Searching backwards from position 0 can only match at the very start, so this is a
        // starts-with test; the counts that follow are left open.
        EXPECT_EQ(r.out.rfind("{\"success\":true,\"data\":{\"totalReplacements\":", 0), 0u) << "case " << i;
        EXPECT_EQ(IsPrefix(ReadFile(in), ReadFile(out)), cases[i].incremental) << "case " << i;

        CommandResult check = QpdfCheck(out);
        EXPECT_EQ(check.exitCode, 0) << "case " << i << "\n" << check.out;
        CommandResult text = Pdftotext(out);
        // Complaints about a damaged file would show up on stderr, even if the text could still be
        // extracted.
        EXPECT_EQ(text.err, "") << "case " << i;
        EXPECT_NE(text.out.find(cases[i].shown), std::string::npos) << "case " << i << "\n" << text.out;
        EXPECT_EQ(text.out.find(cases[i].gone), std::string::npos) << "case " << i << "\n" << text.out;
    }
}
