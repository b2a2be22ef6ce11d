#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "support/Oracles.h"
#include "support/TestSupport.h"
#include "text/driver/PdfFindReplacer.h"

// Matches over several operators on documents of real producers
// (tests/fixtures/realdocs): Chromium draws each glyph or word with its own
// move, groff splits words over operators and letterspaces with Tc. Judged
// by poppler's word boxes: unchanged words keep their place, the rest of a
// line follows a wider or narrower word (the word space stays; a narrower
// word on a justified line widens the gaps after it instead), and the pieces
// of a word stay together.

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace span_glyphs_oracle {

std::string Collapsed(const std::string& text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r') {
            blank = !out.empty();
            continue;
        }
        if (blank) out.push_back(' ');
        blank = false;
        out.push_back(c);
    }
    return out;
}

std::optional<size_t> Nth(const std::vector<WordBox>& words, const std::string& text, int k) {
    for (size_t i = 0; i < words.size(); ++i)
        if (words[i].text == text && k-- == 0) return i;
    return std::nullopt;
}

bool SameBox(const WordBox& a, const WordBox& b, double tolerance) {
    return std::abs(a.x0 - b.x0) <= tolerance && std::abs(a.x1 - b.x1) <= tolerance &&
           std::abs(a.y0 - b.y0) <= tolerance;
}

}  // namespace span_glyphs_oracle


TEST(SpanGlyphsRealDocsOracle, UnchangedGlyphsKeepTheirPlace) {
    if (!HaveTool("qpdf") || !HaveTool("pdftotext")) GTEST_SKIP() << "qpdf and poppler-utils needed";
    enum class Next { Follows, Stays };
    // A word box: its text and which one of that text (from 0).
    struct Word {
        const char* text;
        int k;
    };
    struct Case {
        const char* label;
        const char* fixture;
        std::u16string search, replace;
        bool regex, caseless;
        int count;
        // The text the output reads, as pdftotext has it.
        const char* text;
        // The old word, the new one, the word before it on its line (kept),
        // and the next word on its line and what it does.
        Word oldWord, newWord, before, next;
        Next nextDoes;
        // Nothing follows it in its line segment: it moves back into the
        // word gap before it.
        bool movesBack = false;
    } cases[] = {
        {"Chromium: a wider word pushes the next word, the space stays", "chromium-contract.pdf", u"Customer",
         u"Consumer", false, false, 6, "and the Consumer shall make", {"Customer", 1}, {"Consumer", 1}, {"the", 2},
         {"shall", 1}, Next::Follows},
        {"Chromium: a wider word before a sentence", "chromium-invoice.pdf", u"Payment", u"R\u00e8glement", false, false,
         1, "R\u00e8glement is due by", {"Payment", 0}, {"R\u00e8glement", 0}, {"1774.20", 0}, {"is", 0},
         Next::Follows},
        // The last line of its paragraph: it closes up, the gap goes to the
        // line's end.
        {"Chromium: a narrower word pulls the next word", "chromium-contract.pdf", u"Customer", u"Client", false,
         false, 6, "and the Client shall make", {"Customer", 1}, {"Client", 1}, {"the", 2}, {"shall", 1},
         Next::Follows},
        // A CJK word in the fallback face, next to the invoice table: the
        // sentence follows it on its baseline, so pdftotext still reads it
        // after the table's last row (it read "Total 付款 1774.20").
        {"Chromium: a narrower CJK word pulls its sentence", "chromium-invoice.pdf", u"Payment", u"\u4ed8\u6b3e", false,
         false, 1, "Total 1774.20 \u4ed8\u6b3e is due by 2025-04-13.", {"Payment", 0}, {"\u4ed8\u6b3e", 0},
         {"1774.20", 0}, {"is", 0}, Next::Follows},
        {"Chromium with a web font: a narrower CJK word pulls its sentence", "chromium-webfont-invoice.pdf", u"Payment",
         u"\u4ed8\u6b3e", false, false, 1, "Total 1774.20 \u4ed8\u6b3e is due by 2025-04-13.", {"Payment", 0},
         {"\u4ed8\u6b3e", 0}, {"1774.20", 0}, {"is", 0}, Next::Follows},
        {"Chromium: the next column on the baseline stays", "chromium-report.pdf", u"payment", u"remittance", false,
         true, 1, "The first remittance", {"Payment", 0}, {"remittance", 0}, {"first", 1}, {"6.40", 0},
         Next::Stays, true},
        {"groff through ps2pdf: a date over two letterspaced operators", "groff-ps2pdf-letter.pdf",
         u"\\d{4}-\\d\\d-\\d\\d", u"2026-01-31", true, false, 2, "received on 2026-01-31. Our office",
         {"2025-03-12.", 0}, {"2026-01-31.", 0}, {"on", 0}, {"Our", 0}, Next::Follows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string in = SourcePath(std::string("tests/fixtures/realdocs/") + c.fixture);
        const std::string out = TempDir() + "/span-glyphs-" + c.fixture;
        PdfFindReplaceOptions options;
        options.UseRegex = c.regex;
        options.CaseSensitive = !c.caseless;
        options.WholeWordOnly = c.caseless;
        const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, c.search, c.replace, options);
        EXPECT_EQ(r.TotalReplacements, c.count);
        EXPECT_TRUE(r.Warnings.empty());
        ExpectSoundFile(out, c.label);
        const std::string text = span_glyphs_oracle::Collapsed(PlainText(out));
        EXPECT_NE(text.find(c.text), std::string::npos) << text;

        const std::vector<WordBox> was = WordBoxes(in), is = WordBoxes(out);
        auto find = [](const std::vector<WordBox>& words, Word w) {
            const std::optional<size_t> i = span_glyphs_oracle::Nth(words, w.text, w.k);
            return i ? &words[*i] : nullptr;
        };
        const WordBox *oldBox = find(was, c.oldWord), *newBox = find(is, c.newWord);
        const WordBox *beforeWas = find(was, c.before), *beforeIs = find(is, c.before);
        const WordBox *nextWas = find(was, c.next), *nextIs = find(is, c.next);
        ASSERT_TRUE(oldBox && newBox && beforeWas && beforeIs && nextWas && nextIs);
        // The new word starts where the old one did (or back in the gap
        // before it, a word space kept); the word before stays.
        if (c.movesBack) {
            // Its line keeps its end (the column's edge): the words before
            // close up, none moves right, a word space stays.
            EXPECT_LT(newBox->x0, oldBox->x0 - 0.5);
            EXPECT_LT(newBox->x1, oldBox->x1 + 1.0);
            EXPECT_LE(beforeIs->x0, beforeWas->x0 + 0.05) << c.before.text;
            EXPECT_NEAR(beforeIs->x1 - beforeIs->x0, beforeWas->x1 - beforeWas->x0, 0.05) << c.before.text;
            EXPECT_GT(newBox->x0 - beforeIs->x1, 0.2 * (newBox->y1 - newBox->y0) * 0.8);
        } else {
            EXPECT_NEAR(newBox->x0, oldBox->x0, 0.05);
            EXPECT_TRUE(span_glyphs_oracle::SameBox(*beforeIs, *beforeWas, 0.05)) << c.before.text;
        }
        // Nothing is drawn over, and a word space remains.
        EXPECT_GT(nextIs->x0, newBox->x1 + 1.0) << c.next.text;
        if (c.nextDoes == Next::Stays) {
            EXPECT_TRUE(span_glyphs_oracle::SameBox(*nextIs, *nextWas, 0.05)) << c.next.text;
        } else {
            // Moved by the change of width: the gap before it is the one it had.
            EXPECT_NEAR(nextIs->x0 - newBox->x1, nextWas->x0 - oldBox->x1, 0.1) << c.next.text;
            EXPECT_NEAR(nextIs->x1 - nextIs->x0, nextWas->x1 - nextWas->x0, 0.05) << c.next.text;
        }
    }
}

// Chromium draws "Customer" and its comma each with their own move: the
// comma follows a narrower new word in a fallback face, no gap before it.
TEST(SpanGlyphsRealDocsOracle, PunctuationFollowsTheNewWord) {
    if (!HaveTool("qpdf") || !HaveTool("pdftotext")) GTEST_SKIP() << "qpdf and poppler-utils needed";
    const std::string in = SourcePath("tests/fixtures/realdocs/chromium-letter.pdf");
    const std::string out = TempDir() + "/span-glyphs-comma.pdf";
    const std::u16string greek = u"\u03a0\u03b5\u03bb\u03ac\u03c4\u03b7\u03c2";
    const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, u"Customer", greek, std::nullopt);
    EXPECT_EQ(r.TotalReplacements, 1);
    ExpectSoundFile(out, "comma");
    const std::string text = span_glyphs_oracle::Collapsed(PlainText(out));
    EXPECT_NE(text.find("Dear \u03a0\u03b5\u03bb\u03ac\u03c4\u03b7\u03c2, Thank"), std::string::npos) << text;
    const std::vector<WordBox> was = WordBoxes(in), is = WordBoxes(out);
    const std::optional<size_t> o = span_glyphs_oracle::Nth(was, "Customer,", 0);
    const std::optional<size_t> n = span_glyphs_oracle::Nth(is, "\u03a0\u03b5\u03bb\u03ac\u03c4\u03b7\u03c2,", 0);
    ASSERT_TRUE(o && n);
    EXPECT_NEAR(is[*n].x0, was[*o].x0, 0.05);
    EXPECT_LT(is[*n].x1, was[*o].x1);
}

// groff writes "received" as "recei" TJ, a move, "ve" Tj, a move, "d..." TJ:
// a replacement that widens the first operator moves the other pieces with
// it, and the next line stays.
TEST(SpanGlyphsRealDocsOracle, SplitWordMovesAsOne) {
    if (!HaveTool("qpdf") || !HaveTool("pdftotext")) GTEST_SKIP() << "qpdf and poppler-utils needed";
    const std::string in = SourcePath("tests/fixtures/realdocs/groff-ps2pdf-letter.pdf");
    const std::string out = TempDir() + "/span-glyphs-split-word.pdf";
    PdfFindReplaceOptions options;
    options.CaseSensitive = false;
    options.WholeWordOnly = true;
    const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, u"payment", u"remittance", options);
    EXPECT_EQ(r.TotalReplacements, 1);
    ExpectSoundFile(out, "split word");
    const std::string text = span_glyphs_oracle::Collapsed(PlainText(out));
    EXPECT_NE(text.find("remittance of 1774.20 EUR, received on 2025-03-12. Our office"), std::string::npos) << text;
    const std::vector<WordBox> before = WordBoxes(in), after = WordBoxes(out);
    const std::optional<size_t> b = span_glyphs_oracle::Nth(before, "received", 0), a = span_glyphs_oracle::Nth(after, "received", 0);
    ASSERT_TRUE(a && b);
    const double shift = after[*a].x0 - before[*b].x0;
    EXPECT_GT(shift, 1.0);
    // Every word after it on the line moves by the same amount.
    for (size_t k = 0; k < 3; ++k) {
        const WordBox& x = before[*b + k];
        const WordBox& y = after[*a + k];
        EXPECT_EQ(y.text, x.text);
        EXPECT_NEAR(y.x0 - x.x0, shift, 0.05) << x.text;
        EXPECT_NEAR(y.x1 - x.x1, shift, 0.05) << x.text;
    }
    // The next line starts where it did.
    for (size_t j = *b; j < before.size(); ++j) {
        if (std::abs(before[j].y0 - before[*b].y0) < 1) continue;
        const std::optional<size_t> same = span_glyphs_oracle::Nth(after, before[j].text, 0);
        ASSERT_TRUE(same.has_value());
        EXPECT_TRUE(span_glyphs_oracle::SameBox(after[j + (*a - *b)], before[j], 0.05)) << before[j].text;
        break;
    }
}

// groff breaks "Cus-" / "tomer named belo" over two lines; a narrower word
// in place of the second piece leaves its gap after it: the words after it
// in the same operator and in the next ones keep their place.
TEST(SpanGlyphsRealDocsOracle, NarrowerWordKeepsTheNextWordsInPlace) {
    if (!HaveTool("qpdf") || !HaveTool("pdftotext")) GTEST_SKIP() << "qpdf and poppler-utils needed";
    struct Case {
        const char* label;
        const char* fixture;
        std::u16string replace;
        // The text the output reads, as pdftotext has it.
        const char* text;
    } cases[] = {
        {"groff -Tpdf, CJK", "groff-pdf-contract.pdf", u"\u9867\u5ba2", "\u9867\u5ba2 named below. The Supplier"},
        {"groff -Tpdf, Greek", "groff-pdf-contract.pdf", u"\u03a0\u03b5\u03bb\u03ac\u03c4\u03b7\u03c2",
         "\u03a0\u03b5\u03bb\u03ac\u03c4\u03b7\u03c2 named below. The Supplier"},
        {"groff through ps2pdf, CJK", "groff-ps2pdf-contract.pdf", u"\u9867\u5ba2",
         "\u9867\u5ba2 named below. The Supplier"},
        {"groff through ps2pdf, Greek", "groff-ps2pdf-contract.pdf", u"\u03a0\u03b5\u03bb\u03ac\u03c4\u03b7\u03c2",
         "\u03a0\u03b5\u03bb\u03ac\u03c4\u03b7\u03c2 named below. The Supplier"},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string in = SourcePath(std::string("tests/fixtures/realdocs/") + c.fixture);
        const std::string out = TempDir() + "/span-glyphs-narrower-" + std::to_string(k++) + ".pdf";
        const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, u"Customer", c.replace, std::nullopt);
        EXPECT_EQ(r.TotalReplacements, 6);
        ExpectSoundFile(out, c.label);
        const std::string text = span_glyphs_oracle::Collapsed(PlainText(out));
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        const std::vector<WordBox> was = WordBoxes(in), is = WordBoxes(out);
        for (const char* word : {"named", "below.", "services"}) {
            const std::optional<size_t> w = span_glyphs_oracle::Nth(was, word, 0), i = span_glyphs_oracle::Nth(is, word, 0);
            ASSERT_TRUE(w && i) << word;
            EXPECT_TRUE(span_glyphs_oracle::SameBox(is[*i], was[*w], 0.1))
                << word << " moved by " << is[*i].x0 - was[*w].x0;
        }
    }
}

// LibreOffice draws a bold run-in heading ("Payment. ") and the rest of its
// line as two text objects: the wider heading pushes the rest of the line
// right, its space kept; nothing on the line overlaps; the next line stays.
TEST(SpanGlyphsRealDocsOracle, WiderHeadingPushesTheNextTextObject) {
    if (!HaveTool("qpdf") || !HaveTool("pdftotext")) GTEST_SKIP() << "qpdf and poppler-utils needed";
    for (const char* fixture : {"writer-odt-contract.pdf", "writer-docx-contract.pdf"}) {
        SCOPED_TRACE(fixture);
        const std::string in = SourcePath(std::string("tests/fixtures/realdocs/") + fixture);
        const std::string out = TempDir() + "/span-glyphs-heading-" + fixture;
        PdfFindReplaceOptions options;
        options.CaseSensitive = false;
        options.WholeWordOnly = true;
        const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, u"payment", u"remittance", options);
        EXPECT_EQ(r.TotalReplacements, 5);
        EXPECT_TRUE(r.Warnings.empty());
        ExpectSoundFile(out, fixture);
        const std::string text = span_glyphs_oracle::Collapsed(PlainText(out));
        EXPECT_NE(text.find("remittance. Each remittance is due thirty days"), std::string::npos) << text;
        const std::vector<WordBox> was = WordBoxes(in), is = WordBoxes(out);
        const std::optional<size_t> oldHead = span_glyphs_oracle::Nth(was, "Payment.", 1);
        const std::optional<size_t> newHead = span_glyphs_oracle::Nth(is, "remittance.", 1);
        const std::optional<size_t> eachWas = span_glyphs_oracle::Nth(was, "Each", 0);
        const std::optional<size_t> eachIs = span_glyphs_oracle::Nth(is, "Each", 0);
        ASSERT_TRUE(oldHead && newHead && eachWas && eachIs);
        const WordBox &h0 = was[*oldHead], &h1 = is[*newHead], &e0 = was[*eachWas], &e1 = is[*eachIs];
        EXPECT_NEAR(h1.x0, h0.x0, 0.05);
        EXPECT_GT(h1.x1, h0.x1 + 5);
        // The word space after the heading stays.
        EXPECT_NEAR(e1.x0 - h1.x1, e0.x0 - h0.x1, 0.1);
        EXPECT_NEAR(e1.x1 - e1.x0, e0.x1 - e0.x0, 0.05);
        // The line reads left to right without overlaps.
        size_t k = *eachIs;
        for (; k + 1 < is.size() && std::abs(is[k + 1].y0 - e1.y0) < 0.5; ++k)
            EXPECT_GT(is[k + 1].x0, is[k].x1 + 1.0) << is[k + 1].text;
        // The next line starts where it did.
        ASSERT_LT(k + 1, is.size());
        const std::optional<size_t> nextWas = span_glyphs_oracle::Nth(was, is[k + 1].text, 0);
        const std::optional<size_t> nextIs = span_glyphs_oracle::Nth(is, is[k + 1].text, 0);
        ASSERT_TRUE(nextWas && nextIs);
        EXPECT_TRUE(span_glyphs_oracle::SameBox(is[*nextIs], was[*nextWas], 0.05)) << is[k + 1].text;
    }
}

// Chromium draws each glyph of a justified line with its own move; a wider
// word that ends the line has no gap after it to take its growth: the word
// gaps before it on the line close up (a word space stays in each) and the
// word is tracked in a little, so the line keeps its end; the line's first
// word and the next line stay.
TEST(SpanGlyphsRealDocsOracle, WiderWordAtTheLineEndTakesTheGapsBeforeIt) {
    if (!HaveTool("qpdf") || !HaveTool("pdftotext")) GTEST_SKIP() << "qpdf and poppler-utils needed";
    const std::string in = SourcePath("tests/fixtures/realdocs/chromium-contract.pdf");
    const std::string out = TempDir() + "/span-glyphs-line-end.pdf";
    const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, u"Customer", u"Consumer", PdfFindReplaceOptions{});
    EXPECT_EQ(r.TotalReplacements, 6);
    ExpectSoundFile(out, "line end");
    const std::vector<WordBox> was = WordBoxes(in), is = WordBoxes(out);
    ASSERT_EQ(was.size(), is.size());
    const std::optional<size_t> i = span_glyphs_oracle::Nth(was, "Customer", 0);
    ASSERT_TRUE(i && *i > 0 && *i + 1 < was.size());
    const WordBox &oldBox = was[*i], &newBox = is[*i];
    ASSERT_EQ(newBox.text, "Consumer");
    // It ends the line: the next word is on the next line.
    ASSERT_GT(was[*i + 1].y0, oldBox.y1);
    EXPECT_TRUE(span_glyphs_oracle::SameBox(is[*i + 1], was[*i + 1], 0.05)) << was[*i + 1].text;
    const double growth = (newBox.x1 - newBox.x0) - (oldBox.x1 - oldBox.x0);
    ASSERT_GT(growth, 1.0);
    EXPECT_LT(newBox.x0, oldBox.x0 - 0.5);
    // The line keeps its end, within half a point (it grew by more).
    EXPECT_LT(newBox.x1 - oldBox.x1, 0.5);
    // Back to the line's first word: each word keeps its width, none moves
    // right, none by more than the growth, and a word space stays before
    // each; the first one stays.
    size_t first = *i;
    while (first > 0 && std::abs(was[first - 1].y0 - oldBox.y0) < 0.5) --first;
    ASSERT_LT(first + 3, *i);
    EXPECT_TRUE(span_glyphs_oracle::SameBox(is[first], was[first], 0.05)) << was[first].text;
    for (size_t k = first + 1; k <= *i; ++k) {
        const double em = is[k].y1 - is[k].y0;
        if (k < *i) {
            EXPECT_NEAR(is[k].x1 - is[k].x0, was[k].x1 - was[k].x0, 0.05) << was[k].text;
        }
        EXPECT_LE(is[k].x0, was[k].x0 + 0.05) << was[k].text;
        EXPECT_GT(is[k].x0, was[k].x0 - growth) << was[k].text;
        EXPECT_GT(is[k].x0 - is[k - 1].x1, 0.2 * em * 0.8) << was[k].text;
    }
}

// Chromium justifies "Deposit. The Customer pays ... against the final":
// the narrower "Client" leaves 16 pt that the word gaps after it take, an
// equal share each, so the line keeps its right end; its words keep their
// order and widths, and the next line stays.
TEST(SpanGlyphsRealDocsOracle, NarrowerWordOnAJustifiedLineWidensTheGapsAfterIt) {
    if (!HaveTool("qpdf") || !HaveTool("pdftotext")) GTEST_SKIP() << "qpdf and poppler-utils needed";
    const std::string in = SourcePath("tests/fixtures/realdocs/chromium-contract.pdf");
    const std::string out = TempDir() + "/span-glyphs-justified-narrower.pdf";
    const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, u"Customer", u"Client", PdfFindReplaceOptions{});
    EXPECT_EQ(r.TotalReplacements, 6);
    EXPECT_TRUE(r.Warnings.empty());
    ExpectSoundFile(out, "justified narrower");
    const std::string text = span_glyphs_oracle::Collapsed(PlainText(out));
    EXPECT_NE(text.find("Deposit. The Client pays a Deposit of 250.00 EUR"), std::string::npos) << text;
    const std::vector<WordBox> was = WordBoxes(in), is = WordBoxes(out);
    ASSERT_EQ(was.size(), is.size());
    const std::optional<size_t> i = span_glyphs_oracle::Nth(was, "Customer", 2);
    ASSERT_TRUE(i && *i > 0);
    ASSERT_EQ(is[*i].text, "Client");
    EXPECT_TRUE(span_glyphs_oracle::SameBox(is[*i - 1], was[*i - 1], 0.05)) << was[*i - 1].text;
    EXPECT_NEAR(is[*i].x0, was[*i].x0, 0.05);
    const double narrowing = (was[*i].x1 - was[*i].x0) - (is[*i].x1 - is[*i].x0);
    ASSERT_GT(narrowing, 10.0);
    size_t last = *i;
    while (last + 1 < was.size() && std::abs(was[last + 1].y0 - was[*i].y0) < 0.5) ++last;
    ASSERT_GT(last, *i + 10);
    EXPECT_EQ(was[last].text, "final");
    // The line keeps its end.
    EXPECT_TRUE(span_glyphs_oracle::SameBox(is[last], was[last], 0.05)) << was[last].text;
    // Each gap after the new word grew by an equal share of the narrowing.
    const double share = narrowing / static_cast<double>(last - *i);
    for (size_t k = *i + 1; k <= last; ++k) {
        EXPECT_EQ(is[k].text, was[k].text);
        EXPECT_NEAR(is[k].x1 - is[k].x0, was[k].x1 - was[k].x0, 0.05) << was[k].text;
        EXPECT_NEAR(is[k].y0, was[k].y0, 0.05) << was[k].text;
        EXPECT_NEAR((is[k].x0 - is[k - 1].x1) - (was[k].x0 - was[k - 1].x1), share, 0.05) << was[k].text;
    }
    // The next line stays.
    ASSERT_LT(last + 1, was.size());
    EXPECT_TRUE(span_glyphs_oracle::SameBox(is[last + 1], was[last + 1], 0.05)) << was[last + 1].text;
}

TEST(SpanGlyphsRealDocsOracle, SameWidthAmountsKeepTheirCurrencySignInEveryMode) {
    // ps2pdf spreads "€" and the first digit of an amount with Tc in one
    // string, the rest of the amount in the next: `2.75 Tc (\t8)Tj 0 Tc
    // 13.75 0 Td (90.00)Tj`. Digits for digits, the new amount is as wide as
    // the old: every mode writes only the changed glyphs, so each "€" stays
    // a word of its own and every other word keeps its box.
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils needed";
    using namespace span_glyphs_oracle;
    const std::string in = SourcePath("tests/fixtures/realdocs/groff-ps2pdf-statement.pdf");
    const std::vector<WordBox> before = WordBoxes(in);
    for (TextFittingMode mode : {TextFittingMode::None, TextFittingMode::PreserveWidth,
                                         TextFittingMode::Adaptive, TextFittingMode::FitToPage}) {
        const std::string label = "mode " + std::to_string(static_cast<int>(mode));
        PdfFindReplaceOptions options;
        options.UseRegex = true;
        options.TextFitting = mode;
        const std::string out = TempDir() + "/span-glyphs-euro.pdf";
        const PdfFindReplaceResult r =
            PdfFindReplacer::ReplaceText(in, out, u"\\d+\\.\\d\\d", u"400.01", options);
        EXPECT_GE(r.TotalReplacements, 4) << label;
        const std::vector<WordBox> after = WordBoxes(out);
        ASSERT_EQ(after.size(), before.size()) << label;
        for (size_t i = 0; i < before.size(); ++i) {
            const bool amount = before[i].text.find('.') != std::string::npos &&
                                std::isdigit(static_cast<unsigned char>(before[i].text.back()));
            if (amount) continue;
            EXPECT_EQ(after[i].text, before[i].text) << label;
            EXPECT_TRUE(SameBox(after[i], before[i], 0.3)) << label << ": " << before[i].text;
        }
    }
}
