/*
 * Checks how the text operators of PDF content become lines and words, first on bare content
 * streams and then on whole pages built in memory. StreamText hands a string and a font map made
 * by hand straight to ExtractStreamText, while PageText writes a TestPdf, loads it and reads one
 * page, which brings in resources, inheritance and forms. The larger tests are tables of label,
 * input and exact text, run by one loop that names the failing case. The page tests also hold
 * PageTextLength to the length of the extracted text and reuse one PageLayoutStorage across failed
 * reads.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/support/Exceptions.h"
#include "core/support/Text.h"
#include "text/extract/PageTextExtractor.h"
#include "text/extract/TextTestPdf.h"
#include "support/Utf8Text.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

using Vorn::Pagewright::Testing::Utf8Text::Utf8;

// Starts from an empty buffer, so the result holds nothing but this content's text. With the
// default empty map no font is known: codes read as WinAnsi and there are no glyph widths to
// measure gaps by.
std::u16string StreamText(const std::string& content, const FontDecoder::FontMap& fonts = {}) {
    std::u16string buffer;
    PageTextExtractor::ExtractStreamText(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(content.data()), content.size()), fonts, buffer);
    return buffer;
}

// The page index counts from 0, and at() throws if there is no such page. The document is held in
// a local because the page belongs to it. Each call loads the PDF anew.
std::u16string PageText(TestPdf& pdf, int page = 0) {
    auto doc = pdf.Load();
    return PageTextExtractor::ExtractPageText(*doc, doc->Pages.at(page));
}

}  // namespace

// No case selects a font, so breaks follow from the moves alone. Operators with missing or
// mistyped operands change nothing: a Tm with five numbers leaves the text on its old line, and of
// (A) 5 ', [(B)] Tj, (C) TJ and [(D)] TJ only the last shows anything.
TEST(ExtractTextStream, LineBreakRules) {
    struct Case {
        const char* label;
        const char* content;
        const char* expected;
    };
    // Lines follow the position on the page, not the order in the stream. Under the flipped Tm, 10
    // 0 0 -10 78 88, each Td of -1.2 moves up by 12, so A, B and C stand at 88, 100 and 112 and
    // read C, B, A. A far move along one line starts a cell, which is also set off by a line feed:
    // B, 18 units after A with no font size, gives "A\nB". T* and the quote operators move by TL,
    // which starts at 0, so without a TL they stay on the line.
    const Case cases[] = {
        {"two Tm lines", "BT 1 0 0 1 72 700 Tm (One) Tj 1 0 0 1 72 680 Tm (Two) Tj ET", "One\nTwo"},
        {"far apart on one line, no font: two cells", "BT 1 0 0 1 72 700 Tm (A) Tj 1 0 0 1 90 700.005 Tm (B) Tj ET", "A\nB"},
        {"a move of 0.02 across stays on the line", "BT 1 0 0 1 72 700 Tm (A) Tj 1 0 0 1 72 700.02 Tm (B) Tj ET", "AB"},
        {"Td only, no Tm", "BT 72 700 Td (A) Tj 0 -14 Td (B) Tj 0 -30 Td (C) Tj ET", "A\nB\nC"},
        {"Td -14 then -30 after Tm", "BT 1 0 0 1 72 700 Tm 0 -14 Td (A) Tj 0 -30 Td (B) Tj ET", "A\nB"},
        {"Td -14 twice after Tm", "BT 1 0 0 1 72 700 Tm 0 -14 Td (A) Tj 0 -14 Td (B) Tj ET", "A\nB"},
        {"Td moves of 0.5 or less", "BT 1 0 0 1 72 700 Tm 0 -0.5 Td (A) Tj 0 -30 Td (B) Tj ET", "A\nB"},
        {"Td difference of exactly 1", "BT 1 0 0 1 72 700 Tm 0 -14 Td (A) Tj 0 -15 Td (B) Tj ET", "A\nB"},
        {"a Td far along the line starts a cell", "BT 1 0 0 1 72 700 Tm (A) Tj 30 0 Td (B) Tj 0 0.005 Td (C) Tj ET", "A\nBC"},
        {"Td scaled by a flipped Tm: lines read from the top", "BT 10 0 0 -10 78 88 Tm (A) Tj 0 -1.2 Td (B) Tj 0 -1.2 Td (C) Tj ET", "C\nB\nA"},
        {"T* and quotes move the line by TL",
         "BT 1 0 0 1 72 700 Tm 14 TL (A) Tj (B) ' 1 2 (C) \" T* (D) Tj ET", "A\nB\nC\nD"},
        {"no font size: moves measured in text units", "BT 72 700 Td (A) Tj ET BT 90 700 Td (B) Tj ET BT 72 680 Td (C) Tj ET",
         "A\nB\nC"},
        {"TD counts like Td", "BT 1 0 0 1 72 700 Tm 0 -14 TD (A) Tj 0 -30 TD (B) Tj ET", "A\nB"},
        {"BT starts at line y 0", "BT 1 0 0 1 72 700 Tm 0 -14 Td (A) Tj 0 -30 Td ET BT (B) Tj ET", "A\nB"},
        {"T* without a leading stays on the line", "BT (A) Tj T* (B) Tj ET", "AB"},
        {"T* before any text", "BT T* T* (A) Tj ET", "A"},
        {"T* with a leading moves to the next line", "BT 14 TL (A) Tj T* T* (B) Tj ET", "A\nB"},
        {"quote operators add no break", "BT 1 0 0 1 72 700 Tm (A) Tj (B) ' 1 2 (C) \" ET", "ABC"},
        {"no widths, no size: a far Td starts a cell, TJ numbers move nothing", "BT (A) Tj 100 0 Td (B) Tj [(C) -500 (D)] TJ ET", "A\nBCD"},
        {"blank text adds no word",
         "BT 1 0 0 1 72 700 Tm (A) Tj 1 0 0 1 72 680 Tm ( ) Tj (B) Tj ET", "A\nB"},
        {"blank text alone gives nothing", "BT 1 0 0 1 72 700 Tm (A) Tj 1 0 0 1 72 680 Tm ( ) Tj ET", "A"},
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
        // Compared as UTF-8, the form in which the table is written. Every case fails at this same
        // line, so the message carries its index and label.
        EXPECT_EQ(Utf8(StreamText(cases[i].content)), cases[i].expected) << "case " << i << ": " << cases[i].label;
    }
}

// Word gaps in a font whose glyphs are all 500 wide: ab is one em wide at
// size 10.
TEST(ExtractTextStream, WordGaps) {
    auto font = std::make_shared<FontInfo>();
    font->Name = "F1";
    font->HasWidths = true;
    // Widths are thousandths of the font size, so "ab" takes 2 * 500 / 1000 * 10 = 10 units at
    // size 10. The space, code 32, is as wide as the letters.
    for (int32_t code = 32; code < 127; ++code) font->Widths.Set(code, 500);
    FontDecoder::FontMap fonts;
    fonts.Set("F1", font);
    struct Case {
        const char* label;
        const char* content;
        const char* expected;
    };
    // A gap of 0.2 em reads as a space, one of 0.14 em does not. "ab" from 72 ends at 82: a piece
    // at 84 leaves 2 units, 0.2 em, and one at 83.4 leaves 1.4. TJ numbers add up over empty
    // strings, -100 and -150 making 0.25 em, and also count from one show operator to the next.
    // Under the doubling cm, gap and em both grow, 4 units against 20, so the ratio stays. With 1
    // Tc, "ab" advances 12 and a Td of 12 leaves no gap.
    const Case cases[] = {
        {"TeX-like TJ", "[(Some) -333 (text) -250 (here)] TJ", "Some text here"},
        {"TJ gap under 0.15 em", "[(ab) -140 (cd)] TJ", "abcd"},
        {"TJ gap of exactly a fifth of an em", "[(ab) -200 (cd)] TJ", "ab cd"},
        {"TJ numbers summed, empty strings skipped", "[(ab) -100 () -150 (cd)] TJ", "ab cd"},
        {"TJ kerning back", "[(ab) 300 (cd)] TJ", "abcd"},
        {"white space on one side", "[(ab ) -500 (cd) -500 ( ef)] TJ", "ab cd ef"},
        {"next piece a fifth of an em after", "1 0 0 1 72 700 Tm (ab) Tj 1 0 0 1 84 700 Tm (cd) Tj", "ab cd"},
        {"next piece closer", "1 0 0 1 72 700 Tm (ab) Tj 1 0 0 1 83.4 700 Tm (cd) Tj", "abcd"},
        {"a piece drawn back over the one before is a word of its own", "1 0 0 1 72 700 Tm (ab) Tj 1 0 0 1 75 700 Tm (cd) Tj", "ab cd"},
        {"Td along the line", "72 700 Td (ab) Tj 12 0 Td (cd) Tj", "ab cd"},
        {"shown text advances", "72 700 Td (ab) Tj (cd) Tj [(ef) -300] TJ (gh) Tj [-200 (ij)] TJ", "abcdef gh ij"},
        {"text objects on one line", "72 700 Td (ab) Tj ET BT 90 700 Td (cd) Tj", "ab cd"},
        {"gap measured in device space", "ET 2 0 0 2 0 0 cm BT 36 350 Td (ab) Tj 12 0 Td (cd) Tj", "ab cd"},
        {"character spacing counts in the advance", "72 700 Td 1 Tc (ab) Tj 12 0 Td (cd) Tj", "abcd"},
        {"a new line gets no space", "1 0 0 1 72 700 Tm (ab) Tj 1 0 0 1 200 680 Tm (cd) Tj", "ab\ncd"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Every case runs inside a text object with F1 at size 10. A case that needs two text
        // objects, or a cm outside one, closes and reopens it with its own ET and BT; the font
        // stays set, as it belongs to the graphics state.
        const std::string content = std::string("BT /F1 10 Tf ") + cases[i].content + " ET";
        EXPECT_EQ(Utf8(StreamText(content, fonts)), cases[i].expected) << "case " << i << ": " << cases[i].label;
    }
    // Without a font size, positions are measured in text units.
    EXPECT_EQ(Utf8(StreamText("BT /F1 Tf 72 700 Td (ab) Tj 50 0 Td (cd) Tj ET", fonts)), "ab\ncd");
}

TEST(ExtractTextStream, AppendsToTheBufferWithoutLeadingBreak) {
    // Empty content must leave what the buffer already holds as it was, without adding a
    // separator.
    std::u16string buffer = u"x";
    PageTextExtractor::ExtractStreamText(std::span<const uint8_t>(), {}, buffer);
    EXPECT_EQ(buffer, u"x");
    // The T* before the first text adds no break of its own. The one line feed in the result parts
    // the new text from what the buffer held.
    std::string content = "BT T* (A) Tj ET";
    PageTextExtractor::ExtractStreamText(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(content.data()), content.size()), {}, buffer);
    EXPECT_EQ(buffer, u"x\nA");
}

TEST(ExtractTextStream, TfSelectsFromTheMap) {
    auto font = std::make_shared<FontInfo>();
    font->Name = "F1";
    font->HasToUnicode = true;
    // Code 0x41 is the letter A, so each letter of the result tells which font was in force: Z
    // with F1, A without a font. A Tf that gives the name but no size still selects the font,
    // hence the Z in third place.
    font->ToUnicodeMap.Set(0x41, u"Z");
    FontDecoder::FontMap fonts;
    fonts.Set("F1", font);
    // Known name, unknown name (back to no font), a Tf whose first operand is
    // not a name (font unchanged), and Tf without operands (ignored).
    EXPECT_EQ(StreamText("BT /F1 12 Tf (A) Tj /F9 12 Tf (A) Tj /F1 Tf (A) Tj 12 12 Tf (A) Tj Tf (A) Tj ET", fonts),
              u"ZAZZZ");
}

TEST(ExtractTextStream, ParseErrorsPropagate) {
    // Twenty nines are more than a 64-bit integer holds. The error of the number must reach the
    // caller, rather than the operator being passed over like one with a mistyped operand.
    EXPECT_THROW(StreamText("BT 99999999999999999999 0 Td (A) Tj ET"), OverflowException);
}

TEST(ExtractTextPage, NoContentNoFormsIsEmpty) {
    TestPdf pdf;
    // A null content gives the page no content stream of its own, and that reads as empty text,
    // not as an error.
    pdf.Page("", nullptr);
    EXPECT_EQ(PageText(pdf), u"");
}

TEST(ExtractTextPage, FormsFollowThePageAfterOneLineFeed) {
    TestPdf pdf;
    // The page's content has no Do, so this form is reached only through the resources. Its text
    // follows that of the page, and the image named beside it adds nothing.
    int32_t form = pdf.Stream("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] >>", "BT (Form text) Tj ET  ");
    int32_t image = pdf.Stream("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                               "/ColorSpace /DeviceGray >>",
                               "\xff");
    pdf.Page("/Resources << /XObject << /Im " + TestPdf::Ref(image) + " /Fm " + TestPdf::Ref(form) + " >> >>",
             "  BT ( Page text ) Tj ET\n");
    // Not drawn by the content, still read; trimmed at both ends.
    EXPECT_EQ(Utf8(PageText(pdf)), "Page text\nForm text");
}

// Two ways lead to a form. One that the content draws is read at its Do, in its place on the page,
// each time it is drawn; one that the page's resources name but nothing draws is appended after
// the page's text, on a new line. A drawn form is not appended again.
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
             // The entries are written X2, X1, X3 and read in that order, not sorted by name. Form
             // b stands under two names and is read for each of them.
             int32_t a = pdf.Stream("<< /Subtype /Form >>", "(A) Tj");
             int32_t b = pdf.Stream("<< /Subtype /Form >>", "(B) Tj");
             pdf.Page("/Resources << /XObject << /X2 " + TestPdf::Ref(b) + " /X1 " + TestPdf::Ref(a) + " /X3 " +
                          TestPdf::Ref(b) + " >> >>",
                      "(P) Tj");
         },
         "P\nB\nA\nB"},
        {"nested form read where drawn, in its place on the line",
         [](TestPdf& pdf) {
             // The inner form is named in the outer one's resources only, so it is found through
             // those. All three pieces lie on the line at 700 and join without a break, in the
             // order in which they are drawn.
             int32_t inner = pdf.Stream("<< /Subtype /Form >>", "BT 1 0 0 1 0 700 Tm (Inner) Tj ET");
             int32_t outer = pdf.Stream(
                 "<< /Subtype /Form /Resources << /XObject << /In " + TestPdf::Ref(inner) + " >> >> >>",
                 "BT 1 0 0 1 0 700 Tm (Outer) Tj ET /In Do BT 1 0 0 1 0 700 Tm (Tail) Tj ET");
             pdf.Page("/Resources << /XObject << /Out " + TestPdf::Ref(outer) + " >> >>", "/Out Do");
         },
         "OuterInnerTail"},
        {"a form the page names and draws is read where drawn, each time",
         [](TestPdf& pdf) {
             int32_t inner = pdf.Stream("<< /Subtype /Form >>", "(Inner) Tj");
             // The outer form has no resources, so its /In is looked up in the page's. Inner is
             // thus drawn twice, once from within Outer and once by the page, and is not appended
             // a third time for being listed.
             int32_t outer = pdf.Stream("<< /Subtype /Form >>", "(Outer) Tj /In Do");
             pdf.Page("/Resources << /XObject << /Out " + TestPdf::Ref(outer) + " /In " + TestPdf::Ref(inner) +
                          " >> >>",
                      "/Out Do /In Do");
         },
         "OuterInnerInner"},
        {"form drawing itself read once",
         [](TestPdf& pdf) {
             // The object number is reserved first so that the form's dictionary can refer to the
             // form itself. Its own Do, met while the form is being read, is passed over, which
             // ends the recursion.
             int32_t self = pdf.Reserve();
             pdf.Stream(self, "<< /Subtype /Form /Resources << /XObject << /Me " + TestPdf::Ref(self) + " >> >> >>",
                        "(Self) Tj /Me Do");
             pdf.Page("/Resources << /XObject << /S " + TestPdf::Ref(self) + " >> >>", "/S Do");
         },
         "Self"},
        {"nested forms down to the walker's depth limit",
         [](TestPdf& pdf) {
             // Built from the innermost form outwards: form 8 draws nothing, and each of 7 down to
             // 1 shows its number and draws the next. The page draws form 1, and the text stops
             // after 6, so forms 7 and 8 lie beyond the limit and are left out without an error.
             int32_t next = pdf.Stream("<< /Subtype /Form >>", "(8) Tj");
             for (int k = 7; k >= 1; --k)
                 next = pdf.Stream("<< /Subtype /Form /Resources << /XObject << /N " + TestPdf::Ref(next) +
                                       " >> >> >>",
                                   "(" + std::to_string(k) + ") Tj /N Do");
             pdf.Page("/Resources << /XObject << /F " + TestPdf::Ref(next) + " >> >>", "/F Do");
         },
         "123456"},
        {"nested form without fonts uses those of the form drawing it",
         [](TestPdf& pdf) {
             // The inner form has resources, but they are empty, so F1 comes from the form around
             // it, where code 65 shows Z. The Td of -20 puts its text on a line of its own.
             int32_t inner = pdf.Stream("<< /Subtype /Form /Resources << >> >>", "/F1 9 Tf 0 -20 Td (A) Tj");
             int32_t outer = pdf.Stream(
                 "<< /Subtype /Form /Resources << /Font << /F1 " +
                     TestPdf::Font("Helvetica", "/Encoding << /Differences [65 /Z] >>") + " >> /XObject << /In " +
                     TestPdf::Ref(inner) + " >> >> >>",
                 "/F1 9 Tf (A) Tj /In Do");
             pdf.Page("/Resources << /XObject << /Out " + TestPdf::Ref(outer) + " >> >>", "/Out Do");
         },
         "Z\nZ"},
        {"no page content, separator only between streams",
         [](TestPdf& pdf) {
             int32_t a = pdf.Stream("<< /Subtype /Form >>", "(A) Tj");
             pdf.Page("/Resources << /XObject << /X " + TestPdf::Ref(a) + " >> >>", nullptr);
         },
         "A"},
        {"form ending in a line feed gets no second one",
         [](TestPdf& pdf) {
             // The T* after the text adds no line feed beyond the one that parts the two forms.
             int32_t a = pdf.Stream("<< /Subtype /Form >>", "(A) Tj T*");
             int32_t b = pdf.Stream("<< /Subtype /Form >>", "(B) Tj");
             pdf.Page("/Resources << /XObject << /X " + TestPdf::Ref(a) + " /Y " + TestPdf::Ref(b) + " >> >>",
                      nullptr);
         },
         "A\nB"},
        {"stream without /Subtype Form skipped",
         [](TestPdf& pdf) {
             // A stream of another subtype, a dictionary that is no stream and a reference to an
             // absent object are each passed over, and none of them raises.
             int32_t a = pdf.Stream("<< /Subtype /PS >>", "(A) Tj");
             int32_t b = pdf.Object("<< /Subtype /Form >>");
             pdf.Page("/Resources << /XObject << /X " + TestPdf::Ref(a) + " /Y " + TestPdf::Ref(b) +
                          " /Z 99 0 R >> >>",
                      "(P) Tj");
         },
         "P"},
        {"undecodable form skipped, later forms read",
         [](TestPdf& pdf) {
             // One form has a known filter with data that does not decode, the other a filter name
             // that is not known. Neither raises nor keeps the form after them from being read.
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
             // Content that cannot be decoded counts as no text, in contrast to content that
             // decodes but fails to parse, which raises.
             int32_t content = pdf.Stream("<< /Filter /NoSuchFilter >>", "(P) Tj");
             int32_t a = pdf.Stream("<< /Subtype /Form >>", "(A) Tj");
             pdf.Page("/Contents " + TestPdf::Ref(content) + " /Resources << /XObject << /X " + TestPdf::Ref(a) +
                          " >> >>",
                      nullptr);
         },
         "A"},
        {"form fonts: its own resources, else the page's",
         [](TestPdf& pdf) {
             // The two fonts map the same code 65 to different letters, so one (A) Tj shows whose
             // F1 was used: Y for the page's, Z for the form's own.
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
             // These entries go on the page tree rather than on the page, which has no resources
             // itself and must inherit both the font and the form.
             pdf.TreeEntries = "/Resources << /Font << /F1 " +
                               TestPdf::Font("Helvetica", "/Encoding << /Differences [65 /Q] >>") +
                               " >> /XObject << /X " + TestPdf::Ref(a) + " >> >>";
             pdf.Page("", "/F1 9 Tf (A) Tj");
         },
         "Q\nQ"},
        {"contents array", [](TestPdf& pdf) {
             // The text object opens in the first stream and closes in the second, so the array
             // has to be read as one run of content.
             int32_t c1 = pdf.Stream("<< >>", "BT 1 0 0 1 0 700 Tm (A) Tj");
             int32_t c2 = pdf.Stream("<< >>", "1 0 0 1 0 600 Tm (B) Tj ET");
             pdf.Page("/Contents [" + TestPdf::Ref(c1) + " " + TestPdf::Ref(c2) + "]", nullptr);
         },
         "A\nB"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        TestPdf pdf;
        cases[i].build(pdf);
        const std::u16string text = PageText(pdf);
        EXPECT_EQ(Utf8(text), cases[i].expected) << "case " << i << ": " << cases[i].label;
        // The count inspection gives is the length of that text, tallied
        // without it.
        auto doc = pdf.Load();
        // Counted on a freshly loaded document, so nothing kept from the extraction can supply the
        // answer. The length is in UTF-16 units, not in UTF-8 bytes.
        EXPECT_EQ(PageTextExtractor::PageTextLength(*doc, doc->Pages.at(0), nullptr), text.size())
            << "case " << i << ": " << cases[i].label;
    }
}

TEST(ExtractTextPage, PagesReadThroughOneStorageReadAsAlone) {
    // One storage for page after page, each read after a page whose content
    // fails to parse once some of its glyphs were laid out: each page reads
    // as it reads alone, and counts as long as that.
    TestPdf pdf;
    const std::string font = "/Font << /F1 " + TestPdf::Font("Helvetica") + " >>";
    int32_t form = pdf.Stream("<< /Subtype /Form >>", "BT /F1 10 Tf 72 600 Td (Form text) Tj ET");
    // A form of blanks must leave no trace, not even a line feed after the form text before it.
    int32_t blank = pdf.Stream("<< /Subtype /Form >>", "BT /F1 10 Tf 72 500 Td (   ) Tj ET");
    pdf.Page("/Resources << " + font + " /XObject << /X " + TestPdf::Ref(form) + " /B " + TestPdf::Ref(blank) +
                 " >> >>",
             "BT /F1 10 Tf 72 700 Td (First page text) Tj 0 -14 Td (its second line) Tj ET");
    // "Cut" is laid out before the number of thirty digits raises, so the storage is left with
    // glyphs of a page that was never finished.
    pdf.Page("/Resources << " + font + " >>",
             "BT /F1 10 Tf 72 700 Td (Cut) Tj ET BT 123456789012345678901234567890 0 Td (A) Tj ET");
    pdf.Page("/Resources << " + font + " >>", "BT /F1 10 Tf 72 700 Td [(Jane) -250 (Miller)] TJ ET");
    pdf.Page("/Resources << " + font + " >>", "BT /F1 10 Tf 72 700 Td (   ) Tj ET");
    auto doc = pdf.Load();
    PageLayoutStorage storage;
    // The null stands for the broken page at index 1, which has no text to compare and is skipped
    // in the loop.
    const char* expected[] = {"First page text\nits second line\nForm text", nullptr, "Jane Miller", ""};
    for (size_t i = 0; i < std::size(expected); ++i) {
        if (!expected[i]) continue;
        // The broken page is read before each good one, for the text and again for the count, so
        // anything left in the storage would show up in the next result.
        EXPECT_THROW(PageTextExtractor::ExtractPageText(*doc, doc->Pages.at(1), nullptr, storage), OverflowException);
        const PdfPage& page = doc->Pages.at(i);
        EXPECT_EQ(Utf8(PageTextExtractor::ExtractPageText(*doc, page, nullptr, storage)), expected[i]) << "page " << i;
        EXPECT_THROW(PageTextExtractor::PageTextLength(*doc, doc->Pages.at(1), nullptr, storage), OverflowException);
        // The bytes of the expected string can stand for UTF-16 units only because these texts are
        // plain ASCII.
        EXPECT_EQ(PageTextExtractor::PageTextLength(*doc, page, nullptr, storage), std::string(expected[i]).size())
            << "page " << i;
    }
}

// The page-level counterpart of ParseErrorsPropagate: the error also passes through
// ExtractPageText, though that function swallows content it cannot decode.
TEST(ExtractTextPage, ParseErrorOfTheContentPropagates) {
    TestPdf pdf;
    pdf.Page("", "BT 123456789012345678901234567890 0 Td (A) Tj ET");
    EXPECT_THROW(PageText(pdf), OverflowException);
}
