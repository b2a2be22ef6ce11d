/*
 * Checks how pages are sorted into digital, scanned, already recognised and empty, first on
 * hand-made analysis numbers and then on small PDFs built in memory. The built files go through
 * AnalyzePagesCore, which parses the page contents and yields one info per page in page order, so
 * the results are matched with the expectations by index. Further tests feed numbers too large for
 * a double, encrypted files and unusable input, where the answer is finite ratios, an empty list
 * or an exception.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/support/Exceptions.h"
#include "core/support/Text.h"
#include "operations/inspect/PdfInspector.h"
#include "operations/inspect/InspectTestUtil.h"
#include "support/TestSupport.h"
#include "text/analysis/PageContentAnalyzer.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

// Comparing names instead of enum values makes a failed check print the kind in words. The switch
// has no default, so a compiler can warn when a new kind is not handled.
const char* KindName(PageContentKind k) {
    switch (k) {
        case PageContentKind::Digital: return "Digital";
        case PageContentKind::Scanned: return "Scanned";
        case PageContentKind::AlreadyOcrd: return "AlreadyOcrd";
        case PageContentKind::Empty: return "Empty";
    }
    return "?";
}

// An 8 x 8 grey image XObject.
const char* kImageEntries = "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8";

// Helvetica is one of the standard 14 fonts, so the dictionary needs no font file.
const char* kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

// Several rows sit on either side of a limit: 9 and 10 characters without an image, 49 and 50
// characters at half coverage, 0.4 and 0.41 coverage with invisible text. Moving a limit in
// ClassifyPage should therefore break a row here.
TEST(InspectClassify, Thresholds) {
    struct Case {
        int32_t chars;
        double image;
        bool invisible;
        PageContentKind kind;
    } cases[] = {
        {0, 0, false, PageContentKind::Empty},
        {9, 0.099, false, PageContentKind::Empty},
        // 0.1 is not below 0.1 and not above 0.4.
        {5, 0.1, false, PageContentKind::Digital},
        {10, 0, false, PageContentKind::Digital},
        {0, 1, false, PageContentKind::Scanned},
        {49, 0.5, false, PageContentKind::Scanned},
        {50, 0.5, false, PageContentKind::Digital},
        {2000, 1, true, PageContentKind::AlreadyOcrd},
        // Invisible text alone is not enough: coverage must exceed 0.4.
        {2000, 0.4, true, PageContentKind::Digital},
        {20, 0.4, true, PageContentKind::Digital},
        {0, 0.41, true, PageContentKind::AlreadyOcrd},
        // Few characters and little image: Empty wins over the invisible layer.
        {3, 0.05, true, PageContentKind::Empty},
        // Text coverage plays no part.
        {0, 0, false, PageContentKind::Empty},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Engine::PageAnalysis a;
        a.TextCharCount = cases[i].chars;
        a.ImageCoverage = cases[i].image;
        a.HasInvisibleTextLayer = cases[i].invisible;
        // The last row repeats the numbers of the first but with full text coverage, and must
        // still be Empty. It has to stay last, as it is picked by position.
        a.TextCoverage = i == std::size(cases) - 1 ? 1.0 : 0.0;
        EXPECT_STREQ(KindName(PdfInspector::ClassifyPage(a)), KindName(cases[i].kind)) << "case " << i;
    }
}

TEST(InspectClassify, PagesOfEachKind) {
    // The sentence has 49 characters with its trailing space, so two copies pass the limit of 50
    // where one would not.
    const std::string text = "BT /F1 10 Tf 10 180 Td (" + Repeat("Sixty characters of text on a born-digital page. ", 2) +
                             ") Tj ET";
    // An image fills the unit square, which this matrix scales to 200 by 200, the whole page;
    // hence the coverage of exactly 1.0 below.
    const std::string scan = "q 200 0 0 200 0 0 cm /Im1 Do Q";
    // Rendering mode 3 draws text invisibly, as a recognition layer over a scan does.
    const std::string ocr = scan + " BT 3 Tr /F1 10 Tf 10 180 Td (" + Repeat("recognised words ", 10) + ") Tj ET";
    const std::string res = "<< /Font << /F1 20 0 R >> /XObject << /Im1 21 0 R >> >>";
    InspectFile f;
    // The fourth page has an empty content stream and the fifth has no contents entry at all; both
    // must come out as Empty.
    f.pages = {PageWith(10, res), PageWith(11, res), PageWith(12, res), PageWith(13, res), "/MediaBox [0 0 200 200]"};
    f.objects = {{20, kFont}};
    f.Stream(10, "", text).Stream(11, "", scan).Stream(12, "", ocr).Stream(13, "", "");
    // 8 x 8 pixels of one byte each make the 64 bytes.
    f.Stream(21, kImageEntries, std::string(64, '\x80'));
    std::vector<PageContentInfo> pages = PdfInspector::AnalyzePagesCore(f.Build());
    const PageContentKind expected[] = {PageContentKind::Digital, PageContentKind::Scanned,
                                        PageContentKind::AlreadyOcrd, PageContentKind::Empty, PageContentKind::Empty};
    ASSERT_EQ(pages.size(), std::size(expected));
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].PageNumber(), static_cast<int32_t>(i + 1)) << "case " << i;
        EXPECT_STREQ(KindName(pages[i].Kind()), KindName(expected[i])) << "case " << i;
    }
    EXPECT_EQ(pages[1].ImageCoverageRatio(), 1.0);
    EXPECT_TRUE(pages[2].HasInvisibleTextLayer());
    EXPECT_FALSE(pages[1].HasInvisibleTextLayer());
    EXPECT_GT(pages[0].TextCharCount(), 50);
    EXPECT_GT(pages[0].TextCoverageRatio(), 0.0);
}

TEST(InspectClassify, HostileNumbersStayFinite) {
    // Ten to the power 400 is past the largest double, about 1.8e308. Arithmetic on infinities can
    // then give NaN, for example when one is divided by another.
    const std::string huge = "1" + std::string(400, '0') + ".0";
    InspectFile f;
    const std::string res = "<< /XObject << /Im1 21 0 R >> /Font << /F1 20 0 R >> >>";
    // The first and third pages have enormous boxes and share their contents, the third also
    // reaching far to the left. The second has a normal box but enormous matrices and font size.
    f.pages = {PageWith(10, res, "[0 0 " + huge + " 200]"), PageWith(11, res),
               PageWith(10, res, "[-" + huge + " 0 " + huge + " 200]")};
    f.objects = {{20, kFont}};
    f.Stream(10, "", "q 200 0 0 200 0 0 cm /Im1 Do Q BT /F1 12 Tf (text) Tj ET");
    f.Stream(11, "", "q " + huge + " 0 0 " + huge + " 0 0 cm /Im1 Do Q q " + huge + " 0 0 -" + huge +
                         " 0 0 cm BT /F1 " + huge + " Tf (x) Tj ET Q");
    f.Stream(21, kImageEntries, std::string(64, '\x80'));
    std::vector<PageContentInfo> pages = PdfInspector::AnalyzePagesCore(f.Build());
    ASSERT_EQ(pages.size(), 3u);
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_TRUE(std::isfinite(pages[i].TextCoverageRatio())) << "case " << i;
        EXPECT_TRUE(std::isfinite(pages[i].ImageCoverageRatio())) << "case " << i;
        EXPECT_GE(pages[i].ImageCoverageRatio(), 0.0) << "case " << i;
        EXPECT_LE(pages[i].ImageCoverageRatio(), 1.0) << "case " << i;
    }
}

TEST(InspectClassify, EncryptedFileGivesNoPages) {
    // A list without pages is the answer here, not an exception.
    EXPECT_TRUE(PdfInspector::AnalyzePages(SourcePath("tests/fixtures/security/r3.pdf")).empty());
    // With an empty user password its pages are read (pdfinfo: 3 pages).
    EXPECT_EQ(PdfInspector::AnalyzePages(SourcePath("tests/fixtures/core/qpdf_encrypted_rc4.pdf")).size(), 3u);
}

TEST(InspectClassify, ArgumentAndLoadErrors) {
    try {
        PdfInspector::AnalyzePages("");
        // FAIL records the failure and returns from the test, so a call that raises nothing cannot
        // pass unnoticed.
        FAIL() << "no error";
    } catch (const ArgumentNullException& e) {
        EXPECT_EQ(Text::Utf8Encode(e.Message()), "Value cannot be null. (Parameter 'pdfPath')");
    }
    EXPECT_THROW(PdfInspector::AnalyzePages(TempDir() + "/missing.pdf"), FileNotFoundException);
    std::string junk = "no PDF here";
    // Bytes that are no PDF raise an exception here, whereas DumpStructureCore puts such an error
    // in LoadError.
    EXPECT_THROW(PdfInspector::AnalyzePagesCore(Bytes(junk.begin(), junk.end())), InvalidOperationException);
}
