#pragma once

// The text of one content stream (or a page with the forms it draws) as a
// reader sees it, built once from the glyphs' positions: words, lines at any
// angle, cells of a row, blocks of lines and their reading order. Whatever
// made a gap (a space glyph, TJ numbers, Td or Tm, Tc or Tw), the gap's
// size decides whether it parts two words, two cells or nothing; the
// thresholds are in LayoutThresholds.h.
//
//   TextLayout layout = TextLayout::OfOperators(operators, fonts);
//   LayoutText text = layout.ReadText();          // "Jane Miller\nNorthwind ..."
//   auto spans = layout.SpansOf(text, 0, 11);     // the glyphs of "Jane Miller", per line
//
// Extraction reads its text, matching (find-replace and redaction) searches
// it and maps matches back to glyphs, redaction takes its boxes from the
// glyphs' quads. A layout is a value: it is taken before any edit and says
// where every glyph was.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/interpret/GlyphIterator.h"

namespace Vorn::Pagewright::Engine {

// One glyph as drawn, and its place in the layout.
struct LayoutGlyph {
    // Where it was shown: the operator and its index in the stream walked
    // (-1 inside a form a walker entered), the TJ element (-1 for a string
    // operand) and the bytes of the string that encode it.
    const ContentOperator* Operator = nullptr;
    int32_t OperatorIndex = -1;
    int32_t Item = -1;
    int32_t ByteStart = 0;
    int32_t ByteLength = 0;
    int32_t Code = 0;
    // Its text: GlyphText()[TextStart, TextStart + TextLength).
    int32_t TextStart = 0;
    int32_t TextLength = 0;
    FontInfo* Font = nullptr;
    double FontSize = 0;
    double RenderMode = 0;
    int Depth = 0;
    // Font size in page units across the baseline.
    double Em = 0;
    // The origin on the baseline, the baseline's unit direction, and the
    // glyph's own width along it (spacing excluded), in the walk's space.
    Point Origin;
    Point Direction{1, 0};
    double Width = 0;
    // False when the font gives no widths: Width is then a guess.
    bool KnownWidth = true;
    // Lower left, lower right, upper right, upper left: the glyph's box
    // from its descent to its ascent, turned with its text.
    Point Quad[4];

    // Its line, its position in the line's Glyphs, and its word there (-1
    // for white space).
    int32_t Line = -1;
    int32_t LinePos = -1;
    int32_t Word = -1;
    // Its text is white space.
    bool Space = false;
    // A copy drawn over an earlier glyph (its index); adds no text.
    int32_t DuplicateOf = -1;
    // The marked-content sequence with an /ActualText it was shown in (0
    // for none): its first glyph carries that text, the others none, and a
    // span of text holding it holds all of them.
    int64_t ActualTextSpan = 0;
    // Inside such a sequence, the glyph's own text (TextLayout::DrawnTextOf).
    int32_t DrawnStart = 0;
    int32_t DrawnLength = 0;
};

// Glyphs along one baseline without a cell gap between them: one line of a
// paragraph, one cell of a table row, one line of one column.
struct LayoutLine {
    // Indexes into Glyphs(), in order along the baseline: every glyph of
    // the line, white space and duplicates included.
    std::vector<int32_t> Glyphs;
    // The words: positions [First, Last] in Glyphs, in order.
    struct Word {
        int32_t First = 0;
        int32_t Last = 0;
    };
    std::vector<Word> Words;
    Point Direction{1, 0};
    // The baseline's distance across the direction (cross product with the
    // origin), and the extent of the line's glyphs along it.
    double Across = 0;
    double Start = 0;
    double End = 0;
    // The largest font size of the line, in page units.
    double Em = 0;
    int32_t Block = -1;
    // Lines on one baseline share a row (the cells of a table row).
    int32_t Row = -1;
    // The line begins at a gutter of its row: white between columns that
    // runs down the rows beside it (not a wide gap of this row alone).
    bool AfterGutter = false;
    // The line's last word ends in a hyphen and the block goes on below.
    bool Hyphenated = false;
};

// Lines stacked one below the other with overlapping extents: a paragraph,
// one column of a table.
struct LayoutBlock {
    std::vector<int32_t> Lines;
    Point Direction{1, 0};
    // Extent along the direction and across it (Top > Bottom for text
    // read top to bottom).
    double Start = 0;
    double End = 0;
    double Top = 0;
    double Bottom = 0;
    double Em = 0;
};

// The layout's text: words parted by one space, lines by a line feed,
// blocks by a line feed, in reading order; each unit knows its glyph.
struct LayoutText {
    std::u16string Text;
    // Per unit of Text: the glyph it comes from, or -1 for a space or line
    // feed the layout put in.
    std::vector<int32_t> Glyphs;
    // Per unit: the block it belongs to (a separator after a block belongs
    // to that block).
    std::vector<int32_t> Blocks;
    // Hyphens left out where hyphenated words were joined: the position in
    // Text the joined word goes on at, and the hyphen's glyph.
    struct Join {
        int32_t At = 0;
        int32_t Hyphen = -1;
    };
    std::vector<Join> Joins;
};

struct LayoutTextOptions {
    // A word hyphenated at a line end is read whole ("adip-" + "iscing" reads
    // "adipiscing"), its hyphen and the line feed left out.
    bool JoinHyphenated = false;
    // Lines of a block are parted by a space instead of a line feed, so
    // that a phrase broken over two lines reads as on one.
    bool LinesAsSpaces = false;
    // Each glyph reads as its own text, the /ActualText of marked content
    // left aside: what the page draws (and readers that do not follow
    // /ActualText read).
    bool AsDrawn = false;
    // The lines are read row by row, top down, each row's lines (its cells)
    // along it, whatever blocks and columns they belong to: the order of a
    // reader that takes the page line by line across its columns. Every
    // unit then belongs to block 0; hyphenated words are not joined.
    bool ByRows = false;
};

// The glyphs of a stretch of text on one line: positions [First, Last] of
// the line's Glyphs.
struct GlyphSpan {
    int32_t Line = 0;
    int32_t First = 0;
    int32_t Last = 0;
};

class TextLayout {
    // The working arrays of one Build, kept from row to row (and by a
    // Builder from layout to layout).
    struct Scratch;
    struct ScratchDeleter {
        void operator()(Scratch* scratch) const;
    };

public:
    // Builds the layout from glyphs in the order they were shown.
    static TextLayout FromGlyphs(const std::vector<Glyph>& glyphs);
    // The layout of a parsed stream walked from the start state (forms not
    // entered); named (may be null) holds the /ActualText of the property
    // lists its resources name (ReadNamedActualTexts); open (may be null) is
    // the sequence the stream is drawn inside, as for a form drawn within
    // one (FormsInActualText): its glyphs read as that sequence's text.
    static TextLayout OfOperators(const ContentOperatorList& operators, const FontDecoder::FontMap& fonts,
                                  const GraphicsState& start = {}, const NamedActualTexts* named = nullptr,
                                  const ActualTextSpan* open = nullptr);

    // Collects glyphs one at a time (for walks that enter forms), then
    // builds.
    class Builder {
    public:
        void Add(const Glyph& glyph);
        // The layout of the glyphs added since the last Build; the builder
        // starts afresh.
        TextLayout Build();
        // Takes back the storage of a layout no longer needed, so that the
        // next layout built (a page after a page) allocates none anew.
        void Reuse(TextLayout&& spent);
        // Drops the glyphs added since the last Build (their storage kept).
        void Clear();

    private:
        friend class TextLayout;
        // The glyphs added: the first count_ of glyphs_, the rest slots
        // for more.
        std::vector<LayoutGlyph> glyphs_;
        size_t count_ = 0;
        // The glyphs' texts: the first textSize_ units of text_, the rest
        // room for more.
        std::u16string text_;
        size_t textSize_ = 0;
        std::u16string drawn_;
        // How far the glyphs of unknown width of the operator being added
        // are set along (see Add).
        double unknownShift_ = 0;
        // The origin the last glyph was shown at, before that shift.
        Point lastReal_;
        // The rendering matrix's baseline (its bits) the last direction was
        // measured from, and that direction.
        bool measured_ = false;
        uint64_t lastA_ = 0, lastB_ = 0;
        Point lastDirection_{1, 0};
        // The /ActualText sequence of the last glyph added, and whether any
        // glyph added was shown in one.
        int64_t lastActualSpan_ = 0;
        bool anyActual_ = false;
        // The working arrays of the layouts built, kept for the next.
        std::unique_ptr<Scratch, ScratchDeleter> scratch_;
    };

    const std::vector<LayoutGlyph>& Glyphs() const { return glyphs_; }
    const std::vector<LayoutLine>& Lines() const { return lines_; }
    const std::vector<LayoutBlock>& Blocks() const { return blocks_; }
    // Block indexes in reading order.
    const std::vector<int32_t>& ReadingOrder() const { return order_; }
    std::u16string_view TextOf(const LayoutGlyph& glyph) const {
        return std::u16string_view(text_).substr(static_cast<size_t>(glyph.TextStart),
                                                 static_cast<size_t>(glyph.TextLength));
    }
    // The glyph's own text, also inside an /ActualText sequence.
    std::u16string_view DrawnTextOf(const LayoutGlyph& glyph) const {
        if (glyph.ActualTextSpan == 0) return TextOf(glyph);
        return std::u16string_view(drawn_).substr(static_cast<size_t>(glyph.DrawnStart),
                                                  static_cast<size_t>(glyph.DrawnLength));
    }
    // Some glyph reads through an /ActualText.
    bool HasActualText() const { return !actualSpans_.empty(); }
    // Whether the /ActualText of a sequence (LayoutGlyph::ActualTextSpan)
    // says something else than its glyphs draw.
    bool ActualTextDiffers(int64_t span) const {
        return std::binary_search(differing_.begin(), differing_.end(), span);
    }
    // The text of one line: its words parted by single spaces.
    std::u16string LineText(int32_t line) const;

    LayoutText ReadText(const LayoutTextOptions& options = {}) const;
    // ReadText's Text alone (no glyph or block per unit), appended to out.
    void AppendText(std::u16string& out, const LayoutTextOptions& options = {}) const;

    // The glyphs that units [start, start + length) of text read, as spans
    // of lines in reading order: the white space between their words, the
    // duplicates drawn over them and the hyphens of joined words included.
    std::vector<GlyphSpan> SpansOf(const LayoutText& text, int32_t start, int32_t length) const;

    // The box over a span's glyphs (ink only: leading and trailing white
    // space left out), turned with its line: lower left, lower right, upper
    // right, upper left. False when the span has no ink.
    bool SpanQuad(const GlyphSpan& span, Point quad[4]) const;

private:
    // The text in reading order, unit by unit, into a sink (ReadText's and
    // AppendText's).
    template <typename Sink>
    void Read(const LayoutTextOptions& options, Sink& sink) const;
    // Lays out the glyphs, working in scratch.
    void Build(Scratch& scratch);
    // The lines of one direction's glyphs (given in scratch.Sorted).
    void BuildLines(Point direction, Scratch& scratch);
    // Puts the glyphs of one baseline in their order along it.
    void AlongTheLine(int32_t* glyphs, size_t count, Scratch& scratch) const;
    // A stretch along a row where columns part.
    struct Gutter {
        double From = 0, To = 0;
    };
    void SplitLine(const int32_t* sorted, size_t n, Point direction, double across, int32_t row,
                   const std::vector<Gutter>& gutters, Scratch& scratch);
    // Measures the gaps beside letter-spaced glyphs from their spacing.
    void MeasureFromLetterSpacing(Scratch& scratch) const;
    // The lines of a row at its cell breaks, their words and extents.
    void OpenLines(const int32_t* sorted, size_t n, Point direction, double across, int32_t row, Scratch& scratch);
    void BuildBlocks(const std::vector<int32_t>& lines, Point direction);
    void Order(std::vector<int32_t> blocks, bool columnsFirst, std::vector<int32_t>& out) const;

    std::vector<LayoutGlyph> glyphs_;
    std::u16string text_;
    // The own texts of glyphs read through an /ActualText.
    std::u16string drawn_;
    std::vector<int64_t> actualSpans_;
    // Of those, the ones whose text differs from their glyphs' own, sorted.
    std::vector<int64_t> differing_;
    std::vector<LayoutLine> lines_;
    std::vector<LayoutBlock> blocks_;
    std::vector<int32_t> order_;
    int32_t rows_ = 0;
    // Space widths of the fonts met (LayoutGeometry::SpaceWidth).
    std::unordered_map<FontInfo*, double> spaceWidths_;
};

}  // namespace Vorn::Pagewright::Engine
