#pragma once

// Line geometry around a replaced text operator: how far text may reach to
// the right on its page, and which positioning operands after a replaced
// run must move so that the rest of the line keeps its distance from the new
// text (the tail shift). What follows a text on its line and the room up to
// it are the text layout's (CellRoom.h: TextAheadOf, RoomOfOperator).
//
//   double shift = 0, rightEnd = 0, gap = 0;
//   auto targets = ComputeTailShiftTargets(ops, fonts, font, i, i, oldW, newW, shift, rightEnd, gap, true);
//   if (targets && PageLimitOnLine(stream, state) >= rightEnd)
//       ApplyTailShift(*targets, shift);
//
// The tail shift edits positioning operands, so its positions follow the
// operand line model: the text matrix's a and d and the line origin (x, y)
// through Tm, Td, TD and BT; rotation, skew and the advance of earlier text
// on the line are not modelled (text/match/LinePosition.h); two positions
// are on the same line when their y values differ by less than
// LayoutThresholds::kOperandSameLine. Widths are in thousandths of an em.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "content/layout/LayoutThresholds.h"
#include "content/stream/ContentOperator.h"
#include "text/match/TextOperands.h"
#include "text/match/TextRun.h"
#include "text/replace/TextGraphicsState.h"

namespace Vorn::Pagewright::Engine {
class PdfDocument;
}

namespace Vorn::Pagewright::Engine::TextReplacer {

// The right page margin text is kept inside.
inline constexpr double kRightMargin = LayoutThresholds::kPageRightMargin;

// One operand to move by the tail shift.
struct TailShiftTarget {
    // The positioning operator: "Tm" or "Td"/"TD".
    ContentOperatorPtr TargetOperator;
    // 4 for the e of Tm, 0 for the tx of Td/TD.
    int32_t OperandIndex = 0;
    // Multiplier of the shift: 1 for Tm; plus or minus 1/a for Td/TD.
    double Factor = 1;
};

using TailShiftTargets = std::vector<TailShiftTarget>;

class StreamContext;

// The width of the stream's page: its document page's; without one (a form
// drawn on its own), 612.
double DocumentPageWidth(const StreamContext& stream);

// The right limit for text on its line, as an x in the space the line is
// positioned in (through the CTM's horizontal scale and translation that
// state holds): the page's right edge less kRightMargin, when that scale
// lies strictly between 0.05 and 20 and the limit is positive. Otherwise
// the farthest end of the upright lines of the stream as drawn, through the
// same scale when it is positive: text that moves on stays within the
// stream's own text. -1 when neither is known. The page is
// DocumentPageWidth's.
double PageLimitOnLine(const StreamContext& stream, const TextGraphicsState& state);

// The positioning operands after the run (operators first..last) to move so
// that the text after it keeps its place relative to a run whose width goes
// from oldWidth to newWidth. None (absent) when the run or what follows
// cannot be shifted safely; an empty list when nothing needs to move.
// shift is the page-independent move in line units, newRightEnd the
// largest right end of the line once shifted, smallestGap the least room
// between the run's end and a later positioned text. allowImplicit: text
// shown right after the run without positioning moves with it. fontSize:
// the size in force at the run as the caller tracks it (0 or less: the size
// of a Tf shortly before the run, else 12; a size set further back is not
// seen there).
std::optional<TailShiftTargets> ComputeTailShiftTargets(const ContentOperatorList& operators, const FontMap& fonts,
                                                        const FontInfoPtr& font, int32_t first, int32_t last,
                                                        int32_t oldWidth, int32_t newWidth, double& shift,
                                                        double& newRightEnd, double& smallestGap,
                                                        bool allowImplicit, const BlockStarts* starts = nullptr,
                                                        double fontSize = 0);

// ComputeTailShiftTargets for the run positions first..last of run, with the
// font at first and no implicit continuation; fontSize as there.
std::optional<TailShiftTargets> ComputeTailShiftTargetsForRuns(const ContentOperatorList& operators,
                                                               const TextRun& run, const FontMap& fonts,
                                                               int32_t first, int32_t last, int32_t oldWidth,
                                                               int32_t newWidth, double& shift,
                                                               double& newRightEnd, double fontSize = 0);

// Adds shift * factor to each target's operand (a PdfReal rounded half to
// even to 4 decimals) and marks its operator Modified. A value that is not
// finite is not written.
void ApplyTailShift(const TailShiftTargets& targets, double shift);

}  // namespace Vorn::Pagewright::Engine::TextReplacer
