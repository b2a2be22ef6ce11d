// A phrase the page breaks over two lines is replaced part by part: each
// line keeps its place and takes the new words of its own matched words
// (the last line what is left over), fitted in its own room by the mode;
// an occurrence one of whose lines cannot take its part is left whole, with
// a warning that names it. Checked with pdftotext and pdftotext -bbox on
// tests/fixtures/layout/line-break-phrase.pdf (pdfTeX, one TJ a line) and
// documents of tests/fixtures/realdocs (Chromium's glyph-by-glyph
// operators, groff's words split over operators, ReportLab's and pdfTeX's
// lines).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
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

// pdftotext's text with line ends read as spaces and runs of spaces as one.
std::string FlatBrokenText(const std::string& pdf) {
    std::string flat;
    for (char c : PlainText(pdf)) {
        const char d = c == '\n' || c == '\f' ? ' ' : c;
        if (d == ' ' && !flat.empty() && flat.back() == ' ') continue;
        flat += d;
    }
    return flat;
}

// The words of page 1 on the line whose top is at y (within 0.5 pt), in
// their order along it.
std::vector<WordBox> WordsOfLineAt(const std::vector<WordBox>& words, double y) {
    std::vector<WordBox> line;
    for (const WordBox& w : words)
        if (w.page == 1 && std::abs(w.y0 - y) < 0.5) line.push_back(w);
    std::sort(line.begin(), line.end(), [](const WordBox& a, const WordBox& b) { return a.x0 < b.x0; });
    return line;
}

// The words of page 1 on the line of `at`: their boxes' middles within a
// quarter of the line's height of its middle (a word drawn smaller keeps
// to its line).
std::vector<WordBox> WordsOfLineAt(const std::vector<WordBox>& words, const WordBox& at) {
    std::vector<WordBox> line;
    const double middle = (at.y0 + at.y1) / 2, height = at.y1 - at.y0;
    for (const WordBox& w : words)
        if (w.page == 1 && std::abs((w.y0 + w.y1) / 2 - middle) < 0.25 * height) line.push_back(w);
    std::sort(line.begin(), line.end(), [](const WordBox& a, const WordBox& b) { return a.x0 < b.x0; });
    return line;
}

// The first word `end` of page 1 that ends its line with `start` beginning
// the next, as a pair of indexes into words; -1, -1 when there is none.
std::pair<int, int> LineBreakBetween(const std::vector<WordBox>& words, const std::string& end, const std::string& start) {
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i].page == 1 && words[i].text == end && words[i + 1].text == start &&
            words[i + 1].y0 > words[i].y1 - 1)
            return {static_cast<int>(i), static_cast<int>(i + 1)};
    return {-1, -1};
}

std::map<std::string, int> WordBag(const std::vector<WordBox>& words) {
    std::map<std::string, int> bag;
    for (const WordBox& w : words) ++bag[w.text];
    return bag;
}

std::vector<std::string> SplitWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text + " ") {
        if (c != ' ') word += c;
        else if (!word.empty()) words.push_back(word), word.clear();
    }
    return words;
}

}  // namespace

TEST(LineBreakPhraseOracle, APhraseAcrossALineBreakIsReplacedLineByLine) {
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils needed";
    const std::string layout = "tests/fixtures/layout/line-break-phrase.pdf";
    struct Case {
        const char* label;
        std::string file;
        TextFittingMode mode;
        std::string search, replace;
        // The words that end the first line and begin the next, before and
        // after; a count of 0: left as it was, with a warning naming it.
        const char* oldEnd;
        const char* oldStart;
        const char* newEnd;
        const char* newStart;
        int count;
    } cases[] = {
        {"two words swapped, None", layout, TextFittingMode::None, "Northwind Traders", "Traders Northwind",
         "Northwind", "Traders", "Traders", "Northwind", 1},
        {"two words swapped, PreserveWidth", layout, TextFittingMode::PreserveWidth, "Northwind Traders",
         "Traders Northwind", "Northwind", "Traders", "Traders", "Northwind", 1},
        {"two words swapped, Adaptive", layout, TextFittingMode::Adaptive, "Northwind Traders", "Traders Northwind",
         "Northwind", "Traders", "Traders", "Northwind", 1},
        {"two words swapped, FitToPage", layout, TextFittingMode::FitToPage, "Northwind Traders",
         "Traders Northwind", "Northwind", "Traders", "Traders", "Northwind", 1},
        {"a longer replacement", layout, TextFittingMode::None, "Northwind Traders", "Northwind Merchants",
         "Northwind", "Traders", "Northwind", "Merchants", 1},
        {"a longer replacement, PreserveWidth", layout, TextFittingMode::PreserveWidth, "Northwind Traders",
         "Northwind Merchants", "Northwind", "Traders", "Northwind", "Merchants", 1},
        {"a shorter replacement", layout, TextFittingMode::Adaptive, "Northwind Traders", "Nord Co", "Northwind",
         "Traders", "Nord", "Co", 1},
        // One word: the first line takes it, the next line loses its
        // matched word and the gap after it.
        {"fewer words than the match", layout, TextFittingMode::None, "Northwind Traders", "Acme", "Northwind",
         "Traders", "Acme", "Ltd,", 1},
        // More words: the last line takes the rest.
        {"more words than the match", layout, TextFittingMode::PreserveWidth, "Northwind Traders",
         "Northwind Traders Co", "Northwind", "Traders", "Northwind", "Traders", 1},
        {"cannot fit on the line", layout, TextFittingMode::None, "Northwind Traders",
         "Traders International Holdings Group Limited", "Northwind", "Traders", "Northwind", "Traders", 0},
        // Chromium: one Tj a glyph, each placed by its own Td.
        {"words drawn glyph by glyph", "tests/fixtures/realdocs/chromium-contract.pdf", TextFittingMode::None,
         "of this", "this of", "of", "this", "this", "of", 1},
        // groff -Tpdf: "five" drawn as "fi" "v" and "e w", an operator each.
        {"a word split over operators", "tests/fixtures/realdocs/groff-pdf-contract.pdf", TextFittingMode::None,
         "within five", "five within", "within", "five", "five", "within", 1},
        {"pdfTeX, Adaptive", "tests/fixtures/realdocs/pdflatex-letter.pdf", TextFittingMode::Adaptive, "are fluent",
         "fluent are", "are", "fluent", "fluent", "are", 1},
        {"ReportLab, PreserveWidth", "tests/fixtures/realdocs/reportlab-contract.pdf", TextFittingMode::PreserveWidth,
         "the language", "language the", "the", "language", "language", "the", 1},
    };
    const std::string out = TempDir() + "/line-break-phrase-out.pdf";
    for (const Case& c : cases) {
        const std::string in = SourcePath(c.file);
        PdfFindReplaceOptions options;
        options.TextFitting = c.mode;
        const PdfFindReplaceResult r =
            PdfFindReplacer::ReplaceText(in, out, Text::Utf8Decode(c.search), Text::Utf8Decode(c.replace), options);
        EXPECT_EQ(r.TotalReplacements, c.count) << c.label;
        ExpectSoundFile(out, c.label);
        const std::vector<WordBox> before = WordBoxes(in), after = WordBoxes(out);
        const auto [end, start] = LineBreakBetween(before, c.oldEnd, c.oldStart);
        ASSERT_GE(end, 0) << c.label;
        const WordBox& wasEnd = before[static_cast<size_t>(end)];
        const WordBox& wasStart = before[static_cast<size_t>(start)];
        if (c.count == 0) {
            bool named = false;
            for (const std::u16string& w : r.Warnings)
                named = named || Text::Utf8Encode(w).find("'" + c.search + "'") != std::string::npos;
            EXPECT_TRUE(named) << c.label;
            EXPECT_EQ(PlainText(out), PlainText(in)) << c.label;
            continue;
        }
        EXPECT_TRUE(r.Warnings.empty()) << c.label << ": " << (r.Warnings.empty() ? "" : Text::Utf8Encode(r.Warnings[0]));
        EXPECT_NE(FlatBrokenText(out).find(c.replace), std::string::npos) << c.label << "\n" << FlatBrokenText(out);
        // Each line keeps its place: the first ends with its new words, the
        // next begins with its own where the old began.
        const std::vector<WordBox> first = WordsOfLineAt(after, wasEnd), next = WordsOfLineAt(after, wasStart);
        ASSERT_FALSE(first.empty()) << c.label;
        ASSERT_FALSE(next.empty()) << c.label;
        EXPECT_EQ(first.back().text, c.newEnd) << c.label;
        EXPECT_EQ(next.front().text, c.newStart) << c.label;
        EXPECT_NEAR(next.front().x0, wasStart.x0, 0.5) << c.label;
        EXPECT_NEAR(first.front().x0, WordsOfLineAt(before, wasEnd).front().x0, 0.5) << c.label;
        // Nothing on either line overlaps, and neither runs past the right
        // end of the page's text (one column) by more than 2.5 pt (a ragged
        // line may end a little further than the longest did); without
        // fitting the new words keep their size, and a line whose gaps
        // cannot take them runs on into the margin, by less than an em.
        const double left = WordsOfLineAt(before, wasStart).front().x0;
        const double runOn = c.mode == TextFittingMode::None ? std::max(2.5, wasEnd.y1 - wasEnd.y0) : 2.5;
        double right = 0;
        for (const WordBox& w : before)
            if (w.page == 1 && w.x0 >= left - 1) right = std::max(right, w.x1);
        for (const std::vector<WordBox>* line : {&first, &next}) {
            for (size_t k = 0; k + 1 < line->size(); ++k)
                EXPECT_LE((*line)[k].x1, (*line)[k + 1].x0 + 0.3) << c.label << ": " << (*line)[k].text;
            EXPECT_LE(line->back().x1, right + runOn) << c.label;
        }
        // Every other word is still there, and the new words too.
        std::map<std::string, int> expected = WordBag(before), got = WordBag(after);
        for (const std::string& w : SplitWords(c.search)) --expected[w];
        for (const std::string& w : SplitWords(c.replace)) ++expected[w];
        std::erase_if(expected, [](const auto& e) { return e.second == 0; });
        EXPECT_EQ(got, expected) << c.label;
    }
}

// A line with nothing after it on its row is still bounded by its column:
// the justified block's edge (where its lines end together), not the page.
// A wider text that fits within the column (the gaps, the fitting) is
// written there; one that cannot is left whole with a warning naming the
// column. Checked on tests/fixtures/layout/line-break-phrase.pdf, whose
// second line "Traders Ltd, ... services" ends at the block's edge.
TEST(LineBreakPhraseOracle, ALineWithoutNeighboursKeepsToItsColumn) {
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils needed";
    const std::string in = SourcePath("tests/fixtures/layout/line-break-phrase.pdf");
    const std::string out = TempDir() + "/line-break-column-out.pdf";
    struct Case {
        const char* label;
        TextFittingMode mode;
        const char* replace;
        int count;
    } cases[] = {
        {"far wider, None", TextFittingMode::None, "Industrial Holdings Ltd", 0},
        {"far wider, PreserveWidth", TextFittingMode::PreserveWidth, "Industrial Holdings Ltd", 0},
        {"far wider, Adaptive", TextFittingMode::Adaptive, "Industrial Holdings Ltd", 0},
        {"a word wider, None", TextFittingMode::None, "Traders Group Ltd", 0},
        {"a letter wider, None", TextFittingMode::None, "Tradings Ltd", 1},
        {"a letter wider, Adaptive", TextFittingMode::Adaptive, "Tradings Ltd", 1},
    };
    const std::vector<WordBox> before = WordBoxes(in);
    const double top = std::find_if(before.begin(), before.end(), [](const WordBox& w) { return w.text == "Traders"; })->y0;
    // The block's edge: "services", "make" and "every" end there.
    const double edge = WordsOfLineAt(before, top).back().x1;
    for (const Case& c : cases) {
        PdfFindReplaceOptions options;
        options.TextFitting = c.mode;
        const PdfFindReplaceResult r =
            PdfFindReplacer::ReplaceText(in, out, u"Traders Ltd", Text::Utf8Decode(c.replace), options);
        EXPECT_EQ(r.TotalReplacements, c.count) << c.label;
        ExpectSoundFile(out, c.label);
        if (c.count == 0) {
            bool named = false;
            for (const std::u16string& w : r.Warnings)
                named = named || Text::Utf8Encode(w).find("does not fit in its column") != std::string::npos;
            EXPECT_TRUE(named) << c.label;
            EXPECT_EQ(PlainText(out), PlainText(in)) << c.label;
            continue;
        }
        EXPECT_NE(FlatBrokenText(out).find(c.replace), std::string::npos) << c.label;
        // The line keeps its start, its words do not overlap, and it ends
        // within an em of the column's edge.
        const std::vector<WordBox> line = WordsOfLineAt(WordBoxes(out), top);
        ASSERT_FALSE(line.empty()) << c.label;
        EXPECT_NEAR(line.front().x0, WordsOfLineAt(before, top).front().x0, 0.5) << c.label;
        for (size_t k = 0; k + 1 < line.size(); ++k)
            EXPECT_LE(line[k].x1, line[k + 1].x0 + 0.3) << c.label << ": " << line[k].text;
        EXPECT_LE(line.back().x1, edge + 10.91) << c.label;
    }
}
