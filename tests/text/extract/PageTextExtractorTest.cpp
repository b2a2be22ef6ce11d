#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/Exceptions.h"
#include "core/support/Text.h"
#include "text/extract/PageTextExtractor.h"
#include "text/extract/TextTestPdf.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

std::string Utf8(const std::u16string& s) { return Text::Utf8Encode(s); }

std::u16string StreamText(const std::string& content, const FontDecoder::FontMap& fonts = {}) {
    std::u16string buffer;
    PageTextExtractor::ExtractStreamText(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(content.data()), content.size()), fonts, buffer);
    return buffer;
}

std::u16string PageText(TestPdf& pdf, int page = 0) {
    auto doc = pdf.Load();
    return PageTextExtractor::ExtractPageText(*doc, doc->Pages.at(page));
}

}  // namespace

TEST(ExtractTextStream, LineBreakRules) {
    struct Case {
        const char* label;
        const char* content;
        const char* expected;
    };
    const Case cases[] = {
        {"two Tm lines", "BT 1 0 0 1 72 700 Tm (One) Tj 1 0 0 1 72 680 Tm (Two) Tj ET", "One\nTwo"},
        {"Tm move within 0.01", "BT 1 0 0 1 72 700 Tm (A) Tj 1 0 0 1 90 700.005 Tm (B) Tj ET", "AB"},
        {"Tm move just over 0.01", "BT 1 0 0 1 72 700 Tm (A) Tj 1 0 0 1 72 700.02 Tm (B) Tj ET", "A\nB"},
        {"Td only, no Tm", "BT 72 700 Td (A) Tj 0 -14 Td (B) Tj 0 -30 Td (C) Tj ET", "ABC"},
        {"Td -14 then -30 after Tm", "BT 1 0 0 1 72 700 Tm 0 -14 Td (A) Tj 0 -30 Td (B) Tj ET", "A\nB"},
        {"Td -14 twice after Tm", "BT 1 0 0 1 72 700 Tm 0 -14 Td (A) Tj 0 -14 Td (B) Tj ET", "AB"},
        {"Td moves of 0.5 or less", "BT 1 0 0 1 72 700 Tm 0 -0.5 Td (A) Tj 0 -30 Td (B) Tj ET", "AB"},
        {"Td difference of exactly 1", "BT 1 0 0 1 72 700 Tm 0 -14 Td (A) Tj 0 -15 Td (B) Tj ET", "AB"},
        {"TD counts like Td", "BT 1 0 0 1 72 700 Tm 0 -14 TD (A) Tj 0 -30 TD (B) Tj ET", "A\nB"},
        {"BT resets Td y", "BT 1 0 0 1 72 700 Tm 0 -14 Td (A) Tj 0 -30 Td ET BT (B) Tj ET", "AB"},
        {"T* between strings", "BT (A) Tj T* (B) Tj ET", "A\nB"},
        {"T* before any text", "BT T* T* (A) Tj ET", "A"},
        {"T* twice gives one break", "BT (A) Tj T* T* (B) Tj ET", "A\nB"},
        {"quote operators add no break", "BT 1 0 0 1 72 700 Tm (A) Tj (B) ' 1 2 (C) \" ET", "ABC"},
        {"no spaces inserted", "BT (A) Tj 100 0 Td (B) Tj [(C) -500 (D)] TJ ET", "ABCD"},
        {"blank text keeps the previous position",
         "BT 1 0 0 1 72 700 Tm (A) Tj 1 0 0 1 72 680 Tm ( ) Tj (B) Tj ET", "A \nB"},
        {"blank text gets no break", "BT 1 0 0 1 72 700 Tm (A) Tj 1 0 0 1 72 680 Tm ( ) Tj ET", "A "},
        {"Tm y persists across BT", "BT 1 0 0 1 72 700 Tm (A) Tj ET BT 1 0 0 1 72 700 Tm (B) Tj ET", "AB"},
        {"Tm with five operands ignored", "BT 1 0 0 1 72 700 Tm (A) Tj 1 0 0 72 680 Tm (B) Tj ET", "AB"},
        {"Tm sixth operand not a number", "BT 1 0 0 1 72 700 Tm (A) Tj 1 0 0 1 72 /y Tm (B) Tj ET", "AB"},
        {"show operators without a string", "BT 12 Tj (A) 5 ' [(B)] Tj (C) TJ [(D)] TJ ET", "D"},
        {"empty strings are no text", "BT 1 0 0 1 72 700 Tm (A) Tj 1 0 0 1 72 680 Tm () Tj [] TJ ET", "A"},
        {"TJ strings joined", "BT [(He) 120 (llo)] TJ ET", "Hello"},
        {"WinAnsi without a font", "BT (\\351t\\351 \\200) Tj ET", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
        {"text outside BT/ET", "(A) Tj (B) Tj", "AB"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(Utf8(StreamText(cases[i].content)), cases[i].expected) << "case " << i << ": " << cases[i].label;
    }
}

TEST(ExtractTextStream, AppendsToTheBufferWithoutLeadingBreak) {
    std::u16string buffer = u"x";
    PageTextExtractor::ExtractStreamText(std::span<const uint8_t>(), {}, buffer);
    EXPECT_EQ(buffer, u"x");
    std::string content = "BT T* (A) Tj ET";
    PageTextExtractor::ExtractStreamText(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(content.data()), content.size()), {}, buffer);
    EXPECT_EQ(buffer, u"x\nA");
}

TEST(ExtractTextStream, TfSelectsFromTheMap) {
    auto font = std::make_shared<FontInfo>();
    font->Name = "F1";
    font->HasToUnicode = true;
    font->ToUnicodeMap.Set(0x41, u"Z");
    FontDecoder::FontMap fonts;
    fonts.Set("F1", font);
    // Known name, unknown name (back to no font), a Tf whose first operand is
    // not a name (font unchanged), and Tf without operands (ignored).
    EXPECT_EQ(StreamText("BT /F1 12 Tf (A) Tj /F9 12 Tf (A) Tj /F1 Tf (A) Tj 12 12 Tf (A) Tj Tf (A) Tj ET", fonts),
              u"ZAZZZ");
}

TEST(ExtractTextStream, ParseErrorsPropagate) {
    EXPECT_THROW(StreamText("BT 99999999999999999999 0 Td (A) Tj ET"), OverflowException);
}

TEST(ExtractTextPage, NoContentNoFormsIsEmpty) {
    TestPdf pdf;
    pdf.Page("", nullptr);
    EXPECT_EQ(PageText(pdf), u"");
}

TEST(ExtractTextPage, FormsFollowThePageAfterOneLineFeed) {
    TestPdf pdf;
    int32_t form = pdf.Stream("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>", "BT (Form text) Tj ET  ");
    int32_t image = pdf.Stream("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                               "/ColorSpace /DeviceGray >>",
                               "\xff");
    pdf.Page("/Resources << /XObject << /Im " + TestPdf::Ref(image) + " /Fm " + TestPdf::Ref(form) + " >> >>",
             "  BT ( Page text ) Tj ET\n");
    // Not drawn by the content, still read; trimmed at both ends.
    EXPECT_EQ(Utf8(PageText(pdf)), "Page text \nForm text");
}

TEST(ExtractTextPage, FormCases) {
    struct Case {
        const char* label;
        // Builds the page; returns nothing.
        void (*build)(TestPdf&);
        const char* expected;
    };
    const Case cases[] = {
        {"forms in dictionary order, repeated entry read twice",
         [](TestPdf& pdf) {
             int32_t a = pdf.Stream("<< /Subtype /Form >>", "(A) Tj");
             int32_t b = pdf.Stream("<< /Subtype /Form >>", "(B) Tj");
             pdf.Page("/Resources << /XObject << /X2 " + TestPdf::Ref(b) + " /X1 " + TestPdf::Ref(a) + " /X3 " +
                          TestPdf::Ref(b) + " >> >>",
                      "(P) Tj");
         },
         "P\nB\nA\nB"},
        {"nested forms not read",
         [](TestPdf& pdf) {
             int32_t inner = pdf.Stream("<< /Subtype /Form >>", "(Inner) Tj");
             int32_t outer = pdf.Stream(
                 "<< /Subtype /Form /Resources << /XObject << /In " + TestPdf::Ref(inner) + " >> >> >>",
                 "(Outer) Tj /In Do");
             pdf.Page("/Resources << /XObject << /Out " + TestPdf::Ref(outer) + " >> >>", "/Out Do");
         },
         "Outer"},
        {"no page content, separator only between streams",
         [](TestPdf& pdf) {
             int32_t a = pdf.Stream("<< /Subtype /Form >>", "(A) Tj");
             pdf.Page("/Resources << /XObject << /X " + TestPdf::Ref(a) + " >> >>", nullptr);
         },
         "A"},
        {"form ending in a line feed gets no second one",
         [](TestPdf& pdf) {
             int32_t a = pdf.Stream("<< /Subtype /Form >>", "(A) Tj T*");
             int32_t b = pdf.Stream("<< /Subtype /Form >>", "(B) Tj");
             pdf.Page("/Resources << /XObject << /X " + TestPdf::Ref(a) + " /Y " + TestPdf::Ref(b) + " >> >>",
                      nullptr);
         },
         "A\nB"},
        {"stream without /Subtype Form skipped",
         [](TestPdf& pdf) {
             int32_t a = pdf.Stream("<< /Subtype /PS >>", "(A) Tj");
             int32_t b = pdf.Object("<< /Subtype /Form >>");
             pdf.Page("/Resources << /XObject << /X " + TestPdf::Ref(a) + " /Y " + TestPdf::Ref(b) +
                          " /Z 99 0 R >> >>",
                      "(P) Tj");
         },
         "P"},
        {"undecodable form skipped, later forms read",
         [](TestPdf& pdf) {
             int32_t bad = pdf.Stream("<< /Subtype /Form /Filter /FlateDecode >>", "not flate data at all");
             int32_t odd = pdf.Stream("<< /Subtype /Form /Filter /Crypt9 >>", "(A) Tj");
             int32_t good = pdf.Stream("<< /Subtype /Form >>", "(G) Tj");
             pdf.Page("/Resources << /XObject << /B " + TestPdf::Ref(bad) + " /O " + TestPdf::Ref(odd) + " /G " +
                          TestPdf::Ref(good) + " >> >>",
                      "(P) Tj");
         },
         "P\nG"},
        {"undecodable page content still reads forms",
         [](TestPdf& pdf) {
             int32_t content = pdf.Stream("<< /Filter /NoSuchFilter >>", "(P) Tj");
             int32_t a = pdf.Stream("<< /Subtype /Form >>", "(A) Tj");
             pdf.Page("/Contents " + TestPdf::Ref(content) + " /Resources << /XObject << /X " + TestPdf::Ref(a) +
                          " >> >>",
                      nullptr);
         },
         "A"},
        {"form fonts: its own resources, else the page's",
         [](TestPdf& pdf) {
             std::string zFont = TestPdf::Font("Helvetica", "/Encoding << /Differences [65 /Z] >>");
             std::string yFont = TestPdf::Font("Helvetica", "/Encoding << /Differences [65 /Y] >>");
             int32_t own = pdf.Stream("<< /Subtype /Form /Resources << /Font << /F1 " + zFont + " >> >> >>",
                                      "/F1 9 Tf (A) Tj");
             int32_t borrowed = pdf.Stream("<< /Subtype /Form >>", "/F1 9 Tf (A) Tj");
             pdf.Page("/Resources << /Font << /F1 " + yFont + " >> /XObject << /O " + TestPdf::Ref(own) + " /B " +
                          TestPdf::Ref(borrowed) + " >> >>",
                      "/F1 9 Tf (A) Tj");
         },
         "Y\nZ\nY"},
        {"inherited resources: fonts and forms",
         [](TestPdf& pdf) {
             int32_t a = pdf.Stream("<< /Subtype /Form >>", "/F1 9 Tf (A) Tj");
             pdf.TreeEntries = "/Resources << /Font << /F1 " +
                               TestPdf::Font("Helvetica", "/Encoding << /Differences [65 /Q] >>") +
                               " >> /XObject << /X " + TestPdf::Ref(a) + " >> >>";
             pdf.Page("", "/F1 9 Tf (A) Tj");
         },
         "Q\nQ"},
        {"contents array", [](TestPdf& pdf) {
             int32_t c1 = pdf.Stream("<< >>", "BT 1 0 0 1 0 700 Tm (A) Tj");
             int32_t c2 = pdf.Stream("<< >>", "1 0 0 1 0 600 Tm (B) Tj ET");
             pdf.Page("/Contents [" + TestPdf::Ref(c1) + " " + TestPdf::Ref(c2) + "]", nullptr);
         },
         "A\nB"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        TestPdf pdf;
        cases[i].build(pdf);
        EXPECT_EQ(Utf8(PageText(pdf)), cases[i].expected) << "case " << i << ": " << cases[i].label;
    }
}

TEST(ExtractTextPage, ParseErrorOfTheContentPropagates) {
    TestPdf pdf;
    pdf.Page("", "BT 123456789012345678901234567890 0 Td (A) Tj ET");
    EXPECT_THROW(PageText(pdf), OverflowException);
}
