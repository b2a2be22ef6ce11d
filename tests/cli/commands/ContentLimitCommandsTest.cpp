// Commands over a page whose one content stream holds more operators than an
// operator list may hold (a few kilobytes of Flate data): the commands that
// edit the page's operators refuse it with an error naming the page, those
// that read the stream as it streams or only add to it go on, and none of
// them reports a success that lost the page. Commands over a page whose
// content inflates past the decoded-size limit: those that read it say
// which page was read only in part, those that rewrite it refuse it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zlib.h>

#include "cli/commands/PageCommandsTestUtil.h"
#include "content/stream/ContentStreamParser.h"
#include "core/filters/FlateCodec.h"
#include "core/support/Limits.h"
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

// Two pages; the second shows a line and then inflates one MiB past the
// decoded-size limit (spaces, in identical fully flushed deflate blocks).
std::string WriteFlateBomb(const std::string& path) {
    std::string deflated;
    {
        const std::string head = "BT /F1 12 Tf 72 700 Td (bomb line) Tj ET\n", spaces(1 << 20, ' ');
        z_stream z{};
        if (deflateInit(&z, 9) != Z_OK) return "";
        std::string out(1 << 21, '\0');
        const auto flush = [&](const std::string& in, int mode) {
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
            z.avail_in = static_cast<uInt>(in.size());
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, mode);
            return out.substr(0, out.size() - z.avail_out);
        };
        deflated = flush(head, Z_FULL_FLUSH);
        const std::string block = flush(spaces, Z_FULL_FLUSH);
        for (size_t n = 0; n <= Limits::kMaxContentSize >> 20; ++n) deflated += block;
        deflated += flush("", Z_FINISH);
        deflateEnd(&z);
    }
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 6 0 R >> >> /Contents 5 0 R >>");
    b.Object(4, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 6 0 R >> >> /Contents 7 0 R >>");
    b.Stream(5, "", "BT /F1 12 Tf 72 700 Td (first page) Tj ET");
    b.Object(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.Stream(7, "/Filter /FlateDecode", deflated);
    WriteFile(path, b.FinishClassic("/Root 1 0 R"));
    return path;
}

const std::string kTooMuchText =
    ErrorLine("InvalidDataException", "Page 2: the content shows more than 1000000 bytes of text.");

}  // namespace

// The readers answer with what the page shows up to the limit and a warning
// naming the page; the edits refuse the page rather than write it cut.
TEST(CliContentLimit, FlateBombIsReadUpToTheLimitWithAWarning) {
    const std::string dir = TempDir();
    const std::string in = ShellQuote(WriteFlateBomb(dir + "/bomb.pdf"));
    const std::string out = ShellQuote(dir + "/out.pdf");
    const std::string warning =
        "\"warnings\":[\"Page 2: the content decodes to more than 134217728 bytes; only the first 134217728 were "
        "read.\"]";
    struct Case {
        const char* label;
        std::string args;
        std::vector<std::string> holds;  // parts of a success line, in order
        std::string error;               // the whole line of a refusal
    };
    const std::vector<Case> cases = {
        {"extract-text",
         "extract-text --input " + in,
         {"{\"pageNumber\":2,\"text\":\"bomb line\"}", "\"fullText\":\"first page\\n\\nbomb line\"," + warning + "}}"},
         ""},
        {"extract-text of the page",
         "extract-text --input " + in + " --pages 2",
         {"\"fullText\":\"bomb line\"," + warning + "}}"},
         ""},
        {"extract-text of the other page", "extract-text --input " + in + " --pages 1", {"\"fullText\":\"first page\"}}"}, ""},
        {"extract-text --structured",
         "extract-text --structured --input " + in,
         {"{\"pageNumber\":2,\"text\":\"bomb line\"", "]}]," + warning + "}}"},
         ""},
        {"analyze-pages",
         "analyze-pages --input " + in,
         {"{\"pageNumber\":1,", "\"hasInvisibleTextLayer\":false},{\"pageNumber\":2,", "false," + warning + "}]}"},
         ""},
        {"inspect", "inspect --input " + in, {"\"characterCount\":9,", "}]," + warning + "}}"}, ""},
        {"find-replace", "find-replace --input " + in + " --output " + out + " --search bomb --replace b", {},
         ErrorLine("IOException", "The content of page 2 decodes to more than 134217728 bytes, too long to change.")},
    };
    for (const Case& c : cases) {
        const std::string line = RunPages(c.args);
        if (!c.error.empty()) {
            EXPECT_EQ(line, c.error) << c.label;
            continue;
        }
        EXPECT_TRUE(line.starts_with("{\"success\":true")) << c.label << ": " << line.substr(0, 300);
        size_t at = 0;
        for (const std::string& part : c.holds) {
            const size_t found = line.find(part, at);
            EXPECT_NE(found, std::string::npos) << c.label << ": no " << part << " in " << line.substr(0, 600);
            if (found != std::string::npos) at = found + part.size();
        }
        // Only the page that was cut is named.
        EXPECT_EQ(line.find("Page 1:"), std::string::npos) << c.label;
    }
}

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
        {"analyze-pages", "analyze-pages --input " + in, refused},
        // Two million glyphs are more text than a layout takes in.
        {"extract-text", "extract-text --input " + in, kTooMuchText},
        {"extract-text --structured", "extract-text --structured --input " + in, kTooMuchText},
    };
    for (const Case& c : cases) {
        const std::string line = RunPages(c.args);
        if (c.line.empty())
            EXPECT_TRUE(line.starts_with("{\"success\":true")) << c.label << ": " << line;
        else
            EXPECT_EQ(line, c.line) << c.label;
    }
    // inspect counts the page as 0 characters and says why.
    const std::string inspect = RunPages("inspect --input " + in);
    EXPECT_NE(inspect.find("\"characterCount\":0,"), std::string::npos) << inspect;
    EXPECT_TRUE(inspect.ends_with(",\"warnings\":[\"Page 2: the content shows more than 1000000 bytes of text.\"]}}"))
        << inspect;
}

// The text a page's content shows is bounded however few operators show
// it; bytes that show nothing (a comment, a path) do not count.
TEST(CliContentLimit, TextPastTheLayoutLimitIsRefused) {
    const std::string dir = TempDir();
    struct Case {
        const char* label;
        std::string content;  // of page 2
        std::string line;
    };
    const std::string over(1'000'001, 'a');
    std::string overHex;
    for (size_t i = 0; i < over.size(); ++i) overHex += "61";
    const std::vector<Case> cases = {
        {"one string", "BT /F1 1 Tf (" + over + ") Tj ET", kTooMuchText},
        {"a hex string in an array", "BT /F1 1 Tf [<" + overHex + ">] TJ ET", kTooMuchText},
        {"long content showing little", "% " + over + "\nBT /F1 12 Tf 72 700 Td (shown) Tj ET",
         "{\"success\":true,\"data\":{\"pages\":[{\"pageNumber\":2,\"text\":\"shown\"}],\"fullText\":\"shown\"}}"},
    };
    for (const Case& c : cases) {
        PdfBuilder b;
        b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>");
        b.Object(3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>");
        b.Object(4, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 6 0 R >> >> /Contents 7 0 R >>");
        b.Stream(5, "", "");
        b.Object(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        b.Stream(7, "", c.content);
        const std::string in = dir + "/text.pdf";
        WriteFile(in, b.FinishClassic("/Root 1 0 R"));
        EXPECT_EQ(RunPages("extract-text --input " + ShellQuote(in) + " --pages 2"), c.line) << c.label;
    }
}
