#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DriverTestUtil.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"
#include "text/driver/PdfFindReplacer.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

// One page, Helvetica as /F1 and Helvetica-Bold as /F2.
Bytes SpanPage(const std::string& content) {
    return BuildFile({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                          "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>"},
                      {4, StreamObject(content)},
                      {5, kHelvetica},
                      {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>"}});
}

const WordBox* FindWord(const std::vector<WordBox>& words, const std::string& text) {
    for (const WordBox& w : words)
        if (w.text == text) return &w;
    return nullptr;
}

}  // namespace

// Words split over operators are found; pdftotext reads the replacement as
// one word; the words after it on its line follow it with the gap they had
// (a narrower word closes up its line), the others keep their boxes.
TEST(CrossOperatorOracle, SplitWordsAreReplaced) {
    if (!HaveTool("qpdf") || !HaveTool("pdftotext")) GTEST_SKIP() << "qpdf and poppler-utils needed";
    struct Case {
        const char* label;
        std::string content;
        std::u16string search, replace;
        const char* oldText;
        const char* newText;
        std::vector<std::string> keptWords;
        // Words that follow the word before them with the gap they had.
        std::vector<std::string> followingWords = {};
    } cases[] = {
        // "Jello" is 2.7 pt narrower than "Hello".
        {"two Tj with moves", "BT /F1 12 Tf 72 700 Td (Hel) Tj 18 0 Td (lo) Tj 12.6 0 Td (World) Tj ET", u"Hello",
         u"Jello", "Hello World", "Jello World", {}, {"World"}},
        {"same-line Tm between the pieces",
         "BT /F1 12 Tf 1 0 0 1 72 700 Tm (Hel) Tj 1 0 0 1 90 700 Tm (lo) Tj 12.6 0 Td (World) Tj ET", u"Hello",
         u"Jello", "Hello World", "Jello World", {}, {"World"}},
        // The new word lacks the kerning inside the old one (0.06 pt): too
        // little to move the text after it.
        {"kerned TJ per syllable", "BT /F1 12 Tf 72 700 Td [(Hel) -5] TJ [(lo)] TJ [( World)] TJ ET", u"Hello",
         u"Hollo", "Hello World", "Hollo World", {"World"}},
        {"one Tj per glyph", "BT /F1 12 Tf 72 700 Td (c) Tj 6 0 Td (a) Tj 6.672 0 Td (t) Tj 7.7 0 Td (dog) Tj ET",
         u"cat", u"cut", "cat dog", "cut dog", {"dog"}},
        {"font change in the word",
         "BT /F1 12 Tf 72 700 Td (Say ) Tj (Hel) Tj /F2 12 Tf (lo) Tj 56 0 Td (World) Tj ET", u"Hello", u"Jello",
         "Say Hello World", "Say Jello World", {"Say"}, {"World"}},
        // The line change reads as a space, as pdftotext shows it.
        {"span over two lines",
         "BT /F1 12 Tf 72 700 Td (Hello wor) Tj 0 -14 Td (ld) Tj 12.5 0 Td (again) Tj ET", u"wor ld", u"globe",
         "Hello wor", "Hello globe", {"Hello", "again"}},
    };
    for (const Case& c : cases) {
        const std::string in = TempDir() + "/span-in.pdf", out = TempDir() + "/span-out.pdf";
        WriteFile(in, SpanPage(c.content));
        ASSERT_NE(PlainText(in).find(c.oldText), std::string::npos) << c.label << "\n" << PlainText(in);
        const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, c.search, c.replace, std::nullopt);
        EXPECT_EQ(r.TotalReplacements, 1) << c.label;
        EXPECT_TRUE(r.Warnings.empty()) << c.label;
        ExpectSoundFile(out, c.label);
        const std::string text = PlainText(out);
        EXPECT_NE(text.find(c.newText), std::string::npos) << c.label << "\n" << text;

        const std::vector<WordBox> before = WordBoxes(in), after = WordBoxes(out);
        for (const std::string& word : c.keptWords) {
            const WordBox* b = FindWord(before, word);
            const WordBox* a = FindWord(after, word);
            ASSERT_TRUE(b && a) << c.label << " " << word;
            EXPECT_NEAR(a->x0, b->x0, 0.05) << c.label << " " << word;
            EXPECT_NEAR(a->x1, b->x1, 0.05) << c.label << " " << word;
            EXPECT_NEAR(a->y0, b->y0, 0.05) << c.label << " " << word;
        }
        for (const std::string& word : c.followingWords) {
            const WordBox* b = FindWord(before, word);
            const WordBox* a = FindWord(after, word);
            ASSERT_TRUE(b && a && b != &before.front() && a != &after.front()) << c.label << " " << word;
            EXPECT_NEAR(a->x0 - (a - 1)->x1, b->x0 - (b - 1)->x1, 0.05) << c.label << " " << word;
            EXPECT_NEAR(a->x1 - a->x0, b->x1 - b->x0, 0.05) << c.label << " " << word;
            EXPECT_NEAR(a->y0, b->y0, 0.05) << c.label << " " << word;
        }
    }
}

// "(\d+)" to "#$1" over digits drawn one operator each.
TEST(CrossOperatorOracle, RegexGroupsAcrossOperators) {
    if (!HaveTool("qpdf") || !HaveTool("pdftotext")) GTEST_SKIP() << "qpdf and poppler-utils needed";
    const std::string in = TempDir() + "/digits-in.pdf", out = TempDir() + "/digits-out.pdf";
    WriteFile(in, SpanPage("BT /F1 12 Tf 72 700 Td (Order 1) Tj (2) Tj (3 shipped) Tj ET"));
    PdfFindReplaceOptions options;
    options.UseRegex = true;
    const PdfFindReplaceResult r =
        PdfFindReplacer::ReplaceText(in, out, std::vector<FindReplacePair>{{u"(\\d+)", u"#$1"}}, options);
    EXPECT_EQ(r.TotalReplacements, 1);
    ExpectSoundFile(out, "digits");
    EXPECT_NE(PlainText(out).find("Order #123 shipped"), std::string::npos) << PlainText(out);

    // An invalid pattern changes nothing and raises nothing.
    const PdfFindReplaceResult bad =
        PdfFindReplacer::ReplaceText(in, out, std::vector<FindReplacePair>{{u"(\\d+", u"#$1"}}, options);
    EXPECT_EQ(bad.TotalReplacements, 0);
}

namespace {

// pikepdf's reading of page 1: the font selected at each operator that shows
// text, and its bytes (report_text_fonts.py).
std::vector<std::string> TextFonts(const std::string& pdf) {
    const CommandResult r = RunCommand("/usr/bin/python3 " +
                                       ShellQuote(SourcePath("tests/text/driver/report_text_fonts.py")) + " " +
                                       ShellQuote(pdf));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(r.out.substr(start, end - start));
    return lines;
}

PdfFindReplaceOptions SpanOptions(TextFittingMode mode, bool underline = false) {
    PdfFindReplaceOptions o;
    o.TextFitting = mode;
    o.ReplacementUnderline = underline;
    return o;
}

}  // namespace

// Producer files (reportlab): a word split over two Tj, over a font change
// and over a clipping path. pdftotext reads the replacement as one word, the
// words around it keep their boxes (in Adaptive mode the next word moves by
// exactly the width the text gained), and text outside the span keeps its
// font.
TEST(CrossOperatorOracle, ProducerFiles) {
    if (!HaveTool("qpdf") || !HaveTool("pdftotext") || RunCommand("/usr/bin/python3 -c 'import pikepdf'").exitCode)
        GTEST_SKIP() << "qpdf, poppler-utils and pikepdf needed";
    // Helvetica at 12: "Goodbye" is 4058 - 2278 = 1780 thousandths wider
    // than "Hello".
    const double goodbyeShift = 1780 * 12 / 1000.0;
    struct Case {
        const char* label;
        const char* fixture;
        std::u16string replace;
        PdfFindReplaceOptions options;
        // The replacement as pdftotext reads it: one word.
        const char* newWord;
        std::vector<std::string> keptWords;
        double shift;
        // Fonts at the text operators that show something, in order.
        std::vector<std::string> fonts;
    } cases[] = {
        {"two Tj", "span-pieces.pdf", u"Jello", {}, "Jello", {"World"}, 0, {"F1 Jello", "F1 World"}},
        {"Greek through the fallback font", "span-pieces.pdf", u"\u0393\u03B5\u03B9\u03B1", {},
         "\u0393\u03B5\u03B9\u03B1", {"World"}, 0, {}},
        {"Adaptive moves the next word", "span-pieces.pdf", u"Goodbye", SpanOptions(TextFittingMode::Adaptive),
         "Goodbye", {"World"}, goodbyeShift, {"F1 Goodbye", "F1 World"}},
        {"font change in the word", "span-font-change.pdf", u"Jello", {}, "Jello", {"Say", "World"}, 0,
         {"F1 Say ", "F1 Jello", "F1 World"}},
        {"clipping path between the pieces", "span-clip.pdf", u"Bye", {}, "Bye", {"after"}, 0,
         {"__FB Bye", "F1 after"}},
        {"clipping path, underlined", "span-clip.pdf", u"Bye", SpanOptions(TextFittingMode::None, true), "Bye",
         {"after"}, 0, {"__FB Bye", "F1 after"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string in = SourcePath(std::string("tests/text/driver/fixtures/") + c.fixture);
        const std::string out = TempDir() + "/producer-span.pdf";
        const PdfFindReplaceResult r =
            PdfFindReplacer::ReplaceText(in, out, std::vector<FindReplacePair>{{u"Hello", c.replace}}, c.options);
        EXPECT_EQ(r.TotalReplacements, 1);
        EXPECT_TRUE(r.Warnings.empty());
        ExpectSoundFile(out, c.label);
        const std::vector<WordBox> before = WordBoxes(in), after = WordBoxes(out);
        EXPECT_TRUE(FindWord(after, c.newWord)) << PlainText(out);
        for (const std::string& word : c.keptWords) {
            const WordBox* b = FindWord(before, word);
            const WordBox* a = FindWord(after, word);
            ASSERT_TRUE(b && a) << word;
            EXPECT_NEAR(a->x0, b->x0 + (word == "World" ? c.shift : 0), 0.05) << word;
            EXPECT_NEAR(a->x1, b->x1 + (word == "World" ? c.shift : 0), 0.05) << word;
            EXPECT_NEAR(a->y0, b->y0, 0.05) << word;
        }
        if (!c.fonts.empty()) { EXPECT_EQ(TextFonts(out), c.fonts); }
        if (c.options.ReplacementUnderline) {
            const CommandResult styled =
                RunCommand("/usr/bin/python3 " + ShellQuote(SourcePath("tests/text/driver/check_styled_content.py")) +
                           " " + ShellQuote(out));
            EXPECT_EQ(styled.out.find("inside"), std::string::npos) << styled.out;
            EXPECT_EQ(styled.out.find("unbalanced"), std::string::npos) << styled.out;
        }
    }
}
