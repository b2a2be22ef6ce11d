#pragma once

// Changed-segment fitting: when a replacement changes only part of a long
// shown string (one number inside a line), the operator is split into the
// unchanged prefix, the changed middle and the unchanged suffix, and only
// the middle is fitted; when the middle still overflows, the rest of the line
// moves right instead (the tail shift of LineGeometry).
//
//   ChangedSegmentFitting segments(stream);
//   int32_t grown = segments.ReplaceChangedSegment(operators, i, array, hex, operandIndex, oldText, newText,
//                                                  state, oldWidth);
//   if (grown < 0) ... fit the whole operator ...
//
// The stages record their changes in the stream's edit list; operators
// written here are new ContentOperator objects with Modified set.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "content/fonts/FontInfo.h"
#include "content/stream/ContentOperator.h"
#include "core/objects/PdfObjects.h"
#include "text/match/MatchFinder.h"
#include "text/match/TextOperands.h"
#include "text/replace/RunContext.h"
#include "text/replace/TextFitting.h"
#include "text/replace/TextGraphicsState.h"
#include "text/replace/TextStyling.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

// A TJ array cut at two character positions.
struct SplitArrays {
    std::shared_ptr<PdfArray> Prefix = std::make_shared<PdfArray>();
    std::shared_ptr<PdfArray> Middle = std::make_shared<PdfArray>();
    std::shared_ptr<PdfArray> Suffix = std::make_shared<PdfArray>();
};

// The positions of newText from Start to End, with the changed middle, are
// styled.
struct StyledReach {
    int32_t Start = 0;
    int32_t End = 0;
};

class ChangedSegmentFitting {
public:
    // starts, when given for the operator list, speeds up the line scans.
    explicit ChangedSegmentFitting(StreamContext& stream, const BlockStarts* starts = nullptr)
        : stream_(stream), starts_(starts) {}

    // Writes the operator at index as up to three Tj (prefix, fitted new
    // middle, suffix; p and s the common prefix and suffix lengths), after
    // T* (and for " its Tw and Tc) when the operator moved to the next line.
    // Adaptive mode fits the middle with the adaptive rules, any other with
    // the page-margin scale, as if it started after the prefix and the
    // suffix. With styling (the state at the operator) and a styling
    // option set, the new middle and the parts of the prefix and suffix
    // that styledRanges cover are styled as one text, the middle at its
    // fitted width. The number of operators the stream grew by.
    int32_t EmitFittedReplacement(const ContentOperatorList& operators, int32_t index, std::u16string_view oldText,
                                  std::u16string_view newText, int32_t p, int32_t s, FontInfo* font,
                                  const FittingState& state, bool hex, bool preserve,
                                  const StylingState* styling = nullptr,
                                  const std::vector<TextRange>* styledRanges = nullptr);

    // Splits the text-showing operator at index, whose shown operand already
    // holds newText (array: the TJ array, else nullptr; operandIndex: the
    // string operand's position), so that only the wider changed middle is
    // fitted, and shifts the rest of the line by what still overflows. The
    // number of operators inserted, or -1 when it declines (then nothing was
    // changed). oldWidth is the whole old text's width. With a styling
    // option set, the middle and the parts of the prefix and suffix that
    // styledRanges cover (the whole replacement, not only the characters
    // that differ) are styled as one text, the middle at its fitted width.
    int32_t ReplaceChangedSegment(const ContentOperatorList& operators, int32_t index,
                                  const std::shared_ptr<PdfArray>& array, bool hex, size_t operandIndex,
                                  std::u16string_view oldText, std::u16string_view newText,
                                  const TextGraphicsState& state, int32_t oldWidth,
                                  const std::vector<TextRange>* styledRanges = nullptr);

    // The common prefix and suffix lengths cut back to word boundaries: a
    // cut has a blank on one side in both texts, or a text ends there.
    static AffixLengths WordAffixes(std::u16string_view oldText, std::u16string_view newText,
                                    AffixLengths affixes);
    // The array cut at characters start and end; false when a string's
    // codes cannot be matched one to one with its characters or the middle
    // is empty.
    static bool SplitTjArray(FontInfo* font, const PdfArray& array, int32_t start, int32_t end, SplitArrays& out);
    // Width of the text once encoded for the font (0 for an empty text).
    static int32_t MeasureEncodedWidth(FontInfo* font, std::u16string_view text, bool hex, PdfDocument* document);
    // Page-space width of a text of `width` thousandths under the fit.
    static double MeasureFittedWidth(const TextFittingResult& fit, int32_t width, std::u16string_view text,
                                     double scale);
    // How far styling reaches into the unchanged prefix (p characters) and
    // suffix (s) of newText: the hull of the styled ranges (normalised to
    // newLength), at most the whole prefix and suffix, at least the middle.
    static StyledReach ReachOfStyledRanges(const std::vector<TextRange>* styledRanges, int32_t newLength, int32_t p,
                                           int32_t s);
    // The text encoded for the font: through the document, else the font's
    // code map when it has a ToUnicode map, else WinAnsi.
    static std::shared_ptr<PdfStr> EncodeSegment(FontInfo* font, std::u16string_view text, bool hex,
                                                 PdfDocument* document);

private:
    StreamContext& stream_;
    const BlockStarts* starts_;
};

}  // namespace Vorn::Pagewright::Engine::TextReplacer
