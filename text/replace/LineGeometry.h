#pragma once

// Line geometry around a replaced text operator, read from the operator
// list without rendering: how far text may reach to the right, whether and
// where more text follows on the same line, the CTM's horizontal scale and
// offset at an operator, and which positioning operands after a replaced
// run must move so that the rest of the line keeps its distance from the new
// text (the tail shift).
//
//   double shift = 0, rightEnd = 0, gap = 0;
//   auto targets = ComputeTailShiftTargets(ops, fonts, font, i, i, oldW, newW, shift, rightEnd, gap, true);
//   if (targets && GetAvailableWidth(ops, nullptr, fonts, i, doc, page, nullptr) >= rightEnd)
//       ApplyTailShift(*targets, shift);
//
// Positions follow a simple line model: the text matrix's a and d and the
// line origin (x, y) through Tm, Td, TD and BT; rotation, skew and the
// advance of earlier text on the line are not modelled (text/match/
// LinePosition.h); two positions are on the same line when their y values
// differ by less than LayoutThresholds::kOperandSameLine. Widths are in
// thousandths of an em.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "content/stream/ContentOperator.h"
#include "text/match/TextOperands.h"
#include "text/match/TextRun.h"
#include "text/replace/TextGraphicsState.h"

namespace Vorn::Pagewright::Engine {
class PdfDocument;
}

namespace Vorn::Pagewright::Engine::TextReplacer {

// The right page margin text is kept inside, in points.
inline constexpr double kRightMargin = 36;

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

// The CTM's horizontal scale and translation.
struct CtmX {
    double Scale = 1;
    double Translation = 0;
};

// Memo for repeated CTM queries over the same list, at rising indices.
struct CtmXMemo {
    std::vector<CtmX> SavedStates;
    double Scale = 1;
    double Translation = 0;
    // -1: no valid memo.
    int32_t ListCount = -1;
    int32_t Index = 0;
};

// The CTM's horizontal scale and translation in force before the operator
// at index (q, Q and the a and e of cm).
CtmX GetCtmXScale(const ContentOperatorList& operators, int32_t index, CtmXMemo* memo = nullptr);

// The right limit for text, as an x in the space the text line is
// positioned in: the page width (612 without a document page) less the 36 pt
// margin, through the CTM (known, or read at index), when its scale lies
// strictly between 0.05 and 20; else, with runs, the line extent near the
// index times 1.02 plus 8; else -1.
double GetAvailableWidth(const ContentOperatorList& operators, const std::vector<TextRun>* runs,
                         const FontMap& fonts, int32_t index, PdfDocument* document, int32_t pageNumber,
                         CtmXMemo* memo = nullptr, std::optional<CtmX> known = std::nullopt);

// The largest right end of shown text within 300 operators of index and
// inside the runs; -1 when nothing was measured.
double EstimateLineExtent(const ContentOperatorList& operators, const std::vector<TextRun>& runs,
                          const FontMap& fonts, int32_t index);

// Whether more text follows the operator at index on its line (within 120
// operators; T*, ' and " count as more text, cm as none). nextX is the
// page-space x (x * scale + offset) of the next non-blank text, -1 when
// none was seen; lineOriginX that of the operator's line origin. starts,
// when given for the list, finds the line start.
bool FindNextTextOnLine(const ContentOperatorList& operators, int32_t index, const FontMap& fonts,
                        const FontInfoPtr& currentFont, double scale, double offset, double& nextX,
                        double& lineOriginX, const BlockStarts* starts = nullptr);
bool HasTextFollowingOnLine(const ContentOperatorList& operators, int32_t index, const FontMap& fonts,
                            const FontInfoPtr& currentFont, const BlockStarts* starts = nullptr);

// next - current - 2 when next is not negative and that is positive, else 0.
double RoomBeforeNextText(double nextX, double currentEndX);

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
