#pragma once

// Styling of replaced text: a fill colour, bold (fill and stroke with a
// stroke width), underline, strikethrough and a highlight behind the text,
// written as operators around the text operator. Colour and rendering-mode
// changes are restored after the text; stroke width and stroke colour too.
// Bars and highlights are small filled rectangles in "q" ... "Q" groups in
// the user space around the text object; the group's "q" is tagged
// "BeforeBt" (highlight) or "AfterEt" (bars) so that HoistStyleGroups can
// move it out of the text object afterwards. Bars and highlights start at
// the line start and are axis-aligned.
//
//   TextStyling styling(stream);
//   styling.ApplyStyling(text, length, width, StylingState::Of(state));
//   styling.StyleSegments(text, newText, ranges, font, hex, StylingState::Of(state), 1);
//
// Numbers are rounded half to even: colour components to 4 decimals,
// rectangle operands and the bold line width to 2.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/stream/ContentOperator.h"
#include "text/match/MatchFinder.h"
#include "text/model/PdfFindReplaceOptions.h"
#include "text/replace/PaintState.h"
#include "text/replace/RunContext.h"
#include "text/replace/TextFitting.h"
#include "text/replace/TextGraphicsState.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

inline constexpr const char* kBeforeBtTag = "BeforeBt";
inline constexpr const char* kAfterEtTag = "AfterEt";

// The state styling reads at the text operator.
struct StylingState {
    int32_t RenderMode = 0;  // Tr
    double FillR = 0, FillG = 0, FillB = 0;
    double StrokeR = 0, StrokeG = 0, StrokeB = 0;
    // Text start and baseline, in the user space around the text object.
    double X = 0;
    double BaselineY = 0;
    double FontSize = 12;
    double A = 1;  // text-matrix horizontal scale
    double D = 1;  // text-matrix vertical scale
    double Tz = 100;
    double CharSpacing = 0;  // Tc
    double WordSpacing = 0;  // Tw
    // How the colours and the line width in force are written again; none:
    // "rg"/"RG" with the components above and "w 1".
    const PaintState* Paint = nullptr;

    static StylingState Of(const TextGraphicsState& state);
};

// Sizes of the decorations of a text of `length` characters and `width`
// thousandths of an em (0 or less: unmeasured).
struct StyleMetrics {
    double Width = 0;      // W
    double Height = 0;     // H, negative for a mirrored text matrix
    double Thickness = 0;  // bar thickness
    double UnderlineY = 0;
    double StrikeY = 0;
    double BoldWidth = 0;  // line width of bold text

    static StyleMetrics Of(const StylingState& state, int32_t length, int32_t width);
};

// Operators to put right before and right after the text, and the tags of
// the inserted groups' "q" operators.
struct StyleOperators {
    ContentOperatorList Before;
    ContentOperatorList After;
    std::vector<std::pair<ContentOperatorPtr, std::string>> Tags;

    int32_t Count() const { return static_cast<int32_t>(Before.size() + After.size()); }
};

ContentOperatorPtr MakeFillColorOperator(double r, double g, double b);
ContentOperatorPtr MakeRectOperator(double x, double y, double width, double height);

// How many operators ApplyStyling puts before the text: 1 for a text
// colour, 3 for bold, 5 for an underline, 5 for a highlight.
int32_t CountStyleOperatorsBefore(const PdfFindReplaceOptions& options);

// The operators that style a whole text operator, in this order: highlight
// group, underline group, "w", "RG", "Tr 2", "rg" before; fill colour,
// "Tr", line width and stroke colour restores, strikethrough group after.
StyleOperators BuildStyleOperators(const PdfFindReplaceOptions& options, int32_t length, int32_t width,
                                   const StylingState& state);
// The same for one styled piece of a cut operator; a stroking rendering
// mode (1, 2, 5, 6) without bold also gets the text colour as stroke colour.
StyleOperators BuildSegmentStyleOperators(const PdfFindReplaceOptions& options, int32_t length, int32_t width,
                                          const StylingState& state);

// The width to style after fitting inserted `fittingCount` operators: the
// old width when fitting squeezed the text back to it (PreserveWidth or
// Adaptive, 0 < old < new), else the new width.
int32_t GetRenderedWidth(TextFittingMode mode, int32_t fittingCount, int32_t newWidth, int32_t oldWidth);

class TextStyling {
public:
    // Options, document and edit list come from the stream; tags go into
    // its marks.
    explicit TextStyling(StreamContext& stream) : stream_(stream) {}

    // Styles the text operator with the fitting operators already inserted
    // around it (the styling goes outside them). The number inserted.
    int32_t ApplyStyling(const ContentOperatorPtr& text, int32_t length, int32_t width, const StylingState& state);
    // The same for the text operators from first through last, each with
    // its fitting operators, styled as one text (last after first in the
    // stream; the same operator for one text).
    int32_t ApplyStylingToSpan(const ContentOperatorPtr& first, const ContentOperatorPtr& last, int32_t length,
                               int32_t width, const StylingState& state);

    // Replaces the text operator by "Tj" pieces showing newText cut along
    // the ranges (sorted, not overlapping), each range styled. A ' or "
    // first moves to the next line (with its spacing). widthScale scales
    // the measured piece widths; with `drawn`, measured pieces are instead
    // as wide as they are drawn at its size, Tc per character, Tw per blank
    // and Tz. The number of operators the list grew by.
    int32_t StyleSegments(const ContentOperatorPtr& text, std::u16string_view newText,
                          const std::vector<TextRange>& ranges, FontInfo* font, bool hex, const StylingState& state,
                          double widthScale, const TextFittingResult* drawn = nullptr);

    // The size, Tc, Tw and Tz the text operator is drawn with: the state's,
    // as the fitting operators inserted right before it (or, for ", its own
    // spacing operands) change them.
    TextFittingResult DrawnSpacing(const ContentOperator& text, const StylingState& state) const;

    // Styles the text of a fallback emission (the operators `shown`): the
    // first "Tj" whose string reads as newText in WinAnsi is cut and styled
    // by StyleSegments, measured in the fallback metrics font, its width
    // marks moving to the pieces. -1 when no such "Tj" is there.
    int32_t StyleReplacedText(const ContentOperatorList& shown, std::u16string_view newText,
                              const std::vector<TextRange>& ranges, const StylingState& state, double widthScale);

    // Styles a rewritten text operator (its operand already replaced, fitted
    // with `fitted` operators): cut into pieces when the ranges cover part
    // of the text, else styled whole; widths as the text is drawn after the
    // fitting (DrawnSpacing). w0 and w1 are the old and new widths. The
    // number of operators the list grew by.
    int32_t StyleChangedText(const ContentOperatorPtr& text, std::u16string_view oldText,
                             std::u16string_view currentText, const std::vector<TextRange>* changedRanges,
                             FontInfo* font, int32_t fitted, int32_t w0, int32_t w1, const StylingState& state);

private:
    void Tag(const StyleOperators& ops);

    StreamContext& stream_;
};

}  // namespace Vorn::Pagewright::Engine::TextReplacer
