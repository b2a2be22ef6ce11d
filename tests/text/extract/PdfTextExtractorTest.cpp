/*
 * Builds small PDFs in memory with TestPdf and checks what PdfTextExtractor reads from them, as
 * plain page text and as structured blocks with position, font name and size. The entry tests
 * cover page selection, path errors, encrypted input and which text counts as being on the page.
 * The structured tests follow text and font operators through content streams, form XObjects and
 * inherited resources. Most cases sit in tables whose index and label appear in the failure
 * message, so a new case usually needs just a new row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/support/Exceptions.h"
#include "core/support/Text.h"
#include "support/TestSupport.h"
#include "text/extract/PdfTextExtractor.h"
#include "text/extract/TextTestPdf.h"
#include "support/Utf8Text.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

using Vorn::Pagewright::Testing::Utf8Text::Utf8;

// Three pages showing "one", "two", "three".
Bytes ThreePages() {
    TestPdf pdf;
    pdf.Page("", "BT (one) Tj ET");
    pdf.Page("", "BT (two) Tj ET");
    pdf.Page("", "BT (three) Tj ET");
    return pdf.Finish();
}

// Overloaded for both result types so that one expected list can check the plain and the
// structured call alike.
std::vector<int32_t> PageNumbersOf(const PdfTextResult& r) {
    std::vector<int32_t> out;
    for (const auto& p : r.Pages) out.push_back(p.PageNumber);
    return out;
}
std::vector<int32_t> PageNumbersOf(const PdfStructuredTextResult& r) {
    std::vector<int32_t> out;
    for (const auto& p : r.Pages) out.push_back(p.PageNumber);
    return out;
}

// Runs one page with the given page entries and content stream through the structured extractor
// and returns its blocks. The page is taken from the loaded document, so the document is kept in a
// local for the whole call.
std::vector<PdfTextBlock> Blocks(const std::string& resources, const std::string& content) {
    TestPdf pdf;
    pdf.Page(resources, content);
    auto doc = pdf.Load();
    return PdfTextExtractor::ExtractStructuredPage(*doc, doc->Pages.at(0)).TextBlocks;
}

}  // namespace

TEST(ExtractTextEntry, FullTextJoinsPagesWithTwoLineFeeds) {
    PdfTextResult none;
    EXPECT_EQ(none.FullText(), u"");
    PdfTextResult r;
    r.Pages.push_back({1, u"first\n"});
    EXPECT_EQ(r.FullText(), u"first\n");
    r.Pages.push_back({2, u""});
    r.Pages.push_back({3, u"third"});
    // The separator is added even around an empty page: one line feed from the first text, two
    // before the empty page and two after it make five in a row.
    EXPECT_EQ(r.FullText(), u"first\n\n\n\n\nthird");
}

TEST(ExtractTextEntry, PageNumbersFormASetInDocumentOrder) {
    struct Case {
        const char* label;
        // No value and an empty list mean different things: the first selects every page, the
        // second selects none.
        std::optional<std::vector<int32_t>> numbers;
        std::vector<int32_t> expected;
    };
    // Numbers act as a filter over the document's pages, so {3, 1, 3, 99} gives 1 and 3: order and
    // repeats are dropped, and a number without a page is ignored rather than raising an error.
    const Case cases[] = {
        {"absent: every page", std::nullopt, {1, 2, 3}},
        {"duplicates and out of range", std::vector<int32_t>{3, 1, 3, 99}, {1, 3}},
        {"zero and negative", std::vector<int32_t>{0, -1, 2}, {2}},
        {"empty list", std::vector<int32_t>{}, {}},
    };
    const Bytes file = ThreePages();
    for (size_t i = 0; i < std::size(cases); ++i) {
        PdfTextResult plain = PdfTextExtractor::ExtractPlain(file, cases[i].numbers);
        EXPECT_EQ(PageNumbersOf(plain), cases[i].expected) << "case " << i << ": " << cases[i].label;
        PdfStructuredTextResult structured = PdfTextExtractor::ExtractStructured(file, cases[i].numbers);
        EXPECT_EQ(PageNumbersOf(structured), cases[i].expected) << "case " << i << ": " << cases[i].label;
    }
    PdfTextResult r = PdfTextExtractor::ExtractPlain(file, std::vector<int32_t>{3, 1});
    // The skipped page 2 leaves no gap: a single separator stands between the two pages that were
    // read.
    EXPECT_EQ(r.FullText(), u"one\n\nthree");
}

TEST(ExtractTextEntry, PathsAndErrors) {
    try {
        PdfTextExtractor::ExtractText("");
        // Reached only if the call returned normally; without it a call that throws nothing would
        // pass unnoticed.
        FAIL() << "no error";
    } catch (const ArgumentNullException& e) {
        EXPECT_EQ(Utf8(e.Message()), "Value cannot be null. (Parameter 'path')");
    }
    // The empty path is refused in the structured call too, even when a valid page list comes with
    // it.
    EXPECT_THROW(PdfTextExtractor::ExtractStructuredText("", std::vector<int32_t>{1}), ArgumentNullException);

    const std::string dir = TempDir();
    // A path that is not empty but leads to no file has an exception type of its own, distinct
    // from the one for an empty path.
    EXPECT_THROW(PdfTextExtractor::ExtractText(dir + "/missing.pdf"), FileNotFoundException);

    const std::string path = dir + "/three.pdf";
    WriteFile(path, ThreePages());
    EXPECT_EQ(PdfTextExtractor::ExtractText(path).FullText(), u"one\n\ntwo\n\nthree");
    EXPECT_EQ(PdfTextExtractor::ExtractStructuredText(path, std::vector<int32_t>{2}).Pages.at(0).Text, u"two");

    const std::string encrypted = SourcePath("tests/fixtures/core/qpdf_encrypted_rc4.pdf");
    // Both entry points must refuse the file with the same message, so one loop runs the plain
    // call first and the structured call second.
    for (int structured = 0; structured < 2; ++structured) {
        try {
            if (structured)
                PdfTextExtractor::ExtractStructuredText(encrypted);
            else
                PdfTextExtractor::ExtractText(encrypted);
            FAIL() << "no error, structured " << structured;
        } catch (const NotSupportedException& e) {
            EXPECT_EQ(Utf8(e.Message()), "Encrypted PDF files are not supported.");
        }
    }
}

TEST(ExtractTextStructured, BlockCases) {
    // Overflows a double: +inf, and inf - inf is NaN.
    const std::string kHuge = "1" + std::string(320, '0') + ".0";
    // F1 and F3 have base fonts, while F2 has no /BaseFont and so must fall back to its resource
    // name. /Nope, used in one case, is deliberately not among them.
    const std::string fonts = "/Resources << /Font << /F1 " + TestPdf::Font("Times-Roman") + " /F2 << /Type /Font "
                              "/Subtype /Type1 >> /F3 " + TestPdf::Font("Courier") + " >> >>";
    struct Case {
        const char* label;
        std::string content;
        // Text, X, Y, FontName ("-" for none), FontSize per block.
        std::vector<std::tuple<const char*, double, double, const char*, double>> expected;
    };
    // Positions are the text origin taken through the text matrix and then the page matrix. With
    // Tm scaling by 2 at 72 700, "10 -14 Td" lands at 72 + 20 = 92 and 700 - 28 = 672; the next "5
    // -14 TD" adds 10 and -28 for 102, 644. In the cm case, "1 1 Td" gives 2 * 1 + 5 = 7; T* and '
    // each move down by the leading of 14, so y goes from 1 to -27 and reads 2 * -27 + 5 = -49.
    // Before any Tf the size is 12.
    const Case cases[] = {
        {"before any Tf", "BT 10 20 Td (a) Tj ET", {{"a", 10, 20, "-", 12}}},
        {"base font name", "BT /F1 9 Tf (a) Tj ET", {{"a", 0, 0, "Times-Roman", 9}}},
        {"no /BaseFont: the resource name", "BT /F2 7.5 Tf (a) Tj ET", {{"a", 0, 0, "F2", 7.5}}},
        {"not a font resource", "BT /F1 9 Tf /Nope 10 Tf (a) Tj ET", {{"a", 0, 0, "-", 10}}},
        {"Tf size not a number keeps size", "BT /F1 9 Tf /F3 /x Tf (a) Tj /F1 Tf 0 -20 Td (b) Tj ET",
         {{"a", 0, 0, "Courier", 9}, {"b", 0, -20, "Times-Roman", 9}}},
        {"two Tj on one line: one line, one block", "BT 1 0 0 1 72 700 Tm (a) Tj (b) Tj ET", {{"ab", 72, 700, "-", 12}}},
        {"Td scaled by Tm: where the glyphs stand on the page",
         "BT 2 0 0 2 72 700 Tm 10 -14 Td (a) Tj 5 -14 TD (b) Tj ET", {{"a", 92, 672, "-", 12}, {"b", 102, 644, "-", 12}}},
        {"BT resets the origin", "BT 72 700 Td (a) Tj ET BT (b) Tj ET", {{"a", 72, 700, "-", 12}, {"b", 0, 0, "-", 12}}},
        {"cm and the line moves of T* and ' applied", "BT 14 TL 2 0 0 2 5 5 cm 1 1 Td (a) Tj T* (b) ' ET",
         {{"a", 7, 7, "-", 12}, {"b", 7, -49, "-", 12}}},
        {"empty texts give no block", "BT () Tj [] TJ [(x) -20 (y)] TJ 1 2 (z) \" ET", {{"xyz", 0, 0, "-", 12}}},
        {"operands that are not numbers count 0", "BT 1 0 0 1 /a /b Tm (a) Tj ET", {{"a", 0, 0, "-", 12}}},
        {"positions that are not finite read as 0",
         "BT 1 0 0 1 " + kHuge + " 5 Tm (a) Tj -" + kHuge + " -1 Td (b) Tj ET",
         {{"ab", 0, 0, "-", 12}}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<PdfTextBlock> blocks = Blocks(fonts, cases[i].content);
        // Must stop the test on a mismatch, since the loop below indexes the expected blocks by
        // the actual count.
        ASSERT_EQ(blocks.size(), cases[i].expected.size()) << "case " << i << ": " << cases[i].label;
        for (size_t k = 0; k < blocks.size(); ++k) {
            const auto& [text, x, y, font, size] = cases[i].expected[k];
            EXPECT_EQ(Utf8(blocks[k].Text), text) << "case " << i << " block " << k;
            // Exact comparison of doubles works because the finite expected values are whole
            // numbers or halves, which binary floating point holds without rounding.
            EXPECT_EQ(blocks[k].X, x) << "case " << i << " block " << k;
            EXPECT_EQ(blocks[k].Y, y) << "case " << i << " block " << k;
            // An absent name is mapped to "-" so that the optional is read only when it holds a
            // value.
            EXPECT_EQ(blocks[k].FontName ? Utf8(*blocks[k].FontName) : std::string("-"), font)
                << "case " << i << " block " << k;
            EXPECT_EQ(blocks[k].FontSize, size) << "case " << i << " block " << k;
        }
    }
}

TEST(ExtractTextStructured, PageTextAndForms) {
    TestPdf pdf;
    // Uses the page's font name F1 for another font: inside this form F1 must mean Courier, not
    // the page's Helvetica.
    int32_t own = pdf.Stream("<< /Subtype /Form /Resources << /Font << /F1 " + TestPdf::Font("Courier") +
                                 " >> >> >>",
                             "BT /F1 8 Tf (form) Tj ET");
    // Has no resources of its own, so its F1 is looked up in the page's and comes out as
    // Helvetica, at the form's own size of 8.
    int32_t borrowed = pdf.Stream("<< /Subtype /Form >>", "BT /F1 8 Tf (again) Tj ET");
    int32_t nested = pdf.Stream("<< /Subtype /Form >>", "BT (deep) Tj ET");
    int32_t outer = pdf.Stream("<< /Subtype /Form /Resources << /XObject << /N " + TestPdf::Ref(nested) +
                                   " >> >> >>",
                               "/N Do");
    pdf.Page("/Resources << /Font << /F1 " + TestPdf::Font("Helvetica") + " >> /XObject << /A " +
                 TestPdf::Ref(own) + " /B " + TestPdf::Ref(borrowed) + " /O " + TestPdf::Ref(outer) + " >> >>",
             "BT /F1 10 Tf ( lead) Tj () Tj (tail ) Tj ET");
    auto doc = pdf.Load();
    PdfStructuredPage page = PdfTextExtractor::ExtractStructuredPage(*doc, doc->Pages.at(0));
    EXPECT_EQ(page.PageNumber, 1);
    // " lead" and "tail " touch: one word of one line.
    EXPECT_EQ(Utf8(page.Text), "leadtail form again deep");
    // The page's strings share one block, the empty string adds none, and each of the three forms
    // that show text adds one.
    ASSERT_EQ(page.TextBlocks.size(), 4u);
    EXPECT_EQ(Utf8(*page.TextBlocks[1].FontName), "Courier");
    EXPECT_EQ(Utf8(*page.TextBlocks[2].FontName), "Helvetica");
    EXPECT_EQ(page.TextBlocks[2].FontSize, 8);
    // The form inside a form, with neither fonts of its own nor a Tf.
    EXPECT_EQ(Utf8(page.TextBlocks[3].Text), "deep");
    EXPECT_FALSE(page.TextBlocks[3].FontName.has_value());
}

TEST(ExtractTextStructured, NestedFormsHaveTheirOwnPositionsAndNames) {
    TestPdf pdf;
    // Three levels of names meet here: F1 is Courier in this form and Times-Roman in the outer
    // one, while the page itself defines no fonts.
    int32_t inner = pdf.Stream("<< /Subtype /Form /Resources << /Font << /F1 " + TestPdf::Font("Courier") +
                                   " >> >> >>",
                               "BT /F1 7 Tf 5 6 Td (inner) Tj ET");
    // Run after the inner form, yet its F1 must be the outer form's Times-Roman: the inner form's
    // Courier may not leak into what follows it.
    int32_t bare = pdf.Stream("<< /Subtype /Form >>", "BT /F1 9 Tf (bare) Tj ET");
    int32_t outer = pdf.Stream("<< /Subtype /Form /Resources << /Font << /F1 " + TestPdf::Font("Times-Roman") +
                                   " >> /XObject << /In " + TestPdf::Ref(inner) + " /Bare " + TestPdf::Ref(bare) +
                                   " >> >> >>",
                               "BT /F1 10 Tf 100 200 Td (before) Tj ET /In Do /Bare Do BT 1 50 Td (after) Tj ET");
    pdf.Page("/Resources << /XObject << /Out " + TestPdf::Ref(outer) + " >> >>", "/Out Do");
    auto doc = pdf.Load();
    PdfStructuredPage page = PdfTextExtractor::ExtractStructuredPage(*doc, doc->Pages.at(0));
    // Read from the top of the page down.
    EXPECT_EQ(Utf8(page.Text), "before after inner bare");
    ASSERT_EQ(page.TextBlocks.size(), 4u);
    // Blocks come sorted by height, y 200, 50, 6 and 0, although the stream shows "after" last.
    // The inner form's 5 6 and the bare form's 0 0 also show that the outer "100 200 Td" does not
    // shift nested forms, and the new BT puts "after" at 1 50 rather than 101 250.
    const struct {
        const char* font;
        double x, y, size;
    } expected[] = {{"Times-Roman", 100, 200, 10}, {"Times-Roman", 1, 50, 10}, {"Courier", 5, 6, 7}, {"Times-Roman", 0, 0, 9}};
    for (size_t i = 0; i < 4; ++i) {
        const PdfTextBlock& block = page.TextBlocks[i];
        ASSERT_TRUE(block.FontName.has_value()) << "block " << i;
        EXPECT_EQ(Utf8(*block.FontName), expected[i].font) << "block " << i;
        EXPECT_EQ(block.X, expected[i].x) << "block " << i;
        EXPECT_EQ(block.Y, expected[i].y) << "block " << i;
        EXPECT_EQ(block.FontSize, expected[i].size) << "block " << i;
    }
}

TEST(ExtractTextStructured, InheritedResourcesNameTheFonts) {
    TestPdf pdf;
    // The resources go on the page tree node and the page gets none, so the font can be found only
    // by inheritance.
    pdf.TreeEntries = "/Resources << /Font << /F1 " + TestPdf::Font("Helvetica-Bold") + " >> >>";
    pdf.Page("", "BT /F1 10 Tf (x) Tj ET");
    auto doc = pdf.Load();
    auto names = PdfTextExtractor::GetPageBaseFontNames(*doc, doc->Pages.at(0));
    // Checked fatally because the next line dereferences the pointer. The name map is keyed by
    // resource name without the slash.
    ASSERT_NE(names.Find("F1"), nullptr);
    EXPECT_EQ(*names.Find("F1"), "Helvetica-Bold");
    PdfStructuredPage page = PdfTextExtractor::ExtractStructuredPage(*doc, doc->Pages.at(0));
    ASSERT_EQ(page.TextBlocks.size(), 1u);
    EXPECT_EQ(Utf8(*page.TextBlocks[0].FontName), "Helvetica-Bold");
}

TEST(ExtractTextStructured, ParseErrorsEndTheCall) {
    TestPdf pdf;
    // A 30-digit integer is beyond 64 bits, which end at 19 or 20 digits. The error must reach the
    // caller instead of yielding a page with partial text.
    pdf.Page("", "BT 123456789012345678901234567890 0 Td (A) Tj ET");
    EXPECT_THROW(PdfTextExtractor::ExtractStructured(pdf.Finish(), std::nullopt), OverflowException);
}

TEST(ExtractTextEntry, ReadsThePageAsAViewerShowsIt) {
    // The page shows "Body text" at y 700; annotations and text set beside
    // the page's box come and go with what a viewer draws.
    const std::string font = "/Resources << /Font << /F1 " + TestPdf::Font() + " >> >>";
    const std::string body = "BT /F1 12 Tf 1 0 0 1 72 700 Tm (Body text) Tj ET";
    // An annotation showing `text` from a 100 x 20 box placed on `rect`.
    auto annotation = [&](TestPdf& pdf, const std::string& rect, const std::string& text,
                          const std::string& extra = "", const std::string& formEntries = "") {
        const int32_t ap = pdf.Stream("<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] " + font + " " +
                                          formEntries + " >>",
                                      "BT /F1 10 Tf 2 5 Td (" + text + ") Tj ET");
        return pdf.Object("<< /Type /Annot /Subtype /FreeText /Rect " + rect + " /AP << /N " + TestPdf::Ref(ap) +
                          " >> " + extra + " >>");
    };
    struct Case {
        const char* label;
        // The builders capture the local strings and the annotation helper by reference, so they
        // may run only within this test.
        std::function<void(TestPdf&)> make;
        const char* expected;
    };
    const Case cases[] = {
        {"text set past the page's right edge is on no page",
         [&](TestPdf& pdf) { pdf.Page(font, body + " BT /F1 12 Tf 1 0 0 1 640 650 Tm (Beyond) Tj ET"); },
         "Body text"},
        {"a glyph that reaches into the page is read, those beyond the edge are not",
         [&](TestPdf& pdf) { pdf.Page(font, body + " BT /F1 12 Tf 1 0 0 1 606 650 Tm (Edge) Tj ET"); },
         "Body text\nE"},
        {"a crop box is a view of the page: text beside it within the media box is read",
         [&](TestPdf& pdf) {
             // The text starts at x 400, beyond the crop box's right edge at 300, and is still
             // expected: the crop box does not limit what is read.
             pdf.Page(font + " /CropBox [0 0 300 792]", body + " BT /F1 12 Tf 1 0 0 1 400 650 Tm (Cropped) Tj ET");
         },
         "Body text\nCropped"},
        {"text below a media box that does not start at 0 is on no page",
         [&](TestPdf& pdf) {
             // The box covers y 500 to 792, so "Under" at 400 falls below it while the body at 700
             // stays inside.
             const std::string content = body + " BT /F1 12 Tf 1 0 0 1 72 400 Tm (Under) Tj ET";
             pdf.Page(font, content.c_str(), "[0 500 612 792]");
         },
         "Body text"},
        {"an annotation's appearance reads where it is placed, above the body",
         [&](TestPdf& pdf) {
             const int32_t a = annotation(pdf, "[72 740 172 760]", "Above note");
             pdf.Page(font + " /Annots [" + TestPdf::Ref(a) + "]", body);
         },
         "Above note\nBody text"},
        {"... and below it",
         [&](TestPdf& pdf) {
             // The baseline lands at 600 + 5 = 605, under the body, so the order of the lines
             // follows placement and not the order of drawing.
             const int32_t a = annotation(pdf, "[72 600 172 620]", "Below note");
             pdf.Page(font + " /Annots [" + TestPdf::Ref(a) + "]", body);
         },
         "Body text\nBelow note"},
        {"the box is fitted onto the rectangle through the form's matrix",
         [&](TestPdf& pdf) {
             // The box shifted by its matrix to y 1000: fitted back onto the
             // rectangle above the body all the same.
             const int32_t a = annotation(pdf, "[72 740 172 760]", "Moved note", "", "/Matrix [1 0 0 1 0 1000]");
             // The matrix moves the box to y 1000 to 1020, and fitting it onto 740 to 760 takes
             // 260 off again. The baseline at 1005 ends at 745; applying the matrix without the
             // fit would put the text off the page.
             pdf.Page(font + " /Annots [" + TestPdf::Ref(a) + "]", body);
         },
         "Moved note\nBody text"},
        {"hidden and no-view annotations show nothing",
         [&](TestPdf& pdf) {
             // Both rectangles lie on the page, so only the annotation flags, 2 for hidden and 32
             // for no-view, can keep these texts out.
             const int32_t a = annotation(pdf, "[72 600 172 620]", "Hidden", "/F 2");
             const int32_t b = annotation(pdf, "[72 560 172 580]", "NoView", "/F 32");
             pdf.Page(font + " /Annots [" + TestPdf::Ref(a) + " " + TestPdf::Ref(b) + "]", body);
         },
         "Body text"},
        {"the state /AS names is the one shown",
         [&](TestPdf& pdf) {
             // Both states use the same box and text position, so the expected text shows that /AS
             // made the choice and that the other state was not read as well.
             const int32_t on = pdf.Stream("<< /Subtype /Form /BBox [0 0 100 20] " + font + " >>",
                                           "BT /F1 10 Tf 2 5 Td (Checked) Tj ET");
             const int32_t off = pdf.Stream("<< /Subtype /Form /BBox [0 0 100 20] " + font + " >>",
                                            "BT /F1 10 Tf 2 5 Td (Unchecked) Tj ET");
             const int32_t w = pdf.Object("<< /Type /Annot /Subtype /Widget /Rect [72 600 172 620] /AS /On /AP << /N "
                                          "<< /On " + TestPdf::Ref(on) + " /Off " + TestPdf::Ref(off) + " >> >> >>");
             pdf.Page(font + " /Annots [" + TestPdf::Ref(w) + "]", body);
         },
         "Body text\nChecked"},
        {"an appearance without a usable box or rectangle shows nothing",
         [&](TestPdf& pdf) {
             // This form has no /BBox, and the rectangle below runs from x 72 to x 72, so its
             // width is 0 and there is nothing to fit onto.
             const int32_t ap = pdf.Stream("<< /Subtype /Form " + font + " >>", "BT /F1 10 Tf (No box) Tj ET");
             const int32_t a =
                 pdf.Object("<< /Type /Annot /Subtype /FreeText /Rect [72 600 72 620] /AP << /N " + TestPdf::Ref(ap) +
                            " >> >>");
             // The array also holds a reference to object 99 and a plain string. Neither is a
             // usable annotation; they must be passed over without an error and without losing the
             // body text.
             pdf.Page(font + " /Annots [" + TestPdf::Ref(a) + " 99 0 R (junk)]", body);
         },
         "Body text"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        TestPdf pdf;
        cases[i].make(pdf);
        // Goes through the finished file's bytes rather than a loaded document, so parsing is part
        // of what each case checks.
        const PdfTextResult r = PdfTextExtractor::ExtractPlain(pdf.Finish(), std::nullopt);
        // Fatal, because the next line reads the first page.
        ASSERT_EQ(r.Pages.size(), 1u) << "case " << i;
        EXPECT_EQ(Utf8(r.Pages[0].Text), cases[i].expected) << "case " << i << ": " << cases[i].label;
    }
}
