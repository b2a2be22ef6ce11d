// Commands over a page whose one content stream holds more operators than an
// operator list may hold (a few kilobytes of Flate data): the commands that
// edit the page's operators refuse it with an error naming the page, those
// that read the stream as it streams or only add to it go on, and none of
// them reports a success that lost the page.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/commands/PageCommandsTestUtil.h"
#include "content/stream/ContentStreamParser.h"
#include "core/filters/FlateCodec.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;
using namespace page_commands_test;

namespace {

// Two pages; the second shows "a" one operator past the limit.
std::string WriteOperatorFlood(const std::string& path) {
    std::string content = "BT /F1 12 Tf 72 700 Td\n";
    for (int64_t i = 0; i < ContentStreamParser::kMaxOperators; ++i) content += "(a)Tj ";
    content += "\nET\n";
    const Bytes packed = FlateCodec::Deflate(Bytes(content.begin(), content.end()));
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 6 0 R >> >> /Contents 5 0 R >>");
    b.Object(4, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 6 0 R >> >> /Contents 7 0 R >>");
    b.Stream(5, "", "BT /F1 12 Tf 72 700 Td (first page) Tj ET");
    b.Object(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.Stream(7, "/Filter /FlateDecode", std::string(packed.begin(), packed.end()));
    WriteFile(path, b.FinishClassic("/Root 1 0 R"));
    return path;
}

}  // namespace

TEST(CliContentLimit, OperatorFloodAnswersCleanly) {
    const std::string dir = TempDir();
    const std::string in = ShellQuote(WriteOperatorFlood(dir + "/flood.pdf"));
    const std::string out = ShellQuote(dir + "/out.pdf");
    const std::string refused =
        ErrorLine("InvalidDataException", "Page 2: the content stream holds more than 2000000 operators.");
    struct Case {
        const char* label;
        std::string args;
        std::string line;  // the whole line, or "" for a success
    };
    const std::vector<Case> cases = {
        {"find-replace", "find-replace --input " + in + " --output " + out + " --search a --replace b", refused},
        {"redact text", "redact --input " + in + " --output " + out + " --redactions '[{\"text\":\"a\"}]'", refused},
        {"redact area",
         "redact --input " + in + " --output " + out +
             " --redactions '[{\"pageNumber\":2,\"area\":{\"x\":0,\"y\":0,\"width\":100,\"height\":100}}]'",
         refused},
        {"watermark", "watermark --input " + in + " --output " + out + " --text DRAFT", ""},
        {"bates-stamp", "bates-stamp --input " + in + " --output " + out, ""},
    };
    for (const Case& c : cases) {
        const std::string line = RunPages(c.args);
        if (c.line.empty())
            EXPECT_TRUE(line.starts_with("{\"success\":true")) << c.label << ": " << line;
        else
            EXPECT_EQ(line, c.line) << c.label;
    }
}
