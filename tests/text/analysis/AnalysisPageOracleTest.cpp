// Page content analysis on files from independent producers, checked
// against what pdfimages and pdftotext report for the same pages: a text
// page has text coverage and no image, an image-only page is covered by its
// image, an image page with render-mode-3 text carries an invisible layer,
// a blank page measures nothing.
#include <gtest/gtest.h>

#include <string>

#include "core/document/PdfDocument.h"
#include "core/support/Numbers.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"
#include "text/analysis/PageContentAnalyzer.h"
#include "text/extract/TextOracleInputs.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

// Image count of one page as pdfimages lists it.
int ImagesOnPage(const std::string& path, int32_t page) {
    const std::string n = Numbers::FormatInt(page);
    CommandResult r = RunCommand("pdfimages -list -f " + n + " -l " + n + " " + ShellQuote(path));
    EXPECT_EQ(r.exitCode, 0) << path;
    int lines = 0;
    for (char c : r.out) lines += c == '\n';
    return lines - 2;  // two heading lines
}

bool PdftotextFindsText(const std::string& path, int32_t page) {
    CommandResult r = PdftotextPage(path, page, "-q");
    for (char c : r.out)
        if (c != ' ' && c != '\n' && c != '\f' && c != '\t' && c != '\r') return true;
    return false;
}

}  // namespace

TEST(AnalysisPageOracle, GeneratedPagesMeasureWhatTheyShow) {
    if (!HaveTool("pdfimages") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils not installed";
    const std::string& dir = TextOracleInputs();
    ASSERT_FALSE(dir.empty()) << TextOracleInputsError();
    // (cairo.pdf is left out: cairo drops text drawn in render mode 3.)
    for (const char* file : {"rl_text.pdf", "rl_plain.pdf", "gs_rl.pdf", "qpdf_objstm.pdf", "qpdf_linear.pdf",
                             "qpdf_qdf.pdf"}) {
        SCOPED_TRACE(file);
        const std::string path = dir + "/" + file;
        PdfDocument doc(ReadFile(path));
        doc.Load();
        ASSERT_EQ(doc.PageCount(), 5);
        PageAnalysis a[5];
        for (int i = 0; i < 5; ++i) a[i] = PageContentAnalyzer::Analyze(doc, doc.Pages[i]);

        // Text pages: no image here, pdfimages agrees.
        for (int i : {0, 1}) {
            EXPECT_EQ(ImagesOnPage(path, i + 1), 0) << "page " << i + 1;
            EXPECT_EQ(a[i].ImageCoverage, 0) << "page " << i + 1;
            EXPECT_GT(a[i].TextCoverage, 0) << "page " << i + 1;
            EXPECT_LT(a[i].TextCoverage, 0.5) << "page " << i + 1;
            EXPECT_FALSE(a[i].HasInvisibleTextLayer) << "page " << i + 1;
        }
        EXPECT_GE(a[0].TextCharCount, 50);
        // The image-only page: one full-page image, no text.
        EXPECT_EQ(ImagesOnPage(path, 3), 1);
        EXPECT_FALSE(PdftotextFindsText(path, 3));
        EXPECT_GT(a[2].ImageCoverage, 0.99);
        EXPECT_EQ(a[2].TextCharCount, 0);
        EXPECT_EQ(a[2].TextCoverage, 0);
        EXPECT_FALSE(a[2].HasInvisibleTextLayer);
        // The scanned page with its OCR layer: text pdftotext reads, drawn invisibly.
        EXPECT_EQ(ImagesOnPage(path, 4), 1);
        EXPECT_TRUE(PdftotextFindsText(path, 4));
        EXPECT_GT(a[3].ImageCoverage, 0.99);
        EXPECT_GT(a[3].TextCharCount, 30);
        EXPECT_TRUE(a[3].HasInvisibleTextLayer);
        // Blank.
        EXPECT_EQ(ImagesOnPage(path, 5), 0);
        EXPECT_EQ(a[4].TextCharCount, 0);
        EXPECT_EQ(a[4].TextCoverage, 0);
        EXPECT_EQ(a[4].ImageCoverage, 0);
    }
}

TEST(AnalysisPageOracle, FixtureWithImageAndText) {
    if (!HaveTool("pdfimages")) GTEST_SKIP() << "pdfimages not installed";
    const std::string path = SourcePath("tests/fixtures/core/reportlab_fonts_image.pdf");
    PdfDocument doc(ReadFile(path));
    doc.Load();
    ASSERT_GE(doc.PageCount(), 1);
    for (const PdfPage& page : doc.Pages) {
        PageAnalysis a = PageContentAnalyzer::Analyze(doc, page);
        const bool hasImages = ImagesOnPage(path, page.PageNumber) > 0;
        EXPECT_EQ(a.ImageCoverage > 0, hasImages) << "page " << page.PageNumber;
        EXPECT_GE(a.TextCoverage, 0);
        EXPECT_LE(a.TextCoverage, 1);
    }
}
