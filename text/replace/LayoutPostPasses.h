#pragma once

// Layout repairs after every replacement of a stream is done. They read the
// width marks the replacement steps left and change only position operands
// (the x of "re", tx of "Td"/"TD", e of "Tm"), marking the operators they
// change Modified; no operator is inserted or removed.
//
//   if (changed) RunLayoutPostPasses(operators, stream.Fonts, stream.Marks, options.TextFitting);
//
// - The background reflow moves filled rectangles behind a line of text
//   (cell shading, field backgrounds) by as much as the text after a widened
//   or narrowed replacement moved.
// - The column-gap pass (Adaptive fitting) closes the gap that text narrowed
//   by fitting would open before the rest of its line, and moves centred
//   and right-aligned lines so that they stay centred or right-aligned.
//
// Positions follow the simple line model of the line geometry (the text
// matrix's a and d, the line origin through Tm, Td, TD and BT) with a
// running x that shown text advances. Widths in the marks are thousandths
// of an em; positions and shifts are text-line units.

#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "content/stream/ContentOperator.h"
#include "text/model/TextFittingMode.h"
#include "text/replace/OperatorMarks.h"
#include "text/replace/TextGraphicsState.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

// One "BT" ... "ET" block as the background reflow sees it.
struct FlowBlockInfo {
    struct Breakpoint {
        double X = 0;
        double Shift = 0;
    };
    // From X on text is displaced by Shift; the last in list order whose X
    // lies at or before a position applies.
    std::vector<Breakpoint> Breakpoints{{-std::numeric_limits<double>::max(), 0}};
    // The finite baselines of the block's text; after Finish the distinct
    // ones, ascending.
    std::vector<double> BaselineYs;
    // The font size in force at the block's "ET".
    double FontSize = 12;
    int32_t BtIndex = -1;
    int32_t EtIndex = -1;
    // A width-changed span ended in the block.
    bool HasWidthChange = false;

    // The shift of the last breakpoint with X <= x (0 when none). Finish
    // must have been called.
    double ShiftAt(double x) const;
    // Sorts the baselines and indexes the breakpoints by X.
    void Finish();

private:
    // Breakpoint positions sorted by X, each with the latest list position
    // among those at or before it.
    std::vector<std::pair<double, size_t>> byX_;
};

// The block when a filled rectangle of this y and |height| belongs to it:
// height <= 1.6 x its font size and a baseline within 2 x the font size of
// y (the block finished). nullptr otherwise or without a block.
const FlowBlockInfo* MatchFlowBlock(const FlowBlockInfo* block, double y, double height);

// Moves each "re" directly followed by "f" or "F" outside the text blocks
// that belongs to the block before or after it, by the displacement its
// text has at the rectangle's x. Nothing happens when no operator carries a
// width change.
void ReflowBackgroundRects(const ContentOperatorList& operators, const FontMap& fonts,
                           const OperatorMarkTable& marks);

// Narrowed text on one line, while the gaps are closed.
struct GapEntry {
    double Y = 0;
    // Summed old - new width so far.
    double Shrink = 0;
    // Largest old end x of the text counted with it.
    double EndX = 0;
    // Where the first narrowed text began.
    double StartX = 0;
    // The last narrowed text added.
    int32_t LastIndex = -1;
    int64_t Group = 0;
};

// The positioning operator of a single-line text block and the text
// matrix's horizontal scale at it.
struct GapAnchor {
    int32_t OperatorIndex = -1;
    double Scale = 1;
};

// One visual line, as alignment sees it (widths before any narrowing).
struct GapLine {
    std::vector<GapAnchor> Anchors;
    double Y = 0;
    double MinX = std::numeric_limits<double>::max();
    double MaxX = -std::numeric_limits<double>::max();
    // |CTM horizontal scale product|, 1 when 0.
    double Scale = 1;
    // Summed narrowing of its operators narrowed by more than 0.75.
    double Shrink = 0;
    int64_t Group = 0;
};

// A line named by its coordinate system and baseline.
struct GapLineRef {
    double Y = 0;
    int64_t Group = 0;
};

enum class LineAlignment { None = 0, Centred = 1, Right = 2 };

// floor(2y) XOR (group << 21).
int64_t GapKey(int64_t group, double y);

// Records of one kind keyed by (group, y): a lookup takes the first record
// of the same group with a y within 0.5, trying the keys of floor(2y) - 1,
// floor(2y) and floor(2y) + 1 in that order.
template <typename Record>
class GapTable {
public:
    Record* Find(int64_t group, double y);
    Record& FindOrAdd(int64_t group, double y);
    // The record is no longer found; it stays in Records.
    void Remove(const Record* record);
    std::vector<Record> Records;

private:
    std::unordered_map<int64_t, std::vector<size_t>> buckets_;
    std::vector<bool> removed_;
};

// Runs CollectGapLines, CloseGapsAfterNarrowedText and ApplyLineAlignment
// when some operator was narrowed by Adaptive fitting.
void AlignColumnGaps(const ContentOperatorList& operators, const FontMap& fonts, const OperatorMarkTable& marks);

// The lines of text shown by Tj and TJ in simple text blocks, with their old
// extents, narrowing and the anchors of single-line blocks.
std::vector<GapLine> CollectGapLines(const ContentOperatorList& operators, const FontMap& fonts,
                                     const OperatorMarkTable& marks);

// Moves the text that follows narrowed text on its line left by the
// narrowing. Returns the lines where later text lay too far away to be a
// continuation (a separate column) and was left in place.
std::vector<GapLineRef> CloseGapsAfterNarrowedText(const ContentOperatorList& operators, const FontMap& fonts,
                                                   const OperatorMarkTable& marks);

// How the line sits among the other lines of its coordinate system.
LineAlignment ClassifyLineAlignment(const GapLine& line, const std::vector<GapLine>& lines);

// Moves each narrowed centred line right by half its narrowing and each
// right-aligned one by all of it, except the lines named in leftInPlace.
void ApplyLineAlignment(const ContentOperatorList& operators, const std::vector<GapLine>& lines,
                        const std::vector<GapLineRef>& leftInPlace);

// Moves a positioning operator left by delta line units: tx - delta / scale
// for Td/TD (scale 0 counts as 1), e - delta for Tm, rounded half to even to
// 4 decimals, and marks it Modified. Other operators and too few operands
// are left alone.
void ShiftPositionOperand(ContentOperator& op, double delta, double scale);

// The post-passes in their order: column gaps in Adaptive mode, then the
// background reflow.
void RunLayoutPostPasses(const ContentOperatorList& operators, const FontMap& fonts, const OperatorMarkTable& marks,
                         TextFittingMode mode);

}  // namespace Vorn::Pagewright::Engine::TextReplacer
