/*
 * Checks how text-showing operators are gathered into runs and what can be asked of a run
 * afterwards. Content is parsed into an operator list, BuildTextRuns collects the indices of text
 * operators that nothing separates, and the run then gives the font at a position and the lines
 * its text lies on. Two kinds of number are in play: an index into the operator list, and a
 * position within the run. Operands are not counted in either.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "../replace/ReplaceTestSupport.h"
#include "text/match/TextRuns.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Engine::TextReplacer;

namespace {

// The fonts are two separate objects under the names the Tf operators use, so comparing pointers
// is enough to tell which one a run picked.
FontDecoder::FontMap TwoFonts() {
    FontDecoder::FontMap fonts;
    fonts.Set("F1", ReplaceTesting::MakeTestFont("F1"));
    fonts.Set("F2", ReplaceTesting::MakeTestFont("F2"));
    return fonts;
}

// Each run as the operator indices it holds.
std::vector<std::vector<int32_t>> RunIndices(const std::string& content) {
    const FontDecoder::FontMap fonts = TwoFonts();
    std::vector<std::vector<int32_t>> out;
    for (const TextRun& run : BuildTextRuns(ReplaceTesting::Parse(content), fonts)) out.push_back(run.OperatorIndices);
    return out;
}

}  // namespace

TEST(TextRuns, OperatorClasses) {
    for (const char* k : {"Td", "TD", "Tm", "T*", "Tc", "Tw", "TL", "Tr", "Ts", "Tz", "BDC", "BMC", "EMC", "DP", "MP",
                          "q", "Q", "cm", "rg", "RG", "g", "G", "k", "K", "cs", "CS", "gs", "sc", "SC", "scn", "SCN",
                          "ri", "m", "l", "c", "v", "y", "h", "W", "W*", "n", "S", "s", "f", "F", "f*", "B", "B*", "b",
                          "b*"})
        EXPECT_TRUE(IsRunNeutralOperator(k)) << k;
    // Not neutral does not always mean that a run ends. BT, ET and Tf are listed here, yet the
    // tests below show runs going on across them, and Tj is itself a member of a run; re, Do and w
    // do split.
    for (const char* k : {"re", "Do", "Tf", "BT", "ET", "d", "w", "J", "j", "M", "i", "sh", "BI", "Tj"})
        EXPECT_FALSE(IsRunNeutralOperator(k)) << k;
    for (const char* k : {"Tj", "TJ", "'", "\""}) EXPECT_TRUE(IsTextShowOperator(k)) << k;
}

TEST(TextRuns, BuildRuns) {
    struct Case {
        const char* label;
        std::string content;
        // Indices count from BT as 0. In "BT /F1 10 Tf (a) Tj ET BT (b) Tj ET" the Tf is 1 and the
        // two Tj are 2 and 5. A group with a single text operator is dropped, so the expected list
        // can be empty or begin with a later group.
        std::vector<std::vector<int32_t>> runs;
    } cases[] = {
        {"two Tj in one text object", "BT /F1 10 Tf (Hel) Tj (lo) Tj ET", {{2, 3}}},
        {"re ends the run", "BT /F1 10 Tf (Hel) Tj ET 0 0 5 5 re f BT (lo) Tj ET", {}},
        {"BT and ET keep it", "BT /F1 10 Tf (a) Tj ET BT (b) Tj ET", {{2, 5}}},
        {"clip and moves keep it", "BT /F1 10 Tf (a) Tj 5 0 Td W n (b) Tj ET", {{2, 6}}},
        {"single operators are no runs", "BT (a) Tj ET 1 w BT (b) Tj ET", {}},
        {"Do splits, later run returned", "BT (a) Tj ET /X Do BT (b) Tj (c) Tj ET", {{5, 6}}},
    };
    for (const Case& c : cases) EXPECT_EQ(RunIndices(c.content), c.runs) << c.label;
}

TEST(TextRuns, FontsOfARun) {
    const FontDecoder::FontMap fonts = TwoFonts();
    // The text operators are 2, 4 and 5, so run positions 0, 1 and 2 have the fonts F1, F2 and F2.
    const auto ops = ReplaceTesting::Parse("BT /F1 10 Tf (Hel) Tj /F2 10 Tf (lo) Tj (!) Tj ET");
    const std::vector<TextRun> runs = BuildTextRuns(ops, fonts);
    ASSERT_EQ(runs.size(), 1u);
    const TextRun& run = runs[0];
    FontInfo* f1 = fonts.Find("F1")->get();
    FontInfo* f2 = fonts.Find("F2")->get();
    EXPECT_EQ(run.Font.get(), f1);
    EXPECT_EQ(run.FontAt(1).get(), f2);
    // A position outside the run falls back to run.Font, the font of its first operator.
    EXPECT_EQ(run.FontAt(-1).get(), f1);
    EXPECT_EQ(run.FontAt(9).get(), f1);
    // Operator 3 is the second Tf itself, not a member of the run, and already answers F2.
    EXPECT_EQ(run.FontForOperator(3).get(), f2);
    EXPECT_EQ(run.FontForOperator(99).get(), f1);
    // The second value is the position where the font first differs, here 1. Without a change it
    // is 3, one past the last position.
    EXPECT_EQ(HasFontChange(run, 0, 2), std::make_pair(true, 1));
    EXPECT_EQ(HasFontChange(run, 1, 2), std::make_pair(false, 3));
    EXPECT_EQ(DecodeShownText(*ops[4], run.FontAt(1).get()), u"lo");
}

TEST(TextRuns, BackwardScans) {
    const auto short_ = ReplaceTesting::Parse("(a) Tj (b) Tj (c) Tj (d) Tj");
    EXPECT_EQ(FindLineStart(short_, 3), 0);
    std::string longer;
    for (int i = 0; i < 400; ++i) longer += "(x) Tj ";
    const auto ops = ReplaceTesting::Parse("BT " + longer);
    // The 400 Tj have indices 1 to 400. From 400 the scan does not get back to the BT and settles
    // for 400 - 5 = 395; from 200 it reaches 0.
    EXPECT_EQ(FindLineStart(ops, 400), 395);
    EXPECT_EQ(FindLineStart(ops, 200), 0);
    EXPECT_EQ(FindTextObjectStart(ops, 400), 0);
    const auto ended = ReplaceTesting::Parse("BT (a) Tj ET (b) Tj (c) Tj");
    // The index 5 is one past the last operator, so a scan may start from the end of the list.
    EXPECT_EQ(FindTextObjectStart(ended, 5), 0);
    EXPECT_EQ(FindLineStart(ReplaceTesting::Parse("BT T* (a) Tj (b) Tj"), 3), 0);
}

TEST(TextRuns, MatchLines) {
    struct Case {
        const char* label;
        std::string content;
        // False means that ComputeMatchLines gives no value at all, and the fields after it are
        // then not looked at.
        bool laidOut;
        std::vector<int32_t> lineOf;
        std::vector<double> xs, ys;
    } cases[] = {
        {"one line", "BT /F1 10 Tf 100 700 Td (Hel) Tj 20 0 Td (lo) Tj ET", true, {0, 0}, {100}, {700}},
        {"0.4 apart is one line", "BT /F1 10 Tf 100 700 Td (a) Tj 0 -0.4 Td (b) Tj ET", true, {0, 0}, {100}, {700}},
        {"0.5 apart is two", "BT /F1 10 Tf 100 700 Td (a) Tj 0 -0.5 Td (b) Tj ET", true, {0, 1}, {100, 100},
         {700, 699.5}},
        {"cm starts a line", "BT /F1 10 Tf 100 700 Td (a) Tj 1 0 0 1 0 0 cm (b) Tj ET", true, {0, 1}, {100, 100},
         {700, 700}},
        {"T* cannot be laid out", "BT /F1 10 Tf 12 TL (a) Tj T* (b) Tj ET", false, {}, {}, {}},
        {"scaled Tm", "BT /F1 10 Tf 2 0 0 2 50 600 Tm (a) Tj 0 -10 Td (b) Tj ET", true, {0, 1}, {50, 50}, {600, 580}},
        {"text after the match is no line of it",
         "BT /F1 10 Tf 100 700 Td (a) Tj (b) Tj 60 0 Td ( ) Tj 20 0 Td (c) Tj ET", true, {0, 0}, {100}, {700}},
    };
    const FontDecoder::FontMap fonts = TwoFonts();
    for (const Case& c : cases) {
        const auto ops = ReplaceTesting::Parse(c.content);
        const std::vector<TextRun> runs = BuildTextRuns(ops, fonts);
        ASSERT_FALSE(runs.empty()) << c.label;
        // Asks for run positions 0 to 1, the first two text operators, so LineOf has two entries
        // even where the run is longer.
        const auto lines = ComputeMatchLines(ops, runs[0], 0, 1);
        ASSERT_EQ(lines.has_value(), c.laidOut) << c.label;
        if (!lines) continue;
        EXPECT_EQ(lines->LineOf, c.lineOf) << c.label;
        ASSERT_EQ(lines->LineCount, static_cast<int32_t>(c.xs.size())) << c.label;
        for (size_t k = 0; k < c.xs.size(); ++k) {
            EXPECT_DOUBLE_EQ(lines->Lines[k].X, c.xs[k]) << c.label;
            // In the scaled row the Td of -10 passes through the matrix factor 2: 600 - 20 = 580.
            EXPECT_DOUBLE_EQ(lines->Lines[k].Y, c.ys[k]) << c.label;
            // The size is the Tf operand; it stays 10 under the Tm that doubles the text.
            EXPECT_DOUBLE_EQ(lines->Lines[k].FontSize, 10) << c.label;
        }
    }
}
