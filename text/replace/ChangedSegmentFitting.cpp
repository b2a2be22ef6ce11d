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
#include "text/replace/LineGeometry.h"
#include "text/replace/NewOperators.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

// Overflows up to this many thousandths of an em are left to the text.
constexpr double kShiftThreshold = 20;
constexpr double kLastTrialScaleFloor = 45;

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
    if (width < 1) return length * 0.5 * state.FontSize * g;
    return (width / 1000.0 * state.FontSize + length * state.CharSpacing) * g;
}

ContentOperatorPtr ShowOperator(const char* keyword, PdfObjPtr operand) { return NewOperator(keyword, {std::move(operand)}); }

double StyleScale(double a) {
    const double s = std::abs(a);
    return s < 0.001 ? 1 : s;
}

// How far right of the text origin the middle starts, in the units the
// styling measures from: the prefix's width at the text-matrix scale and Tz.
double MiddleStyleOffset(int32_t prefixWidth, double size, double a, double h) {
    return prefixWidth / 1000.0 * size * StyleScale(a) * h;
}

// The fitted middle's page width as thousandths of an em that styling turns
// back into that width; the old middle's width when Tz gives no scale.
int32_t MiddleStyleWidth(double fittedWidth, int32_t oldMiddleWidth, double size, double a, double h) {
    if (!(h > 0)) return oldMiddleWidth;
    const double w = fittedWidth * 1000 / (size * StyleScale(a) * h);
    return std::isfinite(w) ? Numbers::SaturateToInt32(Numbers::RoundHalfEven(w, 0)) : oldMiddleWidth;
}

}  // namespace

void ChangedSegmentFitting::CoverStyledRanges(int32_t& p, int32_t& s, const std::vector<TextRange>* styledRanges,
                                              int32_t newLength) {
    const std::optional<std::vector<TextRange>> ranges = MatchFinder::NormalizeStyledRanges(styledRanges, newLength);
    if (!ranges || ranges->empty()) return;
    int64_t start = newLength, end = 0;
    for (const TextRange& r : *ranges) {
        start = std::min<int64_t>(start, r.Start);
        end = std::max<int64_t>(end, static_cast<int64_t>(r.Start) + r.Length);
    }
    p = static_cast<int32_t>(std::clamp<int64_t>(start, 0, p));
    s = static_cast<int32_t>(std::clamp<int64_t>(newLength - end, 0, s));
}

std::shared_ptr<PdfStr> ChangedSegmentFitting::EncodeSegment(FontInfo* font, std::u16string_view text, bool hex,
                                                             PdfDocument* document) {
    if (document) return FontDecoder::EncodeText(font, text, hex, document);
    if (font && font->HasToUnicode) return FontDecoder::EncodeWithCodeMap(*font, text, hex);
    return WinAnsiCodec::ToPdfStr(text, hex);
}

int32_t ChangedSegmentFitting::MeasureEncodedWidth(FontInfo* font, std::u16string_view text, bool hex,
                                                   PdfDocument* document) {
    if (text.empty()) return 0;
    const std::shared_ptr<PdfStr> encoded = EncodeSegment(font, text, hex, document);
    return encoded ? FontDecoder::GetStringWidth(font, *encoded) : -1;
}

double ChangedSegmentFitting::MeasureFittedWidth(const TextFittingResult& fit, int32_t width, std::u16string_view text,
                                                 double scale) {
    if (scale == 0) scale = 1;
    const double length = static_cast<double>(text.size());
    return (width / 1000.0 * fit.FontSize + length * fit.CharSpacing + CountBlanks(text) * fit.WordSpacing) *
           fit.HorizontalScale / 100 * std::abs(scale);
}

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
    if (styling && stream_.Run.StylingEnabled) CoverStyledRanges(p, s, styledRanges, newLength);

    const std::u16string_view newMiddle = Slice(newText, p, newLength - s);
    const std::u16string_view oldMiddle = Slice(oldText, p, oldLength - s);
    const std::shared_ptr<PdfStr> prefix = p > 0 ? EncodeSegment(font, Slice(newText, 0, p), hex, doc) : nullptr;
    const std::shared_ptr<PdfStr> suffix =
        s > 0 ? EncodeSegment(font, Slice(newText, newLength - s, newLength), hex, doc) : nullptr;
    const std::shared_ptr<PdfStr> middle = EncodeSegment(font, newMiddle, hex, doc);
    const std::shared_ptr<PdfStr> oldEncoded = EncodeSegment(font, oldMiddle, hex, doc);
    if (!middle) return 0;

    const int32_t oldWidth = oldEncoded ? FontDecoder::GetStringWidth(font, *oldEncoded) : -1;
    const int32_t newWidth = FontDecoder::GetStringWidth(font, *middle);
    double g = state.HorizontalScale / 100 * state.Scale;
    if (!(g > 0)) g = 1;
    FittingState after = state;
    after.LineX = state.LineX + AffixWidth(font, prefix, p, state, g) + AffixWidth(font, suffix, s, state, g);

    TextFittingResult fit;
    if (stream_.Options().TextFitting == TextFittingMode::Adaptive) {
        fit = TextFitting::ComputeAdaptiveFit(FittingTexts{oldWidth, newWidth, oldMiddle, newMiddle}, after, options,
                                              preserve, stream_.PageWidth, 0, 0);
    } else {
        fit.CharSpacing = state.CharSpacing;
        fit.WordSpacing = state.WordSpacing;
        fit.FontSize = state.FontSize;
        fit.HorizontalScale =
            TextFitting::ComputeFitToPageScale(newWidth, newMiddle, options.MinHorizontalScale, state.HorizontalScale,
                                               after.LineX, stream_.PageWidth, state.FontSize, state.Scale);
    }

    ContentOperatorList list = LineMoveOf(*op);
    if (prefix) list.push_back(ShowOperator("Tj", prefix));
    const ContentOperatorPtr middleOp = ShowOperator("Tj", middle);
    list.push_back(middleOp);
    if (suffix) list.push_back(ShowOperator("Tj", suffix));
    const int32_t grown = static_cast<int32_t>(list.size()) - 1;
    op->Modified = true;
    stream_.Edits.Replace(op, std::move(list));
    const int32_t fitting = TextFitting(stream_).EmitFittingOperators(middleOp, fit, state);

    // Style the new middle at its fitted width, from the end of the prefix.
    int32_t styled = 0;
    if (styling && stream_.Run.StylingEnabled) {
        const double h = state.HorizontalScale / 100;
        int32_t prefixWidth = prefix ? FontDecoder::GetStringWidth(font, *prefix) : 0;
        if (prefix && prefixWidth < 1) prefixWidth = Numbers::SaturateToInt32(p * 500.0);
        StylingState at = *styling;
        at.X += MiddleStyleOffset(prefixWidth, state.FontSize, styling->A, h);
        const int32_t width = MiddleStyleWidth(MeasureFittedWidth(fit, newWidth, newMiddle, styling->A), oldWidth,
                                               state.FontSize, styling->A, h);
        styled = TextStyling(stream_).ApplyStyling(middleOp, static_cast<int32_t>(newMiddle.size()), width, at);
    }
    return grown + fitting + styled;
}

bool ChangedSegmentFitting::SplitTjArray(FontInfo* font, const PdfArray& array, int32_t start, int32_t end,
                                         SplitArrays& out) {
    out = SplitArrays{};
    int64_t n = 0;
    for (const PdfObjPtr& item : array.Items) {
        const auto str = As<PdfStr>(item);
        if (!str) {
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
        if (bytes.size() % perCode != 0) return false;
        if (bytes.empty()) continue;
        const size_t codes = bytes.size() / perCode;
        if (FontDecoder::DecodeText(font, *str).size() != codes) return false;
        const size_t perByte = str->IsHex ? 2 : 1;
        if (str->IsHex ? str->Value.size() < 2 * bytes.size() : str->Value.size() != bytes.size()) return false;

        // Consecutive characters of one part become one string of the old form.
        auto partOf = [&](int64_t position) { return position < start ? 0 : position < end ? 1 : 2; };
        size_t t = 0;
        while (t < codes) {
            const int part = partOf(n + static_cast<int64_t>(t));
            size_t u = t + 1;
            while (u < codes && partOf(n + static_cast<int64_t>(u)) == part) ++u;
            const size_t from = t * perCode * perByte;
            const size_t length = (u - t) * perCode * perByte;
            auto piece = MakeObj<PdfStr>(str->Value.substr(from, length), str->IsHex);
            (part == 0 ? out.Prefix : part == 1 ? out.Middle : out.Suffix)->Add(piece);
            t = u;
        }
        n += static_cast<int64_t>(codes);
    }
    return !out.Middle->Items.empty();
}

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
    const AffixLengths affixes = MatchFinder::CommonAffixes(oldText, newText);
    int32_t p = affixes.Prefix;
    int32_t s = affixes.Suffix;
    const int32_t newLength = static_cast<int32_t>(newText.size());
    const int32_t oldLength = static_cast<int32_t>(oldText.size());
    if (stream_.Run.StylingEnabled) CoverStyledRanges(p, s, styledRanges, newLength);
    if ((p == 0 && s == 0) || p + s >= newLength) return -1;
    const std::u16string_view oldMiddle = Slice(oldText, p, oldLength - s);
    const std::u16string_view newMiddle = Slice(newText, p, newLength - s);
    const std::u16string_view prefixText = Slice(newText, 0, p);
    const std::u16string_view suffixText = Slice(newText, newLength - s, newLength);
    const int32_t oldMiddleWidth = MeasureEncodedWidth(font, oldMiddle, hex, doc);
    const int32_t newMiddleWidth = MeasureEncodedWidth(font, newMiddle, hex, doc);
    const int32_t prefixWidth = p > 0 ? MeasureEncodedWidth(font, prefixText, hex, doc) : 0;
    if (newMiddleWidth <= 0 || oldMiddleWidth >= newMiddleWidth) return -1;

    // 3. One thousandth of an em in page space.
    double k = state.TextMatrixA * state.CtmXScale;
    if (k == 0) k = 1;
    const double h = state.HorizontalScale / 100;
    const double size = state.FontSize;
    const double unit = size / 1000 * h * std::abs(k);
    if (!(unit > 0) || !std::isfinite(unit)) return -1;

    // 4-5. Fit the middle; what still overflows, in thousandths.
    FittingState fitState = FittingState::Of(state);
    fitState.Scale = k;
    fitState.LineX = state.CurrentX + std::max(prefixWidth, 0) * unit;
    auto fitMiddle = [&](int32_t oldW, std::u16string_view oldT, double floor) {
        return TextFitting::ComputeAdaptiveFit(FittingTexts{oldW, newMiddleWidth, oldT, newMiddle}, fitState,
                                               options, true, stream_.PageWidth, floor, 0);
    };
    const double oldPageWidth = (oldMiddleWidth / 1000.0 * size + oldMiddle.size() * state.CharSpacing +
                                 CountBlanks(oldMiddle) * state.WordSpacing) *
                                h * std::abs(k);
    auto overflowOf = [&](const TextFittingResult& f) {
        const double over = std::max(MeasureFittedWidth(f, newMiddleWidth, newMiddle, k) - oldPageWidth, 0.0) / unit;
        return std::isfinite(over) ? Numbers::RoundHalfEven(over, 0) : std::numeric_limits<double>::infinity();
    };
    TextFittingResult fit = fitMiddle(oldMiddleWidth, oldMiddle, 0);
    double overflow = overflowOf(fit);

    // 6. The rest of the line moves by the overflow, when the line allows.
    std::optional<TailShiftTargets> passed;
    double passedShift = 0;
    if (overflow > kShiftThreshold) {
        if (!std::isfinite(overflow)) return -1;
        const double limit = GetAvailableWidth(operators, nullptr, stream_.Fonts, index, doc, stream_.PageNumber,
                                               nullptr, CtmX{state.CtmXScale, state.CtmXTranslation});
        std::optional<TailShiftTargets> targets;
        double shift = 0, rightEnd = 0, gap = 0;
        auto trial = [&](double n) {
            const int32_t grownWidth = Numbers::SaturateToInt32(static_cast<double>(oldWidth) + n);
            targets = ComputeTailShiftTargets(operators, stream_.Fonts, state.Font, index, index, oldWidth,
                                              grownWidth, shift, rightEnd, gap, true, starts_);
            return targets && ((limit > 0 && limit >= rightEnd) || (limit <= 0 && targets->empty()));
        };
        bool ok = trial(overflow);
        const std::u16string_view oldForFit = oldMiddle.empty() ? newMiddle : oldMiddle;
        if (!ok) {
            constexpr double kUnlimited = std::numeric_limits<double>::infinity();
            double room;
            if (targets) {
                room = limit > 0 ? limit - (rightEnd - shift) : kUnlimited;
            } else {
                room = gap == std::numeric_limits<double>::max() ? kUnlimited : gap;
            }
            const double perUnit = shift / overflow;
            double x = 0;
            if (std::isfinite(room) && room >= 0.5 && perUnit > 0) x = std::trunc(room / perUnit * 0.95);
            if (x > 0 && std::isfinite(x)) {
                const int32_t widened = Numbers::SaturateToInt32(std::trunc((x + oldMiddleWidth) / 0.85));
                const TextFittingResult f2 = fitMiddle(widened, oldForFit, 0);
                const double s2 = overflowOf(f2);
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
            if (s3 < overflow && trial(s3)) {
                overflow = s3;
                fit = f3;
                ok = true;
            }
        }
        if (!ok) return -1;
        passed = std::move(targets);
        passedShift = shift;
    }

    // 7. Split the operator into prefix, middle and suffix.
    ContentOperatorList added;
    ContentOperatorPtr middleOp = op;
    if (array) {
        SplitArrays parts;
        if (!SplitTjArray(font, *array, p, newLength - s, parts)) return -1;
        const bool hasPrefix = !parts.Prefix->Items.empty();
        op->Operands.back() = hasPrefix ? parts.Prefix : parts.Middle;
        if (hasPrefix) {
            middleOp = ShowOperator("TJ", parts.Middle);
            added.push_back(middleOp);
        }
        if (!parts.Suffix->Items.empty()) added.push_back(ShowOperator("TJ", parts.Suffix));
    } else {
        if (operandIndex >= op->Operands.size()) return -1;
        std::vector<std::shared_ptr<PdfStr>> strings;
        if (p > 0) strings.push_back(EncodeSegment(font, prefixText, hex, doc));
        strings.push_back(EncodeSegment(font, newMiddle, hex, doc));
        if (s > 0) strings.push_back(EncodeSegment(font, suffixText, hex, doc));
        for (const auto& str : strings)
            if (!str) return -1;
        op->Operands[operandIndex] = strings.front();
        for (size_t j = 1; j < strings.size(); ++j) {
            added.push_back(ShowOperator("Tj", strings[j]));
            if (j == 1 && p > 0) middleOp = added.back();
        }
    }
    op->Modified = true;

    // 8. Width bookkeeping for the background-rectangle reflow.
    OperatorMarks& marks = stream_.Marks.For(op);
    marks.WidthDelta = 0;
    marks.OriginalWidth = 0;
    marks.WidthChangeEnd = false;
    if (overflow != 0) {
        marks.WidthDelta = Numbers::SaturateToInt32(overflow);
        marks.OriginalWidth = oldWidth;
    }
    stream_.Marks.For(added.empty() ? op : added.back()).WidthChangeEnd = true;

    // 9-10. Fit the middle, move the rest of the line.
    const int32_t fitting = TextFitting(stream_).EmitFittingOperators(middleOp, fit, FittingState::Of(state));
    if (passed) ApplyTailShift(*passed, passedShift);

    // Style the new middle at its fitted width, from the end of the prefix.
    int32_t styled = 0;
    if (stream_.Run.StylingEnabled) {
        const double a = state.TextMatrixA;
        StylingState at = StylingState::Of(state);
        at.X += MiddleStyleOffset(std::max(prefixWidth, 0), size, a, h);
        const int32_t width = MiddleStyleWidth(MeasureFittedWidth(fit, newMiddleWidth, newMiddle, a), oldMiddleWidth,
                                               size, a, h);
        styled = TextStyling(stream_).ApplyStyling(middleOp, static_cast<int32_t>(newMiddle.size()), width, at);
    }
    // The parts after the operator, recorded last: when the operator itself
    // shows the middle, its fitting restores and styling come before them.
    for (const ContentOperatorPtr& part : added) stream_.Edits.InsertAfter(op, part);
    return static_cast<int32_t>(added.size()) + fitting + styled;
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
