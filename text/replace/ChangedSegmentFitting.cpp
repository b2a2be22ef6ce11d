/*
 * Rewrites one text-showing operator as separate operators for an unchanged prefix, a changed
 * middle and an unchanged suffix, so that the fitting of size, spacing and Tz touches the middle
 * alone. Both entry points first pull the cuts back to word boundaries, then measure the middle,
 * fit it to the room on the line, record the edits and, when styling is on, style the replaced
 * span. EmitFittedReplacement puts a new list in the operator's place. ReplaceChangedSegment keeps
 * the operator object, handles a middle that got wider, and may also move the rest of the line.
 * Widths are in thousandths of an em until a size and scale turn them into distances, and
 * character positions count in the new text unless a name says old.
 */
#include "text/replace/ChangedSegmentFitting.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "content/fonts/FontDecoder.h"
#include "content/fonts/WinAnsiCodec.h"
#include "core/support/Numbers.h"
#include "text/match/MatchFinder.h"
#include "text/replace/CellRoom.h"
#include "text/replace/LineGeometry.h"
#include "text/replace/NewOperators.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

// Overflows up to this many thousandths of an em are left to the text.
constexpr double kShiftThreshold = 20;
// Floor handed to the adaptive fit in the last trial of ReplaceChangedSegment; the earlier trials
// pass 0.
constexpr double kLastTrialScaleFloor = 45;

// Bounds outside the text are clamped and crossed bounds give an empty view, so callers can pass
// cut positions unchecked. The result points into the given text, which has to outlive it.
std::u16string_view Slice(std::u16string_view text, int32_t from, int32_t to) {
    if (from < 0) from = 0;
    if (to > static_cast<int32_t>(text.size())) to = static_cast<int32_t>(text.size());
    if (to <= from) return {};
    return text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
}

// Page-space width of an unchanged prefix or suffix of `length` characters.
double AffixWidth(FontInfo* font, const std::shared_ptr<PdfStr>& encoded, int32_t length, const FittingState& state,
                  double g) {
    if (length <= 0 || !encoded) return 0;
    const int32_t width = FontDecoder::GetStringWidth(font, *encoded);
    // A font without usable widths counts as half an em per character, without spacing: 4
    // characters at size 10 and g 1 give 20.
    if (width < 1) return length * 0.5 * state.FontSize * g;
    // Word spacing widens each single-byte code 32 of a simple font.
    int32_t blanks = 0;
    if (font && !font->IsType0 && !font->CodeLengths && state.WordSpacing != 0)
        for (const auto byte : encoded->GetBytes()) blanks += static_cast<uint8_t>(byte) == 32 ? 1 : 0;
    // Width 2000 at size 12 with 4 characters, Tc 0.5, one blank and Tw 1 gives 24 + 2 + 1 = 27,
    // times g.
    return (width / 1000.0 * state.FontSize + length * state.CharSpacing + blanks * state.WordSpacing) * g;
}

ContentOperatorPtr ShowOperator(const char* keyword, PdfObjPtr operand) { return NewOperator(keyword, {std::move(operand)}); }

// The sign is dropped because widths are wanted, and a scale near zero becomes 1 because
// MeasureStyledSpan divides by it.
double StyleScale(double a) {
    const double s = std::abs(a);
    return s < 0.001 ? 1 : s;
}

// Plain parts keep the operator's look, Styled parts are styled at their natural width, and the
// Middle is fitted and, when styling is on, styled as well.
enum class PartRole { Plain, Styled, Middle };

// Text is a view into the new text, so the parts are valid just as long as that text is.
struct SegmentPart {
    std::u16string_view Text;
    PartRole Role;
};

// The new text cut into the plain prefix, the styled end of the prefix,
// the middle, the styled start of the suffix and the plain suffix; empty
// parts are left out.
std::vector<SegmentPart> CutSegment(std::u16string_view newText, int32_t p, int32_t s, StyledReach reach) {
    const int32_t n = static_cast<int32_t>(newText.size());
    // With 20 characters, p 8, s 5 and a reach of 5 to 17, the cuts give 0-5, 5-8, 8-15, 15-17 and
    // 17-20. The reach must enclose the middle, or parts would overlap or lose characters.
    const SegmentPart all[] = {{Slice(newText, 0, reach.Start), PartRole::Plain},
                               {Slice(newText, reach.Start, p), PartRole::Styled},
                               {Slice(newText, p, n - s), PartRole::Middle},
                               {Slice(newText, n - s, reach.End), PartRole::Styled},
                               {Slice(newText, reach.End, n), PartRole::Plain}};
    std::vector<SegmentPart> parts;
    // The middle stays in even when empty, as after a pure deletion, because the callers need an
    // operator to hang the fitting and styling on.
    for (const SegmentPart& part : all)
        if (!part.Text.empty() || part.Role == PartRole::Middle) parts.push_back(part);
    return parts;
}

// Where the styled span starts right of the text origin and its width, in
// the thousandths of an em that the styling turns back into widths at the
// state's size, text-matrix scale a and Tz: the plain prefix and the styled
// affix parts at their own width, the middle at its fitted width (the old
// middle's width when Tz gives no scale).
struct SpanMetrics {
    double Offset = 0;
    int32_t Width = 0;
    int32_t Length = 0;
};

// Walks the parts from left to right: a plain part before the span sets the offset, a plain part
// after it ends the walk. At size 10, a 1 and Tz 100, a plain prefix of 2000 gives Offset 20; a
// middle of 3000 fitted to Tz 80 is 24 wide and comes back as Width 2400.
SpanMetrics MeasureStyledSpan(const std::vector<SegmentPart>& parts, const TextFittingResult& fit,
                              const TextFittingResult& natural, int32_t newMiddleWidth, int32_t oldMiddleWidth,
                              FontInfo* font, bool hex, PdfDocument* doc, double a) {
    const double size = natural.FontSize;
    const double h = natural.HorizontalScale / 100;
    SpanMetrics m;
    double width = 0;
    bool started = false;
    for (const SegmentPart& part : parts) {
        if (part.Role == PartRole::Plain && started) break;
        int32_t w = part.Role == PartRole::Middle
                        ? newMiddleWidth
                        : ChangedSegmentFitting::MeasureEncodedWidth(font, part.Text, hex, doc);
        // A part without a measurable width counts 500 per character, half an em, so 6 characters
        // give 3000.
        if (w < 1) w = Numbers::SaturateToInt32(part.Text.size() * 500.0);
        if (part.Role == PartRole::Plain) {
            m.Offset = w / 1000.0 * size * StyleScale(a) * h;
            continue;
        }
        started = true;
        m.Length += static_cast<int32_t>(part.Text.size());
        width += ChangedSegmentFitting::MeasureFittedWidth(part.Role == PartRole::Middle ? fit : natural, w,
                                                          part.Text, a);
    }
    // Written as a negation so that NaN takes this way too; the division below needs a positive
    // Tz.
    if (!(h > 0)) {
        m.Width = oldMiddleWidth;
        return m;
    }
    const double w = width * 1000 / (size * StyleScale(a) * h);
    m.Width = std::isfinite(w) ? Numbers::SaturateToInt32(Numbers::RoundHalfEven(w, 0)) : oldMiddleWidth;
    return m;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\u00A0'; }

// The text was found on its line and nothing lies right of it there: no
// cell, no rule, no other text.
bool IsOpenLine(const TextRoom& room) {
    return room.Found && !room.Continued && room.CellEnd == TextRoom::kNone && room.NextText == TextRoom::kNone;
}

}  // namespace

// Shrinks both affixes one character at a time until each cut lies between words, so the middle
// can grow but not shrink. From "red cat" to "red car" the common prefix is 6 characters; it goes
// back to 4, and the middle becomes the whole word "car".
AffixLengths ChangedSegmentFitting::WordAffixes(std::u16string_view oldText, std::u16string_view newText,
                                                AffixLengths affixes) {
    const int32_t oldLength = static_cast<int32_t>(oldText.size());
    const int32_t newLength = static_cast<int32_t>(newText.size());
    int32_t p = std::clamp(affixes.Prefix, 0, std::min(oldLength, newLength));
    // The suffix gets what the prefix leaves of the shorter text, so the two cannot overlap in
    // either text. From "aa" to "aaa" a prefix of 2 leaves a suffix of 0.
    int32_t s = std::clamp(affixes.Suffix, 0, std::min(oldLength, newLength) - p);
    // A cut lies between words when a blank is on one side of it in both
    // texts (or the text ends there).
    auto prefixCut = [&](int32_t at) {
        // The character before the cut lies in the common prefix, so looking at the new text
        // answers for both. What follows the cut may differ, hence the two tests below. This
        // relies on the given affixes really being common to both texts.
        if (at == 0 || IsBlank(newText[at - 1])) return true;
        const bool newEnds = at >= newLength || IsBlank(newText[at]);
        const bool oldEnds = at >= oldLength || IsBlank(oldText[at]);
        return newEnds && oldEnds;
    };
    // Mirror image of prefixCut: the character after the cut is shared, the one before it is
    // looked up in each text.
    auto suffixCut = [&](int32_t length) {
        if (length == 0 || IsBlank(newText[newLength - length])) return true;
        const bool newStarts = newLength - length - 1 < 0 || IsBlank(newText[newLength - length - 1]);
        const bool oldStarts = oldLength - length - 1 < 0 || IsBlank(oldText[oldLength - length - 1]);
        return newStarts && oldStarts;
    };
    while (p > 0 && !prefixCut(p)) --p;
    while (s > 0 && !suffixCut(s)) --s;
    return {p, s};
}

// Takes the span from the earliest range start to the latest range end, gaps included, and clamps
// it so that it still encloses the middle. For 20 characters, p 8, s 5 and ranges 3-5 and 16-18
// the reach is 3 to 18. Without usable ranges it is the middle alone.
StyledReach ChangedSegmentFitting::ReachOfStyledRanges(const std::vector<TextRange>* styledRanges,
                                                       int32_t newLength, int32_t p, int32_t s) {
    StyledReach reach{p, newLength - s};
    const std::optional<std::vector<TextRange>> ranges = MatchFinder::NormalizeStyledRanges(styledRanges, newLength);
    if (!ranges || ranges->empty()) return reach;
    // 64-bit, so that a range's start plus length cannot overflow.
    int64_t start = newLength, end = 0;
    for (const TextRange& r : *ranges) {
        start = std::min<int64_t>(start, r.Start);
        end = std::max<int64_t>(end, static_cast<int64_t>(r.Start) + r.Length);
    }
    reach.Start = static_cast<int32_t>(std::clamp<int64_t>(start, 0, p));
    reach.End = static_cast<int32_t>(std::clamp<int64_t>(end, newLength - s, newLength));
    return reach;
}

// The document's encoder comes first, then the font's own code map, and WinAnsi when there is
// neither. The result may be null, which callers have to check.
std::shared_ptr<PdfStr> ChangedSegmentFitting::EncodeSegment(FontInfo* font, std::u16string_view text, bool hex,
                                                             PdfDocument* document) {
    if (document) return FontDecoder::EncodeText(font, text, hex, document);
    if (font && font->HasToUnicode) return FontDecoder::EncodeWithCodeMap(*font, text, hex);
    return WinAnsiCodec::ToPdfStr(text, hex);
}

// Empty text measures 0 and text that cannot be encoded -1, so callers clamp or test the result
// before using it as a width.
int32_t ChangedSegmentFitting::MeasureEncodedWidth(FontInfo* font, std::u16string_view text, bool hex,
                                                   PdfDocument* document) {
    if (text.empty()) return 0;
    const std::shared_ptr<PdfStr> encoded = EncodeSegment(font, text, hex, document);
    return encoded ? FontDecoder::GetStringWidth(font, *encoded) : -1;
}

// Width 2000 at size 10 with 4 characters, Tc 0.5, one blank, Tw 1, Tz 90 and scale 2 gives (20 +
// 2 + 1) * 0.9 * 2 = 41.4. A zero scale counts as 1 and a mirrored one by its size.
double ChangedSegmentFitting::MeasureFittedWidth(const TextFittingResult& fit, int32_t width, std::u16string_view text,
                                                 double scale) {
    if (scale == 0) scale = 1;
    const double length = static_cast<double>(text.size());
    return (width / 1000.0 * fit.FontSize + length * fit.CharSpacing + CountBlanks(text) * fit.WordSpacing) *
           fit.HorizontalScale / 100 * std::abs(scale);
}

// Returns by how many operators the list grows; 0 can also mean that nothing was done. p and s
// must be lengths common to both texts, as WordAffixes relies on it.
int32_t ChangedSegmentFitting::EmitFittedReplacement(const ContentOperatorList& operators, int32_t index,
                                                     std::u16string_view oldText, std::u16string_view newText,
                                                     int32_t p, int32_t s, FontInfo* font, const FittingState& state,
                                                     bool hex, bool preserve, const StylingState* styling,
                                                     const std::vector<TextRange>* styledRanges) {
    if (index < 0 || static_cast<size_t>(index) >= operators.size() || !operators[static_cast<size_t>(index)])
        return 0;
    const ContentOperatorPtr& op = operators[static_cast<size_t>(index)];
    PdfDocument* doc = stream_.Document();
    const PdfFindReplaceOptions& options = stream_.Options();
    const int32_t newLength = static_cast<int32_t>(newText.size());
    const int32_t oldLength = static_cast<int32_t>(oldText.size());
    // The unchanged parts end between words, so that no word is drawn half
    // fitted.
    const AffixLengths words = WordAffixes(oldText, newText, {p, s});
    p = words.Prefix;
    s = words.Suffix;
    const bool style = styling && stream_.Run.StylingEnabled;
    // Without styling the reach equals the middle, so CutSegment yields no Styled parts.
    const StyledReach reach =
        style ? ReachOfStyledRanges(styledRanges, newLength, p, s) : StyledReach{p, newLength - s};

    const std::u16string_view newMiddle = Slice(newText, p, newLength - s);
    const std::u16string_view oldMiddle = Slice(oldText, p, oldLength - s);
    const std::shared_ptr<PdfStr> prefix = p > 0 ? EncodeSegment(font, Slice(newText, 0, p), hex, doc) : nullptr;
    const std::shared_ptr<PdfStr> suffix =
        s > 0 ? EncodeSegment(font, Slice(newText, newLength - s, newLength), hex, doc) : nullptr;
    const std::shared_ptr<PdfStr> middle = EncodeSegment(font, newMiddle, hex, doc);
    const std::shared_ptr<PdfStr> oldEncoded = EncodeSegment(font, oldMiddle, hex, doc);
    // No edit has been recorded yet, so returning here leaves the operator as it was.
    if (!middle) return 0;

    const int32_t oldWidth = oldEncoded ? FontDecoder::GetStringWidth(font, *oldEncoded) : -1;
    const int32_t newWidth = FontDecoder::GetStringWidth(font, *middle);
    // Factor from text space to page space. Zero, negative and NaN products all fall back to 1.
    double g = state.HorizontalScale / 100 * state.Scale;
    if (!(g > 0)) g = 1;
    FittingState after = state;
    // The suffix is counted as if it stood before the middle, so the distance from LineX to the
    // room's end is what the middle alone may use. LineX 100, prefix 30 and suffix 20 give 150; a
    // room ending at 250 then leaves 100.
    after.LineX = state.LineX + AffixWidth(font, prefix, p, state, g) + AffixWidth(font, suffix, s, state, g);
    // The room up to the next cell or the next text in it, when the page
    // shows where that is.
    if (options.TextFitting == TextFittingMode::Adaptive && !std::isfinite(after.RoomEnd)) {
        const std::shared_ptr<PdfStr> whole = EncodeSegment(font, oldText, hex, doc);
        const double oldPage = whole ? AffixWidth(font, whole, oldLength, state, g) : 0;
        const TextRoom room = RoomOfOperator(stream_, index, oldPage);
        // The room has its own origin, so just its length is carried over to LineX: a room from 90
        // to 210 ends at 220 for a LineX of 100. This starts from state.LineX and not after.LineX,
        // which already includes the affixes.
        if (room.Known()) after.RoomEnd = state.LineX + (room.End() - room.Start);
        else if (IsOpenLine(room) && stream_.PageWidth > 0)
            after.RoomEnd = std::min(stream_.PageWidth - kRightMargin, state.LineX + (room.ColumnEnd - room.Start));
    }

    TextFittingResult fit;
    if (stream_.Options().TextFitting == TextFittingMode::Adaptive) {
        fit = TextFitting::ComputeAdaptiveFit(FittingTexts{oldWidth, newWidth, oldMiddle, newMiddle}, after, options,
                                              preserve, stream_.PageWidth, 0, 0);
    } else {
        // Outside adaptive mode Tz is the one value that may change; spacing and size are passed
        // through.
        fit.CharSpacing = state.CharSpacing;
        fit.WordSpacing = state.WordSpacing;
        fit.FontSize = state.FontSize;
        fit.HorizontalScale =
            TextFitting::ComputeFitToPageScale(newWidth, newMiddle, options.MinHorizontalScale, state.HorizontalScale,
                                               after.LineX, stream_.PageWidth, state.FontSize, state.Scale);
    }

    // The parts, the styled ones (when styling) cut from the prefix and the
    // suffix.
    const std::vector<SegmentPart> parts = CutSegment(newText, p, s, reach);
    ContentOperatorList list = LineMoveOf(*op);
    ContentOperatorPtr middleOp, firstStyled, lastStyled;
    // The middle reuses the string checked for null above, so middleOp is set when the loop ends.
    for (const SegmentPart& part : parts) {
        const std::shared_ptr<PdfStr> str =
            part.Role == PartRole::Middle ? middle : EncodeSegment(font, part.Text, hex, doc);
        if (!str) continue;
        const ContentOperatorPtr tj = ShowOperator("Tj", str);
        list.push_back(tj);
        if (part.Role == PartRole::Middle) middleOp = tj;
        if (part.Role == PartRole::Plain) continue;
        if (!firstStyled) firstStyled = tj;
        lastStyled = tj;
    }
    // The list takes the place of one operator, hence the minus one. It has to be counted before
    // the list is moved away.
    const int32_t grown = static_cast<int32_t>(list.size()) - 1;
    op->Modified = true;
    stream_.Edits.Replace(op, std::move(list));
    // Gets the state at the operator and not the copy named after, whose LineX and RoomEnd were
    // shifted for the fit.
    const int32_t fitting = TextFitting(stream_).EmitFittingOperators(middleOp, fit, state);

    // Style the replaced text: the middle at its fitted width.
    int32_t styled = 0;
    if (style) {
        const SpanMetrics m = MeasureStyledSpan(
            parts, fit, TextFittingResult{state.CharSpacing, state.WordSpacing, state.HorizontalScale, state.FontSize},
            newWidth, oldWidth, font, hex, doc, styling->A);
        // Works on a copy, as just the origin moves, past the plain prefix, to where the styled
        // span starts.
        StylingState at = *styling;
        at.X += m.Offset;
        styled = TextStyling(stream_).ApplyStylingToSpan(firstStyled, lastStyled, m.Length, m.Width, at);
    }
    return grown + fitting + styled;
}

// Splits a TJ array at two character positions by walking it with a running count of decoded
// characters. It returns false when codes and characters do not match one to one, or when nothing
// falls in the middle; out may then be partly filled and must not be used.
bool ChangedSegmentFitting::SplitTjArray(FontInfo* font, const PdfArray& array, int32_t start, int32_t end,
                                         SplitArrays& out) {
    out = SplitArrays{};
    int64_t n = 0;
    for (const PdfObjPtr& item : array.Items) {
        const auto str = As<PdfStr>(item);
        if (!str) {
            // An element that is not a string goes by the characters counted before it: at the
            // start cut it stays with the prefix, at the end cut with the middle. In [(ab) -50
            // (cd) 30 (ef)] cut at 2 and 4, -50 goes to the prefix and 30 to the middle.
            if (start >= n) {
                out.Prefix->Add(item);
            } else if (end < n) {
                out.Suffix->Add(item);
            } else {
                out.Middle->Add(item);
            }
            continue;
        }
        const size_t perCode = font && font->IsType0 ? 2 : 1;
        const Bytes bytes = str->GetBytes();
        // Half a two-byte code cannot be assigned to a part.
        if (bytes.size() % perCode != 0) return false;
        if (bytes.empty()) continue;
        const size_t codes = bytes.size() / perCode;
        // A code that decodes to several characters, such as a ligature, or to none would make
        // character positions useless as code positions.
        if (FontDecoder::DecodeText(font, *str).size() != codes) return false;
        const size_t perByte = str->IsHex ? 2 : 1;
        // Pieces are cut from the stored form, so it must map directly to bytes: at least two
        // digits per byte in a hex string, exactly one character per byte otherwise.
        if (str->IsHex ? str->Value.size() < 2 * bytes.size() : str->Value.size() != bytes.size()) return false;

        // Consecutive characters of one part become one string of the old form.
        auto partOf = [&](int64_t position) { return position < start ? 0 : position < end ? 1 : 2; };
        size_t t = 0;
        while (t < codes) {
            const int part = partOf(n + static_cast<int64_t>(t));
            size_t u = t + 1;
            while (u < codes && partOf(n + static_cast<int64_t>(u)) == part) ++u;
            // In a hex string of a two-byte font each character takes 4 stored digits, so
            // characters 2 and 3 are the 8 digits from offset 8.
            const size_t from = t * perCode * perByte;
            const size_t length = (u - t) * perCode * perByte;
            auto piece = MakeObj<PdfStr>(str->Value.substr(from, length), str->IsHex);
            (part == 0 ? out.Prefix : part == 1 ? out.Middle : out.Suffix)->Add(piece);
            t = u;
        }
        n += static_cast<int64_t>(codes);
    }
    // Callers rely on a true result meaning that the middle can be shown.
    return !out.Middle->Items.empty();
}

// Returns the number of operators added, or -1 when declined. All returns of -1 come before the
// first write to the operator, so the caller can still handle it another way. A given array must
// already hold the new text, since it is cut at positions of the new text; without one, the string
// operand at operandIndex is replaced.
int32_t ChangedSegmentFitting::ReplaceChangedSegment(const ContentOperatorList& operators, int32_t index,
                                                     const std::shared_ptr<PdfArray>& array, bool hex,
                                                     size_t operandIndex, std::u16string_view oldText,
                                                     std::u16string_view newText, const TextGraphicsState& state,
                                                     int32_t oldWidth, const std::vector<TextRange>* styledRanges) {
    if (index < 0 || static_cast<size_t>(index) >= operators.size() || !operators[static_cast<size_t>(index)])
        return -1;
    const ContentOperatorPtr& op = operators[static_cast<size_t>(index)];
    PdfDocument* doc = stream_.Document();
    FontInfo* font = state.Font.get();
    const PdfFindReplaceOptions& options = stream_.Options();

    // 1-2. Segments; only a wider middle is handled.
    const AffixLengths affixes = WordAffixes(oldText, newText, MatchFinder::CommonAffixes(oldText, newText));
    const int32_t p = affixes.Prefix;
    const int32_t s = affixes.Suffix;
    const int32_t newLength = static_cast<int32_t>(newText.size());
    const int32_t oldLength = static_cast<int32_t>(oldText.size());
    // Without a common affix there is nothing to split off, and without a new middle there is
    // nothing to fit.
    if ((p == 0 && s == 0) || p + s >= newLength) return -1;
    const std::u16string_view oldMiddle = Slice(oldText, p, oldLength - s);
    const std::u16string_view newMiddle = Slice(newText, p, newLength - s);
    const std::u16string_view prefixText = Slice(newText, 0, p);
    const int32_t oldMiddleWidth = MeasureEncodedWidth(font, oldMiddle, hex, doc);
    const int32_t newMiddleWidth = MeasureEncodedWidth(font, newMiddle, hex, doc);
    const int32_t prefixWidth = p > 0 ? MeasureEncodedWidth(font, prefixText, hex, doc) : 0;
    const int32_t suffixWidth = s > 0 ? MeasureEncodedWidth(font, Slice(newText, newLength - s, newLength), hex, doc) : 0;
    // Also declines a middle that cannot be measured. A pure insertion passes, with an old width
    // of 0.
    if (newMiddleWidth <= 0 || oldMiddleWidth >= newMiddleWidth) return -1;

    // 3. One thousandth of an em in page space.
    double k = state.TextMatrixA * state.CtmXScale;
    if (k == 0) k = 1;
    const double h = state.HorizontalScale / 100;
    const double size = state.FontSize;
    // At size 12, Tz 100 and k 1 the unit is 0.012, so 500 thousandths are 6 on the page. Later
    // steps divide by it, so zero, negative and non-finite values are turned away.
    const double unit = size / 1000 * h * std::abs(k);
    if (!(unit > 0) || !std::isfinite(unit)) return -1;

    // 4-5. Fit the middle; what still overflows, in thousandths.
    FittingState fitState = FittingState::Of(state);
    fitState.Scale = k;
    // The prefix and the suffix with their character and word spacing: Tw
    // widens each of their blanks as it does the middle's.
    const std::u16string_view suffixText = Slice(newText, newLength - s, newLength);
    // LineX stops at the middle's start here, and the suffix is taken off RoomEnd instead.
    // EmitFittedReplacement adds it to LineX; doing both would count it twice.
    fitState.LineX = state.CurrentX + std::max(prefixWidth, 0) * unit +
                     (p * state.CharSpacing + CountBlanks(prefixText) * state.WordSpacing) * h * std::abs(k);
    // The room of the text on its line, less the suffix that follows the
    // middle.
    const double suffixPage = (std::max(suffixWidth, 0) / 1000.0 * size + s * state.CharSpacing +
                               CountBlanks(suffixText) * state.WordSpacing) *
                              h * std::abs(k);
    const double oldWholePage = (oldWidth / 1000.0 * size + oldLength * state.CharSpacing) * h * std::abs(k);
    const TextRoom room = RoomOfOperator(stream_, index, oldWidth > 0 ? oldWholePage : 0);
    const double roomEnd = room.Known() ? state.CurrentX + (room.End() - room.Start) : TextRoom::kNone;
    if (room.Known()) fitState.RoomEnd = roomEnd - suffixPage;
    // Nothing follows on the line: its room runs to the right margin.
    const bool open = IsOpenLine(room) && stream_.PageWidth > 0;
    if (open)
        fitState.RoomEnd = std::min(stream_.PageWidth - kRightMargin, state.CurrentX + (room.ColumnEnd - room.Start)) -
                           suffixPage;
    // Captures fitState by reference, so LineX and RoomEnd have to be final before the first call.
    // The trials differ just in the old width, the old text and the floor.
    auto fitMiddle = [&](int32_t oldW, std::u16string_view oldT, double floor) {
        return TextFitting::ComputeAdaptiveFit(FittingTexts{oldW, newMiddleWidth, oldT, newMiddle}, fitState,
                                               options, true, stream_.PageWidth, floor, 0);
    };
    const double oldPageWidth = (oldMiddleWidth / 1000.0 * size + oldMiddle.size() * state.CharSpacing +
                                 CountBlanks(oldMiddle) * state.WordSpacing) *
                                h * std::abs(k);
    // Whole thousandths by which the fitted middle exceeds the old one, never negative. An old
    // width of 24 and a fitted one of 27 give 3 / 0.012 = 250. A non-finite result becomes
    // infinity, which is declined below.
    auto overflowOf = [&](const TextFittingResult& f) {
        const double over = std::max(MeasureFittedWidth(f, newMiddleWidth, newMiddle, k) - oldPageWidth, 0.0) / unit;
        return std::isfinite(over) ? Numbers::RoundHalfEven(over, 0) : std::numeric_limits<double>::infinity();
    };
    TextFittingResult fit = fitMiddle(oldMiddleWidth, oldMiddle, 0);
    double overflow = overflowOf(fit);
    // What the room after the text holds needs no shift of the rest.
    if (overflow > 0 && (room.Known() || open) &&
        fitState.LineX + MeasureFittedWidth(fit, newMiddleWidth, newMiddle, k) <= fitState.RoomEnd + 0.01)
        overflow = 0;

    // 6. The rest of the line moves by the overflow, when the line allows.
    std::optional<TailShiftTargets> passed;
    double passedShift = 0;
    // A smaller overflow moves nothing but is still recorded as WidthDelta further down.
    if (overflow > kShiftThreshold) {
        if (!std::isfinite(overflow)) return -1;
        const double limit = LimitWithinCell(PageLimitOnLine(stream_, state), stream_, index, state);
        std::optional<TailShiftTargets> targets;
        double shift = 0, rightEnd = 0, gap = 0;
        // Each call overwrites targets, shift, rightEnd and gap, and those of the last call are
        // what gets applied. The accepted trial therefore has to be the last one run.
        auto trial = [&](double n) {
            const int32_t grownWidth = Numbers::SaturateToInt32(static_cast<double>(oldWidth) + n);
            targets = ComputeTailShiftTargets(operators, stream_.Fonts, state.Font, index, index, oldWidth,
                                              grownWidth, shift, rightEnd, gap, true, starts_, state.FontSize);
            // With a positive limit the moved text must end within it; without one the trial
            // passes only if there is nothing to move.
            return targets && ((limit > 0 && limit >= rightEnd) || (limit <= 0 && targets->empty())) &&
                   ShiftStaysInColumn(shift, stream_, index, state);
        };
        bool ok = trial(overflow);
        const std::u16string_view oldForFit = oldMiddle.empty() ? newMiddle : oldMiddle;
        if (!ok) {
            constexpr double kUnlimited = std::numeric_limits<double>::infinity();
            double room;
            // Room for the move, hiding the TextRoom of the same name. The right end before the
            // shift is rightEnd - shift: limit 500, rightEnd 510 and shift 30 leave 20. Without
            // targets the gap decides, where the largest double means unbounded.
            if (targets) {
                room = limit > 0 ? limit - (rightEnd - shift) : kUnlimited;
            } else {
                room = gap == std::numeric_limits<double>::max() ? kUnlimited : gap;
            }
            // Page distance moved per thousandth of overflow. A shift of 30 for 2500 is 0.012, so
            // a room of 20 gives x = 20 / 0.012 * 0.95, cut to 1583. An unbounded room or one
            // under 0.5 leaves x at 0 and skips the second trial.
            const double perUnit = shift / overflow;
            double x = 0;
            if (std::isfinite(room) && room >= 0.5 && perUnit > 0) x = std::trunc(room / perUnit * 0.95);
            if (x > 0 && std::isfinite(x)) {
                // With x 1583 and an old width of 2000 this is 3583 / 0.85, cut to 4215. It just
                // steers the fit: overflowOf still measures against the real old width, so s2 and
                // overflow are comparable.
                const int32_t widened = Numbers::SaturateToInt32(std::trunc((x + oldMiddleWidth) / 0.85));
                const TextFittingResult f2 = fitMiddle(widened, oldForFit, 0);
                const double s2 = overflowOf(f2);
                // A fit that overflows no less would need a shift at least as large as the one
                // just refused. A better fit is kept even if its trial fails, so the last trial
                // has to beat it.
                if (s2 < overflow) {
                    overflow = s2;
                    fit = f2;
                    ok = trial(s2);
                }
            }
        }
        if (!ok) {
            const TextFittingResult f3 = fitMiddle(oldMiddleWidth, oldForFit, kLastTrialScaleFloor);
            const double s3 = overflowOf(f3);
            // The comparison comes first so that trial, with its side effects, runs only for a
            // smaller overflow.
            if (s3 < overflow && trial(s3)) {
                overflow = s3;
                fit = f3;
                ok = true;
            }
        }
        if (!ok) return -1;
        // Stays empty when no shift was needed, and the tail is then left alone.
        passed = std::move(targets);
        passedShift = shift;
    }

    // 7. Split the operator into prefix, middle and suffix; with styling,
    // the parts of the prefix and suffix that replacements produced are cut
    // off them too, so that the styling covers the whole replacement.
    const bool style = stream_.Run.StylingEnabled;
    StyledReach reach = style ? ReachOfStyledRanges(styledRanges, newLength, p, s) : StyledReach{p, newLength - s};
    std::vector<std::pair<PdfObjPtr, PartRole>> shown;
    if (array) {
        SplitArrays split;
        if (!SplitTjArray(font, *array, p, newLength - s, split)) return -1;
        SplitArrays pre, post;
        // A failed inner split gives up styling on that side but not the replacement. The reach is
        // pulled back to match, because the span is measured from it again below. Suffix positions
        // count from the suffix's start: an End of 18 with the cut at 15 becomes 3.
        if (reach.Start < p && !SplitTjArray(font, *split.Prefix, reach.Start, p, pre)) reach.Start = p;
        if (reach.End > newLength - s && !SplitTjArray(font, *split.Suffix, 0, reach.End - (newLength - s), post))
            reach.End = newLength - s;
        // Appends the items of more to the part and leaves out an empty result, so no empty TJ is
        // shown.
        auto add = [&](std::shared_ptr<PdfArray> part, PartRole role, const std::shared_ptr<PdfArray>& more) {
            if (more) part->Items.insert(part->Items.end(), more->Items.begin(), more->Items.end());
            if (!part->Items.empty()) shown.emplace_back(std::move(part), role);
        };
        if (reach.Start < p) {
            add(pre.Prefix, PartRole::Plain, nullptr);
            add(pre.Middle, PartRole::Styled, pre.Suffix);
        } else {
            add(split.Prefix, PartRole::Plain, nullptr);
        }
        // SplitTjArray has made sure that this is not empty, so middleOp gets set in the loop
        // below.
        shown.emplace_back(split.Middle, PartRole::Middle);
        if (reach.End > newLength - s) {
            // Numbers ahead of the suffix's first character land in post.Prefix, by the rule for
            // the start cut. They belong in front of the styled text, so the two are joined in
            // this order.
            add(post.Prefix, PartRole::Styled, post.Middle);
            add(post.Suffix, PartRole::Plain, nullptr);
        } else {
            add(split.Suffix, PartRole::Plain, nullptr);
        }
    } else {
        if (operandIndex >= op->Operands.size()) return -1;
        for (const SegmentPart& part : CutSegment(newText, p, s, reach)) {
            std::shared_ptr<PdfStr> str = EncodeSegment(font, part.Text, hex, doc);
            // Declining is still possible here, as the operator has not been touched yet.
            if (!str) return -1;
            shown.emplace_back(std::move(str), part.Role);
        }
    }
    // The first part takes the operator's place, the others follow it.
    ContentOperatorList added;
    ContentOperatorPtr middleOp, firstStyled, lastStyled;
    for (size_t j = 0; j < shown.size(); ++j) {
        ContentOperatorPtr part = op;
        // The operator keeps its keyword and other operands, so a ' or " still makes its line move
        // once, before the first part. The added parts are plain Tj or TJ and go on from the pen.
        if (j == 0) {
            (array ? op->Operands.back() : op->Operands[operandIndex]) = shown[j].first;
        } else {
            part = ShowOperator(array ? "TJ" : "Tj", shown[j].first);
            added.push_back(part);
        }
        if (shown[j].second == PartRole::Middle) middleOp = part;
        if (shown[j].second == PartRole::Plain) continue;
        if (!firstStyled) firstStyled = part;
        lastStyled = part;
    }
    op->Modified = true;

    // 8. Width bookkeeping for the background-rectangle reflow.
    OperatorMarks& marks = stream_.Marks.For(op);
    marks.WidthDelta = 0;
    marks.OriginalWidth = 0;
    // Cleared before the end mark is set below, since that may be the same operator when no parts
    // were added.
    marks.WidthChangeEnd = false;
    if (overflow != 0) {
        marks.WidthDelta = Numbers::SaturateToInt32(overflow);
        marks.OriginalWidth = oldWidth;
    }
    stream_.Marks.For(added.empty() ? op : added.back()).WidthChangeEnd = true;

    // 9-10. Fit the middle, move the rest of the line.
    const int32_t fitting = TextFitting(stream_).EmitFittingOperators(middleOp, fit, FittingState::Of(state));
    // Uses the targets and the shift of the accepted trial, so the line moves by the amount that
    // was checked against its limits.
    if (passed) ApplyTailShift(*passed, passedShift);

    // Style the replaced text: the middle at its fitted width.
    int32_t styled = 0;
    if (style) {
        // The cut uses the reach as corrected by the array split, so the measured span matches the
        // operators from firstStyled to lastStyled.
        const SpanMetrics m = MeasureStyledSpan(
            CutSegment(newText, p, s, reach), fit,
            TextFittingResult{state.CharSpacing, state.WordSpacing, state.HorizontalScale, size}, newMiddleWidth,
            oldMiddleWidth, font, hex, doc, state.TextMatrixA);
        StylingState at = StylingState::Of(state);
        at.X += m.Offset;
        styled = TextStyling(stream_).ApplyStylingToSpan(firstStyled, lastStyled, m.Length, m.Width, at);
    }
    // The parts after the operator, recorded last: when the operator itself
    // shows the middle, its fitting restores and styling come before them.
    for (const ContentOperatorPtr& part : added) stream_.Edits.InsertAfter(op, part);
    // The operator itself stays in the list, so just the added parts count, along with what
    // fitting and styling put in.
    return static_cast<int32_t>(added.size()) + fitting + styled;
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
