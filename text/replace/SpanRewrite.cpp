#include "text/replace/SpanRewrite.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <optional>

#include "content/fallback/FallbackFontNames.h"
#include "content/fonts/FontDecoder.h"
#include "content/fonts/WinAnsiCodec.h"
#include "content/interpret/GlyphIterator.h"
#include "content/layout/LayoutThresholds.h"
#include "content/layout/PlacedGaps.h"
#include "content/layout/TextLayout.h"
#include "content/stream/ContentKeyword.h"
#include "core/objects/PdfNumber.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Numbers.h"
#include "text/replace/LineGeometry.h"
#include "core/support/WarningList.h"
#include "core/support/Text.h"
#include "text/match/TextOperands.h"
#include "text/replace/CellRoom.h"
#include "text/replace/FallbackRuns.h"
#include "text/replace/NewOperators.h"
#include "text/match/WordGaps.h"
#include "text/replace/TextFitting.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

constexpr int32_t kSavedTmScan = 5;

double OperandAt(const ContentOperator& op, size_t k) {
    return k < op.Operands.size() ? ToNumber(op.Operands[k], 0) : 0;
}

bool IsMove(const std::string& k) { return k == "Td" || k == "TD"; }

int64_t SumWidths(const std::vector<int32_t>& widths, size_t count) {
    int64_t sum = 0;
    for (size_t k = 0; k < count && k < widths.size(); ++k) sum += widths[k];
    return sum;
}

struct LineGroup {
    double Y = 0;
    int32_t FirstPosition = 0;
    int64_t Width = 0;
};

// The span's positions grouped by line (y 0.5 or more apart, or a "cm").
std::vector<LineGroup> GroupLines(const ContentOperatorList& operators, const SpanMatch& span) {
    const int32_t f0 = span.Run.OperatorIndices[static_cast<size_t>(span.First)];
    const int32_t last = span.Run.OperatorIndices[static_cast<size_t>(span.Last)];
    double d = 1, y = 0;
    bool cm = false;
    std::vector<LineGroup> groups;
    int32_t c = span.First;
    for (int32_t j = std::max(0, f0 - 5); j <= last; ++j) {
        const ContentOperatorPtr& op = operators[static_cast<size_t>(j)];
        if (!op) continue;
        const std::string& k = op->Operator;
        if (k == "Tm" && op->Operands.size() > 5) {
            d = ToNumber(op->Operands[3], 1);
            if (d == 0) d = 1;
            y = ToNumber(op->Operands[5], 0);
        } else if (IsMove(k) && op->Operands.size() > 1) {
            y += ToNumber(op->Operands[1], 0) * d;
        } else if (k == "BT") {
            d = 1;
            y = 0;
        } else if (k == "cm" && j >= f0) {
            cm = true;
        }
        if (j < f0 || c > span.Last || j != span.Run.OperatorIndices[static_cast<size_t>(c)]) continue;
        if (groups.empty() || cm || std::abs(y - groups.back().Y) >= 0.5) {
            groups.push_back(LineGroup{y, c, 0});
            cm = false;
        }
        const size_t v = static_cast<size_t>(c - span.First);
        if (v < span.Widths.size()) groups.back().Width += span.Widths[v];
        ++c;
    }
    return groups;
}

int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// A tail shift of no more than this is made without asking for room.
constexpr double kSmallShift = 0.25;

// Whether the line has room for the shifted tail: a shift of at most
// kSmallShift always does. Only a wider text moves the tail (right).
bool RoomForShift(StreamContext& stream, SpanPass& pass, int32_t f0, double shift, double newRightEnd) {
    if (shift <= kSmallShift) return true;
    const double available = PageLimitOnLine(stream, pass.States.At(f0));
    return available > 0 && available >= newRightEnd;
}

// The values the span rewrite works with, once the merge rule has run.
struct SpanWork {
    int32_t F0 = 0;
    int32_t Last = 0;
    FontInfo* FirstFont = nullptr;
    std::u16string FirstText;
    std::u16string Suffix;
    int64_t Total = 0;
    bool WidthsKnown = false;
    bool MultiLine = false;
    int64_t FirstLineWidth = 0;
};

// The word the glyph of the page as drawn belongs to.
std::u16string WordOfGlyph(const TextLayout& layout, int32_t glyph) {
    if (glyph < 0 || static_cast<size_t>(glyph) >= layout.Glyphs().size()) return {};
    const LayoutGlyph& g = layout.Glyphs()[static_cast<size_t>(glyph)];
    if (g.Line < 0 || g.Word < 0) return std::u16string(layout.TextOf(g));
    const LayoutLine& line = layout.Lines()[static_cast<size_t>(g.Line)];
    const LayoutLine::Word& word = line.Words[static_cast<size_t>(g.Word)];
    std::u16string text;
    for (int32_t p = word.First; p <= word.Last; ++p) {
        const LayoutGlyph& h = layout.Glyphs()[static_cast<size_t>(line.Glyphs[static_cast<size_t>(p)])];
        if (h.DuplicateOf < 0) text += layout.TextOf(h);
    }
    return text;
}

// The word that begins where the room of the glyph's line ends: the next
// cell's first glyph, or past a rule the glyph of the row that stands where
// the room's text after begins (empty when there is none).
std::u16string WordAfterRoom(const DrawnPage& page, int32_t startGlyph, const TextRoom& room) {
    if (room.CellGlyph >= 0) return WordOfGlyph(page.Layout(), room.CellGlyph);
    const auto& glyphs = page.Layout().Glyphs();
    if (!(room.TextAfter < TextRoom::kNone) || startGlyph < 0 || static_cast<size_t>(startGlyph) >= glyphs.size())
        return {};
    const int32_t line = glyphs[static_cast<size_t>(startGlyph)].Line;
    if (line < 0) return {};
    const int32_t row = page.Layout().Lines()[static_cast<size_t>(line)].Row;
    if (row < 0) return {};
    for (int32_t l : page.LinesOfRow(row))
        for (int32_t g : page.Layout().Lines()[static_cast<size_t>(l)].Glyphs) {
            const Point o = glyphs[static_cast<size_t>(g)].Origin;
            if (std::abs(room.Direction.X * o.X + room.Direction.Y * o.Y - room.TextAfter) < 0.5)
                return WordOfGlyph(page.Layout(), g);
        }
    return {};
}

// The new text through fallback fonts: fitted to the estimated width (or the
// rest of the line moved right in Adaptive mode), then emitted as runs in
// the page font and the fallback fonts in place of the first operator.
// Answers false, having changed nothing but warned, for a text that does
// not fit its cell at the floors.
bool EmitSpanThroughFallback(StreamContext& stream, const ContentOperatorList& operators, const SpanMatch& span,
                             SpanPass& pass, const SpanWork& w, std::vector<int32_t> missing) {
    const PdfFindReplaceOptions& options = stream.Options();
    const TextFittingMode mode = options.TextFitting;
    const bool adaptive = mode == TextFittingMode::Adaptive;
    PdfDocument* const doc = stream.Document();
    const TextRun& run = span.Run;
    const ContentOperatorPtr& first = operators[static_cast<size_t>(w.F0)];

    if (missing.size() < w.FirstText.size()) {
        missing.clear();
        for (size_t k = 0; k < w.FirstText.size(); ++k) missing.push_back(static_cast<int32_t>(k));
    }
    const PdfObjPtr& lastOperand = first->Operands.back();
    const bool hex = Is<PdfStr>(lastOperand) && IsHexOperand(lastOperand);
    const TextGraphicsState& state = pass.States.At(w.F0);
    const std::string fontName = state.FontName.value_or(std::string());
    const double size = state.FontSize;
    // The fallback text is fitted at the line start without scales; the
    // spacing and scaling in force are what the fitting restores.
    FittingState at;
    at.CharSpacing = state.CharSpacing;
    at.WordSpacing = state.WordSpacing;
    at.HorizontalScale = state.HorizontalScale;
    at.FontSize = size;
    at.FontName = fontName;
    const std::optional<CjkFontCandidate>& cjkUserFont = stream.Run.CjkUserFont;

    // A cell of a table row: the next cell on the baseline (or a rule) ends
    // its room, and what lies beyond never moves.
    bool inCell = false;
    if (adaptive && !w.MultiLine) {
        const TextRoom start = RoomOfOperator(stream, w.F0);
        const TextRoom end = RoomOfOperator(stream, w.Last);
        const double k = std::abs(state.EffectiveXScale());
        if (start.Found && end.Known() && end.CellEnd < TextRoom::kNone && k > 1e-9 && w.WidthsKnown) {
            if (w.FirstFont && doc) FontDecoder::LoadEmbeddedProgram(doc, *w.FirstFont);
            const int32_t estimate = FallbackFontNames::MeasureTextWidth(w.FirstText, w.FirstFont, cjkUserFont);
            FittingState cell = at;
            cell.Scale = k;
            cell.RoomEnd = end.End() - start.Start;
            const FittingTexts texts{Clamp32(w.Total), estimate, span.Matched, w.FirstText};
            // Within the room by the scale alone; then the gutter goes down
            // to half an em before the size is reduced. A text that does not
            // fit even so is left as it was rather than drawn below the
            // floors or over the next cell.
            PdfFindReplaceOptions scaleOnly = options;
            scaleOnly.MaxFontSizeReduction = 0;
            TextFittingResult fit = TextFitting::ComputeAdaptiveFit(texts, cell, scaleOnly, true, 0, 0, 0);
            const double wide = end.CellEnd - 0.5 * end.Em - start.Start;
            if (fit.Overflow > 0.5) {
                cell.RoomEnd = std::max(cell.RoomEnd, wide);
                fit = TextFitting::ComputeAdaptiveFit(texts, cell, options, true, 0, 0, 0);
            }
            if (fit.Overflow > 0.5) {
                std::u16string next;
                if (stream.AsDrawn) {
                    const std::span<const int32_t> shown = stream.AsDrawn().GlyphsOf(w.Last);
                    next = WordAfterRoom(stream.AsDrawn(), shown.empty() ? -1 : shown.front(), end);
                }
                auto points = [](double v) { return Text::Latin1ToU16(Numbers::FormatMaxDecimals(v, 1)); };
                WarningList::Add(stream.Result().Warnings,
                                 u"Page " + Text::Latin1ToU16(Numbers::FormatInt(stream.PageNumber)) + u": '" +
                                     span.Matched + u"' \u2192 '" + span.Replacement + u"' does not fit " +
                                     (next.empty() ? std::u16string(u"its cell") : u"before '" + next + u"'") +
                                     u" (needs " + points(cell.RoomEnd + fit.Overflow) + u" pt, has " +
                                     points(cell.RoomEnd) + u" pt); left unchanged.");
                return false;
            }
            inCell = true;
            at = cell;
            if (estimate > w.Total) TextFitting(stream, 0).EmitFittingOperators(first, fit, at);
        }
    }

    std::optional<TailShiftTargets> targets;
    double shift = 0;
    if (adaptive && !inCell && !w.MultiLine && w.WidthsKnown) {
        double rightEnd = 0;
        targets = ComputeTailShiftTargetsForRuns(
            operators, run, stream.Fonts, span.First, span.Last, Clamp32(w.Total),
            FallbackFontNames::MeasureTextWidth(w.FirstText, w.FirstFont, cjkUserFont), shift, rightEnd, size);
        if (targets && (shift <= 0 || !RoomForShift(stream, pass, w.F0, shift, rightEnd))) targets.reset();
    }

    bool fitted = inCell;
    if (!targets && !inCell && mode != TextFittingMode::None && w.WidthsKnown) {
        if (w.FirstFont && doc) FontDecoder::LoadEmbeddedProgram(doc, *w.FirstFont);
        const int32_t estimate = FallbackFontNames::MeasureTextWidth(w.FirstText, w.FirstFont, cjkUserFont);
        if (w.Total < estimate) {
            // The room up to the next text on the line, from the span's
            // start, in the unscaled text units the fitting measures here.
            const TextAhead ahead = TextAheadOfRun(stream, w.F0, w.Last);
            const double k = std::abs(state.EffectiveXScale());
            const double room = k > 1e-9 ? ahead.RoomToNext(LayoutThresholds::kNextTextClear) / k : 0;
            const FittingTexts texts{Clamp32(w.Total), estimate, span.Matched, w.FirstText};
            fitted = TextFitting(stream, 0).ApplyTextFitting(first, texts, at, ahead.Follows() || !adaptive, room) > 0;
        }
    }

    // The first operator is written as the emitted runs; it keeps its
    // marks for the pass (its text) but is not fitted by the walk.
    first->Modified = true;
    // The runs of a fitted text take the size the fitting chose.
    double shownSize = size;
    if (fitted)
        for (const ContentOperatorPtr& set : stream.Edits.InsertedBefore(first.get()))
            if (set && set->Operator == "Tf" && set->Operands.size() >= 2) shownSize = ToNumber(set->Operands[1], size);
    ContentOperatorList emitted;
    EmitWithFallbackFonts(stream, operators, w.F0, w.FirstText, missing, w.FirstFont, fontName, hex, shownSize,
                          &emitted);
    OperatorMarks& firstMarks = stream.Marks.For(first);
    firstMarks.ReplacedText = w.FirstText;
    firstMarks.OriginalRunWidth = -1;
    ContentOperatorPtr firstTj;
    for (const ContentOperatorPtr& e : emitted) {
        if (e->Operator == "Tj") {
            firstTj = e;
            break;
        }
    }
    if (firstTj) stream.Marks.For(firstTj).ReplacedText = w.FirstText;

    stream.Result().FallbackFontPages.TryAdd(stream.PageNumber, Empty{});
    if (targets) {
        ApplyTailShift(*targets, shift);
    } else if (adaptive && w.Suffix.empty() && w.WidthsKnown && firstTj) {
        const int64_t old = w.MultiLine ? w.FirstLineWidth : w.Total;
        const int32_t narrow = FallbackFontNames::MeasureTextWidth(w.FirstText, w.FirstFont, cjkUserFont);
        if (narrow < old && old > 0) {
            OperatorMarks& marks = stream.Marks.For(firstTj);
            marks.AdaptiveOldWidth = Clamp32(old);
            marks.AdaptiveNewWidth = narrow;
        }
    }
    return true;
}

// Where the last operator of a span leaves the pen, and where the text
// after the match starts in it, so that the rewrite can put what follows
// back where it was: the line matrix in force at the operator and the pen's
// distances from the line origin (text space, along x).
struct PenRestore {
    Matrix Line;
    double SuffixPen = 0;
    double EndPen = 0;
    // Font size times horizontal scale at the operator: a TJ number moves
    // the pen by it.
    double Step = 0;
    // The rest starts a word gap after the glyph before it.
    bool GapBeforeSuffix = false;
};

// Pen distance of the text matrix from the line matrix's origin: text =
// translate(pen, 0) × line after any shown text.
double PenOffset(const Matrix& line, const Matrix& text) {
    if (std::abs(line.A) >= std::abs(line.B) && line.A != 0) return (text.E - line.E) / line.A;
    if (line.B != 0) return (text.F - line.F) / line.B;
    return 0;
}

// None when the operator is no Tj or TJ, its glyphs do not spell the text
// the run holds for it, or no TJ number can move the pen.
std::optional<PenRestore> MeasurePenRestore(const ContentOperator& op, const ContentState& state,
                                            std::u16string_view suffix) {
    const Keyword k = KeywordOf(op);
    if (k != Keyword::Tj && k != Keyword::TJ) return std::nullopt;
    const TextState& text = state.Graphics().Text;
    PenRestore r;
    r.Step = text.FontSize.value_or(0) * text.HorizontalScaling / 100;
    if (!(std::abs(r.Step) > 1e-9) || !std::isfinite(r.Step)) return std::nullopt;
    r.Line = state.LineMatrix();
    const double start = PenOffset(r.Line, state.TextMatrix());
    struct Start {
        size_t Offset;
        double Pen;
        double End;
    };
    std::vector<Start> starts;
    std::u16string spelled;
    const double advance = GlyphIterator::Layout(op, state, -1, 0, [&](const Glyph& g) {
        starts.push_back(Start{spelled.size(), g.Pen, g.Pen + g.Advance});
        spelled += g.Text;
    });
    if (suffix.size() > spelled.size() || spelled.compare(spelled.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    // The first glyph whose text reaches into the suffix (a ligature split
    // by the match goes with it).
    const size_t suffixAt = spelled.size() - suffix.size();
    std::optional<double> suffixPen;
    for (size_t g = 0; g < starts.size() && !suffix.empty(); ++g) {
        const size_t end = g + 1 < starts.size() ? starts[g + 1].Offset : spelled.size();
        if (end > suffixAt && end > starts[g].Offset) {
            suffixPen = starts[g].Pen;
            r.GapBeforeSuffix = g > 0 && PlacedGaps::WordGap((starts[g].Pen - starts[g - 1].End), std::abs(r.Step));
            break;
        }
    }
    r.SuffixPen = start + (suffixPen ? *suffixPen : advance);
    r.EndPen = start + advance;
    return r;
}

// The line matrix set again and the pen moved to its place: "a b c d e f
// Tm [n] TJ" (no TJ when the pen is at the line origin).
ContentOperatorList RestoreOperators(const PenRestore& r, double pen) {
    ContentOperatorList ops;
    const Matrix& m = r.Line;
    ops.push_back(NewOperator("Tm", {RoundedReal(m.A, 6), RoundedReal(m.B, 6), RoundedReal(m.C, 6),
                                     RoundedReal(m.D, 6), RoundedReal(m.E, 4), RoundedReal(m.F, 4)}));
    const double n = -pen * 1000 / r.Step;
    if (std::abs(n) >= 1e-3) {
        auto array = MakeObj<PdfArray>();
        array->Add(RoundedReal(n, 3));
        ops.push_back(NewOperator("TJ", {array}));
    }
    return ops;
}

}  // namespace

void PenCursor::BeginRun(int32_t index) {
    runStart_ = index;
    mark_.reset();
}

void PenCursor::Step(const ContentOperator& op, ContentState& state) const {
    state.Apply(op, fonts_);
    if (ShowsText(KeywordOf(op))) state.Advance(GlyphIterator::Measure(op, state).Advance);
}

void PenCursor::Advance(size_t to) {
    for (; next_ < to && next_ < operators_.size(); ++next_) {
        const ContentOperatorPtr& op = operators_[next_];
        if (!op) continue;
        for (const ContentOperatorPtr& before : edits_.InsertedBefore(op.get())) Step(*before, state_);
        if (const ContentOperatorList* replacement = edits_.ReplacementOf(op.get())) {
            for (const ContentOperatorPtr& r : *replacement) Step(*r, state_);
        } else {
            Step(*op, state_);
        }
        for (const ContentOperatorPtr& after : edits_.InsertedAfter(op.get())) Step(*after, state_);
    }
}

const ContentState& PenCursor::At(int32_t index) {
    const size_t target = static_cast<size_t>(std::max(index, 0));
    if (target < next_) {
        if (mark_ && markNext_ <= target) {
            state_ = *mark_;
            next_ = markNext_;
        } else {
            state_ = ContentState();
            next_ = 0;
        }
    }
    if (!mark_ && runStart_ >= 0 && next_ <= static_cast<size_t>(runStart_) &&
        static_cast<size_t>(runStart_) <= target) {
        Advance(static_cast<size_t>(runStart_));
        mark_ = state_;
        markNext_ = next_;
    }
    Advance(target);
    result_ = state_;
    if (target < operators_.size() && operators_[target]) {
        const ContentOperatorPtr& op = operators_[target];
        for (const ContentOperatorPtr& before : edits_.InsertedBefore(op.get())) Step(*before, result_);
        result_.Apply(*op, fonts_);
    }
    return result_;
}

void SpanStateCursor::BeginRun(int32_t index) {
    runStart_ = index;
    mark_.reset();
}

void SpanStateCursor::Advance(size_t to) {
    for (; next_ < to && next_ < operators_.size(); ++next_)
        if (const ContentOperatorPtr& op = operators_[next_]) state_.Update(*op, fonts_);
}

const TextGraphicsState& SpanStateCursor::At(int32_t index) {
    const size_t target = static_cast<size_t>(std::max(index, 0)) + 1;
    if (target < next_) {
        if (mark_ && markNext_ <= target) {
            state_ = *mark_;
            next_ = markNext_;
        } else {
            state_ = TextGraphicsState();
            next_ = 0;
        }
    }
    if (!mark_ && runStart_ >= 0 && next_ <= static_cast<size_t>(runStart_) &&
        static_cast<size_t>(runStart_) < target) {
        Advance(static_cast<size_t>(runStart_));
        mark_ = state_;
        markNext_ = next_;
    }
    Advance(target);
    return state_;
}

bool CanShowInOwnCodeMap(FontInfo* font, std::u16string_view text) {
    if (font) return !FontDecoder::FindMissingChars(font, text, nullptr);
    uint8_t b = 0;
    for (char16_t c : text)
        if (!WinAnsiCodec::TryGetByte(c, b)) return false;
    return true;
}

void SetShownText(OperatorMarkTable& marks, const ContentOperatorPtr& op, std::u16string_view text,
                  FontInfo* font, PdfDocument* document, bool noCompensation) {
    if (marks.Contains(op.get())) marks.For(op).ReplacedText.reset();
    // Only an operand the operator shows is replaced (a " with two operands
    // shows none).
    if (!GetStringOperand(*op)) return;
    PdfObjPtr& last = op->Operands.back();
    const std::string& k = op->Operator;
    if (k == "Tj" || k == "'" || k == "\"") {
        const auto old = As<PdfStr>(last);
        const bool hex = old && old->IsHex;
        last = document ? FontDecoder::EncodeText(font, text, hex, document)
                        : FontDecoder::EncodeTextMapped(font, text, hex);
        op->Modified = true;
    } else if (k == "TJ") {
        const auto array = As<PdfArray>(last);
        if (!array) return;
        last = document ? FontDecoder::ReplaceTjArrayTextAddingGlyphs(font, *array, text, document, noCompensation)
                        : FontDecoder::ReplaceTjArrayText(font, *array, text, noCompensation);
        op->Modified = true;
    }
}

void NeutraliseSpanMoves(const ContentOperatorList& operators, int32_t l, int32_t m, bool suffixKept) {
    const int32_t count = static_cast<int32_t>(operators.size());
    std::optional<std::array<double, 6>> saved;
    for (int32_t j = l; j >= 0 && j >= l - kSavedTmScan; --j) {
        const ContentOperatorPtr& op = operators[static_cast<size_t>(j)];
        if (op && op->Operator == "Tm" && op->Operands.size() > 5) {
            saved.emplace();
            for (size_t k = 0; k < 6; ++k) (*saved)[k] = OperandAt(*op, k);
            break;
        }
    }
    int32_t r = m;
    if (suffixKept) {
        for (int32_t j = m - 1; j > l; --j) {
            const ContentOperatorPtr& op = operators[static_cast<size_t>(j)];
            if (op && (op->Operator == "Tm" || IsMove(op->Operator))) {
                r = j - 1;
                break;
            }
        }
    }
    bool lineBreak = false;
    double sum = 0;
    for (int32_t j = l + 1; j <= r && j < count; ++j) {
        const ContentOperatorPtr& op = operators[static_cast<size_t>(j)];
        if (!op) continue;
        if (IsMove(op->Operator) && op->Operands.size() >= 2) {
            const double ty = OperandAt(*op, 1);
            if (std::abs(ty) >= 0.5) {
                lineBreak = true;
            } else if (!lineBreak) {
                sum += OperandAt(*op, 0);
                op->Operands[0] = MakeObj<PdfInt>(0);
                op->Operands[1] = MakeObj<PdfInt>(0);
                op->Modified = true;
            }
        } else if (op->Operator == "Tm" && op->Operands.size() > 5 && saved) {
            if (std::abs(OperandAt(*op, 5) - (*saved)[5]) >= 0.5) {
                lineBreak = true;
            } else if (!lineBreak) {
                // The line origin goes back to the saved Tm: what follows
                // relative to it moves by the difference unless carried.
                double a = (*saved)[0];
                if (a == 0) a = 1;
                sum += (OperandAt(*op, 4) - (*saved)[4]) / a;
                for (size_t k = 0; k < 6; ++k) op->Operands[k] = MakeObj<PdfReal>(Numbers::RoundHalfEven((*saved)[k], 4));
                op->Operands.resize(6);
                op->Modified = true;
            }
        }
    }
    if (sum == 0) return;
    for (int32_t j = r + 1; j < count; ++j) {
        const ContentOperatorPtr& op = operators[static_cast<size_t>(j)];
        if (!op) continue;
        if (op->Operator == "Tm" || op->Operator == "ET") return;
        if (IsMove(op->Operator) && op->Operands.size() >= 2) {
            if (std::abs(OperandAt(*op, 1)) >= 0.5) return;
            op->Operands[0] = MakeObj<PdfReal>(Numbers::RoundHalfEven(OperandAt(*op, 0) + sum, 4));
            op->Modified = true;
            return;
        }
    }
}

SpanOutcome RewriteSpan(StreamContext& stream, const ContentOperatorList& operators, const SpanMatch& span,
                        SpanPass& pass) {
    const PdfFindReplaceOptions& options = stream.Options();
    PdfDocument* const doc = stream.Document();
    const TextRun& run = span.Run;
    const bool adaptive = options.TextFitting == TextFittingMode::Adaptive;
    if (std::optional<SpanOutcome> glyphs = RewriteSpanGlyphs(stream, operators, span, pass)) return *glyphs;

    SpanWork w;
    w.F0 = run.OperatorIndices[static_cast<size_t>(span.First)];
    w.Last = run.OperatorIndices[static_cast<size_t>(span.Last)];
    w.FirstFont = run.FontAt(span.First).get();
    w.Total = SumWidths(span.Widths, span.Widths.size());
    w.WidthsKnown = w.Total >= 1;
    w.FirstText = span.Prefix + span.Replacement;
    w.Suffix = span.Suffix;
    std::vector<LineGroup> groups;
    if (adaptive && w.WidthsKnown) groups = GroupLines(operators, span);
    w.MultiLine = groups.size() > 1;
    w.FirstLineWidth = groups.empty() ? w.Total : groups.front().Width;

    const ContentOperatorPtr& lastOperator = operators[static_cast<size_t>(w.Last)];
    // Outside Adaptive nothing after the span moves: the line and the pen
    // are set back to where the original text put them, after the match
    // (before a kept rest) or after the last operator.
    std::optional<PenRestore> restore;
    if (!adaptive && w.Last != w.F0) restore = MeasurePenRestore(*lastOperator, pass.Pens.At(w.Last), w.Suffix);
    // Where the pen can be set back, the rest stays where it was unless the
    // new text would reach into it.
    bool keepRest = false;
    if (restore && !w.Suffix.empty()) {
        const ContentState& at = pass.Pens.At(w.F0);
        const TextState& ts = at.Graphics().Text;
        const double size = ts.FontSize.value_or(0) * ts.HorizontalScaling / 100;
        const double width = FallbackFontNames::MeasureTextWidth(w.FirstText, w.FirstFont, stream.Run.CjkUserFont) /
                                 1000.0 * size +
                             ts.CharSpacing * ts.HorizontalScaling / 100 * static_cast<double>(w.FirstText.size());
        const Matrix end = Matrix::Multiply(Matrix::Translation(width, 0), at.TextMatrix());
        const Matrix rest = Matrix::Multiply(Matrix::Translation(restore->SuffixPen, 0), restore->Line);
        const double along = (rest.E - end.E) * rest.A + (rest.F - end.F) * rest.B;
        keepRest = restore->GapBeforeSuffix || along >= -1e-6;
    }
    if (!w.Suffix.empty() && !w.MultiLine && !keepRest) {
        bool merge = adaptive;
        if (!adaptive) {
            const int64_t before = SumWidths(span.Widths, static_cast<size_t>(span.Last - span.First));
            int64_t helvetica = 0;
            for (char16_t c : w.FirstText) helvetica += FallbackFontNames::GetHelveticaWidth(c);
            merge = before > 0 && before < helvetica;
        }
        if (merge) {
            w.FirstText += w.Suffix;
            w.Suffix.clear();
        }
    }

    // PreserveWidth: a text that at the scale and size floors would still
    // reach past the next text on its line (the next cell) is left as it
    // was, and said so.
    if (options.TextFitting == TextFittingMode::PreserveWidth && w.WidthsKnown && !w.MultiLine) {
        const TextGraphicsState& state = pass.States.At(w.F0);
        const TextAhead ahead = TextAheadOfRun(stream, w.F0, w.Last);
        if (ahead.Upright && ahead.Next < TextRoom::kNone && ahead.Next > ahead.Start) {
            const double floor = std::min(TextFitting::ScaleFloor(options.MinHorizontalScale), state.HorizontalScale);
            const double size = std::max(state.FontSize - std::max(options.MaxFontSizeReduction, 0.0), 0.0);
            const double k = std::abs(state.EffectiveXScale()) > 0 ? std::abs(state.EffectiveXScale()) : 1;
            const double least = FallbackFontNames::MeasureTextWidth(w.FirstText, w.FirstFont, stream.Run.CjkUserFont) /
                                 1000.0 * size * floor / 100 * k;
            const double room = ahead.Next - ahead.Start;
            if (std::isfinite(least) && least > room) {
                WarningList::Add(stream.Result().Warnings,
                                 u"Page " + Text::Latin1ToU16(Numbers::FormatInt(stream.PageNumber)) + u": '" +
                                     span.Replacement +
                                     u"' does not fit before the next text on its line at the minimum horizontal "
                                     u"scale and size; '" +
                                     span.Matched + u"' was left unchanged.");
                return {};
            }
        }
    }

    const ContentOperatorPtr& first = operators[static_cast<size_t>(w.F0)];
    const ContentOperatorPtr& last = operators[static_cast<size_t>(w.Last)];
    if (!GetStringOperand(*first)) return {};
    // Nothing after an ET depends on where the pen was.
    const size_t after = static_cast<size_t>(w.Last) + 1;
    const bool endsText = after < operators.size() && operators[after] && operators[after]->Operator == "ET";
    const bool heldMerged = stream.Marks.For(first).HoldsMergedRun;
    stream.Marks.For(first).HoldsMergedRun = w.Suffix.empty() && !w.MultiLine;

    SpanOutcome outcome{true, false};
    std::optional<std::vector<int32_t>> missing;
    if (doc) missing = FontDecoder::FindMissingChars(w.FirstFont, w.FirstText, doc);
    if (missing && !missing->empty()) {
        outcome.ThroughFallback = true;
        if (!EmitSpanThroughFallback(stream, operators, span, pass, w, std::move(*missing))) {
            stream.Marks.For(first).HoldsMergedRun = heldMerged;
            return {};
        }
    } else {
        SetShownText(stream.Marks, first, w.FirstText, w.FirstFont, doc, false);
        if (adaptive && !w.MultiLine && w.WidthsKnown) {
            const int32_t width = ShownOperandWidth(w.FirstFont, GetStringOperand(*first));
            double shift = 0, rightEnd = 0;
            const auto targets = ComputeTailShiftTargetsForRuns(operators, run, stream.Fonts, span.First, span.Last,
                                                                Clamp32(w.Total), width, shift, rightEnd,
                                                                pass.States.At(w.F0).FontSize);
            if (targets && shift > 0 && RoomForShift(stream, pass, w.F0, shift, rightEnd)) {
                ApplyTailShift(*targets, shift);
                OperatorMarks& marks = stream.Marks.For(first);
                marks.OriginalRunWidth = 0;
                marks.HoldsMergedRun = false;
            }
        }
    }

    for (int32_t p = span.First + 1; p < span.Last; ++p)
        SetShownText(stream.Marks, operators[static_cast<size_t>(run.OperatorIndices[p])], u"", run.FontAt(p).get(),
                     doc, false);
    SetShownText(stream.Marks, last, w.Suffix, run.FontAt(span.Last).get(), doc, restore.has_value());

    if (restore && !w.Suffix.empty()) {
        // The rest's first glyph goes where it was; TJ numbers kept before
        // it in the rewritten operator count.
        std::optional<double> lead;
        GlyphIterator::Layout(*last, pass.Pens.At(w.Last), -1, 0, [&](const Glyph& g) {
            if (!lead) lead = g.Pen;
        });
        const double start = restore->SuffixPen - lead.value_or(0);
        for (ContentOperatorPtr& op : RestoreOperators(*restore, start))
            stream.Edits.InsertBefore(last, std::move(op));
        // A rest written anew may advance otherwise than it did.
        const double rest = start + GlyphIterator::Measure(*last, pass.Pens.At(w.Last)).Advance;
        if (!endsText && std::abs(rest - restore->EndPen) > 1e-3)
            for (ContentOperatorPtr& op : RestoreOperators(*restore, restore->EndPen))
                stream.Edits.InsertAfter(last, std::move(op));
    } else if (restore) {
        if (!endsText)
            for (ContentOperatorPtr& op : RestoreOperators(*restore, restore->EndPen))
            stream.Edits.InsertAfter(last, std::move(op));
    } else {
        NeutraliseSpanMoves(operators, w.F0, w.Last, !w.Suffix.empty());
    }

    if (!outcome.ThroughFallback && adaptive && w.MultiLine && w.Suffix.empty() && w.FirstLineWidth > 0) {
        const int32_t width = ShownOperandWidth(w.FirstFont, GetStringOperand(*first));
        if (width >= 0 && width < w.FirstLineWidth) {
            OperatorMarks& marks = stream.Marks.For(first);
            marks.AdaptiveOldWidth = Clamp32(w.FirstLineWidth);
            marks.AdaptiveNewWidth = width;
        }
        for (size_t g = 1; g < groups.size(); ++g) {
            if (groups[g].Width <= 0) continue;
            OperatorMarks& marks =
                stream.Marks.For(operators[static_cast<size_t>(run.OperatorIndices[groups[g].FirstPosition])]);
            marks.AdaptiveOldWidth = Clamp32(groups[g].Width);
            marks.AdaptiveNewWidth = 0;
        }
    }
    return outcome;
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
