#include "text/replace/TextFitting.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/support/WarningList.h"
#include "text/replace/CellRoom.h"
#include "text/replace/NewOperators.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

constexpr int32_t kLowestScaleFloor = 50;
// The adaptive fit keeps this clear of the end of its room (pt).
constexpr double kRoomClearance = 2;

ContentOperatorPtr MakeTz(double tz) { return NewOperator("Tz", {RoundedReal(tz, 2)}); }
ContentOperatorPtr MakeTc(double tc) { return NewOperator("Tc", {RoundedReal(tc, 3)}); }
ContentOperatorPtr MakeTw(double tw) { return NewOperator("Tw", {RoundedReal(tw, 3)}); }
ContentOperatorPtr MakeTf(const std::string& name, double size) {
    return NewOperator("Tf", {MakeObj<PdfName>(name), RoundedReal(size, 2)});
}

// A state change is written only when both the value it sets and the value
// that restores it afterwards can be written as numbers.
bool Writable(double newValue, double current) { return std::isfinite(newValue) && std::isfinite(current); }

// Compression to `scale` bounded below by the floor. A text already scaled
// below the floor keeps its scale: fitting never widens it.
double CompressedScale(double scale, double floor, double tz) {
    const double bounded = std::max(scale, floor);
    return bounded > tz ? tz : bounded;
}

}  // namespace

bool TextFittingResult::CharSpacingChanged(double current) const {
    return std::abs(CharSpacing - current) > 0.001;
}
bool TextFittingResult::WordSpacingChanged(double current) const {
    return std::abs(WordSpacing - current) > 0.001;
}
bool TextFittingResult::HorizontalScaleChanged(double current) const {
    return std::abs(HorizontalScale - current) > 0.1;
}
bool TextFittingResult::FontSizeChanged(double current) const {
    return std::abs(FontSize - current) > 0.01;
}

FittingState FittingState::Of(const TextGraphicsState& state) {
    FittingState s;
    s.CharSpacing = state.CharSpacing;
    s.WordSpacing = state.WordSpacing;
    s.HorizontalScale = state.HorizontalScale;
    s.FontSize = state.FontSize;
    s.LineX = state.CurrentX;
    s.Scale = state.EffectiveXScale();
    s.FontName = state.FontName;
    return s;
}

FittingState FittingState::InCell(const TextGraphicsState& state, const StreamContext& stream, int32_t index,
                                  int32_t oldWidth, size_t oldLength) {
    FittingState s = Of(state);
    // Only the adaptive fit reads the room.
    if (stream.Options().TextFitting != TextFittingMode::Adaptive) return s;
    double k = s.Scale == 0 ? 1 : std::abs(s.Scale);
    double old = 0;
    if (oldWidth > 0)
        old = (oldWidth / 1000.0 * s.FontSize + static_cast<double>(oldLength) * s.CharSpacing) *
              s.HorizontalScale / 100 * k;
    const TextRoom room = RoomOfOperator(stream, index, old);
    // Relative to the line start the fitting measures from. The old text's
    // place is the new text's: a room that keeps a gutter the old text never
    // kept (a footnote mark set right after it) still holds the old width.
    if (room.Known()) s.RoomEnd = s.LineX + std::max(room.End() - room.Start, old + kRoomClearance);
    return s;
}

int32_t TextFitting::InsertScalePair(const ContentOperatorPtr& text, double z, double tz) {
    if (!text || !Writable(z, tz)) return 0;
    stream_.Edits.InsertBefore(text, MakeTz(z));
    stream_.Edits.InsertAfter(text, MakeTz(tz));
    return 2;
}

// The scale the old width asks for is below the floor: the text takes the
// floor, then a smaller size within MaxFontSizeReduction; what is still
// wider runs on into the room after it, and the run is warned of.
int32_t TextFitting::PreserveWidthAtFloor(const ContentOperatorPtr& text, const FittingTexts& texts,
                                          const FittingState& state, double wanted, double floor) {
    const PdfFindReplaceOptions& options = stream_.Options();
    TextFittingResult fit;
    fit.CharSpacing = state.CharSpacing;
    fit.WordSpacing = state.WordSpacing;
    fit.HorizontalScale = floor;
    fit.FontSize = state.FontSize;
    // The share of the width at the floor that still has to go.
    double excess = floor > 0 ? 1 - wanted / floor : 0;
    if (excess > 0 && options.MaxFontSizeReduction > 0 && state.FontName && state.FontSize > 0) {
        // The reduction is in points on the page: a text matrix that scales
        // the size up takes less of it.
        double limit = options.MaxFontSizeReduction;
        const double k = std::abs(state.Scale);
        if (k > 1) limit /= k;
        const double d = std::min(excess * state.FontSize, limit);
        fit.FontSize = state.FontSize - d;
        excess = 1 - wanted / floor * state.FontSize / fit.FontSize;
    }
    const int32_t inserted = EmitFittingOperators(text, fit, state);
    if (excess > 0.005) {
        double k = state.Scale == 0 ? 1 : std::abs(state.Scale);
        double over = 0;
        if (texts.NewWidth > 0)
            over = texts.NewWidth / 1000.0 * fit.FontSize * floor / 100 * k * excess;
        WarningList::Add(stream_.Result().Warnings,
                         u"Page " + Text::Latin1ToU16(Numbers::FormatInt(stream_.PageNumber)) + u": '" +
                             std::u16string(texts.NewText) +
                             u"' does not fit the width of the text it replaces at the minimum horizontal scale; "
                             u"it runs " +
                             Text::Latin1ToU16(Numbers::FormatMaxDecimals(over, 1)) +
                             u" pt further.");
    }
    return inserted;
}

int32_t TextFitting::ApplyTextFitting(const ContentOperatorPtr& text, const FittingTexts& texts,
                                      const FittingState& state, bool preserve, double minTargetWidth) {
    const PdfFindReplaceOptions& options = stream_.Options();
    const double tz = state.HorizontalScale;
    switch (options.TextFitting) {
        case TextFittingMode::PreserveWidth: {
            const double wanted =
                ComputePreserveWidthScale(texts.OldWidth, texts.NewWidth, static_cast<int32_t>(texts.OldText.size()),
                                          static_cast<int32_t>(texts.NewText.size()), tz);
            const double floor = std::min(ScaleFloor(options.MinHorizontalScale), tz);
            if (!(wanted < floor)) {
                if (!(std::abs(wanted - tz) > 0.01)) return 0;
                return InsertScalePair(text, wanted, tz);
            }
            return PreserveWidthAtFloor(text, texts, state, wanted, floor);
        }
        case TextFittingMode::FitToPage: {
            if (!(pageWidth_ > 0)) return 0;
            const double z = ComputeFitToPageScale(texts.NewWidth, texts.NewText, options.MinHorizontalScale, tz,
                                                   state.LineX, pageWidth_, state.FontSize, state.Scale);
            if (!(std::abs(z - tz) > 0.1)) return 0;
            return InsertScalePair(text, z, tz);
        }
        case TextFittingMode::Adaptive: {
            const TextFittingResult fit =
                ComputeAdaptiveFit(texts, state, options, preserve, pageWidth_, 0, minTargetWidth);
            if (fit.Overflow > 0.5)
                WarningList::Add(stream_.Result().Warnings,
                                 u"Page " + Text::Latin1ToU16(Numbers::FormatInt(stream_.PageNumber)) + u": '" +
                                     std::u16string(texts.NewText) +
                                     u"' does not fit its cell at the minimum horizontal scale; it runs " +
                                     Text::Latin1ToU16(Numbers::FormatMaxDecimals(fit.Overflow, 1)) +
                                     u" pt further.");
            if (!fit.CharSpacingChanged(state.CharSpacing) && !fit.WordSpacingChanged(state.WordSpacing) &&
                !fit.HorizontalScaleChanged(tz) && !fit.FontSizeChanged(state.FontSize)) {
                return 0;
            }
            return EmitFittingOperators(text, fit, state);
        }
        default:
            return 0;
    }
}

double TextFitting::ChangedWordsScale(TextFittingMode mode, int32_t minHorizontalScale, double tz, double oldWidth,
                                      double newWidth) {
    if (mode != TextFittingMode::PreserveWidth || !(tz > 0) || !std::isfinite(tz)) return 1;
    if (!(oldWidth > 0) || !(newWidth > 0) || !std::isfinite(oldWidth) || !std::isfinite(newWidth)) return 1;
    const double least = std::min(1.0, ScaleFloor(minHorizontalScale) / tz);
    const double most = std::max(1.0, std::min(kMostStretch, 200 / tz));
    const double z = std::clamp(oldWidth / newWidth, least, most);
    return std::abs(z - 1) > kLeastScaleChange ? z : 1;
}

double TextFitting::ComputePreserveWidthScale(int32_t oldWidth, int32_t newWidth, int32_t oldLength,
                                               int32_t newLength, double tz) {
    double ratio;
    if (oldWidth > 0 && newWidth > 0) {
        ratio = static_cast<double>(oldWidth) / newWidth;
    } else if (oldLength > 0 && newLength > 0 && oldLength != newLength) {
        ratio = static_cast<double>(oldLength) / newLength;
    } else {
        return tz;
    }
    double z = tz * ratio;
    if (z < 10) z = 10;
    if (z > 200) z = 200;
    return z;
}

double TextFitting::ScaleFloor(int32_t minHorizontalScale) {
    return static_cast<double>(std::max(minHorizontalScale, kLowestScaleFloor));
}

double TextFitting::ComputeFitToPageScale(int32_t newWidth, std::u16string_view newText, int32_t minHorizontalScale,
                                           double tz, double x, double pageWidth, double fontSize, double scale) {
    if (scale == 0) scale = 1;
    double need;
    if (newWidth > 0 && fontSize > 0) {
        need = newWidth * fontSize / 1000 * (tz / 100) * scale;
    } else if (!newText.empty() && fontSize > 0) {
        // Half an em per character.
        need = static_cast<double>(newText.size()) * 0.5 * fontSize * (tz / 100) * scale;
    } else {
        return tz;
    }
    const double room = pageWidth - kRightMargin - x;
    if (room <= 0 || need <= room) return tz;
    return CompressedScale(room / need * tz, ScaleFloor(minHorizontalScale), tz);
}

TextFittingResult TextFitting::ComputeAdaptiveFit(const FittingTexts& texts, const FittingState& state,
                                                const PdfFindReplaceOptions& options, bool preserve,
                                                double pageWidth, double floorOverride, double minTargetWidth) {
    const int32_t oldWidth = texts.OldWidth;
    const int32_t newWidth = texts.NewWidth;
    const std::u16string_view oldText = texts.OldText;
    const std::u16string_view newText = texts.NewText;
    const double tc = state.CharSpacing;
    const double tw = state.WordSpacing;
    const double tz = state.HorizontalScale;
    const double fontSize = state.FontSize;
    const double x = state.LineX;
    const double scale = state.Scale;
    TextFittingResult result;
    result.CharSpacing = tc;
    result.WordSpacing = tw;
    result.HorizontalScale = tz;
    result.FontSize = fontSize;
    if (newText.empty() || oldText.empty()) return result;

    const int32_t blanks = CountBlanks(newText);
    const double nOld = static_cast<double>(oldText.size());
    const double nNew = static_cast<double>(newText.size());
    const double k0 = scale == 0 ? 1 : scale;
    const double h = tz / 100;

    // Widths in page space; character spacing counts, word spacing does not.
    double wOld;
    double wNew;
    if (oldWidth > 0 && newWidth > 0) {
        wOld = (oldWidth / 1000.0 * fontSize + nOld * tc) * h * k0;
        wNew = (newWidth / 1000.0 * fontSize + nNew * tc) * h * k0;
    } else {
        wOld = (nOld * 0.5 * fontSize + nOld * tc) * h * k0;
        wNew = (nNew * 0.5 * fontSize + nNew * tc) * h * k0;
    }

    const double margin = pageWidth - kRightMargin - x;
    double room = pageWidth > 0 && x > 0 && margin > 0 ? margin : wOld;
    // A known room on the line (up to the next cell or the next text in it)
    // takes the place of the cap for following text.
    const double cell = state.RoomEnd - x;
    const bool inCell = std::isfinite(cell) && cell > wOld;
    if (inCell) room = pageWidth > 0 && x > 0 && margin > 0 ? std::min(margin, cell) : cell;
    double target = room - kRoomClearance;
    // Only a replacement wider than the text it replaced is narrowed.
    if (target <= 0 || wNew <= wOld) return result;
    if (preserve && wOld > 0 && !inCell) {
        const double cap = std::max(0.85 * wOld, minTargetWidth);
        target = std::min(target, cap);
    }

    double k = h * k0;
    if (!(k > 0)) k = 1;
    double n = wNew / k;
    const double t = target / k;

    // A text of one word gives up a little letter spacing first. Words keep
    // their spacing: narrower spaces under a smaller scale would no longer
    // read as word gaps, and the letters are narrowed by the scale alone.
    if (n > t && blanks == 0) {
        const double d = std::min(0.5 / k, (n - t) / nNew);
        result.CharSpacing = tc - d;
        n = n - d * nNew;
    }
    const double floor = floorOverride > 0 ? floorOverride : ScaleFloor(options.MinHorizontalScale);
    if (n > t) {
        result.HorizontalScale = CompressedScale(t / n * tz, floor, tz);
        n = result.HorizontalScale / tz * n;
    }
    if (n > t && options.MaxFontSizeReduction > 0) {
        double limit = options.MaxFontSizeReduction;
        if (k0 > 1) limit /= k0;
        const double d = std::min((1 - t / n) * fontSize, limit);
        result.FontSize = fontSize - d;
        n = n * result.FontSize / fontSize;
    }
    // What the floors leave wider runs on past the room.
    if (n > t && inCell) result.Overflow = (n - t) * k;
    return result;
}

int32_t TextFitting::EmitFittingOperators(const ContentOperatorPtr& text, const TextFittingResult& fit,
                                          const FittingState& current) {
    if (!text) return 0;
    const std::optional<std::string>& fontName = current.FontName;
    const double tc = current.CharSpacing;
    const double tw = current.WordSpacing;
    const double tz = current.HorizontalScale;
    const double fontSize = current.FontSize;
    const bool setFont = fontName && fit.FontSizeChanged(fontSize) && Writable(fit.FontSize, fontSize);
    const bool setTc = fit.CharSpacingChanged(tc) && Writable(fit.CharSpacing, tc);
    const bool setTw = fit.WordSpacingChanged(tw) && Writable(fit.WordSpacing, tw);
    const bool setTz = fit.HorizontalScaleChanged(tz) && Writable(fit.HorizontalScale, tz);

    // aw ac string " sets Tw and Tc itself, which would override a Tc or Tw
    // written before it: the fitted spacing goes into its operands instead.
    const bool quote = text->Operator == "\"" && text->Operands.size() >= 3;
    if (quote && setTw) {
        text->Operands[0] = RoundedReal(fit.WordSpacing, 3);
        text->Modified = true;
    }
    if (quote && setTc) {
        text->Operands[1] = RoundedReal(fit.CharSpacing, 3);
        text->Modified = true;
    }

    int32_t inserted = 0;
    auto before = [&](ContentOperatorPtr op) {
        stream_.Edits.InsertBefore(text, std::move(op));
        ++inserted;
    };
    auto after = [&](ContentOperatorPtr op) {
        stream_.Edits.InsertAfter(text, std::move(op));
        ++inserted;
    };
    if (setFont) before(MakeTf(*fontName, fit.FontSize));
    if (setTc && !quote) before(MakeTc(fit.CharSpacing));
    if (setTw && !quote) before(MakeTw(fit.WordSpacing));
    if (setTz) before(MakeTz(fit.HorizontalScale));

    if (setTz) after(MakeTz(tz));
    if (setTw) after(MakeTw(tw));
    if (setTc) after(MakeTc(tc));
    if (setFont) after(MakeTf(*fontName, fontSize));
    return inserted;
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
