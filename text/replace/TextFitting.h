#pragma once

// Text fitting: when a replacement is wider (or, for PreserveWidth,
// narrower) than the text it replaced, the text state around the one
// operator that shows it changes so that the layout holds: horizontal
// scaling (Tz), and in Adaptive mode also character spacing (Tc), word
// spacing (Tw) and font size (Tf). The operator itself never changes (but
// for the spacing operands of "); state operators go before it and
// restoring ones after it, as edits of the stream.
//
//   TextFitting fitting(stream);
//   fitting.ApplyTextFitting(text, {oldWidth, newWidth, oldText, newText}, FittingState::Of(state), preserve);
//
// Inserted operators are new ContentOperator objects with Modified set;
// their numbers are PdfReal values rounded half to even (Tz and font size
// to 2 decimals, Tc and Tw to 3).

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "content/stream/ContentOperator.h"
#include "text/model/PdfFindReplaceOptions.h"
#include "text/replace/LineGeometry.h"
#include "text/replace/RunContext.h"
#include "text/replace/TextGraphicsState.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

// The text state to use for a replacement text.
struct TextFittingResult {
    double CharSpacing = 0;
    double WordSpacing = 0;
    double HorizontalScale = 100;
    double FontSize = 12;
    // Adaptive: page-space width by which the fitted text still passes the
    // end of its cell.
    double Overflow = 0;

    // Strictly beyond the tolerances 0.001, 0.001, 0.1 and 0.01.
    bool CharSpacingChanged(double current) const;
    bool WordSpacingChanged(double current) const;
    bool HorizontalScaleChanged(double current) const;
    bool FontSizeChanged(double current) const;
};

// The text state at the text operator, as fitting reads and restores it.
class StreamContext;

struct FittingState {
    double CharSpacing = 0;        // Tc
    double WordSpacing = 0;        // Tw
    double HorizontalScale = 100;  // Tz, percent
    double FontSize = 12;
    // Page-space x where the text line starts.
    double LineX = 0;
    // Text-matrix a times the CTM x scale; 0 counts as 1.
    double Scale = 1;
    // The name the font was selected by, for Tf; none when unknown.
    std::optional<std::string> FontName;
    // Page-space x where the room of the text ends on its line (the next
    // cell or the next text in it); infinite when unknown. A known room
    // replaces the cap that keeps clear of following text.
    double RoomEnd = std::numeric_limits<double>::infinity();

    static FittingState Of(const TextGraphicsState& state);
    // Of(state) with the room of the text-showing operator at index, whose
    // old text measured oldWidth thousandths and had oldLength characters.
    // Adaptive mode only; otherwise Of(state).
    static FittingState InCell(const TextGraphicsState& state, const StreamContext& stream, int32_t index,
                               int32_t oldWidth, size_t oldLength);
};

// The old and the new text. Widths are in thousandths of an em, 0 or less
// when the font gives none.
struct FittingTexts {
    int32_t OldWidth = 0;
    int32_t NewWidth = 0;
    std::u16string_view OldText;
    std::u16string_view NewText;
};

class TextFitting {
public:
    // Mode, options and page width come from the stream; edits go into its
    // edit list.
    explicit TextFitting(StreamContext& stream) : stream_(stream), pageWidth_(stream.PageWidth) {}
    // Fitting as if the page were pageWidth wide (0: the page-margin rules
    // are not used).
    TextFitting(StreamContext& stream, double pageWidth) : stream_(stream), pageWidth_(pageWidth) {}

    // Fits the text shown by `text` as the options' mode asks; the number of
    // operators inserted (0: nothing done, also for a null operator).
    // preserve caps the adaptive fit as when more text follows on the line;
    // minTargetWidth is a page-space width the cap never goes below.
    int32_t ApplyTextFitting(const ContentOperatorPtr& text, const FittingTexts& texts, const FittingState& state,
                             bool preserve, double minTargetWidth = 0);
    // Inserts Tf, Tc, Tw, Tz (each when changed) before `text` and Tz, Tw,
    // Tc, Tf restoring the current values after it; Tf only with a font
    // name. The number inserted.
    int32_t EmitFittingOperators(const ContentOperatorPtr& text, const TextFittingResult& fit,
                                 const FittingState& current);

    // The lowest horizontal scale compression goes to: max(minimum, 50).
    static double ScaleFloor(int32_t minHorizontalScale);
    // PreserveWidth: the horizontal scale, as a share of tz (the one in
    // force; 1 = unchanged), at which new words newWidth wide take the
    // oldWidth of the words they replace: a wider text no lower than the
    // scale floor (never above 1: a scale already below the floor stays), a
    // narrower one no higher than kMostStretch times its width nor a scale of
    // 200. 1 in any other mode, without both widths, or for a change within
    // kLeastScaleChange.
    static double ChangedWordsScale(TextFittingMode mode, int32_t minHorizontalScale, double tz, double oldWidth,
                                    double newWidth);
    // A narrower text is drawn at most this much wider (share of its width).
    static constexpr double kMostStretch = 2.0;
    // A share of scale this close to 1 is left unset.
    static constexpr double kLeastScaleChange = 1e-4;
    // Tz that gives the new text the old text's width (clamped to 10..200;
    // PreserveWidth fitting then keeps it at or above the scale floor).
    static double ComputePreserveWidthScale(int32_t oldWidth, int32_t newWidth, int32_t oldLength,
                                            int32_t newLength, double tz);
    // Tz that keeps the new text inside the right margin (36 pt), never
    // below max(minHorizontalScale, 50) nor above tz; tz when it fits.
    static double ComputeFitToPageScale(int32_t newWidth, std::u16string_view newText, int32_t minHorizontalScale,
                                        double tz, double x, double pageWidth, double fontSize, double scale);
    // Narrows a wider replacement by character spacing, word spacing,
    // horizontal scale and font size, in that order. floorOverride 0 takes
    // the scale floor from the options; the scale never rises above Tz.
    static TextFittingResult ComputeAdaptiveFit(const FittingTexts& texts, const FittingState& state,
                                                const PdfFindReplaceOptions& options, bool preserve,
                                                double pageWidth, double floorOverride, double minTargetWidth);

private:
    int32_t PreserveWidthAtFloor(const ContentOperatorPtr& text, const FittingTexts& texts,
                                 const FittingState& state, double wanted, double floor);
    // "Tz z" before the text operator and "Tz tz" after it.
    int32_t InsertScalePair(const ContentOperatorPtr& text, double z, double tz);

    StreamContext& stream_;
    double pageWidth_;
};

}  // namespace Vorn::Pagewright::Engine::TextReplacer
