#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/Oracles.h"
#include "core/support/Text.h"
#include "support/TestSupport.h"
#include "text/driver/PdfFindReplacer.h"

// Replacements on documents of real producers (tests/fixtures/realdocs,
// made by tools/make-realdocs.py), judged by what poppler reads and where it
// places the words.

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Testing;

namespace realdocs_oracle {

constexpr double kBoxTolerance = 0.05;

bool HaveOracles() { return HaveTool("qpdf") && HaveTool("pdftotext") && HaveTool("pdftoppm"); }

std::string RealDoc(const std::string& name) { return SourcePath("tests/fixtures/realdocs/" + name); }

std::string Collapsed(const std::string& text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        const bool isBlank = c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r';
        if (isBlank) {
            blank = !out.empty();
            continue;
        }
        if (blank) out.push_back(' ');
        blank = false;
        out.push_back(c);
    }
    return out;
}

bool SameLine(const WordBox& a, const WordBox& b) { return a.page == b.page && std::abs(a.y1 - b.y1) < 1; }

// On one line also where one box is a fallback face's, whose ascent and
// descent differ from the page font's: the boxes' middles are close.
bool SharesLine(const WordBox& a, const WordBox& b) {
    return a.page == b.page &&
           std::abs((a.y0 + a.y1) - (b.y0 + b.y1)) / 2 < 0.25 * std::min(a.y1 - a.y0, b.y1 - b.y0);
}

struct Replaced {
    std::vector<WordBox> Before;
    std::vector<WordBox> After;
    std::string Text;
};

Replaced Replace(const std::string& fixture, const std::u16string& search, const std::u16string& replace,
                 bool regex, TextFittingMode mode, int expectedCount, const std::string& label,
                 bool caselessWholeWords = false) {
    const std::string in = RealDoc(fixture);
    const std::string out = TempDir() + "/" + label + "-" + fixture;
    PdfFindReplaceOptions options;
    options.UseRegex = regex;
    options.TextFitting = mode;
    options.CaseSensitive = !caselessWholeWords;
    options.WholeWordOnly = caselessWholeWords;
    const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, search, replace, options);
    EXPECT_EQ(r.TotalReplacements, expectedCount);
    EXPECT_TRUE(r.Warnings.empty());
    ExpectSoundFile(out, label);
    return Replaced{WordBoxes(in), WordBoxes(out), Collapsed(PlainText(out))};
}

// The index of the k-th word (from 0) with this text.
std::optional<size_t> Nth(const std::vector<WordBox>& words, const std::string& text, int k = 0) {
    for (size_t i = 0; i < words.size(); ++i)
        if (words[i].text == text && k-- == 0) return i;
    return std::nullopt;
}

}  // namespace realdocs_oracle

using namespace realdocs_oracle;

// The fallback rewrite of one TJ in TeX output: the words are spaced by TJ
// numbers, and the page font lacks some characters of the new text. Only the
// changed words are drawn anew: every word before them keeps its box, the
// word spaces stay, and the new word starts where the old one did.
TEST(ReplaceRealDocsOracle, FallbackKeepsTheUnchangedGlyphs) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    const struct {
        const char* label;
        const char* fixture;
        std::u16string search;
        std::u16string replace;
        bool regex;
        int count;
        // The old word and the new one (pdftotext's words).
        const char* oldWord;
        const char* newWord;
        // A reader's text of the changed line.
        const char* line;
    } cases[] = {
        {"pdflatex date", "pdflatex-letter.pdf", u"\\d{4}-\\d\\d-\\d\\d", u"2026-01-31", true, 2, "2025-03-12.",
         "2026-01-31.",
         "Thank you for your Payment of 1774.20 EUR, received on 2026-01-31. Our office has credited your"},
        {"pandoc date", "pandoc-letter.pdf", u"\\d{4}-\\d\\d-\\d\\d", u"2026-01-31", true, 2, "2025-03-12.",
         "2026-01-31.", "received on 2026-01-31. Our"},
        {"pdflatex Greek word", "pdflatex-invoice.pdf", u"Payment", u"Πληρωμή", false, 1, "Payment",
         "Πληρωμή", "1774.20 Πληρωμή is due by 2025-04-13. Thank you for your"},
        // groff puts "v" of "received" in an operator of its own, placed by
        // a move: the narrower amount must not pull "recei" away from it.
        {"groff amount", "groff-pdf-letter.pdf", u"\\d+\\.\\d\\d", u"999.99", true, 2, "1774.20", "999.99",
         "Payment of 999.99 EUR, received on 2025-03-12."},
        // groff's ToUnicode reads its minus as a hyphen too: the hyphens
        // the date keeps are measured in the code drawn (the hyphen), so
        // the rest of the line ("of" + "fice") does not move apart.
        {"groff date with its hyphens", "groff-pdf-letter.pdf", u"\\d{4}-\\d\\d-\\d\\d", u"0250-31-42", true, 2,
         "2025-03-12.", "0250-31-42.", "received on 0250-31-42. Our office has credited your"},
        // groff places the comma after "Customer" with a move of its own:
        // it follows the narrower Greek word.
        {"groff word before its comma", "groff-pdf-letter.pdf", u"Customer", u"Πελάτης", false, 1, "Customer,",
         "Πελάτης,", "Dear Πελάτης, Thank you"},
        // Only the è is drawn in the fallback face (poppler cuts the word's
        // box there).
        {"pdflatex accented word", "pdflatex-letter.pdf", u"Customer", u"Clientèle", false, 1, "Customer,",
         "Client", "Dear Clientèle, Thank you"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Replaced r = Replace(c.fixture, c.search, c.replace, c.regex, TextFittingMode::None, c.count, "fb");
        EXPECT_NE(r.Text.find(c.line), std::string::npos) << r.Text;
        const auto was = Nth(r.Before, c.oldWord);
        const auto now = Nth(r.After, c.newWord);
        ASSERT_TRUE(was && now);
        const WordBox& old = r.Before[*was];
        EXPECT_NEAR(r.After[*now].x0, old.x0, kBoxTolerance);
        // The words before it on its line, and every word of the lines
        // above and below, keep their boxes.
        size_t kept = 0;
        for (size_t i = 0, j = 0; i < r.Before.size() && j < r.After.size(); ++i, ++j) {
            const WordBox& b = r.Before[i];
            const WordBox& a = r.After[j];
            if (i == *was) continue;
            if (SameLine(b, old) && b.x0 > old.x0) continue;
            if (b.text != a.text) continue;
            EXPECT_NEAR(a.x0, b.x0, kBoxTolerance) << b.text;
            EXPECT_NEAR(a.x1, b.x1, kBoxTolerance) << b.text;
            ++kept;
        }
        EXPECT_GE(kept, 8u);
    }
}

// A narrower word in text spaced by TJ numbers (Calc, Writer, pango): the
// compensation goes after the word's cell, not before the letters the two
// words share ("Deposi   t"). The next word follows at the old gap.
TEST(ReplaceRealDocsOracle, NarrowerWordClosesUpItsCell) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    const char* fixtures[] = {"calc-invoice.pdf", "writer-odt-invoice.pdf", "writer-docx-invoice.pdf",
                              "pango-invoice.pdf"};
    for (const char* fixture : fixtures) {
        SCOPED_TRACE(fixture);
        const Replaced r = Replace(fixture, u"Payment", u"Deposit", false, TextFittingMode::None, 1, "narrow");
        // A reader's text is the old one with the word replaced: no word
        // split (pango draws the "ffi" of "efficient" in another operator).
        std::string expected = Collapsed(PlainText(RealDoc(fixture)));
        const size_t at = expected.find("Payment");
        ASSERT_NE(at, std::string::npos);
        expected.replace(at, 7, "Deposit");
        EXPECT_EQ(r.Text, expected);
        const auto was = Nth(r.Before, "Payment");
        const auto now = Nth(r.After, "Deposit");
        ASSERT_TRUE(was && now);
        ASSERT_LT(*was + 1, r.Before.size());
        ASSERT_LT(*now + 1, r.After.size());
        const WordBox& oldWord = r.Before[*was];
        const WordBox& newWord = r.After[*now];
        EXPECT_NEAR(newWord.x0, oldWord.x0, kBoxTolerance);
        EXPECT_LT(newWord.x1, oldWord.x1);
        const WordBox& oldNext = r.Before[*was + 1];
        const WordBox& newNext = r.After[*now + 1];
        ASSERT_EQ(newNext.text, oldNext.text);
        ASSERT_TRUE(SameLine(newNext, newWord));
        EXPECT_NEAR(newNext.x0 - newWord.x1, oldNext.x0 - oldWord.x1, 0.1);
    }
}

// A longer replacement in a table cell, Adaptive: it keeps its word spaces
// (no letter or word spacing taken from them), is narrowed only by the
// scale and size floors, the other cells of its row keep their places, and
// the part that still passes the cell's edge is warned about.
TEST(ReplaceRealDocsOracle, AdaptiveCellKeepsItsWordSpaces) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    const char* fixtures[] = {"reportlab-invoice.pdf", "writer-odt-invoice.pdf", "writer-docx-invoice.pdf"};
    const std::vector<std::string> words = {"Strategic", "consulting", "and", "advisory"};
    for (const char* fixture : fixtures) {
        SCOPED_TRACE(fixture);
        const std::string in = RealDoc(fixture), out = TempDir() + "/adaptive-words-" + std::string(fixture);
        PdfFindReplaceOptions options;
        options.TextFitting = TextFittingMode::Adaptive;
        const PdfFindReplaceResult r =
            PdfFindReplacer::ReplaceText(in, out, u"Consulting", u"Strategic consulting and advisory", options);
        EXPECT_EQ(r.TotalReplacements, 1);
        ExpectSoundFile(out, fixture);
        ASSERT_EQ(r.Warnings.size(), 1u);
        EXPECT_NE(Text::Utf8Encode(r.Warnings[0]).find("'Strategic consulting and advisory' does not fit its cell"),
                  std::string::npos)
            << Text::Utf8Encode(r.Warnings[0]);
        EXPECT_NE(Collapsed(PlainText(out)).find("Strategic consulting and advisory"), std::string::npos);

        const std::vector<WordBox> before = WordBoxes(in), after = WordBoxes(out);
        const auto was = Nth(before, "Consulting");
        const auto first = Nth(after, words[0]);
        ASSERT_TRUE(was && first);
        ASSERT_LE(*first + words.size(), after.size());
        const WordBox& old = before[*was];
        EXPECT_NEAR(after[*first].x0, old.x0, kBoxTolerance);
        double letters = 0;
        for (size_t k = 0; k < words.size(); ++k) {
            const WordBox& w = after[*first + k];
            ASSERT_EQ(w.text, words[k]);
            // On the old word's line (a smaller size moves the box's bottom up).
            EXPECT_LT(std::abs(w.y1 - old.y1), 0.3 * (old.y1 - old.y0)) << w.text;
            letters += w.text.size();
            // A gap a reader takes for a word space.
            if (k > 0) { EXPECT_GT(w.x0 - after[*first + k - 1].x1, 1.2) << w.text; }
        }
        const double oldPerChar = (old.x1 - old.x0) / 10;
        const double newPerChar = (after[*first + words.size() - 1].x1 - after[*first].x0) / (letters + 3);
        EXPECT_GT(newPerChar, 0.55 * oldPerChar);
        // The other cells of the row stay where they were.
        for (const WordBox& cell : before) {
            if (&cell == &old || !SameLine(cell, old)) continue;
            const WordBox* now = nullptr;
            for (const WordBox& w : after)
                if (w.text == cell.text && SameLine(w, cell)) now = &w;
            ASSERT_NE(now, nullptr) << cell.text;
            EXPECT_NEAR(now->x0, cell.x0, kBoxTolerance) << cell.text;
        }
    }
}

// Several words of one TJ change (the amounts of an invoice row, a word that
// occurs twice in a TeX line): each new word is written where its old one
// was (ends there, in a right-aligned column), and the TJ numbers between
// them (table gaps, TeX word spaces) stay.
TEST(ReplaceRealDocsOracle, SeveralChangedWordsOfOneTjKeepTheirPlaces) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    const struct {
        const char* label;
        const char* fixture;
        std::u16string search;
        std::u16string replace;
        bool regex;
        int count;
        // The input's text with this replaced is the output's (ECMAScript).
        const char* pattern;
        const char* replacement;
        // Old words on one line whose new words start where they did (end
        // there, when rightAligned).
        std::vector<std::string> oldWords;
        const char* newWord;
        bool rightAligned = false;
    } cases[] = {
        // The row's cells are TJ strings apart by big numbers; the font
        // lacks "9", so the amounts go through a fallback face.
        {"groff amounts", "groff-pdf-invoice.pdf", u"\\d+\\.\\d\\d", u"999.99", true, 7, "\\d+\\.\\d\\d", "999.99",
         {"95.00", "1140.00"}, "999.99"},
        // The unit prices and amounts are right-aligned columns.
        {"pandoc amounts", "pandoc-invoice.pdf", u"\\d+\\.\\d\\d", u"999.99", true, 7, "\\d+\\.\\d\\d", "999.99",
         {"95.00", "1140.00"}, "999.99", true},
        // TeX word spaces are TJ numbers.
        {"pdflatex word twice", "pdflatex-contract.pdf", u"payment", u"remittance", false, 5, "\\b[Pp]ayment\\b",
         "remittance", {}, ""},
        // A word groff splits over operators ("in" "vo" "ice") on a line
        // whose run-in heading grew too.
        {"groff split word", "groff-ps2pdf-contract.pdf", u"payment", u"remittance", false, 5, "\\b[Pp]ayment\\b",
         "remittance", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string in = RealDoc(c.fixture), out = TempDir() + "/several-" + std::string(c.fixture);
        PdfFindReplaceOptions options;
        options.UseRegex = c.regex;
        options.CaseSensitive = c.regex;
        options.WholeWordOnly = !c.regex;
        const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, c.search, c.replace, options);
        EXPECT_EQ(r.TotalReplacements, c.count);
        EXPECT_TRUE(r.Warnings.empty());
        ExpectSoundFile(out, c.label);
        // The same words (poppler may read a table's columns in another
        // order): none run together, none split.
        auto words = [](const std::string& text) {
            std::vector<std::string> out;
            std::istringstream in(text);
            for (std::string w; in >> w;) out.push_back(w);
            std::sort(out.begin(), out.end());
            return out;
        };
        EXPECT_EQ(words(Collapsed(PlainText(out))),
                  words(std::regex_replace(Collapsed(PlainText(in)), std::regex(c.pattern), c.replacement)));
        if (c.oldWords.empty()) continue;
        const std::vector<WordBox> before = WordBoxes(in), after = WordBoxes(out);
        const auto first = Nth(before, c.oldWords[0]);
        ASSERT_TRUE(first);
        std::vector<const WordBox*> now;
        for (const WordBox& w : after)
            if (w.text == c.newWord && SameLine(w, before[*first])) now.push_back(&w);
        ASSERT_EQ(now.size(), c.oldWords.size());
        for (size_t k = 0; k < c.oldWords.size(); ++k) {
            const auto was = Nth(before, c.oldWords[k]);
            ASSERT_TRUE(was);
            if (c.rightAligned) {
                EXPECT_NEAR(now[k]->x1, before[*was].x1, kBoxTolerance) << c.oldWords[k];
            } else {
                EXPECT_NEAR(now[k]->x0, before[*was].x0, kBoxTolerance) << c.oldWords[k];
            }
        }
    }
}

// A bold word then a regular one ("Northwind Traders"), drawn glyph by glyph
// (Chromium) or with the regular word split over operators (groff): each new
// word takes its old word's style, also where its letters come from a
// fallback face.
TEST(ReplaceRealDocsOracle, PhraseWordsKeepTheirStyle) {
    if (!HaveOracles() || !HaveTool("mutool")) GTEST_SKIP() << "qpdf, poppler-utils and mutool needed";
    const char* fixtures[] = {"chromium-invoice.pdf", "chromium-webfont-invoice.pdf", "groff-pdf-invoice.pdf",
                              "groff-ps2pdf-invoice.pdf"};
    for (const char* fixture : fixtures) {
        SCOPED_TRACE(fixture);
        const std::string in = RealDoc(fixture), out = TempDir() + "/phrase-style-" + std::string(fixture);
        const PdfFindReplaceResult r =
            PdfFindReplacer::ReplaceText(in, out, u"Northwind Traders", u"Southwind Partners", PdfFindReplaceOptions{});
        EXPECT_EQ(r.TotalReplacements, 1);
        ExpectSoundFile(out, fixture);
        EXPECT_NE(Collapsed(PlainText(out)).find("Bill to: Southwind Partners Ltd"), std::string::npos);
        // The page's glyphs in drawing order, each with whether its font is
        // a bold one.
        std::string glyphs;
        std::vector<bool> bold;
        for (const TraceSpan& span : MutoolTraceSpans(out)) {
            for (char ch : span.text) {
                if (ch == ' ') continue;
                glyphs.push_back(ch);
                bold.push_back(span.font.find("Bold") != std::string::npos);
            }
        }
        const size_t at = glyphs.find("SouthwindPartners");
        ASSERT_NE(at, std::string::npos) << glyphs;
        for (size_t k = 0; k < 9; ++k) EXPECT_TRUE(bold[at + k]) << "Southwind, letter " << k;
        for (size_t k = 9; k < 17; ++k) EXPECT_FALSE(bold[at + k]) << "Partners, letter " << k - 9;
    }
}

// PreserveWidth over a word drawn by several operators: squeezed no further
// than the scale and size floors, the new text may run into the room before
// the next cell of its row but never over it; when it would, the word is
// left as it was and a warning says so.
TEST(ReplaceRealDocsOracle, PreserveWidthNeverOverprintsTheNextCell) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    const struct {
        const char* fixture;
        bool replaced;
        const char* warning;
    } cases[] = {
        // Chromium draws every glyph by itself: the row's next cell is close.
        {"chromium-invoice.pdf", false, "Page 1: 'Strategic consulting and advisory' does not fit before the next "
                                        "text on its line at the minimum horizontal scale and size; 'Consulting' was "
                                        "left unchanged."},
        {"writer-odt-invoice.pdf", true, "does not fit the width of the text it replaces"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string in = RealDoc(c.fixture), out = TempDir() + "/preserve-room-" + std::string(c.fixture);
        PdfFindReplaceOptions options;
        options.TextFitting = TextFittingMode::PreserveWidth;
        const PdfFindReplaceResult r =
            PdfFindReplacer::ReplaceText(in, out, u"Consulting", u"Strategic consulting and advisory", options);
        EXPECT_EQ(r.TotalReplacements, c.replaced ? 1 : 0);
        ASSERT_EQ(r.Warnings.size(), 1u);
        EXPECT_NE(Text::Utf8Encode(r.Warnings[0]).find(c.warning), std::string::npos) << Text::Utf8Encode(r.Warnings[0]);
        ExpectSoundFile(out, c.fixture);
        const std::string text = Collapsed(PlainText(out));
        if (!c.replaced) {
            EXPECT_EQ(text, Collapsed(PlainText(in)));
            continue;
        }
        EXPECT_NE(text.find("Strategic consulting and advisory"), std::string::npos) << text;
        // The last new word ends before the row's next cell begins.
        const std::vector<WordBox> before = WordBoxes(in), after = WordBoxes(out);
        const auto old = Nth(before, "Consulting");
        const auto end = Nth(after, "advisory");
        ASSERT_TRUE(old && end);
        const WordBox* next = nullptr;
        for (const WordBox& w : before)
            if (SameLine(w, before[*old]) && w.x0 > before[*old].x1 && (!next || w.x0 < next->x0)) next = &w;
        ASSERT_NE(next, nullptr);
        EXPECT_LT(after[*end].x1, next->x0);
    }
}

namespace realdocs_oracle {

// A reader's text of the input with every match of `pattern` replaced.
std::string ExpectedText(const std::string& fixture, const std::string& pattern, const std::string& replace) {
    // The replacements here hold no '$'.
    return std::regex_replace(Collapsed(PlainText(RealDoc(fixture))), std::regex(pattern), replace);
}

}  // namespace realdocs_oracle

// A TJ that holds a whole table row (pandoc): "145.50" and "436.50" become
// "999.99", each occurrence its own edit. The strings of the row that keep
// their text keep their codes, the "ffi" ligature glyph of "Office" too, so
// "Office" and "chairs" keep their boxes exactly (they used to be drawn
// anew, "Office" with three glyphs, 0.6 pt wider).
TEST(ReplaceRealDocsOracle, UnchangedStringsOfARewrittenTjKeepTheirGlyphs) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    const Replaced r =
        Replace("pandoc-invoice.pdf", uR"(\d+\.\d\d)", u"999.99", true, TextFittingMode::None, 7, "kept-strings");
    // pdftotext lists the words of the page in another order (the table's
    // reading order is the other fault of this case): each by its text.
    for (const char* word : {"Office", "chairs"}) {
        const std::optional<size_t> i = Nth(r.Before, word), j = Nth(r.After, word);
        ASSERT_TRUE(i && j) << word;
        const WordBox &was = r.Before[*i], &is = r.After[*j];
        EXPECT_NEAR(is.x0, was.x0, kBoxTolerance) << word;
        EXPECT_NEAR(is.x1, was.x1, kBoxTolerance) << word;
        EXPECT_NEAR(is.y0, was.y0, kBoxTolerance) << word;
    }
    // The row's amounts: "999.99" twice, each ending where its old amount
    // did (their columns' right edges).
    const WordBox& row = r.Before[*Nth(r.Before, "chairs")];
    for (const char* old : {"145.50", "436.50"}) {
        const std::optional<size_t> i = Nth(r.Before, old);
        ASSERT_TRUE(i) << old;
        const WordBox& was = r.Before[*i];
        bool found = false;
        for (const WordBox& is : r.After)
            if (is.text == "999.99" && SameLine(is, row) && std::abs(is.x1 - was.x1) <= kBoxTolerance) found = true;
        EXPECT_TRUE(found) << old;
    }
}

// Amounts in right-aligned table columns change width ("95.00", "1140.00"
// -> "999.99"): each new amount ends where the old one did, so the column's
// right edge holds and a reader's text keeps its order; in every fitting
// mode, and for producers that draw a cell as one TJ of kerned glyphs
// (pango, pdflatex, Chromium) or in a grid drawn close to the text (Calc).
TEST(ReplaceRealDocsOracle, AmountKeepsItsColumnsRightEdge) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    const struct {
        const char* label;
        const char* fixture;
        TextFittingMode mode;
    } cases[] = {
        {"reportlab, no fitting", "reportlab-invoice.pdf", TextFittingMode::None},
        {"reportlab, Adaptive", "reportlab-invoice.pdf", TextFittingMode::Adaptive},
        {"reportlab, PreserveWidth", "reportlab-invoice.pdf", TextFittingMode::PreserveWidth},
        {"pango, no fitting", "pango-invoice.pdf", TextFittingMode::None},
        {"pdflatex, no fitting", "pdflatex-invoice.pdf", TextFittingMode::None},
        {"Chromium, no fitting", "chromium-invoice.pdf", TextFittingMode::None},
        // The amounts end about an em from the table's rules, nearer than the
        // gutter a moved cell keeps.
        {"Calc, amounts close to the grid", "calc-invoice.pdf", TextFittingMode::None},
        // A row's cells in one TJ, apart by big numbers.
        {"pandoc, a row as one TJ", "pandoc-invoice.pdf", TextFittingMode::None},
        {"pandoc, a row as one TJ, Adaptive", "pandoc-invoice.pdf", TextFittingMode::Adaptive},
        {"pandoc, a row as one TJ, PreserveWidth", "pandoc-invoice.pdf", TextFittingMode::PreserveWidth},
        // A row's cells in one string, apart by word spaces that Tw widens;
        // the unit price and the amount of a row are one "95.00 1140.00".
        {"groff through ps2pdf, a row as one Tj", "groff-ps2pdf-invoice.pdf", TextFittingMode::None},
        {"groff through ps2pdf, a row as one Tj, Adaptive", "groff-ps2pdf-invoice.pdf", TextFittingMode::Adaptive},
        {"groff through ps2pdf, a row as one Tj, PreserveWidth", "groff-ps2pdf-invoice.pdf",
         TextFittingMode::PreserveWidth},
    };
    const std::regex amount(R"(\d+\.\d\d)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Replaced r = Replace(c.fixture, uR"(\d+\.\d\d)", u"999.99", true, c.mode, 7, "amount-edge");
        EXPECT_EQ(r.Text, ExpectedText(c.fixture, R"(\d+\.\d\d)", "999.99"));
        int amounts = 0;
        for (const WordBox& old : r.Before) {
            if (!std::regex_match(old.text, amount)) continue;
            ++amounts;
            // The new amount on the old one's line that overlaps its box.
            const WordBox* now = nullptr;
            for (const WordBox& w : r.After)
                if (w.text == "999.99" && SameLine(w, old) && w.x0 < old.x1 && w.x1 > old.x0) now = &w;
            ASSERT_NE(now, nullptr) << old.text;
            EXPECT_NEAR(now->x1, old.x1, 0.5) << old.text;
        }
        EXPECT_EQ(amounts, 7);
    }
}

// groff through ps2pdf draws a row's unit price and amount as one string,
// "95.00 1140.00", the gap a word space that Tw widens. Both amounts of the
// first row become "999.99": the row keeps its width, one amount grew and
// one shrank, yet each ends where its old one did; nothing else moves.
TEST(ReplaceRealDocsOracle, ARowThatKeepsItsWidthStillAlignsItsCells) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    const char* fixture = "groff-ps2pdf-invoice.pdf";
    const Replaced r = Replace(fixture, uR"(95\.00|1140\.00)", u"999.99", true, TextFittingMode::None, 2, "row-width");
    EXPECT_EQ(r.Text, ExpectedText(fixture, R"(95\.00|1140\.00)", "999.99"));
    ASSERT_EQ(r.Before.size(), r.After.size());
    int amounts = 0;
    for (size_t k = 0; k < r.Before.size(); ++k) {
        const WordBox &was = r.Before[k], &is = r.After[k];
        if (was.text == "95.00" || was.text == "1140.00") {
            ++amounts;
            EXPECT_EQ(is.text, "999.99");
            EXPECT_NEAR(is.x1, was.x1, 0.05) << was.text;
            EXPECT_NEAR(is.y0, was.y0, 0.05) << was.text;
            continue;
        }
        EXPECT_EQ(is.text, was.text);
        EXPECT_NEAR(is.x0, was.x0, 0.05) << was.text;
        EXPECT_NEAR(is.x1, was.x1, 0.05) << was.text;
    }
    EXPECT_EQ(amounts, 2);
}

// A longer item name in a table cell, Adaptive: the room it is fitted into
// stops a gutter before the next column (an em, or less where the old text
// came closer), so a reader still takes the columns apart and the text
// keeps its order. Where even the floors leave it wider, it says so.
TEST(ReplaceRealDocsOracle, AdaptiveCellKeepsAGutterBeforeTheNextColumn) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    const char* fixtures[] = {"calc-invoice.pdf", "writer-odt-invoice.pdf", "writer-docx-invoice.pdf"};
    const std::u16string longer = u"Strategic consulting and advisory";
    for (const char* fixture : fixtures) {
        SCOPED_TRACE(fixture);
        const std::string in = RealDoc(fixture), out = TempDir() + "/gutter-" + std::string(fixture);
        PdfFindReplaceOptions options;
        options.TextFitting = TextFittingMode::Adaptive;
        const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, u"Consulting", longer, options);
        EXPECT_EQ(r.TotalReplacements, 1);
        ExpectSoundFile(out, fixture);
        for (const std::u16string& w : r.Warnings)
            EXPECT_NE(Text::Utf8Encode(w).find("'Strategic consulting and advisory' does not fit its cell"),
                      std::string::npos)
                << Text::Utf8Encode(w);
        EXPECT_EQ(Collapsed(PlainText(out)), ExpectedText(fixture, "Consulting", "Strategic consulting and advisory"));
        const std::vector<WordBox> before = WordBoxes(in), after = WordBoxes(out);
        const auto was = Nth(before, "Consulting");
        const auto last = Nth(after, "advisory");
        ASSERT_TRUE(was && last);
        const WordBox& old = before[*was];
        // The next word of the row right of the cell.
        const WordBox* next = nullptr;
        for (const WordBox& w : before)
            if (SameLine(w, old) && w.x0 > old.x1 && (!next || w.x0 < next->x0)) next = &w;
        ASSERT_NE(next, nullptr);
        EXPECT_LT(after[*last].x1, next->x0 - 0.5 * (old.y1 - old.y0));
    }
}

// PreserveWidth with a text matrix that scales a 1-unit font up (pango's
// 13.3 pt text): a replacement three times as wide stops at the minimum
// scale and loses at most the given 1.5 pt of size on the page, not that
// share of the unit font; it runs on into its cell and says so.
TEST(ReplaceRealDocsOracle, PreserveWidthFloorsHoldUnderAScaledTextMatrix) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    const std::string fixture = "pango-invoice.pdf";
    const std::string in = RealDoc(fixture), out = TempDir() + "/floors-" + fixture;
    PdfFindReplaceOptions options;
    options.TextFitting = TextFittingMode::PreserveWidth;
    const PdfFindReplaceResult r =
        PdfFindReplacer::ReplaceText(in, out, u"Consulting", u"Strategic consulting and advisory", options);
    EXPECT_EQ(r.TotalReplacements, 1);
    ExpectSoundFile(out, fixture);
    ASSERT_EQ(r.Warnings.size(), 1u);
    EXPECT_EQ(Text::Utf8Encode(r.Warnings[0]).rfind("Page 1: 'Strategic consulting and advisory' does not fit the width", 0),
              0u)
        << Text::Utf8Encode(r.Warnings[0]);
    EXPECT_EQ(Collapsed(PlainText(out)), ExpectedText(fixture, "Consulting", "Strategic consulting and advisory"));
    const std::vector<WordBox> before = WordBoxes(in), after = WordBoxes(out);
    const auto was = Nth(before, "Consulting");
    const auto first = Nth(after, "Strategic");
    const auto last = Nth(after, "advisory");
    ASSERT_TRUE(was && first && last);
    const WordBox& old = before[*was];
    // The letters come from another face (box heights differ by up to a
    // third for that alone); a size cut to a share of the unit font would
    // leave less than 60 % of the height.
    EXPECT_GT(after[*first].y1 - after[*first].y0, 0.6 * (old.y1 - old.y0));
    // Letters at the minimum scale at least: wider than 55 % of the old
    // per-character width (word boxes, spaces not counted).
    double width = 0;
    for (size_t k = *first; k <= *last; ++k) width += after[k].x1 - after[k].x0;
    const double oldPerChar = (old.x1 - old.x0) / 10;
    const double newPerChar = width / 30;
    EXPECT_GT(newPerChar, 0.55 * oldPerChar);
}

// A wider word in justified running text: the word gaps after it on its
// line shrink to take the growth, so the line's last word keeps its end; the
// words before it stay, a word space remains after it, and the next column
// on the baseline stays where it was.
TEST(ReplaceRealDocsOracle, WiderWordKeepsTheLineEnd) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    // A word box: its text and which one of that text (from 0).
    struct Word {
        const char* text;
        int k;
    };
    struct Case {
        const char* label;
        const char* fixture;
        std::u16string search, replace;
        int count;
        // The new word, the word before it and the word after it on its
        // line, the line's last word, and a word of the next column on the
        // same baseline (text null: none).
        Word newWord, before, next, last, nextColumn;
    } cases[] = {
        {"Chromium, a move before every glyph", "chromium-contract.pdf", u"Customer", u"Consumer", 6,
         {"Consumer", 3}, {"the", 5}, {"in", 2}, {"five", 0}, {nullptr, 0}},
        {"Chromium, the left column of two", "chromium-report.pdf", u"95.00", u"999.99", 1, {"999.99", 0},
         {"at", 0}, {"EUR", 1}, {"every", 0}, {"Traders", 1}},
        {"Writer from .odt, a line in one TJ with word spaces", "writer-odt-contract.pdf", u"Customer",
         u"Consumer", 6, {"Consumer", 3}, {"the", 5}, {"in", 2}, {"five", 0}, {nullptr, 0}},
        {"pdflatex, word spaces as TJ numbers", "pdflatex-contract.pdf", u"Supplier", u"Provider", 4,
         {"Provider", 0}, {"The", 0}, {"shall", 0}, {"and", 1}, {nullptr, 0}},
        {"groff -Tpdf, a line in several TJ and Td with Tw", "groff-pdf-contract.pdf", u"Supplier", u"Purveyor",
         4, {"Purveyor", 1}, {"the", 4}, {"informs", 0}, {"within", 0}, {nullptr, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Replaced r = Replace(c.fixture, c.search, c.replace, false, TextFittingMode::None, c.count, "line-end");
        auto box = [](const std::vector<WordBox>& words, Word w) -> const WordBox* {
            const std::optional<size_t> i = Nth(words, w.text, w.k);
            return i ? &words[*i] : nullptr;
        };
        const WordBox* newWord = box(r.After, c.newWord);
        const WordBox *beforeWas = box(r.Before, c.before), *beforeIs = box(r.After, c.before);
        const WordBox* next = box(r.After, c.next);
        const WordBox *lastWas = box(r.Before, c.last), *lastIs = box(r.After, c.last);
        ASSERT_TRUE(newWord && beforeWas && beforeIs && next && lastWas && lastIs);
        ASSERT_TRUE(SameLine(*newWord, *beforeIs) && SameLine(*newWord, *next) && SameLine(*newWord, *lastIs));
        EXPECT_NEAR(beforeIs->x0, beforeWas->x0, kBoxTolerance) << c.before.text;
        EXPECT_NEAR(beforeIs->x1, beforeWas->x1, kBoxTolerance) << c.before.text;
        // The line keeps its measure.
        EXPECT_NEAR(lastIs->x1, lastWas->x1, 0.5) << c.last.text;
        // A word space (at least a fifth of the size) stays after the new word.
        EXPECT_GT(next->x0 - newWord->x1, 0.2 * (newWord->y1 - newWord->y0) * 0.8) << c.next.text;
        if (c.nextColumn.text) {
            const WordBox *was = box(r.Before, c.nextColumn), *is = box(r.After, c.nextColumn);
            ASSERT_TRUE(was && is);
            EXPECT_NEAR(is->x0, was->x0, kBoxTolerance) << c.nextColumn.text;
        }
    }
}

// A wider word that ends its justified line, so no gap after it can give:
// the word gaps before it shrink (for a phrase drawn by several operators,
// the gaps before those operators), so the line keeps its first word's start
// and its last word's end; every word space is still a space, the words stay
// in order, and no word of a line without a replacement moves. Where the
// gaps cannot take the growth at their floor, the line runs on past its end
// (into the margin, by less than an em): without fitting the new words keep
// their own size and scale.
TEST(ReplaceRealDocsOracle, WiderWordRejustifiesItsLine) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    struct Word {
        const char* text;
        int k;
    };
    struct Case {
        const char* label;
        const char* fixture;
        std::u16string search, replace;
        int count;
        // The line's first and last word before the replacement (the last
        // may be the replaced word), the last word after it, and the line's
        // text as pdftotext reads it.
        Word first, lastWas, lastIs;
        const char* line;
        bool regex = false;
        bool caseless = false;
        // The first word after the replacement, when it is replaced too.
        Word firstIs = {nullptr, 0};
        // The gaps cannot take all the growth: the line runs on past its end.
        bool runsOn = false;
    } cases[] = {
        {"Writer from .odt, the replacement ends the line", "writer-odt-contract.pdf", u"Customer", u"Consumer", 6,
         {"This", 0}, {"Customer", 0}, {"Consumer", 0},
         "This agreement is made on 2025-03-14 between Northwind Traders Ltd, the Supplier, and the Consumer"},
        {"Writer from .docx, the replacement ends the line", "writer-docx-contract.pdf", u"Customer", u"Consumer",
         6, {"This", 0}, {"Customer", 0}, {"Consumer", 0},
         "This agreement is made on 2025-03-14 between Northwind Traders Ltd, the Supplier, and the Consumer"},
        // "1.50" -> "999.99" ends the line, and the page font lacks the 9s:
        // the new amount is drawn partly in a fallback face.
        {"Writer from .odt, a wider amount in a fallback face ends the line", "writer-odt-contract.pdf",
         uR"(\d+\.\d\d)", u"999.99", 2, {"Each", 0}, {"1.50", 0}, {"999.99", 1},
         "Payment. Each Payment is due thirty days after the invoice date. A late Payment bears interest of 999.99",
         true},
        {"Writer from .docx, a wider amount in a fallback face ends the line", "writer-docx-contract.pdf",
         uR"(\d+\.\d\d)", u"999.99", 2, {"Each", 0}, {"1.50", 0}, {"999.99", 1},
         "Payment. Each Payment is due thirty days after the invoice date. A late Payment bears interest of 999.99",
         true},
        {"reportlab, a phrase in two Tj that ends the line", "reportlab-report.pdf", u"Northwind Traders",
         u"Southwind Partners", 2, {"before", 0}, {"Traders", 1}, {"Partners", 1},
         "before 2025-06-30. Southwind Partners thanks every Customer"},
        // A line drawn as one Tj, justified by Tw: its space glyphs take the
        // growth.
        {"reportlab, a wider word inside a Tw-justified line", "reportlab-contract.pdf", u"Customer", u"Consumer", 6,
         {"the", 3}, {"writing", 0}, {"writing", 0},
         "the final Payment. Where a delivery proves difficult, the Supplier informs the Consumer in writing"},
        {"reportlab, a wider amount inside a Tw-justified line", "reportlab-report.pdf", uR"(\d+\.\d\d)", u"999.99",
         5, {"turnover", 0}, {"payroll", 0}, {"payroll", 0},
         "turnover stayed at 999.99 and the payroll", true},
        // Word gaps Writer set at a normal space on a justified line still
        // give a little, so the line keeps its end.
        {"Writer from .odt, a wider word on a tightly set justified line", "writer-odt-contract.pdf", u"Customer",
         u"Consumer", 6, {"Deposit.", 0}, {"final", 0}, {"final", 0},
         "Deposit. The Consumer pays a Deposit of 250.00 EUR on signing. The Deposit is credited against the final"},
        {"Writer from .docx, a wider word on a tightly set justified line", "writer-docx-contract.pdf", u"Customer",
         u"Consumer", 6, {"Deposit.", 0}, {"final", 0}, {"final", 0},
         "Deposit. The Consumer pays a Deposit of 250.00 EUR on signing. The Deposit is credited against the final"},
        // Three wider words on one line: a bold heading in its own text
        // object pushes the TJ of the rest, which holds the other two; that
        // TJ keeps its numbers between them and takes the push in its gaps;
        // what they cannot take runs on.
        {"Writer from .odt, three wider words on a justified line", "writer-odt-contract.pdf", u"payment",
         u"remittance", 5, {"Payment.", 1}, {"1.50", 0}, {"1.50", 0},
         "remittance. Each remittance is due thirty days after the invoice date. A late remittance bears interest of "
         "1.50",
         false, true, {"remittance.", 1}, true},
        {"Writer from .docx, three wider words on a justified line", "writer-docx-contract.pdf", u"payment",
         u"remittance", 5, {"Payment.", 1}, {"1.50", 0}, {"1.50", 0},
         "remittance. Each remittance is due thirty days after the invoice date. A late remittance bears interest of "
         "1.50",
         false, true, {"remittance.", 1}, true},
        // TeX: word gaps as TJ numbers, two matches in one TJ.
        {"pdflatex, three wider words on a justified line", "pdflatex-contract.pdf", u"payment", u"remittance", 5,
         {"Payment.", 1}, {"interest", 0}, {"interest", 0},
         "remittance. Each remittance is due thirty days after the invoice date. A late remittance bears interest",
         false, true, {"remittance.", 1}},
        // reportlab: a bold Tj, then a Tw-justified Tj with two matches that
        // its pen pushes.
        {"reportlab, three wider words on a justified line", "reportlab-contract.pdf", u"payment", u"remittance", 5,
         {"Payment.", 1}, {"of", 2}, {"of", 2},
         "remittance. Each remittance is due thirty days after the invoice date. A late remittance bears interest of",
         false, true, {"remittance.", 1}, true},
        // Chromium draws each glyph by its own Td: every word gap of the
        // line closes up (a move before each word), the amount ends it.
        {"Chromium, a wider amount ends a line drawn glyph by glyph", "chromium-contract.pdf", uR"(\d+\.\d\d)",
         u"999.99", 2, {"Payment.", 1}, {"1.50", 0}, {"999.99", 1},
         "Payment. Each Payment is due thirty days after the invoice date. A late Payment bears interest of 999.99",
         true},
        // A two-column report: the left column's line keeps the column's
        // edge, so the gutter stays clear and the page reads in its order.
        {"Chromium, a wider word ends a column's line", "chromium-report.pdf", u"payment", u"remittance", 1,
         {"difficult", 0}, {"Payment", 0}, {"remittance", 0},
         "a difficult market easier to reach. The first remittance from the largest Customer",
         false, true},
        // groff: the amount ends the line's last TJ (Tw-justified); its own
        // gaps cannot take the growth, so the new amount, in a fallback face
        // (-Tpdf) or the page font (ps2pdf), runs on past the line's end.
        {"groff -Tpdf, a wider amount ends a justified line", "groff-pdf-contract.pdf", uR"(\d+\.\d\d)", u"999.99",
         2, {"Payment.", 1}, {"1.50", 0}, {"999.99", 1},
         "Payment. Each Payment is due thirty days after the invoice date. A late Payment bears interest of 999.99",
         true, false, {nullptr, 0}, true},
        {"groff through ps2pdf, a wider amount ends a justified line", "groff-ps2pdf-contract.pdf",
         uR"(\d+\.\d\d)", u"999.99", 2, {"Payment.", 1}, {"1.50", 0}, {"999.99", 1},
         "Payment. Each Payment is due thirty days after the invoice date. A late Payment bears interest of 999.99",
         true, false, {nullptr, 0}, true},
        // pango: the line is one TJ, the word's ligature glyph another.
        {"pango, a word with a ligature ends a column's line", "pango-report.pdf", u"office", u"bureau", 2,
         {"remains", 0}, {"office", 1}, {"bureau", 1}, "remains the rule, and the bureau"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Replaced r = Replace(c.fixture, c.search, c.replace, c.regex, TextFittingMode::None, c.count,
                                   "rejustify", c.caseless);
        auto box = [](const std::vector<WordBox>& words, Word w) -> const WordBox* {
            const std::optional<size_t> i = Nth(words, w.text, w.k);
            return i ? &words[*i] : nullptr;
        };
        const WordBox *firstWas = box(r.Before, c.first), *firstIs = box(r.After, c.firstIs.text ? c.firstIs : c.first);
        const WordBox *lastWas = box(r.Before, c.lastWas), *lastIs = box(r.After, c.lastIs);
        ASSERT_TRUE(firstWas && firstIs && lastWas && lastIs);
        ASSERT_TRUE(SharesLine(*firstIs, *lastIs));
        EXPECT_NEAR(firstIs->x0, firstWas->x0, 0.5) << c.first.text;
        if (c.runsOn) {
            EXPECT_GT(lastIs->x1, lastWas->x1 - 0.5) << c.lastIs.text;
            EXPECT_LT(lastIs->x1, lastWas->x1 + (lastWas->y1 - lastWas->y0)) << c.lastIs.text;
        } else {
            EXPECT_NEAR(lastIs->x1, lastWas->x1, 0.5) << c.lastIs.text;
        }
        EXPECT_NE(r.Text.find(c.line), std::string::npos) << r.Text;
        // Drawn narrower at most to minHorizontalScale (70): per character
        // the last word keeps well over half the old one's width.
        EXPECT_GT((lastIs->x1 - lastIs->x0) / std::string(c.lastIs.text).size(),
                  0.55 * (lastWas->x1 - lastWas->x0) / std::string(c.lastWas.text).size())
            << c.lastIs.text;
        // From the first word to the last: in order, a word space (at least
        // a fifth of the size) between each two.
        const size_t from = static_cast<size_t>(firstIs - r.After.data()), to = static_cast<size_t>(lastIs - r.After.data());
        ASSERT_LT(from, to);
        for (size_t i = from; i < to; ++i) {
            const WordBox &a = r.After[i], &b = r.After[i + 1];
            ASSERT_TRUE(SharesLine(a, b)) << a.text << " " << b.text;
            EXPECT_GT(b.x0 - a.x1, 0.2 * (a.y1 - a.y0) * 0.8) << a.text << " " << b.text;
        }
        // One word for one word: a word on a line with no replacement stays.
        ASSERT_EQ(r.After.size(), r.Before.size());
        std::vector<std::string> replacement;
        for (std::istringstream words(Text::Utf8Encode(c.replace)); !words.eof();) {
            replacement.emplace_back();
            words >> replacement.back();
        }
        // A replaced word may carry the punctuation that followed the match.
        auto isReplacement = [&](std::string word) {
            while (!word.empty() && std::string(".,;:").find(word.back()) != std::string::npos) word.pop_back();
            return std::find(replacement.begin(), replacement.end(), word) != replacement.end();
        };
        for (size_t i = 0; i < r.After.size(); ++i) {
            bool replacedLine = false;
            for (const WordBox& w : r.After) replacedLine |= isReplacement(w.text) && SharesLine(w, r.After[i]);
            if (replacedLine) continue;
            EXPECT_EQ(r.After[i].text, r.Before[i].text);
            EXPECT_NEAR(r.After[i].x0, r.Before[i].x0, kBoxTolerance) << r.After[i].text;
            EXPECT_NEAR(r.After[i].y0, r.Before[i].y0, kBoxTolerance) << r.After[i].text;
        }
    }
}

// groff: the wider "remittance." of a run-in heading pushes the operators of
// the rest of its line, which hold two more matches; they are still found
// and rewritten, and nothing is drawn over.
TEST(ReplaceRealDocsOracle, PushedOperatorStillTakesItsMatches) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    const std::string in = RealDoc("groff-pdf-contract.pdf");
    const std::string out = TempDir() + "/pushed-matches.pdf";
    PdfFindReplaceOptions options;
    options.CaseSensitive = false;
    options.WholeWordOnly = true;
    const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, u"payment", u"remittance", options);
    EXPECT_EQ(r.TotalReplacements, 5);
    ExpectSoundFile(out, "pushed matches");
    const std::string text = Collapsed(PlainText(out));
    EXPECT_NE(text.find("remittance. Each remittance is due thirty days"), std::string::npos) << text;
    EXPECT_EQ(text.find("Payment"), std::string::npos) << text;
    const std::vector<WordBox> after = WordBoxes(out);
    for (size_t i = 0; i + 1 < after.size(); ++i)
        if (SameLine(after[i], after[i + 1])) {
            EXPECT_GT(after[i + 1].x0, after[i].x1) << after[i].text << " " << after[i + 1].text;
        }
}

// A match over a word hyphenated at a line's end: the first half and its
// hyphen stay within the old half's place, so that line keeps its right
// edge and nothing else on it moves; the next line keeps its measure, its
// words in order with a word space between each two; every word of the
// other lines stays.
TEST(ReplaceRealDocsOracle, HyphenatedWordKeepsBothLinesInPlace) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    struct Case {
        const char* label;
        const char* fixture;
        std::u16string search, replace;
        int count;
        // The old first half (its first box of that text) and the last word
        // of the next line; the replaced text as pdftotext reads it.
        const char* half;
        const char* nextLast;
        const char* text;
    } cases[] = {
        {"groff -Tpdf, the halves drawn in a fallback face", "groff-pdf-contract.pdf", u"Customer", u"Πελάτης", 6,
         "Cus-", "professional", "and the Πελάτης named below. The Supplier"},
        {"pdflatex, a bold word broken before a regular one", "pdflatex-report.pdf", u"Northwind Traders",
         u"Southwind Partners", 2, "North-", "ef-", "Southwind Partners thanks every Customer for an"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Replaced r = Replace(c.fixture, c.search, c.replace, false, TextFittingMode::None, c.count, "hyphen");
        EXPECT_NE(r.Text.find(c.text), std::string::npos) << r.Text;
        ASSERT_EQ(r.After.size(), r.Before.size());
        const std::optional<size_t> half = Nth(r.Before, c.half), nextLast = Nth(r.Before, c.nextLast);
        ASSERT_TRUE(half && nextLast);
        const WordBox &was = r.Before[*half], &is = r.After[*half];
        ASSERT_TRUE(SameLine(was, is));
        EXPECT_EQ(is.text.back(), '-') << is.text;
        EXPECT_NEAR(is.x0, was.x0, kBoxTolerance) << is.text;
        EXPECT_LE(is.x1, was.x1 + 0.5) << is.text;
        const WordBox &lastWas = r.Before[*nextLast], &lastIs = r.After[*nextLast];
        ASSERT_TRUE(SameLine(lastWas, lastIs));
        EXPECT_NEAR(lastIs.x1, lastWas.x1, 0.5) << lastIs.text;
        for (size_t i = 0; i < r.After.size(); ++i) {
            const WordBox &a = r.Before[i], &b = r.After[i];
            if (SameLine(a, lastWas)) {
                if (i + 1 < r.After.size() && SameLine(r.After[i + 1], b)) {
                    EXPECT_GT(r.After[i + 1].x0 - b.x1, 0.2 * (b.y1 - b.y0) * 0.8) << b.text;
                }
                continue;
            }
            if (i == *half) continue;
            // The first half's line and every other line: as they were,
            // but for the other matches' words (and their lines).
            bool replacedLine = false;
            for (size_t j = 0; j < r.After.size(); ++j)
                replacedLine |= r.After[j].text != r.Before[j].text && j != *half && SameLine(r.After[j], b);
            if (replacedLine) continue;
            EXPECT_EQ(b.text, a.text);
            EXPECT_NEAR(b.x0, a.x0, kBoxTolerance) << b.text;
            EXPECT_NEAR(b.y0, a.y0, kBoxTolerance) << b.text;
        }
    }
}

// Chromium draws each glyph of a cell with its own Td and Tj, and the cells
// of its tables are ruled. A text three times as long as "Consulting" is
// fitted into the cell's room in Adaptive mode: up to the rule that ends
// the Description column, the other cells of the row keep their boxes, and
// the page reads in its old order. Where it does not fit before the rule
// at the minimum scale and size, the cell is left as it was and the
// warning names the next word.
TEST(ReplaceRealDocsOracle, AdaptiveCellDrawnGlyphByGlyphStaysInItsCell) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    const struct {
        const char* fixture;
        bool replaced;
        const char* warning;
        // Where the rule right of the Description column is drawn (x).
        double rule;
    } cases[] = {
        {"chromium-invoice.pdf", false,
         "'Consulting' \u2192 'Strategic consulting and advisory' does not fit before '95.00'", 162.7},
        // The web font's cell is wider, but only a scale below the minimum
        // (48 %) would fit it.
        {"chromium-webfont-invoice.pdf", false,
         "'Consulting' \u2192 'Strategic consulting and advisory' does not fit before '95.00'", 181.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string fixture = c.fixture;
        const std::string in = RealDoc(fixture), out = TempDir() + "/glyph-cell-" + fixture;
        PdfFindReplaceOptions options;
        options.TextFitting = TextFittingMode::Adaptive;
        const PdfFindReplaceResult r =
            PdfFindReplacer::ReplaceText(in, out, u"Consulting", u"Strategic consulting and advisory", options);
        ASSERT_EQ(r.Warnings.size(), 1u);
        EXPECT_NE(Text::Utf8Encode(r.Warnings[0]).find(c.warning), std::string::npos)
            << Text::Utf8Encode(r.Warnings[0]);
        if (!c.replaced) {
            EXPECT_EQ(r.TotalReplacements, 0);
            continue;
        }
        EXPECT_EQ(r.TotalReplacements, 1);
        ExpectSoundFile(out, fixture);
        EXPECT_EQ(Collapsed(PlainText(out)), ExpectedText(fixture, "Consulting", "Strategic consulting and advisory"));
        const std::vector<WordBox> before = WordBoxes(in), after = WordBoxes(out);
        const auto was = Nth(before, "Consulting");
        const auto first = Nth(after, "Strategic");
        const auto last = Nth(after, "advisory");
        ASSERT_TRUE(was && first && last);
        const WordBox& old = before[*was];
        EXPECT_NEAR(after[*first].x0, old.x0, kBoxTolerance);
        for (const char* cell : {"12", "95.00", "1140.00"}) {
            SCOPED_TRACE(cell);
            // The cell's word on the replaced row, before and after.
            std::optional<size_t> b, a;
            for (size_t i = 0; i < before.size(); ++i)
                if (before[i].text == cell && SameLine(before[i], old)) b = i;
            for (size_t i = 0; i < after.size(); ++i)
                if (after[i].text == cell && std::abs(after[i].y1 - old.y1) < 1) a = i;
            ASSERT_TRUE(b && a);
            EXPECT_NEAR(after[*a].x0, before[*b].x0, kBoxTolerance);
            EXPECT_NEAR(after[*a].x1, before[*b].x1, kBoxTolerance);
            if (before[*b].x0 > old.x1) { EXPECT_LT(after[*last].x1, before[*b].x0 - 0.5 * (old.y1 - old.y0) + 0.5); }
        }
        EXPECT_LT(after[*last].x1, c.rule);
    }
}

namespace realdocs_oracle {

// Replaces "Consulting" in the invoices whose table rows are each drawn as
// one text, in both fitting modes, and hands each result to check.
template <class Check>
void ReplaceInRowsDrawnAsOneText(const std::string& label, const std::u16string& replace, Check check) {
    const char* fixtures[] = {"groff-pdf-invoice.pdf", "groff-ps2pdf-invoice.pdf", "pandoc-invoice.pdf"};
    for (const char* fixture : fixtures) {
        for (TextFittingMode mode : {TextFittingMode::Adaptive, TextFittingMode::PreserveWidth}) {
            SCOPED_TRACE(std::string(fixture) + (mode == TextFittingMode::Adaptive ? " Adaptive" : " PreserveWidth"));
            const std::string in = RealDoc(fixture), out = TempDir() + "/" + label + "-" + std::string(fixture);
            PdfFindReplaceOptions options;
            options.TextFitting = mode;
            const PdfFindReplaceResult r = PdfFindReplacer::ReplaceText(in, out, u"Consulting", replace, options);
            ExpectSoundFile(out, fixture);
            check(r, in, out);
        }
    }
}

}  // namespace realdocs_oracle

// A table row drawn as one text (groff: one TJ, or one Tj whose word spacing
// opens the column gaps; pandoc: one TJ): "Consulting" takes three times its
// width, which even at the minimum scale and size reaches into the Unit
// price column. In both fitting modes nothing is written and the result
// says why; no count is reported for it.
TEST(ReplaceRealDocsOracle, TextTooWideForItsRowsCellIsLeftUnchanged) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    ReplaceInRowsDrawnAsOneText("too-wide", u"Strategic consulting and advisory",
                                [](const PdfFindReplaceResult& r, const std::string& in, const std::string& out) {
        EXPECT_EQ(r.TotalReplacements, 0);
        ASSERT_EQ(r.Warnings.size(), 1u);
        EXPECT_EQ(Text::Utf8Encode(r.Warnings[0]),
                  "Page 1: 'Strategic consulting and advisory' does not fit before the next text on its line at "
                  "the minimum horizontal scale and size; 'Consulting' was left unchanged.");
        EXPECT_EQ(Collapsed(PlainText(out)), Collapsed(PlainText(in)));
    });
}

// The same rows with a word added to the cell: "Consulting services" fits
// before the next column, narrower where it must. "Consulting" keeps its
// start, "services" follows a plain word space (not groff's column-gap word
// spacing) and ends before "95.00", and the row's other cells keep their
// boxes.
TEST(ReplaceRealDocsOracle, WordAddedToARowsCellStaysInIt) {
    if (!HaveOracles()) GTEST_SKIP() << "qpdf and poppler-utils needed";
    ReplaceInRowsDrawnAsOneText("added-word", u"Consulting services",
                                [](const PdfFindReplaceResult& r, const std::string& in, const std::string& out) {
        EXPECT_EQ(r.TotalReplacements, 1);
        const std::vector<WordBox> before = WordBoxes(in), after = WordBoxes(out);
        const auto was = Nth(before, "Consulting");
        const auto now = Nth(after, "Consulting");
        const auto added = Nth(after, "services");
        ASSERT_TRUE(was && now && added);
        const WordBox& old = before[*was];
        // The row reads left to right as it should (a reader's order of the
        // whole page may join the narrower gap's columns).
        std::vector<const WordBox*> row;
        for (const WordBox& w : after)
            if (SameLine(w, old)) row.push_back(&w);
        std::sort(row.begin(), row.end(), [](const WordBox* x, const WordBox* y) { return x->x0 < y->x0; });
        std::string read;
        for (const WordBox* w : row) read += (read.empty() ? "" : " ") + w->text;
        EXPECT_EQ(read, "12 Consulting services 95.00 1140.00");
        const double em = old.y1 - old.y0;
        EXPECT_NEAR(after[*now].x0, old.x0, kBoxTolerance);
        EXPECT_GT(after[*added].x0, after[*now].x1);
        EXPECT_LT(after[*added].x0 - after[*now].x1, 0.5 * em);
        for (const char* cell : {"12", "95.00", "1140.00"}) {
            SCOPED_TRACE(cell);
            std::optional<size_t> b, a;
            for (size_t i = 0; i < before.size(); ++i)
                if (before[i].text == cell && SameLine(before[i], old)) b = i;
            for (size_t i = 0; i < after.size(); ++i)
                if (after[i].text == cell && SameLine(after[i], old)) a = i;
            ASSERT_TRUE(b && a);
            EXPECT_NEAR(after[*a].x0, before[*b].x0, kBoxTolerance);
            EXPECT_NEAR(after[*a].x1, before[*b].x1, kBoxTolerance);
            if (before[*b].x0 > old.x1) { EXPECT_LT(after[*added].x1, before[*b].x0); }
        }
    });
}
