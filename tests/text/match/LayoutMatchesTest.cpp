#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../replace/ReplaceTestSupport.h"
#include "content/layout/TextLayout.h"
#include "text/match/LayoutMatches.h"
#include "text/match/RunGaps.h"
#include "text/match/TextRuns.h"
#include "text/match/WordGaps.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Engine::TextReplacer;

namespace {

struct Drawn {
    ContentOperatorList ops;
    FontDecoder::FontMap fonts = ReplaceTesting::TestFonts();
    TextLayout layout;
    MatchContext match;
    std::vector<FindReplacePair> pairs;
    PdfFindReplaceOptions options;

    explicit Drawn(const std::string& content, const std::u16string& search = u"x")
        : ops(ReplaceTesting::Parse(content)), layout(TextLayout::OfOperators(ops, fonts)) {
        pairs.push_back({search, u"y"});
    }
    LayoutMatches Find() { return LayoutMatches::Find(layout, pairs, options, match); }
};

}  // namespace

// Occurrences are found in the text a reader reads, whatever parts the
// words, and know their line pieces and the operators that show them.
TEST(LayoutMatches, OccurrencesKnowTheirPiecesAndOperators) {
    struct Case {
        const char* label;
        std::string content;
        std::u16string search;
        int count;
        // Of the first occurrence.
        int pieces;
        int firstOperator;
        int lastOperator;
    } cases[] = {
        {"a word space drawn as a TJ number", "BT /F1 10 Tf 0 0 Td [(Jane)-333(Miller)] TJ ET", u"Jane Miller", 1, 1, 3,
         3},
        {"kerning inside a word is no space", "BT /F1 10 Tf 0 0 Td [(Mil)-40(ler)] TJ ET", u"Miller", 1, 1, 3, 3},
        {"nor is it matched as one", "BT /F1 10 Tf 0 0 Td [(Mil)-40(ler)] TJ ET", u"Mil ler", 0, 0, 0, 0},
        {"words placed by Td", "BT /F1 10 Tf 0 0 Td (Harbour) Tj 45 0 Td (Street) Tj ET", u"Harbour Street", 1, 1, 3,
         5},
        {"a phrase across a line break", "BT /F1 10 Tf 12 TL 0 100 Td (due) Tj T* (within) Tj ET", u"due within", 1,
         2, 4, 6},
        {"cells of a row are read apart", "BT /F1 10 Tf 0 0 Td (Amount) Tj 200 0 Td (Freight) Tj ET",
         u"Amount Freight", 0, 0, 0, 0},
        {"each of several", "BT /F1 10 Tf 0 0 Td [(fox)-300(and)-300(fox)] TJ ET", u"fox", 2, 1, 3, 3},
    };
    for (const Case& c : cases) {
        Drawn d(c.content, c.search);
        const LayoutMatches found = d.Find();
        ASSERT_EQ(static_cast<int>(found.Occurrences().size()), c.count) << c.label;
        if (c.count == 0) continue;
        const LayoutOccurrence& o = found.Occurrences().front();
        EXPECT_EQ(static_cast<int>(o.Pieces.size()), c.pieces) << c.label;
        EXPECT_EQ(o.FirstOperator, c.firstOperator) << c.label;
        EXPECT_EQ(o.LastOperator, c.lastOperator) << c.label;
        EXPECT_EQ(found.InOperator(0, c.firstOperator), c.firstOperator == c.lastOperator) << c.label;
        EXPECT_EQ(found.Across(0, c.firstOperator, c.lastOperator), true) << c.label;
        for (const LayoutOccurrence::Piece& piece : o.Pieces) {
            EXPECT_LE(piece.FirstGlyph, piece.LastGlyph) << c.label;
            EXPECT_EQ(d.layout.Glyphs()[static_cast<size_t>(piece.FirstGlyph)].Line, piece.Line) << c.label;
        }
    }
}

// A copy drawn over a word (fake bold) belongs to the occurrence: the
// operator drawing it holds the occurrence too.
TEST(LayoutMatches, CopiesDrawnOverAnOccurrence) {
    Drawn d("BT /F1 10 Tf 0 0 Td (Bold) Tj ET BT /F1 10 Tf 0.3 0 Td (Bold) Tj ET", u"Bold");
    const LayoutMatches found = d.Find();
    ASSERT_EQ(found.Occurrences().size(), 1u);
    EXPECT_TRUE(found.InOperator(0, 3));
    EXPECT_TRUE(found.InOperator(0, 8));
    EXPECT_FALSE(found.InOperator(0, 4));
}

// The gaps matching reads inside a TJ and between the operators of a run
// are the layout's word breaks, lines and cells.
TEST(LayoutMatches, GapsAreTheLayoutsWordBreaks) {
    {
        Drawn d("BT /F1 10 Tf 0 0 Td [(Some)-250(text)-100(here)-3000(Total)] TJ ET");
        const LayoutMatches found = d.Find();
        const auto array = As<PdfArray>(d.ops[3]->Operands.front());
        ASSERT_TRUE(array);
        const WordGaps::TjText tj = WordGaps::ReadTjArray(d.fonts.Find("F1")->get(), *array, found, 3);
        EXPECT_EQ(tj.Text, u"SometexthereTotal");
        EXPECT_EQ(tj.Gaps, (std::vector<int32_t>{4, 12}));
        EXPECT_EQ(tj.CellGaps, (std::vector<bool>{false, true}));
    }
    struct Case {
        const char* label;
        std::string content;
        std::vector<std::vector<uint8_t>> gaps;
    } cases[] = {
        {"touching", "BT /F1 10 Tf 0 0 Td (Hel) Tj (lo) Tj ET", {{0, 0}}},
        {"a word apart", "BT /F1 10 Tf 0 0 Td (Harbour) Tj 45 0 Td (Street) Tj ET", {{0, kGapOnLine}}},
        {"the next line", "BT /F1 10 Tf 12 TL 0 100 Td (due) Tj T* (within) Tj ET", {{0, kNextLine}}},
        {"another cell ends the run", "BT /F1 10 Tf 0 0 Td (Amount) Tj 200 0 Td (Freight) Tj ET", {}},
        {"drawn back over the line", "BT /F1 10 Tf 0 0 Td (Amount) Tj -30 0 Td (Freight) Tj ET", {}},
    };
    for (const Case& c : cases) {
        Drawn d(c.content);
        const LayoutMatches found = d.Find();
        const RunLayout runs = SplitRunsAtBreaks(found, BuildTextRuns(d.ops, d.fonts));
        EXPECT_EQ(runs.GapBefore, c.gaps) << c.label;
    }
}

// Occurrences read only row by row across the page's blocks (a table's
// cells, columns on shared baselines) are found apart from those Find finds
// block by block: those within one block, and those that already read as
// their replacement, are not among them.
TEST(LayoutMatches, AcrossBlocksReadRowByRow) {
    // Row by row: "alpha beta north east gamma delta south west"; block by
    // block: "alpha beta gamma delta" and "north east south west".
    const std::string columns = "BT /F1 10 Tf 1 0 0 1 72 700 Tm (alpha beta) Tj 1 0 0 1 320 700 Tm (north east) Tj "
                                "1 0 0 1 72 688 Tm (gamma delta) Tj 1 0 0 1 320 688 Tm (south west) Tj ET";
    struct Case {
        const char* label;
        std::u16string search;
        std::u16string replace;
        int across;
        int found;  // by Find
    } cases[] = {
        {"from a row's first cell into its second", u"beta north", u"x", 1, 0},
        {"from the end of a row into the next row", u"east gamma", u"x", 1, 0},
        {"within one column, over its line break", u"beta gamma", u"x", 0, 1},
        {"from one block into the next in reading order", u"delta north", u"x", 0, 0},
        {"already reads as its replacement", u"beta north", u"beta north", 0, 0},
    };
    for (const Case& c : cases) {
        Drawn d(columns, c.search);
        d.pairs[0].Replace = c.replace;
        const std::vector<LayoutOccurrence> across = LayoutMatches::AcrossBlocks(d.layout, d.pairs, d.options, d.match);
        EXPECT_EQ(static_cast<int>(across.size()), c.across) << c.label;
        const LayoutMatches found = d.Find();
        EXPECT_EQ(static_cast<int>(found.Occurrences().size()), c.found) << c.label;
        for (const LayoutOccurrence& o : across) {
            EXPECT_EQ(o.Pieces.size(), 2u) << c.label;
            EXPECT_GE(o.FirstOperator, 0) << c.label;
        }
    }
}
