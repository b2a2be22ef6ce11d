// Filled rectangles behind text follow the text after a width change.

#include <algorithm>
#include <cmath>
#include <optional>

#include "content/fallback/FallbackFontNames.h"
#include "content/fonts/FontDecoder.h"
#include "content/fonts/WinAnsiCodec.h"
#include "content/layout/LayoutThresholds.h"
#include "core/support/Numbers.h"
#include "text/match/TextOperands.h"
#include "text/replace/LayoutPostPasses.h"
#include "text/replace/LayoutTextState.h"
#include "text/replace/NewOperators.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

// Which rectangles are a line's background (LayoutThresholds.h).
using LayoutThresholds::kBackgroundHeightEm;
using LayoutThresholds::kBaselineReachEm;
// A rectangle starting this close behind a breakpoint moves with it.
constexpr double kBreakpointSlack = 0.6;
// Smaller displacements are left alone.
constexpr double kLeastRectShift = 0.05;

// Width of the text an operator shows, in text-line units, with character
// and word spacing; 0 when unknown. Text in a fallback font that the
// stream's resources do not hold yet is measured with Helvetica widths.
double FlowShownWidth(const ContentOperator& op, const LayoutTextState& state) {
    const PdfObjPtr& last = op.Operands.back();
    double width = 0;
    std::u16string text;
    bool composite = false;
    if (state.Line.Font) {
        width = ShownOperandWidth(state.Line.Font.get(), last);
        text = DecodeShownText(op, state.Line.Font.get());
        composite = state.Line.Font->IsType0;
    } else if (const auto str = As<PdfStr>(last); str && state.FallbackName) {
        text = WinAnsiCodec::Decode(str->GetBytes());
        for (char16_t c : text) width += FallbackFontNames::GetHelveticaWidth(c);
    }
    // Written as a negated comparison so that a NaN width also counts as unknown.
    if (!(width >= 1)) return 0;
    // PDF word spacing applies to the single-byte code 32, so the blanks of composite font text
    // add nothing.
    const double blanks = composite ? 0 : CountBlanks(text);
    // Glyph widths are thousandths of the font size. A width of 2500 at size 10 with 5 characters
    // spaced 0.2 and one blank spaced 1 gives 25 + 1 + 1 = 27, before horizontal scale and the
    // matrix.
    return (width / 1000 * state.Line.Size + static_cast<double>(text.size()) * state.CharSpacing +
            blanks * state.WordSpacing) *
           state.HorizontalScale / 100 * state.Line.A;
}

// A width-changed span while it is open: its new width so far, its old width
// and where it began before the shifts of the line.
struct OpenSpan {
    bool Open = false;
    double NewWidth = 0;
    double OldWidth = 0;
    // In the coordinates of the old layout, which the rectangles still have.
    double Start = 0;
};

bool AnyWidthChange(const ContentOperatorList& operators, const OperatorMarkTable& marks) {
    for (const ContentOperatorPtr& op : operators)
        if (op && marks.Of(op.get()).WidthDelta != 0) return true;
    return false;
}

// Pass 1: the blocks with their baselines and the displacement of their
// text after each width-changed span.
std::vector<FlowBlockInfo> ReadFlowBlocks(const ContentOperatorList& operators, const FontMap& fonts,
                                          const OperatorMarkTable& marks) {
    // A block gets in only at its ET, so both its indices are set and the list is in stream order.
    std::vector<FlowBlockInfo> blocks;
    std::optional<FlowBlockInfo> block;
    OpenSpan span;
    LayoutTextState state;
    // Shift accumulated on the current line.
    double shift = 0;
    const int32_t count = static_cast<int32_t>(std::min<size_t>(operators.size(), INT32_MAX));
    for (int32_t i = 0; i < count; ++i) {
        const ContentOperatorPtr& op = operators[static_cast<size_t>(i)];
        if (!op) continue;
        const std::string& k = op->Operator;
        if (k == "BT") {
            block.emplace();
            block->BtIndex = i;
            state.Apply(*op, fonts);
            shift = 0;
            continue;
        }
        if (k == "ET") {
            if (!block) continue;
            // The size in force at ET stands for the whole block when rectangles are matched.
            block->FontSize = state.Line.Size;
            block->EtIndex = i;
            block->Finish();
            blocks.push_back(std::move(*block));
            block.reset();
            continue;
        }
        // Applied outside text blocks too, so that state set there is known when the next block
        // opens.
        const bool positioned = state.Apply(*op, fonts);
        if (!block) continue;
        if (positioned) {
            // Text placed anew does not inherit the displacement of what came before it: the shift
            // restarts at 0 from here, and a span still open is dropped.
            block->Breakpoints.push_back({state.X, 0});
            span = {};
            shift = 0;
            continue;
        }
        if (!IsTextShowOperator(k) || op->Operands.empty()) continue;
        if (std::isfinite(state.Line.Y)) block->BaselineYs.push_back(state.Line.Y);
        const double width = FlowShownWidth(*op, state);
        const OperatorMarks& m = marks.Of(op.get());
        // The X of the state already includes the shifts of earlier spans on the line, so they are
        // taken off to get the old position. One operator can both open and close a span.
        if (!span.Open && m.OriginalWidth > 0 && m.WidthDelta != 0)
            span = OpenSpan{true, 0, m.OriginalWidth / 1000.0 * state.Line.Size * state.Line.A, state.X - shift};
        if (span.Open) {
            span.NewWidth += width;
            if (m.WidthChangeEnd) {
                block->HasWidthChange = true;
                shift += span.NewWidth - span.OldWidth;
                // The breakpoint lies at the old end of the span. A span from 100 with old width
                // 50 and new width 62 records {150, 12}. If the next one opens at X 172, its start
                // is 160; going from 20 to 15 wide, it records {180, 7}.
                block->Breakpoints.push_back({span.Start + span.OldWidth, shift});
                span = {};
            }
        }
        state.X += width;
    }
    return blocks;
}

}  // namespace

// Must run before ShiftAt or MatchFlowBlock, whose binary searches need the sorted baselines and
// byX_.
void FlowBlockInfo::Finish() {
    std::sort(BaselineYs.begin(), BaselineYs.end());
    BaselineYs.erase(std::unique(BaselineYs.begin(), BaselineYs.end()), BaselineYs.end());
    byX_.clear();
    byX_.reserve(Breakpoints.size());
    // A NaN position would break the ordering that the sort relies on.
    for (size_t k = 0; k < Breakpoints.size(); ++k)
        if (!std::isnan(Breakpoints[k].X)) byX_.emplace_back(Breakpoints[k].X, k);
    std::stable_sort(byX_.begin(), byX_.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
    // Each entry takes the latest recorded breakpoint at or left of it, so later lines win over
    // earlier ones. With {150, 12} recorded before {50, 0}, the entry at 150 also points to the
    // second, and ShiftAt(200) gives 0.
    for (size_t k = 1; k < byX_.size(); ++k) byX_[k].second = std::max(byX_[k].second, byX_[k - 1].second);
}

double FlowBlockInfo::ShiftAt(double x) const {
    if (std::isnan(x)) return 0;
    const auto end = std::upper_bound(byX_.begin(), byX_.end(), x,
                                      [](double value, const auto& entry) { return value < entry.first; });
    // Left of the first breakpoint nothing has moved.
    if (end == byX_.begin()) return 0;
    return Breakpoints[std::prev(end)->second].Shift;
}

const FlowBlockInfo* MatchFlowBlock(const FlowBlockInfo* block, double y, double height) {
    if (!block || !(height <= kBackgroundHeightEm * block->FontSize)) return nullptr;
    const double reach = kBaselineReachEm * block->FontSize;
    // The first baseline not below the reach is the only one to test: if it lies too high, so do
    // the rest.
    const auto near = std::lower_bound(block->BaselineYs.begin(), block->BaselineYs.end(), y - reach);
    return near != block->BaselineYs.end() && *near <= y + reach ? block : nullptr;
}

void ReflowBackgroundRects(const ContentOperatorList& operators, const FontMap& fonts,
                           const OperatorMarkTable& marks) {
    if (!AnyWidthChange(operators, marks)) return;
    const std::vector<FlowBlockInfo> blocks = ReadFlowBlocks(operators, fonts, marks);

    // Pass 2: the rectangles between the blocks.
    const FlowBlockInfo* previous = nullptr;
    size_t next = 0;
    const size_t count = operators.size();
    for (size_t i = 0; i < count; ++i) {
        if (next < blocks.size() && i == static_cast<size_t>(blocks[next].BtIndex)) {
            previous = &blocks[next];
            // Jumps to the ET, and the loop steps past it, so rectangles inside a text block are
            // not touched.
            i = static_cast<size_t>(blocks[next].EtIndex);
            ++next;
            continue;
        }
        ContentOperator* op = operators[i].get();
        // The fill must directly follow the rectangle; one painted any other way stays where it
        // is.
        if (!op || op->Operator != "re" || op->Operands.size() < 4 || i + 1 >= count || !operators[i + 1]) continue;
        const std::string& paint = operators[i + 1]->Operator;
        if (paint != "f" && paint != "F") continue;
        const double x = ToNumber(op->Operands[0], 0);
        const double y = ToNumber(op->Operands[1], 0);
        // A PDF rectangle may have a negative height.
        const double height = std::abs(ToNumber(op->Operands[3], 0));
        const FlowBlockInfo* following = next < blocks.size() ? &blocks[next] : nullptr;
        // The block before the rectangle has precedence; the one after it covers a background
        // drawn ahead of its text.
        const FlowBlockInfo* block = MatchFlowBlock(previous, y, height);
        if (!block) block = MatchFlowBlock(following, y, height);
        if (!block || !block->HasWidthChange) continue;
        // With a breakpoint {150, 12}, a rectangle at 149.5 is looked up at 150.1 and moves to
        // 161.5.
        const double shift = block->ShiftAt(x + kBreakpointSlack);
        if (!(std::abs(shift) > kLeastRectShift)) continue;
        const double moved = Numbers::RoundHalfEven(x + shift, 4);
        if (!std::isfinite(moved)) continue;
        // Only x changes; the rectangle keeps its width.
        op->Operands[0] = MakeObj<PdfReal>(moved);
        op->Modified = true;
    }
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
