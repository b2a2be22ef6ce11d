/*
 * Builds small PDFs in memory and checks the four measures of a page: text coverage, image
 * coverage, character count and the invisible text layer flag. One table of pages with
 * hand-computed results feeds two tests: the full analysis, and the image-layer analysis that
 * starts from operators already parsed. Further tests measure the same content on a page with and
 * without a named form, first with chosen content and then with random operators, and demand
 * identical results. The rest cover the matrix and area helpers the expected numbers rest on, a
 * bound on the work nested forms can cause, and the plain result type.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "content/stream/ContentStreamParser.h"
#include "core/document/PdfDocument.h"
#include "core/support/Unicode.h"
#include "text/analysis/PageContentAnalyzer.h"
#include "text/analysis/PageContentInfo.h"
#include "text/extract/PageTextExtractor.h"
#include "text/extract/TextTestPdf.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

using Mat = PageContentAnalyzer::Mat;

// One 8-bit gray sample, so the single byte \xff is the complete image data. Its pixel size does
// not matter to coverage: an image fills the unit square of the current matrix, whose determinant
// gives the area.
const char kImageDict[] = "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                          "/ColorSpace /DeviceGray >>";

PageAnalysis AnalyzeFirst(TestPdf& pdf) {
    // The page is a reference into the document, so the document is held in a local until the
    // analysis is done.
    auto doc = pdf.Load();
    return PageContentAnalyzer::Analyze(*doc, doc->Pages.at(0));
}

// A page whose resources hold the image /Im and whose content is given.
void ImagePage(TestPdf& pdf, const std::string& content, const std::string& mediaBox = "[0 0 612 792]") {
    int32_t image = pdf.Stream(kImageDict, "\xff");
    pdf.Page("/Resources << /XObject << /Im " + TestPdf::Ref(image) + " >> >>", content.c_str(), mediaBox);
}

// A chain of forms Fm1 .. Fm<n>, each drawing the next; the last one shows
// `innermost`. The page draws Fm1, so Fm<k> is walked at depth k.
void FormChainPage(TestPdf& pdf, int n, const std::string& innermost) {
    // The forms are built from the inside out, because each one needs the object number of the
    // form it draws. For n = 1 the loop does not run and the innermost form is itself /Fm1.
    int32_t image = pdf.Stream(kImageDict, "\xff");
    // The /XObject dictionary is left open here, so that the loop can add /Next to it; the three
    // closing brackets end it, the resources and the form dictionary.
    std::string images = "/XObject << /Im " + TestPdf::Ref(image);
    int32_t next = pdf.Stream("<< /Subtype /Form /Resources << " + images + " >> >> >>", innermost);
    for (int k = n - 1; k >= 1; --k) {
        next = pdf.Stream("<< /Subtype /Form /Resources << " + images + " /Next " + TestPdf::Ref(next) + " >> >> >>",
                          "/Next Do");
    }
    pdf.Page("/Resources << /XObject << /Fm1 " + TestPdf::Ref(next) + " >> >>", "/Fm1 Do");
}

}  // namespace

// The order matters as soon as there is a translation: moving by (10, 20) and then scaling by (2,
// 3) scales the offset too, to (20, 60), while the other order leaves it at (10, 20). In the last
// product the determinants multiply: 1 times (1*4 - 2*3) is -2.
TEST(AnalysisPageMat, MultiplyAppliesTheFirstMatrixFirst) {
    Mat scale{2, 0, 0, 3, 0, 0};
    Mat move{1, 0, 0, 1, 10, 20};
    Mat m = Mat::Multiply(scale, move);  // scale, then move
    EXPECT_EQ(m.A, 2);
    EXPECT_EQ(m.D, 3);
    EXPECT_EQ(m.E, 10);
    EXPECT_EQ(m.F, 20);
    Mat n = Mat::Multiply(move, scale);  // move, then scale
    EXPECT_EQ(n.E, 20);
    EXPECT_EQ(n.F, 60);
    Mat r = Mat::Multiply(Mat{0, 1, -1, 0, 0, 0}, Mat{1, 2, 3, 4, 5, 6});
    EXPECT_EQ(r.A, 3);
    EXPECT_EQ(r.B, 4);
    EXPECT_EQ(r.C, -1);
    EXPECT_EQ(r.D, -2);
    EXPECT_EQ(r.Determinant(), -2);
}

TEST(AnalysisPageHelpers, ClampCountAndArea) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct ClampCase {
        double in, out;
    };
    // NaN has to give 0: it fails every ordered comparison, so a clamp made of plain comparisons
    // could let it through into the coverage.
    const ClampCase clamps[] = {{-0.5, 0}, {0, 0}, {0.25, 0.25}, {1, 1}, {7, 1}, {nan, 0}, {inf, 1}, {-inf, 0}};
    for (size_t i = 0; i < std::size(clamps); ++i)
        EXPECT_EQ(PageContentAnalyzer::Clamp01(clamps[i].in), clamps[i].out) << "case " << i;

    EXPECT_EQ(PageContentAnalyzer::CountNonWhitespace(std::nullopt), 0);
    EXPECT_EQ(PageContentAnalyzer::CountNonWhitespace(u""), 0);
    EXPECT_EQ(PageContentAnalyzer::CountNonWhitespace(u" a\tb\n\u00A0c\u3000\u200Bd"), 5);  // U+200B is no space
    // DEL and U+001F count as characters although they are controls; the space, U+0085 and U+2000
    // are white space, which leaves 5 of 8.
    EXPECT_EQ(PageContentAnalyzer::CountNonWhitespace(u"!~\u007F\u001F \u0085\u2000\u00FF"), 5);

    double area = 0;
    bool invisible = false;
    // A character counts as half the font size wide and the size high, and the sum is multiplied
    // by the square root of the matrix's determinant: 20 * 0.5 * 10 * 10 = 1000. The area is added
    // to the caller's total, the return value is the count of characters that are not white space.
    EXPECT_EQ(PageContentAnalyzer::AddTextArea(u"12345678901234567890", Mat{}, area, invisible, 10, 0), 20);
    EXPECT_EQ(area, 1000);
    EXPECT_FALSE(invisible);
    area = 0;
    // 2 * 0.5 * 1 * 1 * sqrt(4 * 4) = 4; the translation by 9 plays no part. Render mode 3 sets
    // the flag.
    PageContentAnalyzer::AddTextArea(u"ab", Mat{4, 0, 0, 4, 9, 9}, area, invisible, 0, 3);  // size 0 counts 1
    EXPECT_EQ(area, 4);
    EXPECT_TRUE(invisible);
    invisible = false;
    // Mode 7 is invisible too, but a string with no characters, or none at all, leaves both the
    // flag and the area as they were.
    EXPECT_EQ(PageContentAnalyzer::AddTextArea(u"", Mat{}, area, invisible, 10, 7), 0);
    EXPECT_EQ(PageContentAnalyzer::AddTextArea(std::nullopt, Mat{}, area, invisible, 10, 7), 0);
    EXPECT_FALSE(invisible);
    EXPECT_EQ(area, 4);
    // One character at size 1 adds 0.5 to the 4 already there.
    PageContentAnalyzer::AddTextArea(u"a", Mat{}, area, invisible, -2, 7);  // negative size counts 1
    EXPECT_EQ(area, 4.5);
    EXPECT_TRUE(invisible);
}

namespace {

// Pages with what the analysis measures on them.
struct AnalysisCase {
    const char* label;
    // A plain function pointer, so the builders cannot capture anything: what they need beyond the
    // file's constants, such as the huge numbers below, they make themselves.
    void (*build)(TestPdf&);
    // Both coverages are shares of the MediaBox area, clamped to 0..1.
    double textCoverage;
    double imageCoverage;
    int32_t chars;
    // True only where invisible text and an image occur on the same page; either alone is not a
    // layer.
    bool invisible;
};

const std::vector<AnalysisCase>& AnalysisCases() {
    // 484,704 square points, the area of the default MediaBox that most expected shares are
    // divided by.
    const double page = 612.0 * 792.0;
    // In the rows below, a unit-square image covers 1/484,704 of the default page, and all of a
    // page whose zero area is replaced by 1. A surplus Q must leave the scale of 2 in place,
    // giving 4 square points. Neither five nor seven operands make a valid cm, so the image stays
    // at 1. Three half-page images sum to 1.5 and are clamped to 1.
    static const std::vector<AnalysisCase> cases = {
        {"no content", [](TestPdf& pdf) { pdf.Page("", nullptr); }, 0, 0, 0, false},
        {"zero-area MediaBox divides by 1", [](TestPdf& pdf) { ImagePage(pdf, "/Im Do", "[0 0 0 0]"); }, 0, 1, 0,
         false},
        {"full-page image", [](TestPdf& pdf) { ImagePage(pdf, "q 612 0 0 792 0 0 cm /Im Do Q"); }, 0, 1, 0, false},
        {"image under identity is a unit square", [](TestPdf& pdf) { ImagePage(pdf, "/Im Do"); }, 0, 1 / page, 0,
         false},
        {"inline image", [](TestPdf& pdf) {
             // Inline images count like drawn ones: 306 * 396 is a quarter of the page.
             pdf.Page("", "q 306 0 0 396 0 0 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \xff EI Q");
         }, 0, 0.25, 0, false},
        {"Q restores the CTM", [](TestPdf& pdf) { ImagePage(pdf, "q 612 0 0 792 0 0 cm Q /Im Do"); }, 0, 1 / page,
         0, false},
        {"unmatched Q ignored", [](TestPdf& pdf) { ImagePage(pdf, "Q 2 0 0 2 0 0 cm Q Q /Im Do"); }, 0, 4 / page,
         0, false},
        {"cm needs exactly six operands",
         [](TestPdf& pdf) { ImagePage(pdf, "2 0 0 2 0 cm 3 2 0 0 2 0 0 cm /Im Do"); }, 0, 1 / page, 0, false},
        {"images add up", [](TestPdf& pdf) { ImagePage(pdf, "q 306 0 0 792 0 0 cm /Im Do /Im Do /Im Do Q"); }, 0,
         1, 0, false},
        {"negative determinant counts its magnitude",
         [](TestPdf& pdf) { ImagePage(pdf, "-306 0 0 396 0 0 cm /Im Do"); }, 0, 0.25, 0, false},
        {"twenty characters of size 10, Tz ignored", [](TestPdf& pdf) {
             // 20 * 0.5 * 10 * 10 = 1000 of 10,000. If Tz were applied, the width would halve and
             // the result would be 0.05.
             pdf.Page("", "BT /F1 10 Tf 50 Tz 5 Tc (12345678901234567890) Tj ET", "[0 0 100 100]");
         }, 0.1, 0, 20, false},
        {"text scaled by the CTM", [](TestPdf& pdf) {
             // The space takes up area but is not counted as a character: 11 * 0.5 * 100 * 4 =
             // 2200 of 10,000, with 10 characters.
             pdf.Page("", "4 0 0 4 0 0 cm BT /F1 10 Tf (12345 67890) Tj ET", "[0 0 100 100]");
         }, 0.22, 0, 10, false},
        {"q/Q restore font size", [](TestPdf& pdf) {
             // 2 * 0.5 * 100 = 100 of 10,000; had size 20 survived the Q, it would be 0.04.
             pdf.Page("", "BT /F1 10 Tf q /F1 20 Tf Q (ab) Tj ET", "[0 0 100 100]");
         }, 0.01, 0, 2, false},
        {"invisible text without an image", [](TestPdf& pdf) {
             // 6 * 0.5 * 100 = 300 square points of text, still measured though nobody sees it.
             pdf.Page("", "BT 3 Tr /F1 10 Tf (hidden) Tj ET");
         }, 300 / page, 0, 6, false},
        {"OCR layer over an image", [](TestPdf& pdf) {
             // The same text as in the row before, but now with an image on the page, which turns
             // the flag on.
             ImagePage(pdf, "q 612 0 0 792 0 0 cm /Im Do Q BT 3 Tr /F1 10 Tf (hidden) Tj ET");
         }, 300 / page, 1, 6, true},
        {"render mode 7 is invisible too", [](TestPdf& pdf) {
             // No Tf is given, so the size is 0 and counts as 1: one character covers half a
             // square point. The string inside a TJ array sets the flag just as Tj does.
             ImagePage(pdf, "/Im Do BT 7 Tr [(x)] TJ ET");
         }, 0.5 / page, 1 / page, 1, true},
        {"visible text over an image", [](TestPdf& pdf) {
             // What counts is the mode in force when text is shown, not that mode 3 was set at
             // some time.
             ImagePage(pdf, "/Im Do BT 3 Tr 0 Tr (x) Tj ET");
         }, 0.5 / page, 1 / page, 1, false},
        {"render mode restored by Q", [](TestPdf& pdf) {
             ImagePage(pdf, "/Im Do q 3 Tr Q BT (x) Tj ET");
         }, 0.5 / page, 1 / page, 1, false},
        {"empty invisible text does not count", [](TestPdf& pdf) {
             ImagePage(pdf, "/Im Do BT 3 Tr () Tj [] TJ ET");
         }, 0, 1 / page, 0, false},
        {"layer inside a form at depth 1", [](TestPdf& pdf) {
             // The size counts as 1, so three characters give 1.5 times the square root of 612 *
             // 792, about 1044 square points. Image and text are both inside the form, and the
             // page still gets the flag.
             FormChainPage(pdf, 1, "612 0 0 792 0 0 cm /Im Do BT 3 Tr (ocr) Tj ET");
         }, std::sqrt(page) * 1.5 / page, 1, 3, true},
        {"layer at depth 6 is read", [](TestPdf& pdf) {
             // This row and the next fix the depth limit from both sides: form 6 is read in full,
             // while form 7 adds no image, no text and no characters.
             FormChainPage(pdf, 6, "/Im Do BT 3 Tr (ocr) Tj ET");
         }, 1.5 / page, 1 / page, 3, true},
        {"layer seven forms deep is not", [](TestPdf& pdf) {
             FormChainPage(pdf, 7, "/Im Do BT 3 Tr (ocr) Tj ET");
         }, 0, 0, 0, false},
        {"form matrix applied, caller CTM unchanged", [](TestPdf& pdf) {
             int32_t image = pdf.Stream(kImageDict, "\xff");
             // The form's matrix makes its image 306 by 396, a quarter of the page. The page then
             // draws the image itself, which must be one unit again; a leaked matrix would add a
             // second quarter.
             int32_t form = pdf.Stream("<< /Subtype /Form /Matrix [306 0 0 396 0 0] /Resources << /XObject << /Im " +
                                           TestPdf::Ref(image) + " >> >> >>",
                                       "/Im Do");
             pdf.Page("/Resources << /XObject << /Fm " + TestPdf::Ref(form) + " /Im " + TestPdf::Ref(image) +
                          " >> >>",
                      "/Fm Do /Im Do");
         }, 0, 0.25 + 1 / page, 0, false},
        {"form matrix of five numbers ignored", [](TestPdf& pdf) {
             int32_t image = pdf.Stream(kImageDict, "\xff");
             // The form has no /Resources of its own, so its /Im is looked up in the page's. With
             // the short /Matrix ignored, only the page's scale of 2 is left, and the image covers
             // 4.
             int32_t form = pdf.Stream("<< /Subtype /Form /Matrix [306 0 0 396 0] >>", "/Im Do");
             pdf.Page("/Resources << /XObject << /Fm " + TestPdf::Ref(form) + " /Im " + TestPdf::Ref(image) +
                          " >> >>",
                      "2 0 0 2 0 0 cm /Fm Do");
         }, 0, 4 / page, 0, false},
        {"undecodable form skipped", [](TestPdf& pdf) {
             int32_t image = pdf.Stream(kImageDict, "\xff");
             // The data cannot be inflated. The failure must stay within the form: the image drawn
             // after it is still measured.
             int32_t form = pdf.Stream("<< /Subtype /Form /Filter /FlateDecode >>", "garbage, not deflate");
             pdf.Page("/Resources << /XObject << /Fm " + TestPdf::Ref(form) + " /Im " + TestPdf::Ref(image) +
                          " >> >>",
                      "/Fm Do /Im Do");
         }, 0, 1 / page, 0, false},
        {"inherited resources", [](TestPdf& pdf) {
             int32_t image = pdf.Stream(kImageDict, "\xff");
             // The page carries no /Resources, so the full coverage is reached only if the lookup
             // goes on to the page tree.
             pdf.TreeEntries = "/Resources << /XObject << /Im " + TestPdf::Ref(image) + " >> >>";
             pdf.Page("", "612 0 0 792 0 0 cm /Im Do");
         }, 0, 1, 0, false},
        {"unknown and non-stream XObjects", [](TestPdf& pdf) {
             int32_t dict = pdf.Object("<< /Subtype /Image >>");
             // Four draws that must do nothing and not stop the analysis: an image dictionary
             // without a stream, a name not in the resources, a number as operand, and no operand.
             pdf.Page("/Resources << /XObject << /D " + TestPdf::Ref(dict) + " >> >>", "/D Do /Nope Do 5 Do Do");
         }, 0, 0, 0, false},
        {"undecodable page content: nothing measured", [](TestPdf& pdf) {
             // The analysis must answer with zeros here and not throw.
             int32_t content = pdf.Stream("<< /Filter /NoSuchFilter >>", "(text) Tj");
             pdf.Page("/Contents " + TestPdf::Ref(content), nullptr);
         }, 0, 0, 0, false},
        {"content that does not parse: nothing measured", [](TestPdf& pdf) {
             // The number of 30 digits makes the parse fail. The text before it is dropped as
             // well: the count is 0, not 3.
             pdf.Page("", "BT (abc) Tj 123456789012345678901234567890 Tz ET");
         }, 0, 0, 0, false},
        {"content that does not parse late, beside a form: nothing measured", [](TestPdf& pdf) {
             int32_t image = pdf.Stream(kImageDict, "\xff");
             int32_t form = pdf.Stream("<< /Subtype /Form >>", "BT (form) Tj ET");
             // The bad number comes after an image, a form and text that could all be measured,
             // with 2000 spaces between. An analysis that measures while it parses has results by
             // then and must throw them away.
             pdf.Page("/Resources << /XObject << /Fm " + TestPdf::Ref(form) + " /Im " + TestPdf::Ref(image) +
                          " >> >>",
                      "612 0 0 792 0 0 cm /Im Do /Fm Do BT (abc) Tj ET " + std::string(2000, ' ') +
                          "123456789012345678901234567890 Tz");
         }, 0, 0, 0, false},
        {"matrix yielding NaN", [](TestPdf& pdf) {
             // 1 followed by 320 zeros is beyond the largest double, about 1.8e308, so it becomes
             // infinity. Multiplying by the zero matrix gives 0 * infinity, which is NaN; both
             // coverages then clamp to 0, while the character is still counted.
             const std::string huge = "1" + std::string(320, '0') + ".0";
             ImagePage(pdf, huge + " 0 0 " + huge + " 0 0 cm 0 0 0 0 0 0 cm /Im Do BT (x) Tj ET");
         }, 0, 0, 1, false},
        {"MediaBox overflowing to infinity", [](TestPdf& pdf) {
             // A finite image area divided by an infinite page area is 0.
             const std::string huge = "1" + std::string(320, '0') + ".0";
             ImagePage(pdf, "/Im Do", "[0 0 " + huge + " 10]");
         }, 0, 0, 0, false},
    };
    return cases;
}

}  // namespace

TEST(AnalysisPageContent, Cases) {
    const std::vector<AnalysisCase>& cases = AnalysisCases();
    for (size_t i = 0; i < cases.size(); ++i) {
        TestPdf pdf;
        cases[i].build(pdf);
        PageAnalysis a = AnalyzeFirst(pdf);
        // The smallest share expected in the table is about 1e-6 (half a square point of the
        // default page), so this tolerance hides rounding but no wrong result.
        EXPECT_NEAR(a.TextCoverage, cases[i].textCoverage, 1e-12) << "case " << i << ": " << cases[i].label;
        EXPECT_NEAR(a.ImageCoverage, cases[i].imageCoverage, 1e-12) << "case " << i << ": " << cases[i].label;
        EXPECT_EQ(a.TextCharCount, cases[i].chars) << "case " << i << ": " << cases[i].label;
        EXPECT_EQ(a.HasInvisibleTextLayer, cases[i].invisible) << "case " << i << ": " << cases[i].label;
    }
}

// The image-layer answer from operators already parsed is the full
// analysis's, on every page of the table.
TEST(AnalysisPageContent, ImageLayersFromParsedOperatorsAsAnalyzed) {
    const std::vector<AnalysisCase>& cases = AnalysisCases();
    // Counts the rows really compared, so that the catch below cannot empty the test unnoticed.
    // Three rows may drop out: the unknown filter and the two with a number that does not parse.
    int compared = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        TestPdf pdf;
        cases[i].build(pdf);
        auto doc = pdf.Load();
        const PdfPage& page = doc->Pages.at(0);
        ContentOperatorList operators;
        try {
            operators = ContentStreamParser::Parse(doc->GetPageContent(page));
        } catch (const std::exception&) {
            continue;  // the replacement never gets this far either
        }
        const PageAnalysis full = PageContentAnalyzer::Analyze(*doc, page);
        const PageAnalysis layers = PageContentAnalyzer::AnalyzeImageLayers(*doc, page, operators);
        // Compared exactly, not within a tolerance: both ways have to add the same areas in the
        // same order.
        EXPECT_EQ(layers.ImageCoverage, full.ImageCoverage) << "case " << i << ": " << cases[i].label;
        EXPECT_EQ(layers.HasInvisibleTextLayer, full.HasInvisibleTextLayer) << "case " << i << ": " << cases[i].label;
        // This analysis does not report characters, even on rows where it has to look at text to
        // find the invisible layer.
        EXPECT_EQ(layers.TextCharCount, 0) << "case " << i << ": " << cases[i].label;
        ++compared;
    }
    // Only the cases whose content does not decode or parse are skipped.
    EXPECT_GE(compared, static_cast<int>(cases.size()) - 3);
}

namespace {

// A 100 x 100 page with the image /Im, the font /F1 (Helvetica) and the font
// /F2, whose ToUnicode map reads "a" as "xyz" and "b" as a space; with
// `extraForm`, its /XObject dictionary also names an empty form that no
// stream draws (its text and coverage are nothing).
void FontPage(TestPdf& pdf, const std::string& content, bool extraForm) {
    const int32_t image = pdf.Stream(kImageDict, "\xff");
    const int32_t toUnicode = pdf.Stream(
        "<< >>",
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def\n"
        "1 begincodespacerange <00> <FF> endcodespacerange\n"
        "2 beginbfchar <61> <00780079007A> <62> <0020> endbfchar\nendcmap end end\n");
    std::string xobjects = "/Im " + TestPdf::Ref(image);
    // Naming the form is enough to change how the page is measured; it need not be drawn. That
    // lets the tests reach both ways with the same content.
    if (extraForm) xobjects += " /Empty " + TestPdf::Ref(pdf.Stream("<< /Subtype /Form >>", ""));
    const int32_t f1 = pdf.Object(TestPdf::Font());
    const int32_t f2 = pdf.Object(TestPdf::Font("Helvetica", "/ToUnicode " + TestPdf::Ref(toUnicode)));
    pdf.Page("/Resources << /XObject << " + xobjects + " >> /Font << /F1 " + TestPdf::Ref(f1) + " /F2 " +
                 TestPdf::Ref(f2) + " >> >>",
             content.c_str(), "[0 0 100 100]");
}

}  // namespace

// A page without forms is measured in one walk, a page naming a form in
// two (extraction, then coverage): both give the same answer, though the
// extraction keeps the text state through Q and selects a font by a Tf
// without size, and the coverage does neither.
TEST(AnalysisPageContent, OneWalkMeasuresAsTwoWalks) {
    struct Case {
        const char* content;
        int32_t chars;
        // In square points of the 100 x 100 page. At size 10 each character adds 50, white space
        // included.
        double textCoverage;  // of 10,000
    };
    // The first three rows tell the two readings apart. In the first, the extraction stays with F1
    // after the Q and counts 2 characters, while the coverage is back at F2, where "aa" is
    // "xyzxyz": 6 * 50 = 300. The second swaps the fonts and gives 6 characters and 100. In the
    // fourth, "xyz" and a space are 3 characters but 4 * 50 = 200.
    const Case cases[] = {
        {"BT /F2 10 Tf q /F1 10 Tf Q (aa) Tj ET", 2, 300},        // coverage reads F2: 6 units
        {"BT /F1 10 Tf q /F2 10 Tf Q (aa) Tj ET", 6, 100},        // extraction reads F2
        {"BT /F2 10 Tf /F1 Tf (aa) Tj ET", 2, 300},               // a Tf without size
        {"BT /F2 10 Tf (ab) Tj ET", 3, 200},                      // "xyz "
        {"BT /F1 10 Tf (ab) Tj [(a) -500 (b)] TJ (x) ' 1 2 (y) \" ET", 6, 300},
        {"BT /F9 10 Tf (ab) Tj ET", 2, 100},                      // no such font
        {"q 50 0 0 50 0 0 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \xff EI Q /Im Do BT 3 Tr /F1 10 Tf (ab) Tj ET", 2, 100},
        {"/Im Do q 3 Tr Q BT /F1 /x Tf (ab) Tj ET", 2, 1},        // Tr restored; size 0 counts 1
    };
    for (const Case& c : cases) {
        TestPdf one;
        FontPage(one, c.content, false);
        TestPdf two;
        FontPage(two, c.content, true);
        const PageAnalysis a = AnalyzeFirst(one);
        const PageAnalysis b = AnalyzeFirst(two);
        // Only the page without a form is checked against the hand-computed numbers; the other
        // must then equal it exactly, which covers both.
        EXPECT_EQ(a.TextCharCount, c.chars) << c.content;
        EXPECT_NEAR(a.TextCoverage, c.textCoverage / 10000, 1e-12) << c.content;
        EXPECT_EQ(a.TextCharCount, b.TextCharCount) << c.content;
        EXPECT_EQ(a.TextCoverage, b.TextCoverage) << c.content;
        EXPECT_EQ(a.ImageCoverage, b.ImageCoverage) << c.content;
        EXPECT_EQ(a.HasInvisibleTextLayer, b.HasInvisibleTextLayer) << c.content;
    }
}

// Random operators with operands of every kind: a page without forms
// measures as the same page naming an (empty) form, and the text read as a
// reader sees it holds no more characters than the page shows (its forms
// read once where drawn and once in their own turn at most; copies drawn
// over a glyph read once).
TEST(AnalysisPageContent, OperatorSoupMeasuresAlike) {
    // Whole operations, odd ones among them, and stray operators and operands.
    const char* vocabulary[] = {"q", "Q", "BT", "ET", "T*", "/F1 10 Tf", "/F2 7 Tf", "/F2 Tf", "/F1 /x Tf",
                                "/F9 4 Tf", "3 Tr", "7 Tr", "0 Tr", "/x Tr", "2 0 0 2 5 5 cm", "1 0 0 cm",
                                "(ab) Tj", "(a b) Tj", "() Tj", "[(a) -300 (b)] TJ", "[] TJ", "(x) '", "1 2 (y) \"",
                                "/Im Do", "/Fm Do", "/Nope Do", "BI /W 1 /H 1 /BPC 8 /CS /G ID \xff EI", "2 Tc",
                                "/x Tw", "50 Tz", "3 TL", "1 Ts", "1 2 Td", "1 2 TD", "1 0 0 1 3 3 Tm", "0.5 g",
                                "1 0 0 rg", "Tf", "Tj", "TJ", "cm", "Do", "/F1", "(abc)", "<00ff41>", "1", "2.5",
                                "null", "true"};
    // A fixed seed with this standard generator and a plain remainder gives the same 200 rounds
    // everywhere, and the trace prints the content of a failing one.
    std::minstd_rand random(4242);
    for (int round = 0; round < 200; ++round) {
        std::string content;
        // Takes 1 to 40 entries, each added whole and followed by a space. An inline image
        // therefore never loses its end, while the stray operators take whatever operands happen
        // to stand before them.
        for (auto n = 1 + random() % 40; n > 0; --n)
            content.append(vocabulary[random() % std::size(vocabulary)]) += ' ';
        SCOPED_TRACE(content);
        TestPdf one;
        // On these two pages /Fm is an unknown name and /Im is the image; in the file with the
        // recursive form below it is the other way round.
        FontPage(one, content, false);
        TestPdf two;
        FontPage(two, content, true);
        const PageAnalysis a = AnalyzeFirst(one);
        const PageAnalysis b = AnalyzeFirst(two);
        EXPECT_EQ(a.TextCharCount, b.TextCharCount);
        EXPECT_EQ(a.TextCoverage, b.TextCoverage);
        EXPECT_EQ(a.ImageCoverage, b.ImageCoverage);
        EXPECT_EQ(a.HasInvisibleTextLayer, b.HasInvisibleTextLayer);

        // A form drawing itself, drawn by the page and read in its turn.
        TestPdf forms;
        // The form's resources refer to the form itself, so its object number is needed before its
        // stream can be written.
        const int32_t form = forms.Reserve();
        forms.Stream(form, "<< /Subtype /Form /Matrix [0.5 0 0 0.5 1 1] /Resources << /Font << /F1 " +
                               TestPdf::Ref(forms.Object(TestPdf::Font())) + " >> /XObject << /Fm " +
                               TestPdf::Ref(form) + " >> >> >>",
                     content);
        // The same content is used for the page and the form, but only the form has /F1; the page
        // shows its text without a known font.
        forms.Page("/Resources << /XObject << /Fm " + TestPdf::Ref(form) + " >> >>", content);
        auto doc = forms.Load();
        const PdfPage& page = doc->Pages.at(0);
        const ContentOperatorList operators = ContentStreamParser::Parse(doc->GetPageContent(page));
        // Each Do counts, also one that draws nothing, so this is an upper limit on the forms
        // drawn by the page.
        size_t draws = 0;
        for (const ContentOperatorPtr& op : operators) draws += op->Operator == "Do";
        // With 2 draws and 10 characters shown, at most 30 may be read. A page that shows none
        // must give no text but white space, since the limit is then 0.
        EXPECT_LE(Unicode::CountNonWhiteSpace(PageTextExtractor::ExtractPageText(*doc, page, &operators, nullptr)),
                  PageTextExtractor::CountPageCharacters(*doc, page, &operators, nullptr) * (1 + draws));
    }
}

TEST(AnalysisPageContent, FormFanOutFinishes) {
    // Each form draws the next a thousand times: 1000^6 walks unless work is
    // bounded.
    TestPdf pdf;
    std::string draws;
    for (int i = 0; i < 1000; ++i) draws += "/N Do ";
    // With six forms wrapped around it, this text is at depth 7, which the depth limit already
    // shuts out. The limit still admits all the draws down to depth 6, so it cannot bound the work
    // alone.
    int32_t next = pdf.Stream("<< /Subtype /Form >>", "BT (x) Tj ET");
    for (int k = 0; k < 6; ++k)
        next = pdf.Stream("<< /Subtype /Form /Resources << /XObject << /N " + TestPdf::Ref(next) + " >> >> >>", draws);
    pdf.Page("/Resources << /XObject << /N " + TestPdf::Ref(next) + " >> >>", draws);
    auto start = std::chrono::steady_clock::now();
    PageAnalysis a = AnalyzeFirst(pdf);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A generous limit that only separates bounded work from unbounded: at a billion walks a
    // second, 1000^6 would take some thirty years. The coverage is held just to its range, because
    // it depends on where the work is cut off.
    EXPECT_LT(seconds, 60);
    EXPECT_GE(a.TextCoverage, 0);
    EXPECT_LE(a.TextCoverage, 1);
}

TEST(AnalysisPageInfo, HoldsWhatItWasGiven) {
    // The numbers all differ, so two arguments stored the wrong way round, such as the two ratios,
    // would show.
    PageContentInfo info(3, PageContentKind::AlreadyOcrd, 12, 0.25, 0.5, true);
    EXPECT_EQ(info.PageNumber(), 3);
    EXPECT_EQ(info.Kind(), PageContentKind::AlreadyOcrd);
    EXPECT_EQ(info.TextCharCount(), 12);
    EXPECT_EQ(info.TextCoverageRatio(), 0.25);
    EXPECT_EQ(info.ImageCoverageRatio(), 0.5);
    EXPECT_TRUE(info.HasInvisibleTextLayer());
    // Pins the numeric values themselves, so that reordering the enumerators or inserting one in
    // front fails here.
    EXPECT_EQ(static_cast<int>(PageContentKind::Digital), 0);
    EXPECT_EQ(static_cast<int>(PageContentKind::Scanned), 1);
    EXPECT_EQ(static_cast<int>(PageContentKind::Empty), 3);
}
