// Find-replace on fonts made elsewhere: the new text shows in pdftotext, or
// the old text stays with a warning; never success with text that draws
// nothing or other letters.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/truetype/TrueTypeFontProgram.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "resources/Resources.h"
#include "support/Oracles.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "text/driver/PdfFindReplacer.h"
#include "text/extract/PdfTextExtractor.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace {

// Runs find-and-replace on PDFs whose fonts differ in encoding, embedding and width data, and
// judges the written file with external tools. The input is either a stored fixture or a file
// CompositeFixture builds from the bundled face. Each test passes it through PdfFindReplacer,
// checks count and warnings, then reads the output back as text and, where spacing matters, as
// word boxes. Output names in the temporary directory are reused between rounds, so a round must
// finish its checks before the next one writes. Without the tools the tests are skipped.
bool HaveFontOracles() { return HaveTool("qpdf") && HaveTool("pdftotext") && HaveTool("pdftoppm"); }

std::string FontFixture(const std::string& name) { return SourcePath("tests/content/fonts/fixtures/" + name); }

// Identity-H codes are two bytes, so each code takes four hex digits in the content string and in
// the ToUnicode map.
std::string Hex4(int32_t v) { return Numbers::FormatHex(v, 4); }

// A one-page file showing `shown` (by default "abc def") at 24 pt in a
// composite Identity-H font over the built-in Arimo face, as PHP generators
// write it: CIDs are the characters' code points, with a /CIDToGIDMap stream
// (cidMap) or none (codes are glyph ids); a ToUnicode for the shown codes
// only (toUnicode) or none; /W for printable ASCII, or with shownWidthsOnly
// for the shown characters only.
std::string CompositeFixture(bool cidMap, bool toUnicode, const std::u16string& shownText = u"abc def",
                             bool shownWidthsOnly = false) {
    const Bytes face = Resources::ToBytes(*Resources::FindBySuffix(".Fonts.Arimo-Regular.ttf", false));
    auto program = Engine::TrueTypeFontProgram::Parse(face, 0);
    // An empty path means the face could not be parsed; the tests assert on it before using the
    // path.
    if (!program) return "";
    // Two bytes for each CID from 0 to 127. Entries not filled below stay zero and so lead to
    // glyph 0.
    std::string map(2 * 128, '\0');
    std::string widths = "[";
    // The first member is the code written to the page, /W and ToUnicode: the code point with a
    // CID map, otherwise the glyph id. All three must use it, or widths and text would belong to
    // other codes.
    auto code = [&](char16_t c) {
        int32_t glyph = 0, width = 0;
        program->TryGetGlyph(c, glyph, width);
        return std::pair<int32_t, int32_t>(cidMap ? c : glyph, glyph);
    };
    for (char16_t c = 32; c < 127; ++c) {
        int32_t glyph = 0, width = 0;
        if (!program->TryGetGlyph(c, glyph, width)) continue;
        // This skips the map entry as well as the width, so with a CID map the characters not
        // shown would lead to glyph 0.
        if (shownWidthsOnly && shownText.find(c) == std::u16string::npos) continue;
        // High byte first, as /CIDToGIDMap requires: for 'a' (97), glyph 0x0123 would put 01 at
        // offset 194 and 23 at 195.
        map[2 * c] = static_cast<char>(glyph >> 8);
        map[2 * c + 1] = static_cast<char>(glyph & 0xFF);
        // One /W entry per code, in the form "97 [w]". Codes without an entry take the /DW of 500,
        // which is how a lost width becomes measurable.
        widths += " " + std::to_string(code(c).first) + " [" + std::to_string(width) + "]";
    }
    widths += " ]";
    std::string shown, cmap = "begincodespacerange <0000> <FFFF> endcodespacerange beginbfchar";
    for (char16_t c : shownText) {
        shown += Hex4(code(c).first);
        // A repeated character is listed again with the same pair: "Hello World" names the code of
        // 'l' three times.
        cmap += " <" + Hex4(code(c).first) + "> <" + Hex4(c) + ">";
    }
    cmap += " endbfchar";
    const std::string content = "BT /F1 24 Tf 72 700 Td <" + shown + "> Tj ET";

    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
                "/Contents 5 0 R >>");
    // ToUnicode is only referenced on request. Objects 9 and 10 are written in every variant, and
    // the references here and in object 6 decide whether they count.
    b.Object(4, std::string("<< /Type /Font /Subtype /Type0 /BaseFont /Arimo /Encoding /Identity-H "
                            "/DescendantFonts [6 0 R]") +
                    (toUnicode ? " /ToUnicode 9 0 R" : "") + " >>");
    b.Stream(5, "", content);
    b.Object(6, std::string("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arimo "
                            "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                            "/FontDescriptor 7 0 R /DW 500 /W ") +
                    widths + (cidMap ? " /CIDToGIDMap 10 0 R" : " /CIDToGIDMap /Identity") + " >>");
    b.Object(7, "<< /Type /FontDescriptor /FontName /Arimo /Flags 32 /FontBBox [-621 -434 2693 1854] "
                "/ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 716 /StemV 80 /FontFile2 8 0 R >>");
    // The whole face is embedded, so glyphs for new letters are present even when /W and ToUnicode
    // leave them out.
    b.Stream(8, "/Length1 " + std::to_string(face.size()), std::string(face.begin(), face.end()));
    b.Stream(9, "", cmap);
    b.Stream(10, "", map);
    b.FinishClassic("/Root 1 0 R");
    // The name encodes the three flags but not shownText. Two calls with equal flags overwrite
    // each other's file, so within one test they must show the same text.
    const std::string path = TempDir() + (cidMap ? "/cidmap" : "/identity") + (toUnicode ? "-tounicode" : "") +
                             (shownWidthsOnly ? "-shown-widths" : "") + ".pdf";
    WriteFile(path, b.text);
    return path;
}

// One replacement and what must hold afterwards. The search and replacement are UTF-16, while
// newText and goneText are UTF-8 bytes compared directly with the tool's output.
struct FontCase {
    const char* label;
    std::string input;
    std::u16string search, replace;
    TextFittingMode mode;
    bool replaced;         // false: left unchanged with the missing-glyph warning
    const char* newText;   // in pdftotext's output afterwards
    const char* goneText;  // not in it afterwards ("" for none)
};

}  // namespace

TEST(ReplaceFontsOracle, NewTextShowsOrOldStaysWithWarning) {
    if (!HaveFontOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    // The composite files are all built while this table is initialised, before the first case
    // runs. Most expected texts include neighbouring words, so the new text must also stand in the
    // right place.
    const FontCase cases[] = {
        {"MacRoman Helvetica", FontFixture("macroman-standard.pdf"), u"\u00C4rger", u"\u00D6l", TextFittingMode::None,
         true, "Öl über naïve", "Ärger"},
        {"StandardEncoding Times", FontFixture("macroman-standard.pdf"), u"quoted", u"cited", TextFittingMode::None,
         true, "Its ’cited’", "quoted"},
        {"ghostscript subset: glyphs in the subset", FontFixture("gs-subset.pdf"), u"ipsum", u"dream",
         TextFittingMode::None, true, "Lorem dream dolor", "ipsum"},
        {"ghostscript subset: a glyph not in the subset", FontFixture("gs-subset.pdf"), u"Lorem", u"Lorex",
         TextFittingMode::None, true, "Lorex ipsum dolor", "Lorem"},
        {"ghostscript subset: an accented letter not in the subset", FontFixture("gs-subset.pdf"), u"sit",
         u"s\u00EDt", TextFittingMode::None, true, "dolor s\xC3\xADt amet", ""},
        {"CID map, no ToUnicode: CIDs through the inverse map", CompositeFixture(true, false), u"abc", u"klm",
         TextFittingMode::None, true, "klm def", "abc"},
        {"CID map, partial ToUnicode: a code would be added", CompositeFixture(true, true), u"abc", u"klm",
         TextFittingMode::None, true, "klm def", "abc"},
        {"Identity, partial ToUnicode: a glyph would be added", CompositeFixture(false, true), u"abc", u"Hello",
         TextFittingMode::None, true, "Hello def", "abc"},
        {"Identity, partial ToUnicode: codes the font has", CompositeFixture(false, true), u"abc", u"fed",
         TextFittingMode::None, true, "fed def", "abc"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const FontCase& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + " " + c.label);
        ASSERT_FALSE(c.input.empty());
        const std::string out = TempDir() + "/out.pdf";
        PdfFindReplaceOptions options;
        options.TextFitting = c.mode;
        const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(c.input, out, c.search, c.replace, options);
        if (c.replaced) {
            EXPECT_GE(r.TotalReplacements, 1);
            // The message is evaluated only when the check fails, and then there is a first
            // warning to print.
            EXPECT_TRUE(r.Warnings.empty()) << Text::Utf8Encode(r.Warnings.front());
        } else {
            EXPECT_EQ(r.TotalReplacements, 0);
            // Asserted, because the next line indexes the first warning.
            ASSERT_EQ(r.Warnings.size(), 1u);
            EXPECT_NE(r.Warnings[0].find(u"cannot show every character"), std::u16string::npos);
        }
        ExpectSoundFile(out, c.label);
        const std::string text = PlainText(out);
        EXPECT_NE(text.find(c.newText), std::string::npos) << text;
        // An empty string is found at position 0 of any text, so the check would fail without this
        // guard.
        if (*c.goneText) { EXPECT_EQ(text.find(c.goneText), std::string::npos) << text; }
    }
}

// Scaling by letter count would make "Peace" 2 x 2835 = 5670 wide instead of 5446. Those 224
// thousandths of an em exceed the 0.5 pt tolerance at any size above about 2.3 pt.
TEST(ReplaceFontsOracle, StandardFontsWithoutWidthsKeepTheLineWidth) {
    // Helvetica without /Widths: PreserveWidth scales by the standard metrics
    // (5446 / 2835 of "WorldPeace" to "Peace", not the 2:1 of their lengths).
    if (!HaveFontOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    const std::string in = FontFixture("macroman-standard.pdf");
    const std::string out = TempDir() + "/peace.pdf";
    PdfFindReplaceOptions options;
    options.TextFitting = TextFittingMode::PreserveWidth;
    const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, u"WorldPeace", u"Peace", options);
    EXPECT_EQ(r.TotalReplacements, 2);
    EXPECT_TRUE(r.Warnings.empty());
    ExpectSoundFile(out, "peace");
    const std::string text = PlainText(out);
    EXPECT_NE(text.find("Peace is here"), std::string::npos) << text;
    EXPECT_NE(text.find("Peace in Courier"), std::string::npos) << text;

    const std::vector<WordBox> before = WordBoxes(in), after = WordBoxes(out);
    // Words the replacement leaves alone, so they find the same line before and after.
    for (const char* lineWord : {"here", "Courier"}) {
        double l0 = 0, r0 = 0, l1 = 0, r1 = 0;
        ASSERT_TRUE(LineExtent(before, lineWord, l0, r0)) << lineWord;
        ASSERT_TRUE(LineExtent(after, lineWord, l1, r1)) << lineWord;
        EXPECT_NEAR(l1, l0, 0.05) << lineWord;
        // Widths are compared, not right edges, so a small shift of the left edge is not counted
        // twice.
        EXPECT_NEAR(r1 - l1, r0 - l0, 0.5) << lineWord;
    }
}

TEST(ReplaceFontsOracle, GlyphsAddedToAnIdentityFontReadAndMeasureRight) {
    // "Hello World" in a font embedding the whole program, with /W and
    // ToUnicode for those letters only: "Earth!" needs glyphs added, their
    // widths from the program.
    if (!HaveFontOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    // Of "Earth!" only 'r' is among the shown letters; E, a, t, h and '!' have neither a width nor
    // a ToUnicode entry yet.
    const std::string in = CompositeFixture(false, true, u"Hello World", true);
    ASSERT_FALSE(in.empty());
    const Bytes face = Resources::ToBytes(*Resources::FindBySuffix(".Fonts.Arimo-Regular.ttf", false));
    auto program = Engine::TrueTypeFontProgram::Parse(face, 0);
    ASSERT_TRUE(program);
    // Expected width in points, taken from the face itself and not from the PDF. Advances are
    // thousandths of an em, so 500 gives 500 * 24 / 1000 = 12 pt; the 24 must match the size in
    // CompositeFixture.
    auto advance = [&](std::u16string_view text) {
        double total = 0;
        for (char16_t c : text) {
            int32_t glyph = 0, width = 0;
            program->TryGetGlyph(c, glyph, width);
            total += width * 24 / 1000.0;
        }
        return total;
    };
    double left0 = 0, right0 = 0;
    ASSERT_TRUE(LineExtent(WordBoxes(in), "World", left0, right0));

    // Both modes start from the same input, which is never written to.
    for (TextFittingMode mode : {TextFittingMode::None, TextFittingMode::PreserveWidth}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const std::string out = TempDir() + "/earth.pdf";
        PdfFindReplaceOptions options;
        options.TextFitting = mode;
        const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, u"World", u"Earth!", options);
        EXPECT_EQ(r.TotalReplacements, 1);
        EXPECT_TRUE(r.Warnings.empty()) << Text::Utf8Encode(r.Warnings.front());
        ExpectSoundFile(out, "earth");
        EXPECT_NE(PlainText(out).find("Hello Earth!"), std::string::npos) << PlainText(out);
        // The library's own extractor must agree with pdftotext about the added codes.
        EXPECT_NE(PdfTextExtractor::ExtractText(out).FullText().find(u"Hello Earth!"), std::u16string::npos);

        const std::vector<WordBox> words = WordBoxes(out);
        // Both words are indexed below, so any other count has to end the test here.
        ASSERT_EQ(words.size(), 2u);
        EXPECT_EQ(words[1].text, "Earth!");
        if (mode == TextFittingMode::None) {
            // Spaced by the program's advances, not by a default width.
            EXPECT_NEAR(words[0].x1 - words[0].x0, advance(u"Hello"), 0.5);
            // The gap between the two boxes is the advance of the space, so a wrong shift of the
            // second word shows here even if its own width is right.
            EXPECT_NEAR(words[1].x0 - words[0].x1, advance(u" "), 0.5);
            EXPECT_NEAR(words[1].x1 - words[1].x0, advance(u"Earth!"), 0.5);
        } else {
            double left1 = 0, right1 = 0;
            // "World" is gone from the output, so the line is now found by its new word.
            ASSERT_TRUE(LineExtent(words, "Earth!", left1, right1));
            EXPECT_NEAR(left1, left0, 0.05);
            EXPECT_NEAR(right1, right0, 0.5);
        }
    }
}
