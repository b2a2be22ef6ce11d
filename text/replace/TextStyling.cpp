/*
 * Gives replaced text its colour, bold, underline, strikethrough and highlight by adding operators
 * around it. StyleChangedText decides between styling the whole operator (ApplyStyling) and
 * splitting it into Tj pieces so that only the changed ranges are styled (StyleSegments). Both
 * turn a StylingState and a width in thousandths of an em into StyleMetrics, from which
 * BuildStyles fills a Before and an After list; After puts back the state that Before changed.
 * Fitting operators must be in place first, because DrawnSpacing reads them to measure the text
 * and the styling is anchored outside them.
 */
#include "text/replace/TextStyling.h"

#include <algorithm>
#include <cmath>

#include "content/fonts/FontDecoder.h"
#include "content/fonts/WinAnsiCodec.h"
#include "core/objects/PdfNumber.h"
#include "core/support/Numbers.h"
#include "text/match/TextOperands.h"
#include "text/replace/FallbackMetricsFont.h"
#include "text/replace/NewOperators.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

ContentOperatorPtr MakeRenderMode(int32_t mode) {
    return NewOperator("Tr", {MakeObj<PdfInt>(static_cast<int64_t>(mode))});
}

// Only the size of the scale counts here, so -2 gives 2. A value near zero, such as 0.0005, gives
// 1, which keeps bars from collapsing to nothing.
double ScaleOrOne(double v) {
    const double a = std::abs(v);
    return a < 0.001 ? 1 : a;
}

// In PDF, 1 strokes, 2 fills and strokes, and 5 and 6 do the same while adding to the clipping
// path. The other modes never use the stroke colour.
bool StrokesText(int32_t mode) { return mode == 1 || mode == 2 || mode == 5 || mode == 6; }

void Append(ContentOperatorList& to, ContentOperatorList ops) {
    for (ContentOperatorPtr& op : ops) to.push_back(std::move(op));
}

// The colour bars and bold strokes take: the options' text colour, else
// the fill colour in force (written again as it was set when that was not
// through g or rg).
ContentOperatorList TextFill(const PdfFindReplaceOptions& options, const StylingState& state) {
    if (const auto& c = options.ReplacementTextColor) return {MakeFillColorOperator(c->R(), c->G(), c->B())};
    if (state.Paint && state.Paint->FillBeyondRgb())
        return state.Paint->FillRestore(state.FillR, state.FillG, state.FillB);
    return {MakeFillColorOperator(state.FillR, state.FillG, state.FillB)};
}

ContentOperatorList TextStroke(const PdfFindReplaceOptions& options, const StylingState& state) {
    // Bold strokes the outline of filled glyphs, so the stroke takes the fill's colour and not the
    // state's own stroke colour; otherwise the letters would get an edge in another colour.
    if (const auto& c = options.ReplacementTextColor) return {MakeColorOperator("RG", c->R(), c->G(), c->B())};
    if (state.Paint && state.Paint->FillBeyondRgb()) return state.Paint->FillAsStroke();
    return {MakeColorOperator("RG", state.FillR, state.FillG, state.FillB)};
}

ContentOperatorList FillRestore(const StylingState& state) {
    if (state.Paint) return state.Paint->FillRestore(state.FillR, state.FillG, state.FillB);
    return {MakeFillColorOperator(state.FillR, state.FillG, state.FillB)};
}

ContentOperatorList StrokeRestore(const StylingState& state) {
    if (state.Paint) return state.Paint->StrokeRestore(state.StrokeR, state.StrokeG, state.StrokeB);
    return {MakeColorOperator("RG", state.StrokeR, state.StrokeG, state.StrokeB)};
}

ContentOperatorPtr LineWidthRestore(const StylingState& state) {
    if (state.Paint) return state.Paint->LineWidthRestore();
    // 1 is the line width a PDF page starts with, used when the state carries no Paint to ask.
    return NewOperator("w", {MakeObj<PdfInt>(1)});
}

// q (tagged), the colour, re, f, Q.
void AppendRectGroup(StyleOperators& out, ContentOperatorList& to, const char* tag, ContentOperatorList colour,
                     double x, double y, double width, double height) {
    ContentOperatorPtr q = NewOperator("q", {});
    // The tag list shares the operator, so this has to come before q is moved into the list. PDF
    // does not allow re and f inside a text block, and the tag on q records where the whole group
    // belongs; Tag later copies it to the stream's marks.
    out.Tags.emplace_back(q, tag);
    to.push_back(std::move(q));
    Append(to, std::move(colour));
    to.push_back(MakeRectOperator(x, y, width, height));
    to.push_back(NewOperator("f", {}));
    to.push_back(NewOperator("Q", {}));
}

void AppendHighlight(StyleOperators& out, const PdfFindReplaceOptions& options, const StylingState& state,
                     const StyleMetrics& m) {
    // The box starts 0.15 of the height below the baseline and is 1.2 heights tall: with the
    // baseline at 700 and a height of 10 it runs from 698.5 to 710.5.
    if (const auto& h = options.ReplacementHighlightColor)
        AppendRectGroup(out, out.Before, kBeforeBtTag, {MakeFillColorOperator(h->R(), h->G(), h->B())}, state.X,
                        m.UnderlineY, m.Width, 1.2 * m.Height);
}

void AppendUnderline(StyleOperators& out, const PdfFindReplaceOptions& options, const StylingState& state,
                     const StyleMetrics& m) {
    if (options.ReplacementUnderline)
        AppendRectGroup(out, out.Before, kAfterEtTag, TextFill(options, state), state.X, m.UnderlineY, m.Width,
                        m.Thickness);
}

void AppendStrikethrough(StyleOperators& out, const PdfFindReplaceOptions& options, const StylingState& state,
                         const StyleMetrics& m) {
    if (options.ReplacementStrikethrough)
        AppendRectGroup(out, out.After, kAfterEtTag, TextFill(options, state), state.X, m.StrikeY, m.Width,
                        m.Thickness);
}

void AppendBoldStart(StyleOperators& out, const PdfFindReplaceOptions& options, const StylingState& state,
                     const StyleMetrics& m) {
    // Mode 2 fills and strokes, so the line width decides how much heavier the glyphs look. Width,
    // stroke colour and mode all outlive the text operator, which is why AppendBoldEnd has to set
    // each of them back.
    out.Before.push_back(NewOperator("w", {RoundedReal(m.BoldWidth, 2)}));
    Append(out.Before, TextStroke(options, state));
    out.Before.push_back(MakeRenderMode(2));
}

// Tr, then the line width and stroke colour bold changed.
void AppendBoldEnd(StyleOperators& out, const StylingState& state) {
    out.After.push_back(MakeRenderMode(state.RenderMode));
    out.After.push_back(LineWidthRestore(state));
    Append(out.After, StrokeRestore(state));
}

// The styling of a whole operator, or with `segment` of one piece, which a
// stroking rendering mode (1, 2, 5, 6) without bold also strokes in the
// text colour.
StyleOperators BuildStyles(const PdfFindReplaceOptions& options, int32_t length, int32_t width,
                           const StylingState& state, bool segment) {
    const StyleMetrics m = StyleMetrics::Of(state, length, width);
    // Bold already sets and restores the stroke colour itself, so the two never do it twice.
    // Without this, a piece drawn in mode 1 would show no trace of the text colour, since that
    // mode does not fill.
    const bool strokeColour = segment && StrokesText(state.RenderMode) && !options.ReplacementBold;
    StyleOperators out;
    AppendHighlight(out, options, state, m);
    AppendUnderline(out, options, state, m);
    if (options.ReplacementBold) AppendBoldStart(out, options, state, m);
    if (const auto& c = options.ReplacementTextColor) {
        out.Before.push_back(MakeFillColorOperator(c->R(), c->G(), c->B()));
        if (strokeColour) out.Before.push_back(MakeColorOperator("RG", c->R(), c->G(), c->B()));
        // The colour is set outside any q and Q, so it would carry over to the text that follows
        // unless it is written back here.
        Append(out.After, FillRestore(state));
        if (strokeColour) Append(out.After, StrokeRestore(state));
    }
    if (options.ReplacementBold) AppendBoldEnd(out, state);
    AppendStrikethrough(out, options, state, m);
    return out;
}

// The width of a text of `width` thousandths of an em as drawn with the
// spacing given, in thousandths of an em at the state's size and Tz.
int32_t DrawnWidth(int32_t width, std::u16string_view text, const TextFittingResult& drawn,
                   const StylingState& state) {
    const double length = static_cast<double>(text.size());
    // Adds up the advance at the drawn size and spacing, then divides by the state's Tz and size,
    // because StyleMetrics::Of multiplies by those again. For width 5000, ten characters without
    // blanks, size 10, Tc -0.1 and Tz squeezed from 100 to 90: (50 - 1) * 0.9 = 44.1 units,
    // returned as 4410.
    const double advance =
        (width / 1000.0 * drawn.FontSize + length * drawn.CharSpacing + CountBlanks(text) * drawn.WordSpacing) *
        drawn.HorizontalScale / state.Tz * 1000 / state.FontSize;
    // A Tz or font size of 0 in the state makes the division infinite or not a number; the undrawn
    // width is then kept.
    if (!std::isfinite(advance)) return width;
    // At least 1, because callers read a width of 0 or less as unknown and would switch to the
    // half-em estimate.
    return std::max(1, Numbers::SaturateToInt32(Numbers::RoundHalfEven(advance, 0)));
}

}  // namespace

StylingState StylingState::Of(const TextGraphicsState& state) {
    StylingState s;
    s.RenderMode = state.RenderMode;
    s.FillR = state.FillR;
    s.FillG = state.FillG;
    s.FillB = state.FillB;
    s.StrokeR = state.StrokeR;
    s.StrokeG = state.StrokeG;
    s.StrokeB = state.StrokeB;
    // This is the start of the text line. Text shown earlier on the line is not counted in it.
    s.X = state.LineX;
    s.BaselineY = state.LineY;
    s.FontSize = state.FontSize;
    s.A = state.TextMatrixA;
    s.D = state.TextMatrixD;
    s.Tz = state.HorizontalScale;
    s.CharSpacing = state.CharSpacing;
    s.WordSpacing = state.WordSpacing;
    // Points into the given state and copies nothing, so the StylingState must not outlive that
    // state, and later changes to its Paint show through.
    s.Paint = &state.Paint;
    return s;
}

StyleMetrics StyleMetrics::Of(const StylingState& state, int32_t length, int32_t width) {
    const double sx = ScaleOrOne(state.A);
    const double sy = ScaleOrOne(state.D);
    const double size = state.FontSize;
    StyleMetrics m;
    // Without a known width each character counts as half an em. At size 10 and scales of 1 and
    // 100, a width of 2500 gives 25, and so do five characters of unknown width.
    m.Width = width > 0 ? width / 1000.0 * size * sx * state.Tz / 100.0 : length * size * 0.5 * sx;
    // Text flipped by a negative D gets a negative height, which moves the underline and
    // strikethrough to the other side of the baseline along with the glyphs. The thickness stays
    // positive.
    m.Height = state.D < 0 ? -size * sy : size * sy;
    m.Thickness = size * sy * 0.05;
    m.UnderlineY = state.BaselineY - 0.15 * m.Height;
    m.StrikeY = state.BaselineY + 0.3 * m.Height;
    // The floor of 0.2 keeps bold visible on small text: size 10 gives 0.25, while size 8 would
    // give exactly 0.2 and anything smaller stays there.
    m.BoldWidth = std::max(0.2, std::abs(state.D) * size * 0.025);
    return m;
}

ContentOperatorPtr MakeFillColorOperator(double r, double g, double b) { return MakeColorOperator("rg", r, g, b); }

ContentOperatorPtr MakeRectOperator(double x, double y, double width, double height) {
    return NewOperator("re", {RoundedReal(x, 2), RoundedReal(y, 2), RoundedReal(width, 2), RoundedReal(height, 2)});
}

int32_t CountStyleOperatorsBefore(const PdfFindReplaceOptions& options) {
    // One operator for the text colour, three for bold (w, stroke colour, Tr) and five for each
    // rectangle (q, colour, re, f, Q), with every colour counted as one operator. Strikethrough is
    // left out because it goes after the text.
    return (options.ReplacementTextColor ? 1 : 0) + (options.ReplacementBold ? 3 : 0) +
           (options.ReplacementUnderline ? 5 : 0) + (options.ReplacementHighlightColor ? 5 : 0);
}

StyleOperators BuildStyleOperators(const PdfFindReplaceOptions& options, int32_t length, int32_t width,
                                   const StylingState& state) {
    return BuildStyles(options, length, width, state, false);
}

StyleOperators BuildSegmentStyleOperators(const PdfFindReplaceOptions& options, int32_t length, int32_t width,
                                          const StylingState& state) {
    return BuildStyles(options, length, width, state, true);
}

int32_t GetRenderedWidth(TextFittingMode mode, int32_t fittingCount, int32_t newWidth, int32_t oldWidth) {
    const bool squeezed = mode == TextFittingMode::PreserveWidth || mode == TextFittingMode::Adaptive;
    // Only a fit that really inserted operators, in a mode that squeezes, brings a wider text down
    // to the old width. With old 4000 and new 5000 the result is 4000; an unknown old width leaves
    // 5000.
    if (fittingCount > 0 && squeezed && oldWidth > 0 && oldWidth < newWidth) return oldWidth;
    return newWidth;
}

void TextStyling::Tag(const StyleOperators& ops) {
    for (const auto& [q, tag] : ops.Tags) stream_.Marks.For(q).PlacementTag = tag;
}

int32_t TextStyling::ApplyStyling(const ContentOperatorPtr& text, int32_t length, int32_t width,
                                  const StylingState& state) {
    return ApplyStylingToSpan(text, text, length, width, state);
}

int32_t TextStyling::ApplyStylingToSpan(const ContentOperatorPtr& first, const ContentOperatorPtr& last,
                                        int32_t length, int32_t width, const StylingState& state) {
    if (!first || !last) return 0;
    StyleOperators ops = BuildStyleOperators(stream_.Options(), length, width, state);
    if (ops.Count() == 0) return 0;
    // Outside the fitting operators already around the text.
    const ContentOperatorList& fitBefore = stream_.Edits.InsertedBefore(first.get());
    const ContentOperatorList& fitAfter = stream_.Edits.InsertedAfter(last.get());
    // Both anchors are fixed before the first insertion, so the styling operators added below
    // cannot become anchors themselves.
    const ContentOperatorPtr before = fitBefore.empty() ? first : fitBefore.front();
    const ContentOperatorPtr after = fitAfter.empty() ? last : fitAfter.back();
    for (const ContentOperatorPtr& op : ops.Before) stream_.Edits.InsertBefore(before, op);
    for (const ContentOperatorPtr& op : ops.After) stream_.Edits.InsertAfter(after, op);
    Tag(ops);
    return ops.Count();
}

int32_t TextStyling::StyleSegments(const ContentOperatorPtr& text, std::u16string_view newText,
                                   const std::vector<TextRange>& ranges, FontInfo* font, bool hex,
                                   const StylingState& state, double widthScale, const TextFittingResult* drawn) {
    if (!text || newText.empty()) return 0;
    const int32_t n = static_cast<int32_t>(std::min<size_t>(newText.size(), INT32_MAX));
    struct Piece {
        int32_t Start, End;
        bool Styled;
    };
    std::vector<Piece> pieces;
    int32_t pos = 0;
    for (const TextRange& r : ranges) {
        // Ranges are expected in ascending order; what overlaps an earlier one is cut off, and
        // empty ones are skipped. For ten characters with ranges 2 to 5 and 4 to 8 (ends
        // excluded), the pieces are 0-2 plain, 2-5 styled, 5-8 styled and 8-10 plain.
        const int32_t start = std::max(r.Start, pos);
        // Added in 64 bits, so a huge length cannot overflow before it is cut to the end of the
        // text.
        const int32_t end = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(r.Start) + r.Length, n));
        if (end <= start) continue;
        if (start > pos) pieces.push_back({pos, start, false});
        pieces.push_back({start, end, true});
        pos = end;
    }
    if (pos < n) pieces.push_back({pos, n, false});

    PdfDocument* doc = stream_.Document();
    const PdfFindReplaceOptions& options = stream_.Options();
    ContentOperatorList out;
    // What ' and " do besides showing text.
    if (text->Operator == "\"" && text->Operands.size() >= 3) {
        out.push_back(NewOperator("Tw", {text->Operands[0]}));
        out.push_back(NewOperator("Tc", {text->Operands[1]}));
    }
    // The pieces are plain Tj operators, so the line move is written once ahead of them; repeating
    // it per piece would put each on a line of its own.
    if (text->Operator == "'" || text->Operator == "\"") out.push_back(NewOperator("T*", {}));

    // A copy whose X moves on piece by piece, so that each piece's bars start where that piece
    // starts.
    StylingState at = state;
    const double sx = ScaleOrOne(state.A);
    ContentOperatorPtr firstTj, lastTj;
    std::vector<StyleOperators> styled;
    for (const Piece& piece : pieces) {
        const std::u16string_view part = newText.substr(piece.Start, piece.End - piece.Start);
        std::shared_ptr<PdfStr> encoded =
            doc ? FontDecoder::EncodeText(font, part, hex, doc) : FontDecoder::EncodeTextMapped(font, part, hex);
        // Nothing in the stream has been touched yet, so giving up here leaves the original
        // operator as it was. Marks, tags and the replacement itself wait until every piece is
        // encoded.
        if (!encoded) return 0;
        int32_t width = FontDecoder::GetStringWidth(font, *encoded);
        const int32_t length = piece.End - piece.Start;
        // The drawn spacing takes precedence over widthScale, and counts only the characters and
        // blanks of this piece.
        if (drawn && width > 0) {
            width = DrawnWidth(width, part, *drawn, state);
        } else if (widthScale != 1 && width > 0) {
            width = Numbers::SaturateToInt32(Numbers::RoundHalfEven(width * widthScale, 0));
        }
        ContentOperatorPtr tj = NewOperator("Tj", {encoded});
        if (piece.Styled) {
            StyleOperators ops = BuildSegmentStyleOperators(options, length, width, at);
            Append(out, ops.Before);
            out.push_back(tj);
            Append(out, ops.After);
            styled.push_back(std::move(ops));
        } else {
            out.push_back(tj);
        }
        if (!firstTj) firstTj = tj;
        lastTj = tj;
        // The width is already expressed at the state's size and Tz, so those are used here even
        // when the text is drawn with others. widthScale enters only for the half-em estimate, as
        // known widths were adjusted above.
        at.X += width > 0 ? width / 1000.0 * state.FontSize * sx * state.Tz / 100.0
                          : length * state.FontSize * 0.5 * sx * widthScale;
    }
    if (!firstTj) return 0;

    // The width bookkeeping moves to the pieces.
    if (stream_.Marks.Contains(text.get())) {
        // Held as a copy, so adding marks for the new operators cannot disturb it. The width
        // values go to the first piece and the end flag to the last; with a single piece both land
        // on the same operator.
        const OperatorMarks old = stream_.Marks.Of(text.get());
        if (old.WidthDelta != 0) {
            OperatorMarks& first = stream_.Marks.For(firstTj);
            first.WidthDelta = old.WidthDelta;
            first.OriginalWidth = old.OriginalWidth;
        }
        if (old.AdaptiveOldWidth > 0) {
            OperatorMarks& first = stream_.Marks.For(firstTj);
            first.AdaptiveOldWidth = old.AdaptiveOldWidth;
            first.AdaptiveNewWidth = old.AdaptiveNewWidth;
        }
        if (old.WidthChangeEnd) stream_.Marks.For(lastTj).WidthChangeEnd = true;
    }
    for (const StyleOperators& ops : styled) Tag(ops);
    // Read before the list is moved away. One is taken off for the operator being replaced, so
    // nine new operators count as a growth of eight.
    const int32_t grew = static_cast<int32_t>(out.size()) - 1;
    stream_.Edits.Replace(text, std::move(out));
    return grew;
}

int32_t TextStyling::StyleReplacedText(const ContentOperatorList& shown, std::u16string_view newText,
                                       const std::vector<TextRange>& ranges, const StylingState& state,
                                       double widthScale) {
    for (const ContentOperatorPtr& op : shown) {
        if (!op || op->Operator != "Tj" || op->Operands.empty()) continue;
        const auto str = As<PdfStr>(op->Operands.back());
        // The operator is recognised by its text: its bytes, read as WinAnsi, must equal the whole
        // new text. The first match is split with the fallback metrics font, and -1 tells the
        // caller that none matched, unlike 0 for no growth.
        if (!str || WinAnsiCodec::Decode(str->GetBytes()) != newText) continue;
        return StyleSegments(op, newText, ranges, FallbackMetricsFont(), false, state, widthScale);
    }
    return -1;
}

TextFittingResult TextStyling::DrawnSpacing(const ContentOperator& text, const StylingState& state) const {
    TextFittingResult drawn;
    drawn.CharSpacing = state.CharSpacing;
    drawn.WordSpacing = state.WordSpacing;
    drawn.HorizontalScale = state.Tz;
    drawn.FontSize = state.FontSize;
    // Starts from the state's values and lets the inserted operators override them in order, so
    // the last of a kind wins, just as when the stream is drawn.
    for (const ContentOperatorPtr& op : stream_.Edits.InsertedBefore(&text)) {
        const auto& operands = op->Operands;
        if (op->Operator == "Tf" && operands.size() >= 2) drawn.FontSize = NumberOr(operands[1], drawn.FontSize);
        if (operands.empty()) continue;
        if (op->Operator == "Tc") drawn.CharSpacing = NumberOr(operands[0], drawn.CharSpacing);
        if (op->Operator == "Tw") drawn.WordSpacing = NumberOr(operands[0], drawn.WordSpacing);
        if (op->Operator == "Tz") drawn.HorizontalScale = NumberOr(operands[0], drawn.HorizontalScale);
    }
    // This operator sets both spacings itself as it shows the text, after anything inserted in
    // front of it, so its operands have the last word.
    if (text.Operator == "\"" && text.Operands.size() >= 3) {
        drawn.WordSpacing = NumberOr(text.Operands[0], drawn.WordSpacing);
        drawn.CharSpacing = NumberOr(text.Operands[1], drawn.CharSpacing);
    }
    return drawn;
}

int32_t TextStyling::StyleChangedText(const ContentOperatorPtr& text, std::u16string_view oldText,
                                      std::u16string_view currentText, const std::vector<TextRange>* changedRanges,
                                      FontInfo* font, int32_t fitted, int32_t w0, int32_t w1,
                                      const StylingState& state) {
    if (!text) return 0;
    const PdfObjPtr operand = GetStringOperand(*text);
    if (!operand) return 0;
    const bool isArray = Is<PdfArray>(operand);
    const int32_t length = static_cast<int32_t>(std::min<size_t>(currentText.size(), INT32_MAX));
    // Ranges recorded during replacement come first; comparing the two texts is the substitute. If
    // neither gives ranges, the whole operator is styled.
    std::optional<std::vector<TextRange>> ranges = MatchFinder::NormalizeStyledRanges(changedRanges, length);
    if (!ranges) ranges = MatchFinder::ComputeChangedRanges(oldText, currentText);
    const bool whole = !ranges || (ranges->size() == 1 && (*ranges)[0].Start == 0 && (*ranges)[0].Length == length);
    const TextFittingMode mode = stream_.Options().TextFitting;
    // Measured as drawn: fitting squeezes through Tc and Tw as well as Tz,
    // which the old width or one ratio cannot follow.
    const TextFittingResult drawn = DrawnSpacing(*text, state);
    // Styling the whole text leaves the operator itself intact, so a TJ array keeps its kerning;
    // only the split below turns it into Tj pieces.
    if (whole) return ApplyStyling(text, length, w1 > 0 ? DrawnWidth(w1, currentText, drawn, state) : w1, state);
    double ratio = 1;
    // Since the drawn spacing is passed along too, this ratio affects only pieces whose width is
    // unknown. An old width of 4000 against a new one of 5000 gives 0.8 once fitted.
    if (!isArray && w1 > 0) ratio = static_cast<double>(GetRenderedWidth(mode, fitted, w1, w0)) / w1;
    return StyleSegments(text, currentText, *ranges, font, IsHexOperand(operand), state, ratio, &drawn);
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
