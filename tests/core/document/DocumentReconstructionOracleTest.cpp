// Damaged copies of producer files (qpdf's classic, object-stream and
// linearized output) load by rebuilding the cross-reference table, with the
// page count the independent readers give.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/document/PdfDocument.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"

namespace Vorn::Pagewright::Testing {
namespace {

using Engine::PdfDocument;

// Returned as a string rather than Bytes so that the cases can cut and splice it with rfind and
// substr.
std::string Fixture(const std::string& name) {
    Bytes b = ReadFile(SourcePath("tests/fixtures/core/" + name));
    return std::string(b.begin(), b.end());
}

// The number after the last "startxref" replaced by as many nines.
std::string WrongStartXref(std::string text) {
    // Ten is the nine letters of "startxref" plus one line-end byte, so the number must start
    // right after a single newline.
    size_t at = text.rfind("startxref") + 10;
    // Only digits change and their count stays, so 1234 becomes 9999 and no other byte of the file
    // moves.
    for (size_t i = at; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) text[i] = '9';
    return text;
}

TEST(DocumentReconstructionOracle, DamagedFilesReadAsOtherReadersDo) {
    if (!HaveTool("pdfinfo") || !HaveTool("mutool")) GTEST_SKIP() << "pdfinfo or mutool not installed";
    const std::string classic = Fixture("qpdf_classic_uncompressed.pdf");
    const std::string objstm = Fixture("qpdf_object_streams.pdf");
    const std::string linearized = Fixture("qpdf_linearized_object_streams.pdf");
    struct Case {
        const char* label;
        std::string text;
        // The oracle that reads the file (pdfinfo finds no trailer in some).
        bool mutool;
        // False where the damage removes the trailer dictionary or the cross-reference stream, and
        // with it the /Info reference.
        bool hasInfo = true;
    };
    const size_t xref = classic.rfind("xref\n");
    const size_t trailer = classic.rfind("trailer");
    // The number after startxref is the offset of the cross-reference stream; stoll stops at the
    // first character that is not a digit, so the rest of the file does no harm.
    const size_t xrefStream = static_cast<size_t>(std::stoll(objstm.substr(objstm.rfind("startxref") + 10)));
    // Blanking the trailer with as many spaces keeps later offsets, while the junk line moves
    // every object 31 bytes past what the table says.
    const Case cases[] = {
        {"truncated in the table", classic.substr(0, xref + 40), false},
        {"wrong startxref", WrongStartXref(classic), false},
        {"trailer gone", classic.substr(0, trailer) + std::string(classic.rfind("startxref") - trailer, ' ') +
                             classic.substr(classic.rfind("startxref")),
         true, false},
        {"bytes before the header", "JUNK garbage before the header\n" + classic, false},
        {"object streams, wrong startxref", WrongStartXref(objstm), true},
        {"object streams, cut before the cross-reference stream", objstm.substr(0, xrefStream), true, false},
        {"linearized, wrong startxref", WrongStartXref(linearized), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string label = "case " + std::to_string(i) + " (" + c.label + ")";
        const std::string path = TempDir() + "/damaged.pdf";
        // The outside tools need a file on disk; PdfDocument below gets the same bytes from
        // memory.
        WriteFile(path, c.text);
        const int expected = c.mutool ? MutoolPageCount(path) : PdfinfoPageCount(path);
        // Without a positive count from the oracle there is nothing to compare with, so the test
        // stops here.
        ASSERT_GT(expected, 0) << label << ": the oracle does not read it";
        PdfDocument doc(Bytes(c.text.begin(), c.text.end()));
        ASSERT_NO_THROW(doc.Load()) << label;
        EXPECT_EQ(doc.PageCount(), expected) << label;
        for (const auto& page : doc.Pages) {
            EXPECT_GT(page.Width, 0) << label;
            // A right page count alone could hide content streams that no longer resolve.
            EXPECT_FALSE(doc.GetPageContent(page).empty()) << label << " page " << page.PageNumber;
        }
        EXPECT_EQ(doc.GetInfo() != nullptr, c.hasInfo) << label;
    }
}

}  // namespace
}  // namespace Vorn::Pagewright::Testing
