// Commands that add objects to a file whose /Info is object 2147483647, the
// largest number a PDF object may have: each either refuses with the
// exhaustion error or writes a sound file, never a negative or oversized
// object number.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright::Testing;

namespace {

std::string LastNumberFixture() { return SourcePath("tests/fixtures/numbers/last_object_number.pdf"); }

const char* const kNoNumberLeft =
    "{\"success\":false,\"error\":\"InvalidDataException\",\"message\":\"PDF has no object number left for a new "
    "object.\"}\n";

// An object header ("n g obj" at a line start) whose number is not in
// 1 .. 2147483647.
bool HasImpossibleObjectNumber(const std::string& pdf) {
    static const std::regex header("(^|[\\r\\n])(-?[0-9]+) [0-9]+ obj");
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), header); it != std::sregex_iterator(); ++it) {
        const std::string number = (*it)[2].str();
        if (number[0] == '-' || number.size() > 10 || std::stoll(number) > 2147483647) return true;
    }
    return false;
}

}  // namespace

TEST(CliObjectNumberExhaustion, EveryAddingCommandRefusesOrWritesASoundFile) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    const std::string in = LastNumberFixture();
    // The fixture itself: qpdf reads it and warns only that it cannot hold
    // /Size 2147483648 in its own integers.
    const CommandResult fixture = QpdfCheck(in);
    ASSERT_TRUE(fixture.exitCode == 0 || fixture.exitCode == 3) << fixture.out << fixture.err;
    ASSERT_EQ(fixture.out.find("ERROR"), std::string::npos) << fixture.out;

    struct Case {
        const char* label;
        std::string args;  // after --input and --output
        std::string env;
    };
    const std::string signatures = SourcePath("tests/fixtures/signatures/");
    const std::vector<Case> cases = {
        {"watermark", "watermark {io} --text DRAFT", ""},
        {"stamp", "stamp {io} --stamp " + ShellQuote(in), ""},
        {"redact", "redact {io} --redactions '[{\"text\":\"Hello\"}]'", ""},
        {"fill-form", "fill-form {io} --fields '{\"name\":\"Ada\"}'", ""},
        {"sign", "sign {io} --cert " + ShellQuote(signatures + "signer.p12"), "VORN_PDF_CERT_PASSWORD=test-pass"},
        {"sign visible", "sign {io} --cert " + ShellQuote(signatures + "signer.p12") + " --visible --page 1",
         "VORN_PDF_CERT_PASSWORD=test-pass"},
        // Greek letters are not in the page's WinAnsi Helvetica: a fallback
        // font is embedded.
        {"find-replace with a fallback font", "find-replace {io} --search Hello --replace 'Γειά'", ""},
        {"pdfa-convert", "pdfa-convert {io}", ""},
        {"bates-stamp", "bates-stamp {io}", ""},
    };
    const std::string dir = TempDir();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string out = dir + "/out-" + std::to_string(i) + ".pdf";
        std::string args = c.args;
        args.replace(args.find("{io}"), 4, "--input " + ShellQuote(in) + " --output " + ShellQuote(out));
        const CommandResult r =
            RunCommand("env -u VORN_PDF_CERT_PASSWORD " + c.env + " " + ShellQuote(VORN_PDF_EXE) + " " + args);
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << c.label << ": " << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << c.label << ": " << r.err;
        if (r.exitCode != 0) {
            EXPECT_EQ(r.exitCode, 1) << c.label;
            EXPECT_EQ(r.out, kNoNumberLeft) << c.label;
            continue;
        }
        EXPECT_EQ(r.out.rfind("{\"success\":true", 0), 0u) << c.label << ": " << r.out;
        const Vorn::Pagewright::Bytes bytes = ReadFile(out);
        EXPECT_FALSE(HasImpossibleObjectNumber(std::string(bytes.begin(), bytes.end()))) << c.label;
        const CommandResult check = QpdfCheck(out);
        EXPECT_EQ(check.exitCode, 0) << c.label << ": " << check.out << check.err;
    }
}
