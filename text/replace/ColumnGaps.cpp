// Column gaps and line alignment after Adaptive fitting narrowed text.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "content/layout/LayoutThresholds.h"
#include "core/support/Numbers.h"
#include "text/match/TextOperands.h"
#include "text/replace/CrossOperatorReplace.h"
#include "text/replace/LayoutPostPasses.h"

#include "text/replace/CellRoom.h"
#include "text/replace/LayoutTextState.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

// How narrowed text closes up and keeps its alignment (LayoutThresholds.h).
using LayoutThresholds::kEdgeReach;
using LayoutThresholds::kLeastAlignShift;
using LayoutThresholds::kLeastLineWidth;
using LayoutThresholds::kLeastMargin;
using LayoutThresholds::kLeastNarrowing;
using LayoutThresholds::kMiddleReach;
using LayoutThresholds::kStartSlack;

// An old width of 0 or a negative new width means no fitting was recorded. A pair where the text
// stayed as wide or grew also passes, so callers compare the two widths themselves.
bool IsNarrowed(const OperatorMarks& m) { return m.AdaptiveOldWidth > 0 && m.AdaptiveNewWidth >= 0; }

// What both gap walks follow besides the text state: the coordinate system
// (a new group at every cm, saved and restored by q and Q with the CTM
// horizontal scale product) and whether the current line is simple (no T*,
// ' or ", no rotated, skewed, mirrored or flat Tm since BT).
struct GapWalk {
    LayoutTextState Text;
    int64_t Group = 0;
    // Counter only rises, so a group number is not used twice: after a cm inside q ... Q the group
    // goes from 1 back to 0, and the next cm opens group 2.
    int64_t Counter = 0;
    double CtmScale = 1;
    std::vector<std::pair<int64_t, double>> Saved;
    bool SimpleLine = false;

    // True when op positioned the line.
    bool Step(const ContentOperator& op, const FontMap& fonts) {
        const std::string& k = op.Operator;
        const auto& o = op.Operands;
        if (k == "BT") {
            SimpleLine = true;
        } else if (k == "q") {
            Saved.emplace_back(Group, CtmScale);
        } else if (k == "Q") {
            if (!Saved.empty()) {
                Group = Saved.back().first;
                CtmScale = Saved.back().second;
                Saved.pop_back();
            }
        } else if (k == "cm") {
            // A cm with too few operands still opens a group. Baselines are compared only inside
            // one group, because equal Y values under different matrices may lie at different
            // heights.
            Group = ++Counter;
            if (o.size() >= 6) {
                const double a = ToNumber(o[0], 1);
                if (a != 0) CtmScale *= a;
            }
        } else if (k == "T*" || k == "'" || k == "\"") {
            // Nothing but the next BT makes the line simple again; a later plain Tm does not.
            SimpleLine = false;
        } else if (k == "Tm" && o.size() >= 6) {
            if (ToNumber(o[1], 0) != 0 || ToNumber(o[2], 0) != 0 || !(ToNumber(o[0], 1) > 0) ||
                ToNumber(o[3], 1) == 0)
                SimpleLine = false;
        }
        return Text.Apply(op, fonts);
    }

    // The text's horizontal scale: Tz times the text matrix's a.
    double Stretch() const { return Text.HorizontalScale / 100 * Text.Line.A; }
    // A width in thousandths of an em, in text-line units.
    double FromEm(int32_t width) const { return width * Text.Line.Size * Stretch() / 1000; }
    // What the operator shows, in text-line units (no Tc or Tw).
    double Measured(const ContentOperator& op) const {
        // MeasureShownText knows only the font size. Stretch brings in Tz and the matrix's a, so
        // the result can be added to the pen's X.
        return MeasureShownText(op, Text.Line.Font.get(), Text.Line.Size) * Stretch();
    }
};

// A Tj or TJ that the gap walks count: on a simple line, narrowed or
// showing some text. Text on a baseline that is not finite (damaged
// operands) belongs to no line.
bool IsCountedText(const ContentOperator& op, const GapWalk& walk, bool narrowed) {
    if (op.Operator != "Tj" && op.Operator != "TJ") return false;
    if (!walk.SimpleLine || !std::isfinite(walk.Text.Line.Y)) return false;
    // Narrowed text counts even when its codes decode to nothing, so its width change is not lost.
    return narrowed || !DecodeShownText(op, walk.Text.Line.Font.get()).empty();
}

// Rows are half a unit high: y 700.3 falls in row 1400 and 700.5 in row 1401. Find looks one row
// to either side, which is enough only while kOperandSameLine is at most 0.5.
int64_t RowOf(double y) { return Numbers::SaturateToInt64(std::floor(2 * y)); }

// Different pairs can share a key (group 1, row 0 and group 0, row 2097152 both give 2097152),
// which is why Find checks Group and Y again. The shift is done unsigned so that a large or
// negative group cannot overflow.
int64_t RowKey(int64_t group, int64_t row) {
    return static_cast<int64_t>(static_cast<uint64_t>(row) ^ (static_cast<uint64_t>(group) << 21));
}

int32_t GapOperatorCount(const ContentOperatorList& operators) {
    return static_cast<int32_t>(std::min<size_t>(operators.size(), INT32_MAX));
}

}  // namespace

// FindOrAdd files a record under this key and Remove computes it again from the record, so a
// record's Group and Y must not change while it is in the table.
int64_t GapKey(int64_t group, double y) { return RowKey(group, RowOf(y)); }

template <typename Record>
Record* GapTable<Record>::Find(int64_t group, double y) {
    // The row clamped so that its neighbours exist.
    const int64_t row = std::clamp(RowOf(y), INT64_MIN + 1, INT64_MAX - 1);
    // The first live record within reach is returned, lower row first, and it need not be the
    // nearest one.
    for (int64_t near : {row - 1, row, row + 1}) {
        const auto found = buckets_.find(RowKey(group, near));
        if (found == buckets_.end()) continue;
        for (size_t k : found->second) {
            Record& r = Records[k];
            if (!removed_[k] && r.Group == group && std::abs(r.Y - y) <= LayoutThresholds::kOperandSameLine) return &r;
        }
    }
    return nullptr;
}

// The reference points into Records, so a later add may invalidate it. Y stays that of the text
// that created the record; later text within the tolerance does not move it.
template <typename Record>
Record& GapTable<Record>::FindOrAdd(int64_t group, double y) {
    if (Record* found = Find(group, y)) return *found;
    Records.emplace_back();
    Records.back().Y = y;
    Records.back().Group = group;
    removed_.push_back(false);
    buckets_[GapKey(group, y)].push_back(Records.size() - 1);
    return Records.back();
}

template <typename Record>
void GapTable<Record>::Remove(const Record* record) {
    if (!record || Records.empty() || record < &Records.front() || record > &Records.back()) return;
    const size_t k = static_cast<size_t>(record - &Records.front());
    if (removed_[k]) return;
    // The record is only flagged and stays in Records: erasing it would shift the indices that the
    // buckets hold and the entries of removed_.
    removed_[k] = true;
    // Out of its bucket, so that buckets hold live records only.
    const auto bucket = buckets_.find(GapKey(record->Group, record->Y));
    if (bucket == buckets_.end()) return;
    auto& indices = bucket->second;
    indices.erase(std::remove(indices.begin(), indices.end(), k), indices.end());
}

// The member templates are defined in this file, so a new record type needs its own instantiation
// here.
template class GapTable<GapLine>;
template class GapTable<GapEntry>;
template class GapTable<GapLineRef>;

// Reads without changing anything and measures narrowed text at its old width, so a line's extent
// is the one it had before fitting. It has to run before the operands are shifted.
std::vector<GapLine> CollectGapLines(const ContentOperatorList& operators, const FontMap& fonts,
                                     const OperatorMarkTable& marks) {
    GapTable<GapLine> lines;
    GapWalk walk;
    // The last positioning operator of the block and its a.
    int32_t positioning = -1;
    double positioningA = 1;
    // The block: counted text seen, no line of it was complex, one baseline;
    // its first counted text's positioning, baseline and group.
    bool counted = false, blockSimple = true, singleLine = true;
    GapAnchor first;
    double firstY = 0;
    int64_t firstGroup = 0;
    // A block hands its anchor to a line only if its counted text stayed on one baseline: moving
    // the first positioning operator of a block with several lines would drag the other lines
    // along.
    auto flush = [&] {
        if (counted && blockSimple && singleLine && first.OperatorIndex >= 0)
            if (GapLine* line = lines.Find(firstGroup, firstY)) line->Anchors.push_back(first);
        counted = false;
        blockSimple = singleLine = true;
    };

    const int32_t count = GapOperatorCount(operators);
    for (int32_t i = 0; i < count; ++i) {
        const ContentOperator* op = operators[static_cast<size_t>(i)].get();
        if (!op) continue;
        const std::string& k = op->Operator;
        if (k == "BT" || k == "ET") {
            flush();
            if (k == "BT") positioning = -1;
        } else if (k == "T*" || k == "'" || k == "\"") {
            blockSimple = false;
        }
        if (walk.Step(*op, fonts)) {
            positioning = i;
            positioningA = walk.Text.Line.A;
            continue;
        }
        // Tested before the filter below, so that even text which is not counted marks the block
        // as complex.
        if ((k == "Tj" || k == "TJ") && !walk.SimpleLine) blockSimple = false;
        const OperatorMarks& m = marks.Of(op);
        const bool narrowed = IsNarrowed(m);
        if (!IsCountedText(*op, walk, narrowed)) continue;

        LayoutTextState& text = walk.Text;
        // An old width of 500 at size 12, with Tz 80 and a matrix a of 2, gives 500 * 12 * 1.6 /
        // 1000 = 9.6 units.
        const double width = narrowed ? walk.FromEm(m.AdaptiveOldWidth) : walk.Measured(*op);
        GapLine& line = lines.FindOrAdd(walk.Group, text.Line.Y);
        line.Scale = walk.CtmScale == 0 ? 1 : std::abs(walk.CtmScale);
        line.MinX = std::min(line.MinX, text.X);
        text.X += width;
        line.MaxX = std::max(line.MaxX, text.X);
        if (narrowed) {
            const double narrowing = walk.FromEm(m.AdaptiveOldWidth - m.AdaptiveNewWidth);
            // Widened text gives a negative value and adds nothing here, while
            // CloseGapsAfterNarrowedText does follow widening.
            if (narrowing > kLeastNarrowing) line.Shrink += narrowing;
        }
        if (!counted) {
            counted = true;
            first = GapAnchor{positioning, positioningA};
            firstY = text.Line.Y;
            firstGroup = walk.Group;
        } else if (!(std::abs(text.Line.Y - firstY) < LayoutThresholds::kOperandSameLine)) {
            singleLine = false;
        }
    }
    // Content may end without an ET, and the last block would then lose its anchor.
    flush();
    return std::move(lines.Records);
}

// Walks chunks, the text between one positioning operator and the next, and moves a chunk when its
// first counted text is reached. An operator's operands are read by Step before they are shifted,
// so X, StartX and EndX stay in the old layout throughout. Example: text from 100 to 160 narrows
// to 48, so Shrink is 12; a chunk at 160.5 moves to 148.5 and keeps its gap of 0.5.
std::vector<GapLineRef> CloseGapsAfterNarrowedText(const ContentOperatorList& operators, const FontMap& fonts,
                                                   const OperatorMarkTable& marks) {
    std::vector<GapLineRef> leftInPlace;
    GapTable<GapEntry> entries;
    GapWalk walk;
    // The shift applied to the current line origin.
    double applied = 0;
    // The current chunk: its positioning operator and a, and whether it
    // showed text yet.
    int32_t chunk = -1;
    double chunkA = 1;
    bool chunkHasText = false;

    const int32_t count = GapOperatorCount(operators);
    for (int32_t i = 0; i < count; ++i) {
        ContentOperator* op = operators[static_cast<size_t>(i)].get();
        if (!op) continue;
        const std::string& k = op->Operator;
        if (k == "BT") {
            // BT resets the line origin, so a shift made in the block before no longer carries
            // over.
            applied = 0;
            chunk = -1;
            chunkHasText = false;
        }
        if (walk.Step(*op, fonts)) {
            // Td and TD are relative to the origin that already moved.
            if (k == "Tm") applied = 0;
            chunk = i;
            chunkA = walk.Text.Line.A;
            chunkHasText = false;
            continue;
        }
        const OperatorMarks& m = marks.Of(op);
        const bool narrowed = IsNarrowed(m);
        if (!IsCountedText(*op, walk, narrowed)) continue;

        LayoutTextState& text = walk.Text;
        GapEntry* entry = entries.Find(walk.Group, text.Line.Y);
        double wanted = applied;
        if (!entry || text.X < entry->StartX - kStartSlack) {
            // No narrowed text on this baseline, or a start to the left of it: the text belongs at
            // its old place. With 12 units inherited through a Td, the difference of -12 moves it
            // back right.
            wanted = 0;
        } else if (entry->LastIndex < chunk) {
            // A later chunk: a continuation of the narrowed text, or a
            // column of its own.
            const double gap =
                std::max(1.0, text.Line.Size * LayoutThresholds::kOperandColumnGapEm * text.HorizontalScale / 100 *
                                  std::abs(text.Line.A));
            // Both ends are old positions, so this is the gap as it was drawn before fitting. Past
            // the limit the text is a column of its own: it stays, the line is reported so that
            // alignment leaves it alone too, and the entry goes so that later text does not follow
            // it.
            if (text.X - entry->EndX > gap) {
                leftInPlace.push_back(GapLineRef{entry->Y, walk.Group});
                entries.Remove(entry);
                entry = nullptr;
                wanted = 0;
            } else {
                wanted = entry->Shrink;
            }
        }
        // Once the chunk has shown text, moving its operator would move that text as well, so only
        // the first counted text can cause a shift. Without a shift, applied keeps its value.
        if (std::abs(wanted - applied) > 0.01 && chunk >= 0 && !chunkHasText) {
            ShiftPositionOperand(*operators[static_cast<size_t>(chunk)], wanted - applied, chunkA);
            applied = wanted;
        }
        chunkHasText = true;

        if (narrowed) {
            const double oldWidth = walk.FromEm(m.AdaptiveOldWidth);
            const double newWidth = walk.FromEm(m.AdaptiveNewWidth);
            // The absolute difference lets widened text in as well: Shrink then falls, and what
            // follows moves right.
            if (std::abs(oldWidth - newWidth) > kLeastNarrowing) {
                if (!entry) {
                    entry = &entries.FindOrAdd(walk.Group, text.Line.Y);
                    entry->StartX = text.X;
                    entry->EndX = text.X + oldWidth;
                    entry->Shrink = 0;
                }
                entry->Shrink += oldWidth - newWidth;
                entry->EndX = std::max(entry->EndX, text.X + oldWidth);
                // A chunk follows the entry only if it was positioned after this operator. Text
                // later in the same chunk already follows through the pen.
                entry->LastIndex = i;
            }
            text.X += oldWidth;
        } else {
            const double width = walk.Measured(*op);
            // Unchanged text extends the entry too, so the next gap is measured from the last text
            // on the line and not from the narrowed one.
            if (entry && text.X >= entry->StartX - kStartSlack) entry->EndX = std::max(entry->EndX, text.X + width);
            text.X += width;
        }
    }
    return leftInPlace;
}

namespace {

double AlignmentScale(const GapLine& line) { return line.Scale > 0 ? line.Scale : 1; }

// A line that alignment compares others with: a non-empty extent at least
// 20 / c wide.
bool IsComparableLine(const GapLine& line, double c) {
    return line.MinX < line.MaxX && line.MaxX - line.MinX >= kLeastLineWidth / c;
}

// Needs sorted input and includes both ends: in 10, 12, 12.5, 20 a value of 12 with reach 1 counts
// two.
size_t CountWithin(const std::vector<double>& sorted, double value, double reach) {
    const auto from = std::lower_bound(sorted.begin(), sorted.end(), value - reach);
    const auto to = std::upper_bound(from, sorted.end(), value + reach);
    return static_cast<size_t>(to - from);
}

// The comparable lines of each coordinate system, with their edges sorted,
// so that classifying a line costs a few binary searches. The lines of one
// group share one CTM, and so their scale.
class LineAlignmentIndex {
public:
    // Keeps a reference to the lines, and Classify recognises a member by its address, so the
    // vector must outlive the index and must not be resized.
    explicit LineAlignmentIndex(const std::vector<GapLine>& lines) : lines_(lines) {
        for (const GapLine& line : lines) {
            auto [it, added] = groups_.try_emplace(line.Group);
            Group& group = it->second;
            if (added) group.Scale = AlignmentScale(line);
            if (!IsComparableLine(line, group.Scale)) continue;
            group.Lefts.push_back(line.MinX);
            group.Rights.push_back(line.MaxX);
            group.Left = std::min(group.Left, line.MinX);
            group.Right = std::max(group.Right, line.MaxX);
        }
        for (auto& [key, group] : groups_) {
            std::sort(group.Lefts.begin(), group.Lefts.end());
            std::sort(group.Rights.begin(), group.Rights.end());
        }
    }

    LineAlignment Classify(const GapLine& line) const {
        if (!(line.MinX < line.MaxX)) return LineAlignment::None;
        const auto found = groups_.find(line.Group);
        if (found == groups_.end()) return LineAlignment::None;
        const Group& group = found->second;
        const double c = AlignmentScale(line);
        // The line itself is not compared with.
        const bool member = !lines_.empty() && &line >= lines_.data() && &line < lines_.data() + lines_.size();
        const size_t self = member && IsComparableLine(line, c) ? 1 : 0;
        const size_t others = group.Lefts.size() - self;
        // At least two other comparable lines are needed before an alignment can be told.
        if (others <= 1) return LineAlignment::None;
        // A line that was indexed lies within reach of its own edge, so taking self off cannot go
        // below zero.
        const size_t sameRight = CountWithin(group.Rights, line.MaxX, kEdgeReach / c) - self;
        const size_t sameLeft = CountWithin(group.Lefts, line.MinX, kEdgeReach / c) - self;
        const double left = std::min(line.MinX, group.Left);
        const double right = std::max(line.MaxX, group.Right);
        const double middle = (line.MinX + line.MaxX) / 2;
        // The margins matter as much as the middle: a line filling the block from 100 to 500 has
        // its middle at 300 too, but no room at either side. One from 200 to 400 has 100 on both
        // sides.
        if (std::abs(middle - (left + right) / 2) <= kMiddleReach / c && line.MinX - left >= kLeastMargin / c &&
            right - line.MaxX >= kLeastMargin / c)
            return LineAlignment::Centred;
        // More lines must share the right edge than the left, at least two of them besides this
        // one; otherwise an indented line would pass for right-aligned.
        if (sameLeft < sameRight && sameRight > 1 && line.MinX - left >= kLeastMargin / c)
            return LineAlignment::Right;
        return LineAlignment::None;
    }

private:
    struct Group {
        double Scale = 1;
        std::vector<double> Lefts, Rights;
        double Left = std::numeric_limits<double>::max();
        double Right = -std::numeric_limits<double>::max();
    };
    const std::vector<GapLine>& lines_;
    std::unordered_map<int64_t, Group> groups_;
};

}  // namespace

// Builds the whole index for a single answer. For many lines, build one LineAlignmentIndex and
// reuse it, as ApplyLineAlignment does.
LineAlignment ClassifyLineAlignment(const GapLine& line, const std::vector<GapLine>& lines) {
    return LineAlignmentIndex(lines).Classify(line);
}

void ApplyLineAlignment(const ContentOperatorList& operators, const std::vector<GapLine>& lines,
                        const std::vector<GapLineRef>& leftInPlace) {
    GapTable<GapLineRef> kept;
    for (const GapLineRef& ref : leftInPlace) kept.FindOrAdd(ref.Group, ref.Y);
    const LineAlignmentIndex index(lines);
    for (const GapLine& line : lines) {
        if (!(line.Shrink > kLeastNarrowing) || line.Anchors.empty() || kept.Find(line.Group, line.Y)) continue;
        const LineAlignment alignment = index.Classify(line);
        // Narrowing draws in the line's right end. With a Shrink of 12, a centred line moves right
        // by 6 to restore its middle and a right-aligned one by 12 to restore its edge.
        const double factor = alignment == LineAlignment::Centred ? 0.5 : alignment == LineAlignment::Right ? 1 : 0;
        const double shift = line.Shrink * factor;
        if (!(shift >= kLeastAlignShift)) continue;
        // A line may be drawn by several blocks, and each BT starts from a fresh origin, so the
        // anchors are shifted one by one.
        for (const GapAnchor& anchor : line.Anchors) {
            if (anchor.OperatorIndex < 0 || static_cast<size_t>(anchor.OperatorIndex) >= operators.size()) continue;
            if (ContentOperator* op = operators[static_cast<size_t>(anchor.OperatorIndex)].get())
                ShiftPositionOperand(*op, -shift, anchor.Scale);
        }
    }
}

// Moves the text left by delta, or right when delta is negative. Td and TD operands are multiplied
// by the matrix's a, so delta is divided by it; the Tm offset is not. With delta 12 and scale 2, a
// Td of 50 becomes 44 and a Tm offset of 300 becomes 288.
void ShiftPositionOperand(ContentOperator& op, double delta, double scale) {
    size_t index = 0;
    double moved = 0;
    if ((op.Operator == "Td" || op.Operator == "TD") && op.Operands.size() >= 2) {
        index = 0;
        moved = ToNumber(op.Operands[0], 0) - delta / (scale == 0 ? 1 : scale);
    } else if (op.Operator == "Tm" && op.Operands.size() >= 6) {
        index = 4;
        moved = ToNumber(op.Operands[4], 0) - delta;
    } else {
        return;
    }
    moved = Numbers::RoundHalfEven(moved, 4);
    // Leaves the operator untouched when damaged operands give no finite number.
    if (!std::isfinite(moved)) return;
    op.Operands[index] = MakeObj<PdfReal>(moved);
    op.Modified = true;
}

void AlignColumnGaps(const ContentOperatorList& operators, const FontMap& fonts, const OperatorMarkTable& marks) {
    const bool anyNarrowed = std::any_of(operators.begin(), operators.end(), [&](const ContentOperatorPtr& op) {
        return op && IsNarrowed(marks.Of(op.get()));
    });
    if (!anyNarrowed) return;
    // The order matters: lines are collected from the old positions, then gaps are closed, then
    // alignment adds its shift to operands that may have moved already. Anchors are indices into
    // operators, so the list must not gain or lose entries in between.
    const std::vector<GapLine> lines = CollectGapLines(operators, fonts, marks);
    const std::vector<GapLineRef> leftInPlace = CloseGapsAfterNarrowedText(operators, fonts, marks);
    ApplyLineAlignment(operators, lines, leftInPlace);
}

void RunLayoutPostPasses(const ContentOperatorList& operators, const FontMap& fonts, const OperatorMarkTable& marks,
                         TextFittingMode mode) {
    if (mode == TextFittingMode::Adaptive) AlignColumnGaps(operators, fonts, marks);
    // Runs in each fitting mode, and after the gap pass, so it is handed the operators with their
    // shifted positions.
    ReflowBackgroundRects(operators, fonts, marks);
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
