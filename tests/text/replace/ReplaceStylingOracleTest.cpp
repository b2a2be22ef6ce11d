// Styled replacements drawn by pdftoppm: the page differs from the same
// replacement without styling only over the replaced word, in the styling's
// colours; qpdf takes the file and pdftotext reads the same text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/support/Text.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"
#include "text/driver/PdfFindReplacer.h"
#include "text/replace/ReplaceTestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

bool HaveRenderOracles() { return HaveTool("qpdf") && HaveTool("pdftotext") && HaveTool("pdftoppm"); }

std::string StyledLines() { return SourcePath("tests/text/replace/fixtures/styled-lines.pdf"); }

bool HavePikepdf() { return RunCommand("/usr/bin/python3 -c 'import pikepdf'").exitCode == 0; }

// What pikepdf's reading of page 1 finds out of place: path operators or q/Q
// inside a text object, unbalanced q/Q (one "inside" or "unbalanced" line
// each).
std::string ContentProblems(const std::string& pdf) {
    const CommandResult r = RunCommand("/usr/bin/python3 " +
                                       ShellQuote(SourcePath("tests/text/driver/check_styled_content.py")) + " " +
                                       ShellQuote(pdf));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line, problems;
    while (std::getline(lines, line))
        if (line.rfind("inside", 0) == 0 || line.rfind("unbalanced", 0) == 0) problems += line + "\n";
    return problems;
}

// A box of pixels, in points from the page's top-left corner.
struct PixelBox {
    int count = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// check_styled_render.py: "diff" for the pixels that differ between the two
// renders, "red", "yellow" and "dark" for the second file's pixels inside
// the band from top to bottom.
std::map<std::string, PixelBox> RenderReport(const std::string& plain, const std::string& styled, double top,
                                             double bottom) {
    const CommandResult r = RunCommand(
        "/usr/bin/python3 " + ShellQuote(SourcePath("tests/text/replace/check_styled_render.py")) + " " +
        ShellQuote(plain) + " " + ShellQuote(styled) + " " + std::to_string(top) + " " + std::to_string(bottom));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, PixelBox> boxes;
    std::istringstream lines(r.out);
    std::string name;
    while (lines >> name) {
        PixelBox& box = boxes[name];
        lines >> box.count;
        if (box.count > 0) lines >> box.x0 >> box.y0 >> box.x1 >> box.y1;
    }
    return boxes;
}

WordBox WordOf(const std::string& pdf, const std::string& text) {
    for (const WordBox& w : WordBoxes(pdf))
        if (w.text == text) return w;
    ADD_FAILURE() << "no word " << text << " in " << pdf;
    return {};
}

// The box of what stands between two words of one line (pdftotext may cut a
// fitted word where its font size changes).
WordBox BetweenWords(const std::string& pdf, const std::string& before, const std::string& after) {
    const std::vector<WordBox> words = WordBoxes(pdf);
    const WordBox left = WordOf(pdf, before);
    double right = 1e9;
    for (const WordBox& w : words)
        if (w.text == after && std::abs(w.y1 - left.y1) < 2 && w.x0 > left.x1) right = std::min(right, w.x0);
    WordBox box;
    box.x0 = box.y0 = 1e9;
    box.x1 = box.y1 = -1e9;
    for (const WordBox& w : words) {
        if (std::abs(w.y1 - left.y1) >= 2 || w.x0 < left.x1 || w.x1 > right) continue;
        box.text += w.text;
        box.x0 = std::min(box.x0, w.x0);
        box.y0 = std::min(box.y0, w.y0);
        box.x1 = std::max(box.x1, w.x1);
        box.y1 = std::max(box.y1, w.y1);
    }
    return box;
}

// The box lies within the word's box widened by `above` points upwards and
// `slack` points on every other side.
void ExpectWithin(const PixelBox& box, const WordBox& word, double above, double slack, const std::string& what) {
    EXPECT_GT(box.count, 0) << what;
    EXPECT_GE(box.x0, word.x0 - slack) << what;
    EXPECT_LE(box.x1, word.x1 + slack) << what;
    EXPECT_GE(box.y0, word.y0 - above) << what;
    EXPECT_LE(box.y1, word.y1 + slack) << what;
}

// The styling options given, in Adaptive mode.
PdfFindReplaceOptions Styled(bool colour, bool bold, bool underline, bool strike, bool highlight) {
    PdfFindReplaceOptions o = Engine::ReplaceTesting::StylingOptions(colour, bold, underline, strike, highlight);
    o.TextFitting = TextFittingMode::Adaptive;
    return o;
}

}  // namespace

// A number replaced by a wider one in a line whose rest can move right only
// a little (only the changed "25" of "2500" is fitted), in a long line (its
// changed middle refitted) and in a line fitted whole (through Tc and Tw as
// well as Tz): the styling covers the whole replacement from its first to
// its last glyph, no more, and the layout is the one without styling.
TEST(ReplaceStylingOracle, FittedReplacementStyledOverItsGlyphsOnly) {
    if (!HaveRenderOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    struct Line {
        const char* name;
        const char16_t* search;
        const char16_t* replace;
        const char* before;  // the word before the number
        const char* text;
    } lines[] = {
        {"short line", u"100", u"2500", "Sum:", "Sum: 2500 EUR"},
        {"long line", u"300", u"4500", "total:", "Invoice total: 4500 EUR"},
        {"line fitted whole", u"700", u"9500", "Due:", "Due: 9500 EUR"},
    };
    struct Case {
        const char* name;
        PdfFindReplaceOptions options;
        bool wholeWidth;  // a bar or highlight spans the word
    } cases[] = {
        {"colour", Styled(true, false, false, false, false), false},
        {"bold", Styled(false, true, false, false, false), false},
        {"underline", Styled(false, false, true, false, false), true},
        {"strikethrough", Styled(false, false, false, true, false), true},
        {"highlight", Styled(false, false, false, false, true), true},
        {"everything", Styled(true, true, true, true, true), true},
    };
    for (const Line& line : lines) {
        SCOPED_TRACE(line.name);
        const std::string plain = TempDir() + "/plain.pdf";
        const PdfFindReplaceResult unstyled = PdfFindReplacer::ReplaceText(StyledLines(), plain, line.search,
                                                                           line.replace,
                                                                           Styled(false, false, false, false, false));
        ASSERT_EQ(unstyled.TotalReplacements, 1);
        const std::string plainText = PlainText(plain);
        ASSERT_NE(plainText.find(line.text), std::string::npos) << plainText;
        // The number is fitted to the room its line has: never wider than its
        // 26.7 pt at full width.
        const WordBox fitted = BetweenWords(plain, line.before, "EUR");
        EXPECT_EQ(fitted.text, Text::Utf8Encode(line.replace));
        EXPECT_LT(fitted.x1 - fitted.x0, 26.7 + 0.05);

        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string out = TempDir() + "/styled.pdf";
            const PdfFindReplaceResult r =
                PdfFindReplacer::ReplaceText(StyledLines(), out, line.search, line.replace, c.options);
            EXPECT_EQ(r.TotalReplacements, 1);
            EXPECT_TRUE(r.Warnings.empty());
            ExpectSoundFile(out, c.name);
            EXPECT_EQ(PlainText(out), plainText);
            if (HavePikepdf()) { EXPECT_EQ(ContentProblems(out), ""); }

            // The pixels differ only over the number (the highlight reaches
            // 1.2 em up from the underline).
            const WordBox word = BetweenWords(out, line.before, "EUR");
            EXPECT_NEAR(word.x0, fitted.x0, 0.01);
            EXPECT_NEAR(word.x1, fitted.x1, 0.01);
            std::map<std::string, PixelBox> boxes = RenderReport(plain, out, word.y0 - 6, word.y1 + 2);
            ExpectWithin(boxes["diff"], word, 5, 1, "changed pixels");
            if (c.wholeWidth) {
                // Whole pixels against pdftotext's box (which takes in the
                // last glyph's side bearing).
                EXPECT_NEAR(boxes["diff"].x0, word.x0, 1);
                EXPECT_NEAR(boxes["diff"].x1, word.x1, 1.5);
            }
            if (c.options.ReplacementTextColor) {
                ExpectWithin(boxes["red"], word, 0.5, 1, "red pixels");
                EXPECT_GT(boxes["red"].count, 100);
            } else {
                EXPECT_EQ(boxes["red"].count, 0);
            }
            if (c.options.ReplacementHighlightColor) ExpectWithin(boxes["yellow"], word, 5, 1, "highlight");
        }
    }
}

// "Total" replaced by itself with bold: the text stays, the word is drawn
// heavier and nothing else on the page changes.
TEST(ReplaceStylingOracle, StylingWithoutChangeDrawsBold) {
    if (!HaveRenderOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    const std::string out = TempDir() + "/bold.pdf";
    const PdfFindReplaceResult r =
        PdfFindReplacer::ReplaceText(StyledLines(), out, u"Total", u"Total", Styled(false, true, false, false, false));
    EXPECT_EQ(r.TotalReplacements, 1);
    EXPECT_EQ(r.PagesModified, 1);
    ExpectSoundFile(out, "bold");
    EXPECT_EQ(PlainText(out), PlainText(StyledLines()));
    const WordBox word = WordOf(out, "Total");
    std::map<std::string, PixelBox> styled = RenderReport(StyledLines(), out, word.y0, word.y1);
    std::map<std::string, PixelBox> plain = RenderReport(out, StyledLines(), word.y0, word.y1);
    ExpectWithin(styled["diff"], word, 0.5, 0.5, "changed pixels");
    EXPECT_GT(styled["dark"].count, plain["dark"].count + 20);
}
