// Matching on documents from real producers (tests/fixtures/realdocs, made
// by tools/make-realdocs.py): words drawn with ligature glyphs, the count of
// occurrences replaced. Checked with pdftotext and pdftotext -bbox.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/support/Text.h"
#include "support/Oracles.h"
#include "support/TestSupport.h"
#include "text/driver/PdfFindReplacer.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

std::string RealDoc(const std::string& name) { return SourcePath("tests/fixtures/realdocs/" + name); }

// pdftotext's text with line ends read as spaces.
std::string FlatText(const std::string& pdf) {
    std::string flat;
    for (char c : PlainText(pdf)) flat += c == '\n' ? ' ' : c;
    return flat;
}

size_t CountOf(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
    return n;
}

const WordBox* FirstWord(const std::vector<WordBox>& words, const std::string& text) {
    for (const WordBox& w : words)
        if (w.text == text) return &w;
    return nullptr;
}

}  // namespace

TEST(RealProducerMatchOracle, WordsDrawnWithLigaturesAreFound) {
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils needed";
    const std::string out = TempDir() + "/realdocs-ligature-out.pdf";
    struct Case {
        const char* label;
        const char* fixture;
        std::u16string search, replace;
        int count;
        const char* newText;  // in the output's flat text
        const char* oldWord;  // no longer in it
        const char* kept;     // a word on another line that keeps its box
    } cases[] = {
        // Chromium with a web font: one Tj per glyph, "o" "ff" "i" "c" "e",
        // the ff glyph mapped to U+FB00.
        {"ff glyph, one operator per glyph", "chromium-webfont-letter.pdf", u"office", u"bureau", 1, "Our bureau",
         "office", "credited"},
        {"two occurrences", "chromium-webfont-report.pdf", u"office", u"bureau", 2, "bureau", "office", nullptr},
        // pango/cairo: the ffi glyph mapped to U+FB03.
        {"ffi glyph mapped to U+FB03", "pango-letter.pdf", u"office", u"bureau", 1, "Our bureau has", "office",
         "ordering"},
        {"a whole word beside the ligature", "pango-invoice.pdf", u"efficient", u"capable", 1, "capable",
         "efficient", "chairs"},
        // groff -Tps through ps2pdf: a Type 1 font whose /Differences names
        // the glyph /fi, no ToUnicode.
        {"fi glyph named in /Differences", "groff-ps2pdf-letter.pdf", u"office", u"bureau", 1, "Our bureau has",
         "office", "Deposit"},
        {"a match ending inside the ligature", "groff-ps2pdf-invoice.pdf", u"eff", u"prof", 1, "proficient",
         "efficient", "chairs"},
    };
    for (const Case& c : cases) {
        const std::string in = RealDoc(c.fixture);
        const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, c.search, c.replace, std::nullopt);
        EXPECT_EQ(r.TotalReplacements, c.count) << c.label;
        ExpectSoundFile(out, c.label);
        const std::string text = FlatText(out);
        EXPECT_EQ(CountOf(text, c.newText), static_cast<size_t>(c.count)) << c.label << "\n" << text;
        EXPECT_EQ(text.find(c.oldWord), std::string::npos) << c.label << "\n" << text;
        if (!c.kept) continue;
        const std::vector<WordBox> before = WordBoxes(in), after = WordBoxes(out);
        const WordBox* b = FirstWord(before, c.kept);
        const WordBox* a = FirstWord(after, c.kept);
        ASSERT_NE(b, nullptr) << c.label;
        ASSERT_NE(a, nullptr) << c.label;
        EXPECT_NEAR(a->x0, b->x0, 0.05) << c.label;
        EXPECT_NEAR(a->y0, b->y0, 0.05) << c.label;
    }
}

TEST(RealProducerMatchOracle, AWordHyphenatedOverTwoLinesIsReplaced) {
    // "Cus-" ends one line, "tomer" begins the next: the occurrence counts.
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils needed";
    const std::string out = TempDir() + "/hyphen-out.pdf";
    {
        // tests/fixtures/hyphen/make_hyphen_fixture.py (reportlab): the
        // replacement is broken at the same place, each part on its line.
        const std::string in = SourcePath("tests/fixtures/hyphen/hyphenated.pdf");
        const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, u"Customer", u"Consumer", std::nullopt);
        EXPECT_EQ(r.TotalReplacements, 2);
        EXPECT_TRUE(r.Warnings.empty());
        ExpectSoundFile(out, "hyphenated");
        const std::string text = FlatText(out);
        EXPECT_EQ(CountOf(text, "Consumer"), 2u) << text;
        EXPECT_EQ(text.find("Customer"), std::string::npos) << text;
        const std::vector<WordBox> before = WordBoxes(in), after = WordBoxes(out);
        const WordBox* cus = FirstWord(before, "Cus-");
        const WordBox* con = FirstWord(after, "Con-");
        const WordBox* tomer = FirstWord(before, "tomer");
        const WordBox* sumer = FirstWord(after, "sumer");
        ASSERT_TRUE(cus && con && tomer && sumer);
        EXPECT_NEAR(con->x0, cus->x0, 0.05);
        EXPECT_NEAR(con->y0, cus->y0, 0.05);
        EXPECT_NEAR(sumer->x0, tomer->x0, 0.05);
        EXPECT_NEAR(sumer->y0, tomer->y0, 0.05);
    }
    {
        // groff -Tps through ps2pdf: the same, in embedded Type 1 fonts.
        const std::string in = RealDoc("groff-ps2pdf-contract.pdf");
        const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, u"Customer", u"Consumer", std::nullopt);
        EXPECT_EQ(r.TotalReplacements, 6);
        const std::string text = FlatText(out);
        EXPECT_EQ(CountOf(text, "Consumer"), 6u) << text;
        const auto before = WordBoxes(in);
        const auto after = WordBoxes(out);
        const WordBox* cus = FirstWord(before, "Cus-");
        const WordBox* con = FirstWord(after, "Con-");
        ASSERT_TRUE(cus && con);
        EXPECT_NEAR(con->x0, cus->x0, 0.05);
        EXPECT_NEAR(con->y0, cus->y0, 0.05);
    }
    {
        // Fonts that cannot show the two lines merged (groff -Tpdf's
        // unembedded Times; Greek and CJK missing from the page fonts): each
        // part is written in its own line's operator, the letters the font
        // lacks in a fallback face, and nothing is said.
        struct Case {
            const char* fixture;
            std::u16string replace;
            const char* firstPart;
            const char* secondPart;
            // The first part is wider and ends a justified line: it closes
            // up the word gaps before it, so the line keeps its end.
            bool closesUp = false;
        } cases[] = {
            {"groff-pdf-contract.pdf", u"Consumer", "Con-", "sumer", true},
            // The fallback face's "\u03A0\u03B5\u03BB" would pass the line's right edge: the
            // break moves a letter on.
            {"groff-pdf-contract.pdf", u"\u03A0\u03B5\u03BB\u03AC\u03C4\u03B7\u03C2", "\u03A0\u03B5-",
             "\u03BB\u03AC\u03C4\u03B7\u03C2"},
            {"groff-ps2pdf-contract.pdf", u"\u9867\u5BA2", "\u9867-", "\u5BA2"},
        };
        for (const Case& c : cases) {
            const std::string in = RealDoc(c.fixture);
            const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, u"Customer", c.replace, std::nullopt);
            const std::string label = c.fixture + std::string(" ") + c.firstPart;
            EXPECT_EQ(r.TotalReplacements, 6) << label;
            EXPECT_TRUE(r.Warnings.empty()) << label;
            ExpectSoundFile(out, label);
            const std::string text = FlatText(out);
            EXPECT_EQ(CountOf(text, "Customer"), 0u) << label << "\n" << text;
            EXPECT_EQ(CountOf(text, "Cus-"), 0u) << label << "\n" << text;
            const std::vector<WordBox> before = WordBoxes(in), after = WordBoxes(out);
            const WordBox* cus = FirstWord(before, "Cus-");
            const WordBox* first = FirstWord(after, c.firstPart);
            const WordBox* tomer = FirstWord(before, "tomer");
            const WordBox* second = FirstWord(after, c.secondPart);
            ASSERT_TRUE(cus && first && tomer && second) << label;
            if (c.closesUp) {
                EXPECT_LT(first->x0, cus->x0 - 0.5) << label;
                EXPECT_LT(first->x1, cus->x1 + 0.5) << label;
                // A word space stays before it.
                const auto at = std::find_if(after.begin(), after.end(), [&](const WordBox& w) { return &w == first; });
                ASSERT_TRUE(at != after.begin() && at != after.end()) << label;
                EXPECT_GT(first->x0 - (at - 1)->x1, 0.2 * (first->y1 - first->y0) * 0.8) << label;
            } else {
                EXPECT_NEAR(first->x0, cus->x0, 0.05) << label;
            }
            EXPECT_NEAR(first->y1, cus->y1, 2.0) << label;
            EXPECT_NEAR(second->x0, tomer->x0, 0.05) << label;
            EXPECT_NEAR(second->y1, tomer->y1, 2.0) << label;
        }
    }
}

TEST(RealProducerMatchOracle, EachWordOfAPhraseKeepsItsFont) {
    // "Northwind" bold, "Traders" regular (reportlab: one Tj per font): word
    // by word, "Southwind" takes the bold font, "Partners" the regular one,
    // and the text after still follows after a space.
    if (!HaveTool("pdftotext") || !HaveTool("mutool")) GTEST_SKIP() << "poppler-utils and mupdf-tools needed";
    const std::string out = TempDir() + "/realdocs-phrase-out.pdf";
    auto fontOf = [](const std::vector<TraceSpan>& spans, const std::string& text) -> std::string {
        for (const TraceSpan& s : spans)
            if (s.text.find(text) != std::string::npos) return s.font;
        return "(absent)";
    };
    auto isBold = [](const std::string& font) { return font.find("Bold") != std::string::npos; };
    struct Case {
        const char* fixture;
        int count;
        const char* newText;
        bool ownFonts;  // the page fonts have every new letter
    } cases[] = {{"reportlab-invoice.pdf", 1, "Southwind Partners Ltd,", true},
                 {"reportlab-report.pdf", 2, "Southwind Partners grew", true},
                 // Subset fonts without some of the new letters (pdflatex,
                 // LibreOffice, pango): the new word goes to a fallback face
                 // of its own word's style, bold for the first, regular for
                 // the second, and the word space after the phrase stays.
                 {"pdflatex-invoice.pdf", 1, "Southwind Partners Ltd,", false},
                 {"writer-odt-report.pdf", 2, "Southwind Partners grew", false},
                 {"pango-report.pdf", 2, "Southwind Partners grew", false},
                 // The second occurrence: bold "North-" ends a line, bold
                 // "wind" and regular "Traders" begin the next; "South-" and
                 // "wind" keep those places, "Partners" takes "Traders"'.
                 {"pdflatex-report.pdf", 2, "Southwind Partners thanks", false}};
    for (const auto& [fixture, count, newText, ownFonts] : cases) {
        const std::string in = RealDoc(fixture);
        const PdfFindReplaceResult r =
            PdfFindReplacer::ReplaceText(in, out, u"Northwind Traders", u"Southwind Partners", std::nullopt);
        EXPECT_EQ(r.TotalReplacements, count) << fixture;
        EXPECT_TRUE(r.Warnings.empty()) << fixture;
        ExpectSoundFile(out, fixture);
        const std::string text = FlatText(out);
        // A fallback word takes its line's family (a serif face in TeX's
        // Latin Modern), which may be narrower than the word it replaces
        // while the next word keeps its place: the phrase may then be read
        // only in the order it is drawn.
        std::string drawnOrder;
        if (!ownFonts)
            for (char c : Pdftotext(out, "-raw").out) drawnOrder += c == '\n' ? ' ' : c;
        EXPECT_TRUE(text.find(newText) != std::string::npos || drawnOrder.find(newText) != std::string::npos)
            << fixture << "\n" << text;
        EXPECT_EQ(text.find("Northwind"), std::string::npos) << fixture << "\n" << text;
        const std::vector<TraceSpan> before = MutoolTraceSpans(in), after = MutoolTraceSpans(out);
        const std::string bold = fontOf(before, "orthwind"), regular = fontOf(before, "raders");
        ASSERT_NE(bold, regular) << fixture;
        ASSERT_TRUE(isBold(bold) && !isBold(regular)) << fixture << ": " << bold << ", " << regular;
        if (ownFonts) {
            EXPECT_EQ(fontOf(after, "outhwind"), bold) << fixture;
            EXPECT_EQ(fontOf(after, "artners"), regular) << fixture;
        } else {
            EXPECT_TRUE(isBold(fontOf(after, "outhwind"))) << fixture << ": " << fontOf(after, "outhwind");
            EXPECT_FALSE(isBold(fontOf(after, "artners"))) << fixture << ": " << fontOf(after, "artners");
        }
        if (std::string(fixture) == "pdflatex-report.pdf") {
            const std::vector<WordBox> was = WordBoxes(in), now = WordBoxes(out);
            for (const auto& [old, replaced] : {std::pair{"North-", "South-"}, std::pair{"wind", "wind"}}) {
                const WordBox* a = FirstWord(was, old);
                const WordBox* b = FirstWord(now, replaced);
                ASSERT_TRUE(a && b) << old;
                EXPECT_NEAR(b->x0, a->x0, 0.05) << old;
                EXPECT_NEAR(b->y1, a->y1, 3.0) << old;  // another face, another descent
            }
        }
    }
}

TEST(RealProducerMatchOracle, AdaptiveLetsTheRestOfAFreeLineMove) {
    // examples/sample.pdf (reportlab): "Acme Widgets Ltd, ..." is one Tj with
    // nothing after it on its line. "Zenith Global" keeps its natural width
    // and word space; the rest of the string moves right instead.
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils needed";
    const std::string in = SourcePath("examples/sample.pdf"), out = TempDir() + "/free-line-out.pdf";
    PdfFindReplaceOptions options;
    options.TextFitting = TextFittingMode::Adaptive;
    const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, u"Acme", u"Zenith Global", options);
    EXPECT_EQ(r.TotalReplacements, 3);
    ExpectSoundFile(out, "free line");
    const std::string text = FlatText(out);
    EXPECT_EQ(CountOf(text, "Zenith Global Widgets"), 3u) << text;
    const std::vector<WordBox> before = WordBoxes(in), after = WordBoxes(out);
    const WordBox* acme = FirstWord(before, "Acme");
    const WordBox* widgets = FirstWord(before, "Widgets");
    const WordBox* zenith = FirstWord(after, "Zenith");
    const WordBox* global = FirstWord(after, "Global");
    const WordBox* moved = FirstWord(after, "Widgets");
    ASSERT_TRUE(acme && widgets && zenith && global && moved);
    EXPECT_NEAR(zenith->x0, acme->x0, 0.05);
    EXPECT_NEAR(zenith->y1 - zenith->y0, acme->y1 - acme->y0, 0.05) << "drawn at its size";
    EXPECT_NEAR(global->x0 - zenith->x1, widgets->x0 - acme->x1, 0.1) << "a whole word space";
    EXPECT_NEAR(moved->x0 - global->x1, widgets->x0 - acme->x1, 0.1);
    EXPECT_NEAR(moved->y0, widgets->y0, 0.05);
}
