// Replacement text in fallback fonts as other readers draw it: mutool trace
// shows a real glyph for every character, and pdftoppm puts ink where the
// new word stands.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "content/cjk/CjkFontLocator.h"
#include "core/support/Text.h"
#include "support/Oracles.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "text/driver/PdfFindReplacer.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;
using Vorn::Pagewright::Engine::CjkFontLocator;
using Vorn::Pagewright::Engine::CjkScript;

namespace {

// All the tools are needed together; with one missing, the tests are skipped instead of failing.
// DarkPixels relies on pdftoppm, and the glyph check on mutool.
bool HaveGlyphOracles() {
    return HaveTool("qpdf") && HaveTool("pdftotext") && HaveTool("pdftoppm") && HaveTool("mutool");
}

// One line at 24 pt in font F1 (fontDict), showing `shown` (PDF string
// syntax) at 72 700.
std::string OneLineFile(const std::string& name, const std::string& fontDict, const std::string& shown) {
    // `shown` is pasted unchanged in front of Tj, so it must bring its own string delimiters, and
    // fontDict must be a complete dictionary because it becomes object 4. A file of the same name
    // in the temporary directory is replaced, which lets the cases of a test share one name.
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
                "/Contents 5 0 R >>");
    b.Object(4, fontDict);
    b.Stream(5, "", "BT /F1 24 Tf 72 700 Td " + shown + " Tj ET");
    b.FinishClassic("/Root 1 0 R");
    // b.text is read only after FinishClassic has run, so that it holds the finished file.
    const std::string path = TempDir() + "/" + name;
    WriteFile(path, b.text);
    return path;
}

// Dark pixels (grey below 128) of a page region in points from the top
// left, rendered at 72 dpi; -1 when the render fails.
int DarkPixels(const std::string& pdf, double x0, double y0, double x1, double y1) {
    // At 72 dpi one pixel is one point, so word box coordinates serve directly as pixel positions.
    // The near edges are rounded down and the far edges up to keep partly covered pixels: x0 =
    // 72.4 and x1 = 101.2 give x = 72 and w = 102 - 72 = 30.
    const int x = static_cast<int>(std::floor(x0)), y = static_cast<int>(std::floor(y0));
    const int w = static_cast<int>(std::ceil(x1)) - x, h = static_cast<int>(std::ceil(y1)) - y;
    // With -singlefile, pdftoppm adds no page number, so the output is exactly this prefix plus
    // ".pgm". Each call overwrites the image of the one before.
    const std::string prefix = TempDir() + "/ink";
    const CommandResult r = RunCommand("pdftoppm -q -gray -r 72 -singlefile -x " + std::to_string(x) + " -y " +
                                       std::to_string(y) + " -W " + std::to_string(w) + " -H " + std::to_string(h) +
                                       " " + ShellQuote(pdf) + " " + ShellQuote(prefix));
    if (r.exitCode != 0) return -1;
    const Bytes pgm = ReadFile(prefix + ".pgm");
    // The header a grey image of the requested size must have. For 30 by 28 pixels it is 13 bytes
    // long, so the file must hold 13 + 840 = 853 bytes. The size is compared first, which keeps
    // std::equal from reading past the end of a short file.
    const std::string header = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    if (pgm.size() != header.size() + static_cast<size_t>(w) * h ||
        !std::equal(header.begin(), header.end(), pgm.begin()))
        return -1;
    // With a maximum value of 255 each pixel is one byte, so counting bytes after the header
    // counts pixels.
    return static_cast<int>(std::count_if(pgm.begin() + static_cast<std::ptrdiff_t>(header.size()), pgm.end(),
                                          [](uint8_t v) { return v < 128; }));
}

// WinAnsiEncoding has no Greek, Hebrew or Chinese letters, so such replacements cannot be written
// with the codes of this font.
const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
// A font whose code map knows only the letters it shows.
const std::string caf = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding "
                        "/Differences [1 /C /a /f] >> /FirstChar 1 /LastChar 3 /Widths [722 556 278] >>";

}  // namespace

TEST(ReplaceFallbackOracle, EveryCharacterDrawsARealGlyph) {
    if (!HaveGlyphOracles()) GTEST_SKIP() << "qpdf, poppler-utils and mupdf-tools needed";
    // Whether a Chinese font is found depends on the machine. Without one, only the cases that
    // need it are passed over and the rest still run.
    const bool cjk = CjkFontLocator::ResolveFont(CjkScript::HanSimplified) != nullptr;
    const struct {
        const char* label;
        std::string font, shown;
        std::u16string search, replace;
        // Looked for as a substring of the page text. The Hebrew case expects the word alone,
        // without "Hello " in front, in the same letter order as the replacement.
        const char* text;  // pdftotext, UTF-8
        bool needsCjk;
    } cases[] = {
        {"\xC3\xA9 in a font that lacks it", caf, "(\\001\\002\\003)", u"Caf", u"\u00E9", "\xC3\xA9", false},
        {"Greek", helvetica, "(Hello World)", u"World", u"\u03A9", "Hello \xCE\xA9", false},
        {"Hebrew", helvetica, "(Hello World)", u"World", u"\u05E9\u05DC\u05D5\u05DD",
         "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", false},
        {"Chinese", helvetica, "(Hello World)", u"World", u"\u4E2D\u6587", "Hello \xE4\xB8\xAD\xE6\x96\x87", true},
        {"Latin letters beside Chinese", helvetica, "(Hello World)", u"World", u"Hi\u4E2D\u6587",
         "Hello Hi\xE4\xB8\xAD\xE6\x96\x87", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.needsCjk && !cjk) continue;
        const std::string in = OneLineFile("glyphs-in.pdf", c.font, c.shown);
        const std::string out = TempDir() + "/glyphs-out.pdf";
        const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, c.search, c.replace);
        EXPECT_EQ(r.TotalReplacements, 1);
        // The message is evaluated only when the expectation fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(r.Warnings.empty()) << Text::Utf8Encode(r.Warnings.front());
        ExpectSoundFile(out, c.label);
        const std::string text = PlainText(out);
        EXPECT_NE(text.find(c.text), std::string::npos) << text;

        const CommandResult trace = RunCommand("mutool trace " + ShellQuote(out) + " 2>/dev/null");
        // This has to hold for the next two checks to mean something: an empty trace would contain
        // no glyph 0 or .notdef either.
        EXPECT_NE(trace.out.find("<g "), std::string::npos) << trace.out;
        EXPECT_EQ(trace.out.find("glyph=\"0\""), std::string::npos) << trace.out;
        EXPECT_EQ(trace.out.find("glyph=\".notdef\""), std::string::npos) << trace.out;

        // The new word is the last one on the line.
        const std::vector<WordBox> words = WordBoxes(out);
        // Stops the test before back() is called on an empty list, which would be undefined.
        ASSERT_FALSE(words.empty());
        const WordBox& word = words.back();
        // A failed render returns -1 and so fails here as well, just like a word that leaves no
        // ink.
        EXPECT_GT(DarkPixels(out, word.x0, word.y0, word.x1, word.y1), 20) << word.text;
    }
}

TEST(ReplaceFallbackOracle, StyledFallbackTextKeepsValidContent) {
    // Every styling option on text drawn in the simple face, in an extended
    // face and in CJK beside Latin: no path operator or q/Q inside a text
    // object, q/Q balanced (pikepdf's reading, check_styled_content.py).
    if (!HaveGlyphOracles() || !HaveTool("/usr/bin/python3")) GTEST_SKIP() << "oracles needed";
    const bool cjk = CjkFontLocator::ResolveFont(CjkScript::HanSimplified) != nullptr;
    const struct {
        // The first case keeps "Caf", which the font can show, and adds a letter it cannot, so the
        // replacement goes beyond the font's own code map.
        std::string font, shown;
        std::u16string search, replace;
        bool needsCjk;
    } cases[] = {
        {caf, "(\\001\\002\\003)", u"Caf", u"Caf\u00E9", false},
        {helvetica, "(Hello World)", u"World", u"\u03A9mega", false},
        {helvetica, "(Hello World)", u"World", u"Hi\u4E2D", true},
    };
    // One set of options serves all cases, with every style switched on at once so that their
    // operators have to fit together in the same content.
    PdfFindReplaceOptions options;
    options.ReplacementBold = true;
    options.ReplacementUnderline = true;
    options.ReplacementStrikethrough = true;
    options.ReplacementTextColor = PdfColor(1, 0, 0);
    options.ReplacementHighlightColor = PdfColor(1, 1, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(Text::Utf8Encode(c.replace));
        if (c.needsCjk && !cjk) continue;
        const std::string in = OneLineFile("styled-in.pdf", c.font, c.shown);
        const std::string out = TempDir() + "/styled-out.pdf";
        const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, c.search, c.replace, options);
        EXPECT_EQ(r.TotalReplacements, 1);
        ExpectSoundFile(out, "styled");
        const CommandResult report =
            RunCommand("/usr/bin/python3 " + ShellQuote(SourcePath("tests/text/driver/check_styled_content.py")) +
                       " " + ShellQuote(out));
        // Checked first because a script that stopped early could print nothing, and the two
        // searches for problem words would then pass on empty output.
        EXPECT_EQ(report.exitCode, 0) << report.err;
        EXPECT_EQ(report.out.find("inside"), std::string::npos) << report.out;
        EXPECT_EQ(report.out.find("unbalanced"), std::string::npos) << report.out;
        // The replacement is drawn in the text colour.
        EXPECT_NE(report.out.find("1.0 0.0 0.0 rg"), std::string::npos) << report.out;
    }
}
