#include "text/replace/OperatorRewriter.h"

#include <cmath>

#include "content/fonts/FontDecoder.h"
#include "content/layout/LayoutThresholds.h"
#include "content/layout/PlacedGaps.h"
#include "content/stream/ContentKeyword.h"
#include "core/support/Unicode.h"
#include "core/support/Wrap.h"
#include "content/interpret/GlyphIterator.h"
#include "text/match/RunGaps.h"
#include "text/match/TextOperands.h"
#include "text/match/WordGaps.h"
#include "text/replace/CellRoom.h"
#include "text/replace/ChangedGlyphs.h"
#include "text/replace/ChangedSegmentFitting.h"
#include "text/replace/FallbackRuns.h"
#include "text/replace/LineGeometry.h"
#include "text/replace/NewOperators.h"
#include "text/replace/TextFitting.h"
#include "text/replace/TextStyling.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

// Old texts this long whose middle grew take the long-text path.
constexpr size_t kLongTextLength = 20;

bool HasAny(const std::optional<std::vector<int32_t>>& indices) { return indices && !indices->empty(); }

// Whether the font lacks a character of the text (one its embedded program
// has is added to the font when the text is encoded).
bool LacksChars(FontInfo* font, std::u16string_view text, PdfDocument* doc) {
    return HasAny(FontDecoder::FindMissingChars(font, text, doc));
}

// Whether the new text needs a character the operator's font cannot show.
// Missing characters are looked for only with a document. For a TJ in a
// composite font only the changed ranges are searched (when there are any).
bool NeedsOtherFonts(FontInfo* font, bool isArray, std::u16string_view oldText, std::u16string_view currentText,
                     PdfDocument* doc) {
    if (!doc) return false;
    if (isArray && font && font->IsType0) {
        if (auto ranges = MatchFinder::ComputeChangedRanges(oldText, currentText)) {
            for (const TextRange& range : *ranges) {
                if (range.Start < 0 || range.Length <= 0) continue;
                const size_t start = static_cast<size_t>(range.Start);
                if (start >= currentText.size()) continue;
                if (LacksChars(font, currentText.substr(start, range.Length), doc)) {
                    return true;
                }
            }
            return false;
        }
    }
    return LacksChars(font, currentText, doc);
}

// A push (page space) of a line's last text smaller than this is left.
constexpr double kLeastPush = 0.05;

// A TJ number this far (thousandths of an em) ahead, or back, ends a cell.
constexpr double kCellJump = LayoutThresholds::kPlacedCellGapEm * 1000;
constexpr double kCellBack = LayoutThresholds::kPlacedBackEm * 1000;

// The number that keeps what follows a narrowed TJ where it was, put at the
// end of the changed text's cell (before a jump to another cell, else at
// the array's end, or before its last word when that word goes on in the
// next operator), so that the rest of the cell closes up behind the new
// text and the gap falls between words. Unchanged when the text did not
// narrow or nothing follows the change; null when the gap has no place.
std::shared_ptr<PdfArray> CompensateAtCellEnd(FontInfo* font, const PdfArray& old,
                                              std::shared_ptr<PdfArray> rebuilt, std::u16string_view oldText,
                                              std::u16string_view newText, bool wordGoesOn) {
    if (!rebuilt || !font || !font->HasWidths) return rebuilt;
    const AffixLengths affixes = MatchFinder::CommonAffixes(oldText, newText);
    if (affixes.Suffix <= 0) return rebuilt;
    const int32_t w0 = FontDecoder::GetTjArrayWidth(font, old);
    const int32_t w1 = FontDecoder::GetTjArrayWidth(font, *rebuilt);
    if (w0 < 0 || w1 < 0 || w1 >= w0) return rebuilt;
    const size_t changeEnd = newText.size() - static_cast<size_t>(affixes.Suffix);
    size_t seen = 0;
    size_t at = rebuilt->Items.size();
    for (size_t k = 0; k < rebuilt->Items.size(); ++k) {
        const PdfObjPtr& item = rebuilt->Items[k];
        if (const auto str = As<PdfStr>(item)) {
            seen += FontDecoder::DecodeText(font, *str).size();
        } else if (seen > changeEnd || (seen == changeEnd && k > 0)) {
            const double n = ToNumber(item, 0);
            if (-n > kCellJump || n > kCellBack) {
                at = k;
                break;
            }
        }
    }
    const PdfObjPtr number = MakeObj<PdfReal>(static_cast<double>(Wrap::Sub32(w1, w0)));
    if (at == rebuilt->Items.size() && wordGoesOn && !newText.empty() && !Unicode::IsWhiteSpace(newText.back())) {
        // The last word goes on in the next operator: the gap goes before
        // it, after the last blank past the change.
        const size_t blank = newText.find_last_of(u' ');
        if (blank == std::u16string_view::npos || blank < changeEnd) return nullptr;
        seen = 0;
        for (size_t k = 0; k < rebuilt->Items.size(); ++k) {
            const auto str = As<PdfStr>(rebuilt->Items[k]);
            if (!str) continue;
            const size_t length = FontDecoder::DecodeText(font, *str).size();
            if (blank >= seen + length) {
                seen += length;
                continue;
            }
            const size_t cut = blank + 1 - seen;
            const size_t perChar = font->IsType0 ? 2 : 1;
            const size_t bytes = str->GetBytes().size();
            if (bytes != length * perChar) return nullptr;
            auto& items = rebuilt->Items;
            const auto pos = items.begin() + static_cast<std::ptrdiff_t>(k);
            if (cut >= length) {
                items.insert(pos + 1, number);
            } else {
                const int32_t split = static_cast<int32_t>(cut * perChar);
                auto head = SliceShownString(*str, 0, split);
                auto tail = SliceShownString(*str, split, static_cast<int32_t>(bytes));
                *pos = head;
                items.insert(items.begin() + static_cast<std::ptrdiff_t>(k) + 1, {number, tail});
            }
            return rebuilt;
        }
        return nullptr;
    }
    rebuilt->Items.insert(rebuilt->Items.begin() + static_cast<std::ptrdiff_t>(at), number);
    return rebuilt;
}

// The stretches [begin, end) of newText that changed: with two or more
// edits (old text positions, in order) one per edit, without the letters
// its old and new text share at either end; else the one between the
// common prefix and suffix of the texts.
std::vector<std::pair<size_t, size_t>> ChangedStretches(std::u16string_view oldText, std::u16string_view newText,
                                                        const std::vector<FontDecoder::TjTextEdit>* edits) {
    std::vector<std::pair<size_t, size_t>> stretches;
    if (edits && edits->size() >= 2) {
        int64_t shift = 0;
        for (const FontDecoder::TjTextEdit& e : *edits) {
            if (e.Start > e.End || e.End > oldText.size()) {
                stretches.clear();
                break;
            }
            const AffixLengths own = MatchFinder::CommonAffixes(oldText.substr(e.Start, e.End - e.Start), e.Text);
            const int64_t start = static_cast<int64_t>(e.Start) + shift;
            const int64_t end = start + static_cast<int64_t>(e.Text.size());
            shift += static_cast<int64_t>(e.Text.size()) - static_cast<int64_t>(e.End - e.Start);
            if (start < 0 || end > static_cast<int64_t>(newText.size())) {
                stretches.clear();
                break;
            }
            const int64_t b = std::min<int64_t>(end, start + std::max(own.Prefix, 0));
            const int64_t en = std::max<int64_t>(b, end - std::max(own.Suffix, 0));
            stretches.emplace_back(static_cast<size_t>(b), static_cast<size_t>(en));
        }
    }
    if (stretches.empty()) {
        const AffixLengths affixes = MatchFinder::CommonAffixes(oldText, newText);
        const size_t end = newText.size() - std::min<size_t>(newText.size(), std::max(affixes.Suffix, 0));
        stretches.emplace_back(std::min<size_t>(end, std::max(affixes.Prefix, 0)), end);
    }
    return stretches;
}

// A wider text in a TJ: the word gaps after the change, up to the end of
// its cell, take what they can of the growth (a number before each word
// they shrink), so the cell keeps its end as a typesetter tightens a
// justified line; what they cannot take goes to the word gaps before the
// change, back to the start of its cell in this TJ (the first glyph stays),
// so the line keeps its start too. Unchanged when the text did not widen or
// its glyphs do not spell it.
// On a line that ends at its block's right edge (drawn) the gaps give more.
std::shared_ptr<PdfArray> AbsorbInWordGaps(const ContentOperator& op, const PdfObjPtr& oldOperand,
                                           std::shared_ptr<PdfArray> rebuilt, std::u16string_view oldText,
                                           std::u16string_view newText, const ContentState& pen,
                                           const DrawnCells* drawn,
                                           const std::vector<FontDecoder::TjTextEdit>* edits,
                                           const ContentOperator* original) {
    using namespace changed_glyphs;
    if (!rebuilt) return rebuilt;
    const TextState& ts = pen.Graphics().Text;
    const double step = ts.FontSize.value_or(0) * ts.HorizontalScaling / 100;
    if (!(std::abs(step) > 1e-9)) return rebuilt;
    ContentOperator before = op, after = op;
    before.Operands.back() = oldOperand;
    after.Operands.back() = rebuilt;
    double growth = GlyphIterator::Measure(after, pen).Advance - GlyphIterator::Measure(before, pen).Advance;
    if (!(growth > 1e-3) || !std::isfinite(growth)) return rebuilt;
    // The changed stretches of the new text: one per edit, or the middle
    // between the common prefix and suffix.
    const std::vector<std::pair<size_t, size_t>> changes = ChangedStretches(oldText, newText, edits);
    const size_t changeBegin = changes.front().first;
    const size_t changeEnd = changes.front().second;
    auto inAnyChange = [&](size_t at) {
        for (const auto& [b, e] : changes)
            if (at > b && at < e) return true;
        return false;
    };

    std::vector<Glyph> glyphs;
    GlyphIterator::Layout(after, pen, -1, 0, [&](const Glyph& g) { glyphs.push_back(g); });
    const double em = std::abs(step);
    std::vector<size_t> starts, startsBefore;
    std::vector<double> gaps, ems, gapsBefore, emsBefore;
    std::u16string spelled;
    for (const Glyph& g : glyphs) spelled += g.Text;
    if (spelled != newText) return rebuilt;
    size_t lastInk = glyphs.size(), at = 0;
    for (size_t k = 0; k < glyphs.size(); at += glyphs[k].Text.size(), ++k) {
        const Glyph& g = glyphs[k];
        const bool blank = IsBlankText(g.Text);
        const bool inChange = inAnyChange(at);
        if (!inChange && k > 0 && lastInk < glyphs.size()) {
            const double gap = g.Pen - (glyphs[k - 1].Pen + glyphs[k - 1].Advance);
            const bool cellBreak = PlacedGaps::CellBreak(gap, em);
            const bool wordStart = !blank && (IsBlankText(glyphs[k - 1].Text) || PlacedGaps::WordGap(gap, em));
            std::vector<size_t>& into = at >= changeEnd && at > changeBegin ? starts : startsBefore;
            // The end of the cell after the change; the start of the cell
            // that holds it before.
            if (cellBreak && &into == &starts) break;
            if (cellBreak) {
                startsBefore.clear(), gapsBefore.clear(), emsBefore.clear();
            } else if (wordStart) {
                into.push_back(k);
                (&into == &starts ? gaps : gapsBefore).push_back(g.Pen - (glyphs[lastInk].Pen + glyphs[lastInk].Advance));
                (&into == &starts ? ems : emsBefore).push_back(em);
            }
        }
        if (!blank) lastInk = k;
    }
    if (starts.empty() && startsBefore.empty()) return rebuilt;

    double floorEm = kShrunkGapEm;
    if (drawn) {
        std::optional<Glyph> firstOld, lastOld;
        GlyphIterator::Layout(before, pen, -1, 0, [&](const Glyph& g) {
            if (!firstOld) firstOld = g;
            if (!IsBlankText(g.Text)) lastOld = g;
        });
        // Where the operator was drawn: the text before it on the line may
        // have pushed it since.
        const std::optional<DrawnBox> box = DrawnBoxOf(*drawn, original);
        double push = 0;
        if (box && firstOld) push = firstOld->Start.X - box->InkX0;
        if (lastOld &&
            EndsAtTextEdge(*drawn, lastOld->Start.X + lastOld->Width - push, lastOld->Start.Y, lastOld->EmSize)) {
            floorEm = kTightGapEm;
            // A line that must keep its end: its gaps take the push too.
            const Engine::Matrix r = Engine::Matrix::Multiply(pen.TextMatrix(), pen.Graphics().Ctm);
            const double scale = std::hypot(r.A, r.B);
            if (push > kLeastPush && scale > 0 && std::isfinite(push / scale)) growth += push / scale;
        }
    }
    std::vector<double> shares = ShrinkGaps(gaps, ems, growth, floorEm);
    double taken = 0;
    for (double s : shares) taken += s;
    const std::vector<double> sharesBefore = ShrinkGaps(gapsBefore, emsBefore, growth - taken, floorEm);
    for (double s : sharesBefore) taken += s;
    starts.insert(starts.begin(), startsBefore.begin(), startsBefore.end());
    shares.insert(shares.begin(), sharesBefore.begin(), sharesBefore.end());
    // What the gaps cannot take runs past the end: this runs without
    // fitting, which draws the new words at their own size and spacing.
    std::vector<PdfObjPtr> items;
    CutPoint piece{0, 0};
    for (size_t k = 0; k < starts.size(); ++k) {
        if (!(shares[k] > 1e-6)) continue;
        const Glyph& g = glyphs[starts[k]];
        const CutPoint cut{g.Item < 0 ? 0 : static_cast<size_t>(g.Item), g.ByteStart};
        std::vector<PdfObjPtr> part = ElementsBetween(rebuilt->Items, piece, cut);
        items.insert(items.end(), part.begin(), part.end());
        items.push_back(RoundedReal(shares[k] * 1000 / step, 3));
        piece = cut;
    }
    std::vector<PdfObjPtr> part = ElementsBetween(rebuilt->Items, piece, CutPoint{rebuilt->Items.size(), 0});
    items.insert(items.end(), part.begin(), part.end());
    return MakeObj<PdfArray>(std::move(items));
}

// The operator ends the text object or moves to another line.
bool EndsLine(const ContentOperator& op) {
    const Keyword k = KeywordOf(op);
    return k == Keyword::ET || k == Keyword::TStar || k == Keyword::Quote || k == Keyword::DoubleQuote ||
           ((k == Keyword::Td || k == Keyword::TD) && op.Operands.size() >= 2 &&
            std::abs(ToNumber(op.Operands[1], 0)) >= 0.5);
}

}  // namespace

// The rest of a word a span rewrite already placed (the Tm before each of
// its operators) follows this operator's new end: each of those operators
// moves by the growth `tail` (text space along the line), so that the two
// rewrites of the line move the word once, by their sum.
void OperatorRewriter::MovePlacedWordRest(const ContentOperatorList& operators, size_t index, double tail,
                                          const Engine::Matrix& line) {
    for (size_t j = index + 1; j < operators.size(); ++j) {
        const ContentOperatorPtr& next = operators[j];
        if (!next) continue;
        if (EndsLine(*next)) return;
        if (!IsTextShowOperator(next->Operator)) continue;
        bool moved = false;
        for (const ContentOperatorPtr& before : stream_.Edits.InsertedBefore(next.get())) {
            if (!before || before->Operator != "Tm" || before->Operands.size() != 6) continue;
            before->Operands[4] = RoundedReal(ToNumber(before->Operands[4], 0) + tail * line.A, 4);
            before->Operands[5] = RoundedReal(ToNumber(before->Operands[5], 0) + tail * line.B, 4);
            moved = true;
        }
        if (!moved) return;
        // The word ends in this operator unless its text ends in a letter.
        const ContentState& pen = PenAt(operators, static_cast<int32_t>(j));
        const OperatorMarks& marks = stream_.Marks.Of(next.get());
        const std::u16string text =
            marks.ReplacedText ? *marks.ReplacedText : DecodeShownText(*next, pen.Graphics().Text.Font.get());
        if (text.empty() || Unicode::IsWhiteSpace(text.back()) || text.find(u' ') != std::u16string::npos) return;
    }
}

// The stream's text as drawn, read once (earlier rewrites of the stream may
// already show in it; only lines of other words are asked about).
bool OperatorRewriter::LastWordGoesOn(const ContentOperatorList& operators, int32_t index, std::u16string_view oldText,
                                      std::u16string_view newText, const TextGraphicsState& state) {
    if (oldText.empty() || newText.empty() || Unicode::IsWhiteSpace(oldText.back()) ||
        Unicode::IsWhiteSpace(newText.back()))
        return false;
    const size_t at = static_cast<size_t>(index);
    if (PenMattersAfter(operators, at) || !TextGoesOnAfter(operators, at)) return false;
    const ContentState& pen = PenAt(operators, index);
    const TextState& ts = pen.Graphics().Text;
    const double em = std::abs(ts.FontSize.value_or(0) * ts.HorizontalScaling / 100);
    if (!(em > 0)) return false;
    const Engine::Matrix& line = pen.LineMatrix();
    const Engine::Matrix& text = pen.TextMatrix();
    const double start = line.A != 0 ? (text.E - line.E) / line.A : 0;
    const double end = start + GlyphIterator::Measure(*operators[at], pen).Advance;
    return changed_glyphs::MovesAroundNextText(operators, at, stream_.Fonts, state.Font, state.FontSize,
                                               ts.HorizontalScaling, end, LayoutThresholds::kPlacedWordGapEm * em,
                                               ts.CharSpacing, ts.WordSpacing)
               .Into != nullptr;
}

const DrawnCells* OperatorRewriter::DrawnText(const ContentOperatorList&) { return &DrawnCellsOf(stream_); }

const BlockStarts* OperatorRewriter::StartsFor(const ContentOperatorList& operators) {
    if (!starts_ || !starts_->Covers(operators)) starts_.emplace(operators);
    return &*starts_;
}

const ContentState& OperatorRewriter::PenAt(const ContentOperatorList& operators, int32_t index) {
    if (!pens_ || penList_ != &operators) {
        pens_.emplace(operators, stream_.Fonts, stream_.Edits);
        penList_ = &operators;
    }
    return pens_->At(index);
}

// The long-text path: a long text whose middle grew, written as prefix,
// fitted middle and suffix when the middle fits at the scale floor.
bool OperatorRewriter::TryLongText(const ContentOperatorList& operators, int32_t index, std::u16string_view oldText,
                                   std::u16string_view currentText, const TextGraphicsState& state, int32_t oldWidth,
                                   bool hex, bool preserve, const std::vector<TextRange>* changedRanges,
                                   RewriteOutcome& rewrite) {
    const PdfFindReplaceOptions& options = stream_.Options();
    const TextFittingMode mode = options.TextFitting;
    const double pageWidth = stream_.PageWidth;
    if (mode != TextFittingMode::FitToPage && mode != TextFittingMode::Adaptive) return false;
    if (!(oldText.size() < currentText.size()) || !(pageWidth > 0) || oldText.size() < kLongTextLength) return false;
    const AffixLengths affixes = MatchFinder::CommonAffixes(oldText, currentText);
    const int32_t p = affixes.Prefix;
    const int32_t s = affixes.Suffix;
    if (p <= 0 && s <= 0) return false;

    const double scale = state.EffectiveXScale();
    double eff = state.HorizontalScale / 100 * (scale == 0 ? 1 : scale);
    if (!(eff > 0)) eff = 1;
    const double room = pageWidth - kRightMargin - state.CurrentX;
    const double average = oldWidth < 1 ? 500 : static_cast<double>(oldWidth) / oldText.size();
    const double floor = TextFitting::ScaleFloor(options.MinHorizontalScale);
    const double k = average / 1000 * state.FontSize * eff;
    const double middle = static_cast<double>(currentText.size()) - p - s;
    // The unchanged prefix and suffix at full width, the middle at the floor.
    const double need = floor / 100 * middle * k + p * k + s * k;
    if (!std::isfinite(need) || !std::isfinite(room) || !(need <= room)) return false;

    rewrite.Handled = true;
    const StylingState styling = StylingState::Of(state);
    rewrite.Inserted = ChangedSegmentFitting(stream_).EmitFittedReplacement(
        operators, index, oldText, currentText, p, s, state.Font.get(), FittingState::Of(state), hex, preserve,
        &styling, changedRanges);
    return true;
}

bool OperatorRewriter::RunsPastMargin(const ContentOperatorList& operators, int32_t index,
                                      const TextGraphicsState& state, std::u16string_view text, int32_t newWidth) {
    if (!(stream_.PageWidth > 0)) return false;
    const FittingState s = FittingState::Of(state);
    // Where the operator's text starts on the page (its line may start
    // further left).
    const ContentState& pen = PenAt(operators, index);
    const Engine::Matrix start = Engine::Matrix::Multiply(pen.TextMatrix(), pen.Graphics().Ctm);
    const double z = TextFitting::ComputeFitToPageScale(newWidth, text, stream_.Options().MinHorizontalScale,
                                                        s.HorizontalScale, start.E, stream_.PageWidth, s.FontSize,
                                                        s.Scale);
    return std::abs(z - s.HorizontalScale) > 0.1;
}

bool OperatorRewriter::TryTailShift(const ContentOperatorList& operators, int32_t index,
                                    const TextGraphicsState& state, int32_t oldWidth, int32_t newWidth) {
    double shift = 0, rightEnd = 0, gap = 0;
    const auto targets = ComputeTailShiftTargets(operators, stream_.Fonts, state.Font, index, index, oldWidth,
                                                 newWidth, shift, rightEnd, gap, true, StartsFor(operators),
                                                 state.FontSize);
    if (!targets) return false;
    const double limit = LimitWithinCell(PageLimitOnLine(stream_, state), stream_, index, state);
    if (!(limit > 0) || !(limit >= rightEnd) || !ShiftStaysInColumn(shift, stream_, index, state)) return false;
    ApplyTailShift(*targets, shift);
    return true;
}

RewriteOutcome OperatorRewriter::RewriteChangedOperator(const ContentOperatorList& operators, int32_t index,
                                                        std::u16string_view oldText, std::u16string_view currentText,
                                                        const std::vector<TextRange>* changedRanges,
                                                        const TextGraphicsState& state,
                                                        const std::vector<FontDecoder::TjTextEdit>* pieceEdits) {
    RewriteOutcome rewrite;
    // One changed piece only places the glyph rewrite; the TJ rewrites
    // take the pieces' edits when there are several.
    const std::vector<FontDecoder::TjTextEdit>* edits =
        pieceEdits && pieceEdits->size() >= 2 ? pieceEdits : nullptr;
    if (index < 0 || static_cast<size_t>(index) >= operators.size() || !operators[index]) return rewrite;
    const ContentOperatorPtr& op = operators[static_cast<size_t>(index)];
    PdfDocument* doc = stream_.Document();
    const PdfObjPtr operand = GetStringOperand(*op);
    if (!operand) return rewrite;
    const bool isArray = Is<PdfArray>(operand);
    const bool hex = IsHexOperand(operand);
    FontInfo* font = state.Font.get();
    const TextFittingMode mode = stream_.Options().TextFitting;

    // In Adaptive mode a wider text is capped only when more text follows
    // on its line.
    const bool preserve = mode != TextFittingMode::Adaptive || TextAheadOf(stream_, index).Follows();

    // Only the changed words drawn anew, the rest keeping its codes and
    // places; true when that settled the operator (rewritten, or left as it
    // was because the new words do not fit).
    auto rewriteGlyphs = [&](bool onlyLeftAligned) {
        const ChangedGlyphsOutcome glyphs =
            RewriteChangedGlyphs(stream_, operators, index, oldText, currentText, PenAt(operators, index), state,
                                 [&](int32_t j) -> const ContentState& { return PenAt(operators, j); },
                                 pieceEdits, onlyLeftAligned);
        if (glyphs.Rewritten) {
            rewrite.Handled = true;
            rewrite.Inserted = glyphs.Grown;
            rewrite.UsedFallbackFonts = glyphs.UsedFallbackFonts;
        }
        rewrite.Unfit = glyphs.Unfit;
        return glyphs.Rewritten || !glyphs.Unfit.empty();
    };

    // Text the font cannot show goes out as runs in fallback fonts.
    if (NeedsOtherFonts(font, isArray, oldText, currentText, doc)) {
        if (rewriteGlyphs(false)) return rewrite;
        FallbackLine line;
        line.Preserve = preserve;
        line.TailShift = [&](int32_t w0, int32_t w1) { return TryTailShift(operators, index, state, w0, w1); };
        line.ChangedRanges = changedRanges;
        const int32_t moved = ShowThroughFallbackFonts(stream_, operators, index, oldText, currentText, state, line);
        if (moved < 0) return rewrite;
        rewrite.Handled = true;
        rewrite.Inserted = moved;
        rewrite.UsedFallbackFonts = true;
        return rewrite;
    }

    const int32_t w0 = ShownOperandWidth(font, operand);
    // How much wider the new text is (thousandths of an em; fitting modes
    // only).
    int32_t growth = 0;
    if (mode != TextFittingMode::None) {
        const auto now = FontDecoder::EncodeTextMapped(font, currentText, hex);
        const auto was = FontDecoder::EncodeTextMapped(font, oldText, hex);
        if (now && was) growth = FontDecoder::GetStringWidth(font, *now) - FontDecoder::GetStringWidth(font, *was);
    }
    const bool widens = growth > 0;
    // The cells of a table row drawn as one text: a wider text in a
    // left-aligned cell, which the fitting would narrow or push with the
    // whole row, is rewritten glyph by glyph, so the other cells keep their
    // places and the new words keep to their cell.
    const bool row = widens && HoldsCellsOfARow(stream_, index);
    if (widens && row && (mode == TextFittingMode::Adaptive || mode == TextFittingMode::PreserveWidth) &&
        rewriteGlyphs(true))
        return rewrite;
    // PreserveWidth, and FitToPage when the text would run past the margin,
    // narrow a wider text (PreserveWidth also widens a narrower one): only
    // its changed words are drawn anew, with a scale of their own, and the
    // words around them keep their glyphs, scale and places (a scale set
    // for the whole operator would scale them too).
    if (((widens && !row) || (growth < 0 && mode == TextFittingMode::PreserveWidth)) &&
        (mode == TextFittingMode::PreserveWidth ||
                          (mode == TextFittingMode::FitToPage && w0 > 0 && RunsPastMargin(operators, index, state, currentText, w0 + growth))) &&
        rewriteGlyphs(false))
        return rewrite;
    if (!isArray &&
        TryLongText(operators, index, oldText, currentText, state, w0, hex, preserve, changedRanges, rewrite))
        return rewrite;

    // Re-encode in the operator's own font.
    PdfObjPtr replaced;
    if (auto array = As<PdfArray>(operand)) {
        const bool adaptive = mode == TextFittingMode::Adaptive;
        // The compensation of a narrowed text goes to the end of its cell.
        auto rebuilt = doc ? FontDecoder::ReplaceTjArrayTextAddingGlyphs(font, *array, currentText, doc, true, edits)
                           : FontDecoder::ReplaceTjArrayText(font, *array, currentText, true, edits);
        // Adaptive lets the rest of the line close up behind a narrower
        // text, but not when its last word goes on in the next operator,
        // placed where this one's pen ends (groff's split words): that word
        // would come apart, so the gap goes before it, as in the other modes.
        const bool keepLastWord = adaptive && LastWordGoesOn(operators, index, oldText, currentText, state);
        replaced = adaptive && !keepLastWord
                       ? rebuilt
                       : CompensateAtCellEnd(font, *array, rebuilt, oldText, currentText,
                                             TextGoesOnAfter(operators, static_cast<size_t>(index)));
        // Only a text that may have widened is laid out again.
        if (mode == TextFittingMode::None && replaced &&
            (currentText.size() > oldText.size() || ShownOperandWidth(font, replaced) > w0))
            replaced = AbsorbInWordGaps(*op, operand, As<PdfArray>(replaced), oldText, currentText,
                                        PenAt(operators, index), DrawnText(operators), edits, op.get());
        if (!replaced)
            replaced = doc ? FontDecoder::ReplaceTjArrayTextAddingGlyphs(font, *array, currentText, doc, false, edits)
                           : FontDecoder::ReplaceTjArrayText(font, *array, currentText, false, edits);
    } else {
        replaced = doc ? FontDecoder::EncodeText(font, currentText, hex, doc)
                       : FontDecoder::EncodeTextMapped(font, currentText, hex);
        // A wider line drawn as one string and justified by Tw: its word
        // gaps take the growth, as numbers of a TJ, so it keeps its end.
        if (mode == TextFittingMode::None && replaced && op->Operator == "Tj" && op->Operands.size() == 1 &&
            std::abs(state.WordSpacing) > 1e-6 && ShownOperandWidth(font, replaced) > w0) {
            auto single = MakeObj<PdfArray>();
            single->Items.push_back(replaced);
            ContentOperator asArray = *op;
            asArray.Operator = "TJ";
            const PdfObjPtr oldArray = [&] {
                auto a = MakeObj<PdfArray>();
                a->Items.push_back(operand);
                return a;
            }();
            auto spread = AbsorbInWordGaps(asArray, oldArray, single, oldText, currentText, PenAt(operators, index),
                                           DrawnText(operators), edits, op.get());
            if (spread && spread != single && spread->Items.size() > 1) {
                op->Operator = "TJ";
                replaced = spread;
            }
        }
    }
    if (!replaced) return rewrite;
    op->Operands.back() = replaced;
    op->Modified = true;
    rewrite.Handled = true;

    // Width bookkeeping for the background-rectangle reflow.
    const int32_t w1 = ShownOperandWidth(font, replaced);
    if (w0 > 0 && w1 >= 0 && w1 != w0) {
        OperatorMarks& marks = stream_.Marks.For(op);
        marks.WidthDelta = Wrap::Sub32(w1, w0);
        marks.OriginalWidth = w0;
        marks.WidthChangeEnd = true;
    }

    // Adaptive mode and a wider text: the rest of the line moves right when
    // the line allows, else only the changed middle is fitted.
    const bool wider = mode == TextFittingMode::Adaptive && w0 > 0 && w0 < w1;
    const bool shifted = wider && TryTailShift(operators, index, state, w0, w1);
    if (wider && !shifted) {
        const int32_t grown = ChangedSegmentFitting(stream_, StartsFor(operators)).ReplaceChangedSegment(
            operators, index, As<PdfArray>(replaced), IsHexOperand(replaced), op->Operands.size() - 1, oldText,
            currentText, state, w0, changedRanges);
        if (grown >= 0) {
            rewrite.Inserted = grown;
            return rewrite;
        }
    }

    // The operator's last word goes on in the next text (groff's split
    // words): that text follows the new end, and the line after it stays.
    if (mode == TextFittingMode::None && (isArray || op->Operator == "Tj") && !oldText.empty() &&
        !currentText.empty() && !Unicode::IsWhiteSpace(oldText.back()) && !Unicode::IsWhiteSpace(currentText.back()) &&
        !PenMattersAfter(operators, static_cast<size_t>(index)) && TextGoesOnAfter(operators, static_cast<size_t>(index))) {
        ContentOperator before = *op;
        before.Operands.back() = operand;
        const ContentState& pen = PenAt(operators, index);
        const double was = GlyphIterator::Measure(before, pen).Advance;
        const double tail = GlyphIterator::Measure(*op, pen).Advance - was;
        const TextState& ts = pen.Graphics().Text;
        const double em = std::abs(ts.FontSize.value_or(0) * ts.HorizontalScaling / 100);
        const Engine::Matrix& line = pen.LineMatrix();
        const Engine::Matrix& text = pen.TextMatrix();
        const double start = line.A != 0 ? (text.E - line.E) / line.A : 0;
        // Text a span rewrite already placed on the line is left to it.
        bool placed = false;
        for (size_t j = static_cast<size_t>(index) + 1; j < operators.size() && !placed; ++j) {
            const ContentOperatorPtr& next = operators[j];
            if (!next) continue;
            if (EndsLine(*next)) break;
            placed = !stream_.Edits.InsertedBefore(next.get()).empty() || !stream_.Edits.InsertedAfter(next.get()).empty();
        }
        if (std::abs(tail) > 1e-3 && em > 0 && placed)
            MovePlacedWordRest(operators, static_cast<size_t>(index), tail, line);
        if (std::abs(tail) > 1e-3 && em > 0 && !placed)
            changed_glyphs::MoveNextText(
                stream_, changed_glyphs::MovesAroundNextText(operators, static_cast<size_t>(index), stream_.Fonts,
                                                             state.Font, state.FontSize, ts.HorizontalScaling,
                                                             start + was, LayoutThresholds::kPlacedWordGapEm * em,
                                                             ts.CharSpacing, ts.WordSpacing),
                tail);
    }

    // Whole-operator fitting.
    if (!shifted)
        rewrite.Inserted = TextFitting(stream_).ApplyTextFitting(
            op, FittingTexts{w0, w1, oldText, currentText},
            FittingState::InCell(state, stream_, index, w0, oldText.size()), preserve);

    // Narrowed text for the column-gap pass (not for ' and ").
    if (mode == TextFittingMode::Adaptive && (isArray || op->Operator == "Tj") && w0 > 0 && w1 >= 0 && w1 < w0) {
        OperatorMarks& marks = stream_.Marks.For(op);
        marks.AdaptiveOldWidth = w0;
        marks.AdaptiveNewWidth = w1;
    }

    if (stream_.Run.StylingEnabled)
        rewrite.Inserted += TextStyling(stream_).StyleChangedText(op, oldText, currentText, changedRanges, font,
                                                                  rewrite.Inserted, w0, w1, StylingState::Of(state));
    return rewrite;
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
