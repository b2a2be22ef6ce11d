#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/support/Text.h"
#include "support/Oracles.h"
#include "support/PdfBuilder.h"
#include "support/TestSupport.h"
#include "text/driver/PdfFindReplacer.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

// A wider number in a table cell whose size was set long before it (a
// generator that selects the font once and then draws each cell in a
// q ... cm ... Q group of its own): Adaptive measures the new text at that
// size and narrows it to the cell's room; a cell whose room ends where the
// old text ended (a footnote mark set right after it, inside the cell's
// clip) still gives the new text the old text's width. A word split over
// two operators moves the rest of its line by its growth at that size too.
namespace {

// Helvetica as /F1 on a letter page.
std::string CellPage(const std::string& name, const std::string& content) {
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                "/Resources << /Font << /F1 5 0 R >> >> >>");
    b.Stream(4, "", content);
    b.Object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const std::string path = TempDir() + "/" + name;
    WriteFile(path, b.FinishClassic("/Root 1 0 R"));
    return path;
}

std::optional<WordBox> Word(const std::vector<WordBox>& words, const std::string& text) {
    for (const WordBox& w : words)
        if (w.text == text) return w;
    return std::nullopt;
}

// Operators the line scans pass over between the font's selection and the
// cell: more than they look back for a size.
std::string Filler() {
    std::string s;
    for (int i = 0; i < 12; ++i) s += "0 g ";
    return s;
}

}  // namespace

TEST(ReplaceCellRoomOracle, AdaptiveFitsANumberToItsCell) {
    if (!HaveTool("qpdf") || !HaveTool("pdftotext")) GTEST_SKIP() << "qpdf and poppler-utils needed";
    struct Case {
        const char* label;
        std::string content;
        std::u16string search, replace;
        // The word after the cell, which keeps its box, and how far before
        // it the new text must end (pt).
        std::string next;
        double clear;
    } cases[] = {
        // 16 pt set before the cell; 'Vienna' is the next cell, 38.8 pt
        // after the number. The new text, 97.9 pt at its size, runs 7.7 pt
        // short of it unless narrowed to keep an em clear.
        {"size set before the cell",
         "BT /F1 16 Tf ET " + Filler() +
             "q 1 0 0 1 0 0 cm BT 1 0 0 1 150 490 Tm (1,234,567) Tj ET Q "
             "q 1 0 0 1 0 0 cm BT 1 0 0 1 260 490 Tm (Vienna) Tj ET Q",
         u"1,234,567", u"12,345,678,90", "Vienna", 16 - 1},
        // 11 pt; the footnote mark '1' starts where the number ends, and the
        // cell's clip ends 7.8 pt after it.
        {"footnote mark after the number",
         "BT /F1 11 Tf ET " + Filler() +
             "142.5 480 76.5 30 re S q 142.5 480 76.5 30 re W n BT 1 0 0 1 150 490 Tm (273.879.750) Tj "
             "/F1 6.6 Tf 61.16 4 Td (1) Tj ET Q BT /F1 11 Tf 1 0 0 1 240 490 Tm (83,190,556) Tj ET",
         u"273.879.750", u"738.72738.720", "1", -0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string in = CellPage(std::string("cell-room-") + (c.clear > 0 ? "a" : "b") + ".pdf", c.content);
        const std::string out = in + ".out.pdf";
        PdfFindReplaceOptions options;
        options.TextFitting = TextFittingMode::Adaptive;
        const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, c.search, c.replace, options);
        EXPECT_EQ(r.TotalReplacements, 1);
        for (const std::u16string& w : r.Warnings) ADD_FAILURE() << Text::Utf8Encode(w);
        ExpectSoundFile(out, c.label);
        const std::vector<WordBox> before = WordBoxes(in), after = WordBoxes(out);
        const auto next = Word(before, c.next), nextAfter = Word(after, c.next);
        const auto old = Word(before, Text::Utf8Encode(c.search)), now = Word(after, Text::Utf8Encode(c.replace));
        ASSERT_TRUE(next && nextAfter && old && now);
        EXPECT_NEAR(nextAfter->x0, next->x0, 0.05);
        EXPECT_NEAR(nextAfter->x1, next->x1, 0.05);
        EXPECT_NEAR(now->x0, old->x0, 0.05);
        // Narrowed to the room, never below the old text's width, which the
        // room always holds.
        EXPECT_LE(now->x1, next->x0 - c.clear);
        EXPECT_GE(now->x1 - now->x0, old->x1 - old->x0);
    }
}

TEST(ReplaceCellRoomOracle, AdaptiveMovesTheRestOfASplitWordsLine) {
    if (!HaveTool("qpdf") || !HaveTool("pdftotext")) GTEST_SKIP() << "qpdf and poppler-utils needed";
    const std::string in = CellPage("split-word-far-size.pdf", "BT /F1 20 Tf ET " + Filler() +
                                                                   "BT 1 0 0 1 72 700 Tm (Hel) Tj (lo) Tj 60 0 Td "
                                                                   "(World) Tj ET");
    const std::string out = in + ".out.pdf";
    PdfFindReplaceOptions options;
    options.TextFitting = TextFittingMode::Adaptive;
    const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, u"Hello", u"Hellooooo", options);
    EXPECT_EQ(r.TotalReplacements, 1);
    for (const std::u16string& w : r.Warnings) ADD_FAILURE() << Text::Utf8Encode(w);
    ExpectSoundFile(out, "split-word-far-size.pdf");
    const std::vector<WordBox> before = WordBoxes(in), after = WordBoxes(out);
    const auto hello = Word(before, "Hello"), world = Word(before, "World");
    const auto now = Word(after, "Hellooooo"), moved = Word(after, "World");
    ASSERT_TRUE(hello && world && now && moved);
    // Four o of Helvetica 20 (11.12 pt each) more; 'World' keeps its gap.
    EXPECT_NEAR(now->x1 - now->x0, hello->x1 - hello->x0 + 44.48, 0.05);
    EXPECT_NEAR(moved->x0 - now->x1, world->x0 - hello->x1, 0.05);
    EXPECT_NEAR(moved->x1 - moved->x0, world->x1 - world->x0, 0.05);
}
