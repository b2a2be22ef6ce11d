// Text redaction on pages that are an image with a text layer over it: the
// image's samples under the term's box go as well, and the answer says so.
// Checked with pdftoppm and pikepdf (tests/fixtures/redaction/scan_samples.py)
// and pdftotext. The fixture: tests/fixtures/redaction/make_scan_fixtures.py.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/support/Text.h"
#include "features/redaction/PdfRedactor.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace redact_scanned_test {

std::string Fixture(const std::string& name) { return SourcePath("tests/fixtures/redaction/" + name); }

bool HaveOracles() {
    return HaveTool("pdftoppm") && HaveTool("pdftotext") && HaveTool("qpdf") &&
           RunCommand("/usr/bin/python3 -c 'import pikepdf, PIL'").exitCode == 0;
}

struct PageSample {
    int termRender = -1;       // spread of grey levels the render shows over the term
    int neighboursChanged = -1;  // pixels of the other words that changed
    std::string termImage;     // spread of the image's samples under the term
};

std::vector<PageSample> Samples(const std::string& output, const std::string& term = "secret") {
    const CommandResult r = RunCommand("/usr/bin/python3 " + ShellQuote(Fixture("scan_samples.py")) + " " +
                                       ShellQuote(Fixture("scanned.pdf")) + " " + ShellQuote(output) + " " +
                                       ShellQuote(Fixture("scanned.json")) + " " + term);
    std::vector<PageSample> out;
    std::istringstream lines(r.out);
    int page = 0;
    PageSample s;
    while (lines >> page >> s.termRender >> s.neighboursChanged >> s.termImage) out.push_back(s);
    return out;
}

PdfRedaction Term(bool box) {
    PdfRedaction item;
    item.Text = u"secret";
    item.DrawBox = box;
    return item;
}

TEST(RedactScanned, TheImageUnderTheTermIsOverwrittenAndTheNeighboursStay) {
    if (!HaveOracles()) GTEST_SKIP() << "pdftoppm, pdftotext, qpdf or pikepdf missing";
    struct Run {
        const char* label;
        bool box;
    } runs[] = {{"with boxes", true}, {"without boxes", false}};
    for (const Run& run : runs) {
        const std::string output = TempDir() + "/scanned_" + std::to_string(run.box) + ".pdf";
        const PdfRedactionResult result = PdfRedactor::Redact(Fixture("scanned.pdf"), output, {Term(run.box)});
        EXPECT_EQ(result.RedactionsApplied, 4) << run.label;
        EXPECT_EQ(QpdfCheck(output).exitCode, 0) << run.label << QpdfCheck(output).out;
        const std::string text = PlainText(output);
        EXPECT_EQ(text.find("secret"), std::string::npos) << run.label << text;
        const std::vector<PageSample> samples = Samples(output);
        ASSERT_EQ(samples.size(), 4u) << run.label;
        struct Case {
            const char* label;
            bool overwritten;  // the image's samples under the term
        } cases[] = {
            {"invisible layer over the image", true},
            {"layer drawn under the image", true},
            {"image and layer inside a form", true},
            {"CCITT image, left as it was", false},
        };
        for (size_t p = 0; p < 4; ++p) {
            const PageSample& s = samples[p];
            const std::string label = std::string(run.label) + ", page " + std::to_string(p + 1) + ": " + cases[p].label;
            EXPECT_EQ(s.neighboursChanged, 0) << label;
            if (cases[p].overwritten) {
                EXPECT_EQ(s.termImage, "0") << label;
                EXPECT_LE(s.termRender, 8) << label;
            } else {
                EXPECT_EQ(s.termImage, "255") << label;
                // Boxed, the term cannot be seen; without a box it can.
                EXPECT_EQ(s.termRender <= 8, run.box) << label;
            }
        }
        for (const std::string& word : {std::string("alpha"), std::string("omega")})
            EXPECT_NE(text.find(word), std::string::npos) << run.label << ": " << word;
        // One warning per page, each saying what was done to the image.
        ASSERT_EQ(result.Warnings.size(), 4u) << run.label;
        for (size_t p = 0; p < 3; ++p)
            EXPECT_EQ(result.Warnings[p],
                      u"Page " + Text::Latin1ToU16(std::to_string(p + 1)) +
                          u": 'secret' was drawn where the page draws an image: the page is an image with a "
                          u"text layer. The text was removed and the image was overwritten under the text layer's "
                          u"boxes, but where the layer does not lie exactly over the image's pixels, some of the "
                          u"term may remain visible in the image.")
                << run.label;
        EXPECT_EQ(result.Warnings[3],
                  u"Page 4: 'secret' was drawn where the page draws an image: the page is an image with a text "
                  u"layer. The text was removed, but image /Im1 (CCITTFaxDecode) could not be decoded and was left as "
                  u"it was: the image still holds the term's pixels and may show them.")
            << run.label;
    }
}

TEST(RedactScanned, AnAreaOverTheSameImageKeepsTheTextsOverwrite) {
    if (!HaveOracles()) GTEST_SKIP() << "pdftoppm, pdftotext, qpdf or pikepdf missing";
    // The text pass overwrites the image under 'secret', the area pass
    // under 'alpha' (its box, 30 55 59 x 22.5): the image written last holds both.
    const std::string output = TempDir() + "/scanned_area.pdf";
    PdfRedaction area;
    area.Area = PdfRect{29, 54, 61, 25};
    area.PageNumber = 1;
    const PdfRedactionResult result = PdfRedactor::Redact(Fixture("scanned.pdf"), output, {Term(false), area});
    EXPECT_EQ(result.RedactionsApplied, 5);
    EXPECT_EQ(QpdfCheck(output).exitCode, 0) << QpdfCheck(output).out;
    const std::vector<PageSample> secret = Samples(output), alpha = Samples(output, "alpha");
    ASSERT_EQ(secret.size(), 4u);
    ASSERT_EQ(alpha.size(), 4u);
    EXPECT_EQ(secret[0].termImage, "0");
    EXPECT_EQ(alpha[0].termImage, "0");
    EXPECT_EQ(alpha[1].termImage, "255");  // the area is on page 1 only
}

}  // namespace redact_scanned_test
