/*
 * Works out how far text may reach on its page and how the rest of a line follows a run whose
 * width changed. ComputeTailShiftTargets replays the text object up to the run to learn its
 * origin, then scans forward and collects operands without changing the list. The caller compares
 * the returned right end with PageLimitOnLine and hands targets and shift to ApplyTailShift, which
 * does the editing. Targets hold positions as they were before the shift, so applying them twice
 * would move the text twice.
 */
#include "text/replace/LineGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "content/layout/TextRoom.h"
#include "core/document/PdfDocument.h"
#include "core/support/Numbers.h"
#include "text/match/TextOperands.h"
#include "text/match/LinePosition.h"
#include "text/replace/RunContext.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

// How many operators after the run are examined. If the list goes on past them and the end of the
// line was not met, the tail shift is refused.
constexpr int32_t kForwardWindow = 120;
constexpr int32_t kSizeLookBack = 10;
using LayoutThresholds::kLargestPageScale;
using LayoutThresholds::kLeastPageScale;
using LayoutThresholds::kUnknownPageWidth;

int32_t Count(const ContentOperatorList& operators) {
    return static_cast<int32_t>(std::min<size_t>(operators.size(), INT32_MAX));
}

// The size of the nearest Tf with two operands among the ten operators
// before index; 12 without one.
double SizeBefore(const ContentOperatorList& operators, int32_t index) {
    // An index past the end is clamped to the list. For index 30 this tries 29 down to 20, so a Tf
    // at 19 is not found.
    for (int32_t j = std::min(index, Count(operators)) - 1; j >= 0 && j >= index - kSizeLookBack; --j) {
        const ContentOperatorPtr& op = operators[static_cast<size_t>(j)];
        if (op && op->Operator == "Tf" && op->Operands.size() >= 2) return ToNumber(op->Operands[1], 12);
    }
    return 12;
}

const ContentOperator* At(const ContentOperatorList& operators, int32_t i) {
    return operators[static_cast<size_t>(i)].get();
}

}  // namespace

double DocumentPageWidth(const StreamContext& stream) {
    PdfDocument* document = stream.Document();
    // Page numbers start at 1, so 0 or a number beyond the page count falls through to the default
    // width.
    if (document && stream.PageNumber >= 1 && stream.PageNumber <= document->PageCount())
        return document->Pages[static_cast<size_t>(stream.PageNumber - 1)].Width;
    return kUnknownPageWidth;
}

double PageLimitOnLine(const StreamContext& stream, const TextGraphicsState& state) {
    const double pageWidth = DocumentPageWidth(stream);
    const double scale = state.CtmXScale;
    const double translation = state.CtmXTranslation;
    if (scale > kLeastPageScale && scale < kLargestPageScale && pageWidth > 0) {
        // Inverts page x = scale * x + translation. With a right edge less margin of 600, a
        // translation of 100 and a scale of 2, the limit is (600 - 100) / 2 = 250.
        const double limit = (pageWidth - kRightMargin - translation) / scale;
        if (limit > 0) return limit;
    }
    // Written as a negation so that a NaN scale is turned away too. Past this point the division
    // by scale has a positive divisor.
    if (!(scale > 0) || !stream.AsDrawn) return -1;
    double farthest = -TextRoom::kNone;
    for (const LayoutLine& line : stream.AsDrawn().Layout().Lines())
        if (std::abs(line.Direction.Y) < 1e-6 && line.Direction.X > 0) farthest = std::max(farthest, line.End);
    if (!std::isfinite(farthest)) return -1;
    const double limit = (farthest - translation) / scale;
    return std::isfinite(limit) && limit > 0 ? limit : -1;
}

std::optional<TailShiftTargets> ComputeTailShiftTargets(const ContentOperatorList& operators, const FontMap& fonts,
                                                        const FontInfoPtr& font, int32_t first, int32_t last,
                                                        int32_t oldWidth, int32_t newWidth, double& shift,
                                                        double& newRightEnd, double& smallestGap,
                                                        bool allowImplicit, const BlockStarts* starts,
                                                        double fontSize) {
    // The outputs are set before the first check, so a refused call still leaves defined values.
    // smallestGap keeps its maximum when no later position was measured against the run.
    shift = 0;
    newRightEnd = 0;
    smallestGap = std::numeric_limits<double>::max();
    const int32_t count = Count(operators);
    // A new width of 0 is accepted (the text was removed), but an old width of 0 is not.
    if (!font || newWidth < 0 || oldWidth <= 0) return std::nullopt;
    if (first < 0 || last < first || last >= count) return std::nullopt;

    LinePosition line;
    line.Font = font;
    line.Size = fontSize > 0 && std::isfinite(fontSize) ? fontSize : SizeBefore(operators, first);
    for (int32_t i = FindTextObjectStart(operators, first, starts); i < first; ++i)
        if (const ContentOperator* op = At(operators, i)) line.Apply(*op, &fonts);

    double x0 = 0, y0 = 0, size = 0, a0 = 0;
    for (int32_t i = first; i <= last; ++i) {
        const ContentOperator* op = At(operators, i);
        if (!op) continue;
        const std::string& k = op->Operator;
        // These operators move to another line or change the coordinate system inside the run, so
        // one origin and one shift could not describe it.
        if (k == "'" || k == "\"" || k == "T*" || k == "cm") return std::nullopt;
        line.Apply(*op, &fonts);
        if (i == first) {
            x0 = line.X;
            y0 = line.Y;
            size = line.Size;
            a0 = line.A;
        } else if (IsTextShowOperator(k) && !line.OnLine(y0)) {
            return std::nullopt;
        }
    }
    // Refuses mirrored text and NaN values. It also catches a null first operator, which leaves
    // size and a0 at 0.
    if (!(size > 0) || !(a0 > 0)) return std::nullopt;
    // Widening from 500 to 700 at size 12 with a = 1 gives 200 / 1000 * 12 = 2.4 line units.
    // Narrowing gives a negative shift.
    shift = (static_cast<double>(newWidth) - oldWidth) / 1000 * size * a0;
    if (!std::isfinite(shift)) {
        shift = 0;
        return std::nullopt;
    }
    // From here end follows the right edge of the text, starting at the run's new end. After a
    // positioning operator it restarts at that operator's unshifted x.
    double end = newWidth / 1000.0 * size * a0 + x0;
    newRightEnd = end;

    TailShiftTargets targets;
    const ContentOperatorPtr* positioning = nullptr;
    int32_t positioningIndex = 0;
    double positioningFactor = 1;
    bool implicit = false;     // S: the text after the run follows it without positioning
    bool relative = false;     // O: a relative move on this line carries the shift
    bool chosen = false;       // C: the positioning of the current text has a target
    bool lineMoved = false;    // the line matrix in force carries the shift
    // Once an operand is shifted, later relative moves start from the shifted line origin and
    // inherit the shift. lineMoved remembers this.
    auto addTarget = [&](const ContentOperatorPtr& op, int32_t operand, double factor) {
        targets.push_back(TailShiftTarget{op, operand, factor});
        lineMoved = true;
    };

    const int32_t limit = static_cast<int32_t>(std::min<int64_t>(int64_t{last} + kForwardWindow, count - 1));
    for (int32_t i = last + 1; i <= limit; ++i) {
        const ContentOperatorPtr& op = operators[static_cast<size_t>(i)];
        if (!op) continue;
        const std::string& k = op->Operator;
        // These start the next line from the current line origin, so a shift made here would carry
        // over, and there is no tx operand to take it back.
        if (k == "'" || k == "\"" || k == "T*") return std::nullopt;
        if (k == "cm") return targets;
        if (k == "BT") {
            line.Apply(*op, &fonts);
            // A new text object resets the matrices, so no earlier position or shift reaches into
            // it.
            positioning = nullptr;
            implicit = relative = chosen = lineMoved = false;
        } else if (k == "Tf") {
            line.Apply(*op, &fonts);
        } else if (k == "Tm") {
            line.Apply(*op, &fonts);
            positioning = &op;
            positioningIndex = 4;
            positioningFactor = 1;
            lineMoved = false;
            if (!implicit) {
                // An absolute position does not move with earlier targets.
                chosen = false;
            } else {
                if (!line.OnLine(y0)) return targets;
                // While text runs on directly from the run, end already includes the new width.
                // Adding shift therefore measures from the old end: x 107 with end 108.4 and shift
                // 2.4 leaves a gap of 1.
                smallestGap = std::min(smallestGap, line.X - end + shift);
                // The next text starts at or beyond the new end, so there is room and it can stay
                // where it is.
                if (line.X >= end - 0.01) return targets;
                addTarget(op, 4, 1);
                chosen = true;
                relative = false;
            }
            end = line.X;
        } else if (k == "Td" || k == "TD") {
            line.Apply(*op, &fonts);
            const double a = line.A == 0 ? 1 : line.A;
            positioning = &op;
            positioningIndex = 0;
            // tx is multiplied by the matrix's a, so the operand needs the shift divided by it:
            // with a = 2, a shift of 3 adds 1.5.
            positioningFactor = 1 / a;
            if (!line.OnLine(y0) && (implicit || lineMoved)) {
                // A relative move to the next line would carry the shift
                // into the lines below: it takes the shift back.
                if (lineMoved) addTarget(op, 0, -1 / a);
                return targets;
            }
            if (implicit) {
                smallestGap = std::min(smallestGap, line.X - end + shift);
                if (!relative) {
                    if (line.X >= end - 0.01) return targets;
                    addTarget(op, 0, 1 / a);
                    relative = true;
                    chosen = true;
                }
            }
            end = line.X;
        } else if (IsTextShowOperator(k)) {
            if (!line.OnLine(y0)) return targets;
            // The first text shown after a position turns that position into a target. Waiting for
            // shown text means that of several moves in a row the last one is shifted, and moves
            // that show nothing on this line get no target.
            if (!chosen) {
                if (positioning) {
                    addTarget(*positioning, positioningIndex, positioningFactor);
                } else if (allowImplicit) {
                    implicit = true;
                } else {
                    return std::nullopt;
                }
            }
            chosen = true;
            const int32_t width = line.Font && !op->Operands.empty()
                                      ? ShownOperandWidth(line.Font.get(), op->Operands.back())
                                      : -1;
            double advance = 0;
            if (width < 0) {
                // With an unknown width the right end cannot be checked, which matters when the
                // line moves right by more than 0.25. Otherwise the text counts as having no
                // width.
                if (shift > 0.25) return std::nullopt;
            } else {
                advance = width / 1000.0 * line.Size * line.A;
            }
            end += advance;
            // Text that simply runs on is already measured from the new end. Text measured from an
            // original position still needs the shift added.
            const double candidate = !implicit || positioning ? end + shift : end;
            newRightEnd = std::max(newRightEnd, candidate);
        }
    }
    // The window ended before the line was seen to end, so text further on might have been left
    // behind. With last = 10, operators up to 130 are covered.
    if (limit < count - 1) return std::nullopt;
    return targets;
}

std::optional<TailShiftTargets> ComputeTailShiftTargetsForRuns(const ContentOperatorList& operators,
                                                               const TextRun& run, const FontMap& fonts,
                                                               int32_t first, int32_t last, int32_t oldWidth,
                                                               int32_t newWidth, double& shift,
                                                               double& newRightEnd, double fontSize) {
    shift = 0;
    newRightEnd = 0;
    const int32_t positions = static_cast<int32_t>(run.OperatorIndices.size());
    // first and last count positions in the run, not operators, and must be checked before they
    // index it. With indices 4, 7, 9, positions 1 to 2 mean operators 7 to 9.
    if (first < 0 || last < first || last >= positions) return std::nullopt;
    double smallestGap = 0;
    return ComputeTailShiftTargets(operators, fonts, run.FontAt(first),
                                   run.OperatorIndices[static_cast<size_t>(first)],
                                   run.OperatorIndices[static_cast<size_t>(last)], oldWidth, newWidth, shift,
                                   newRightEnd, smallestGap, false, nullptr, fontSize);
}

void ApplyTailShift(const TailShiftTargets& targets, double shift) {
    for (const TailShiftTarget& target : targets) {
        ContentOperator* op = target.TargetOperator.get();
        if (!op || target.OperandIndex < 0 || static_cast<size_t>(target.OperandIndex) >= op->Operands.size())
            continue;
        PdfObjPtr& operand = op->Operands[static_cast<size_t>(target.OperandIndex)];
        // A tx of 30 with shift 2.4 and factor 0.5 becomes 31.2. An operand that is not a number
        // counts as 0.
        const double value = Numbers::RoundHalfEven(ToNumber(operand, 0) + shift * target.Factor, 4);
        if (!std::isfinite(value)) continue;
        operand = MakeObj<PdfReal>(value);
        op->Modified = true;
    }
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
