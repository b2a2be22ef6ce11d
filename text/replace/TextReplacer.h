#pragma once

// The text replacement engine for one parsed content stream. Everything is
// static on one class; the members are defined across several files:
//
//   text/replace/TextReplacerOperands.cpp   ToNumber, IndexOfOperator, GetStringOperand, IsHexOperand
//   text/replace/TextReplacerState.cpp      TextGraphicsState (text and graphics state of the walk)
//   text/replace/TextReplacerFitting.cpp    TextFittingResult, Compute*, ApplyTextFitting, EmitFittingOperators
//   text/replace/TextReplacerRewrite.cpp    RewriteChangedOperator (an operator whose text changed)
//   text/driver/...                         ReplaceInContent and the document driver; their
//                                           declarations go in the section marked for them below.
//
// Typical use inside the walk over a stream's operators:
//
//   TextReplacer::TextGraphicsState state;
//   for (int32_t i = 0; i < Count(operators); ++i) {
//       state.Update(*operators[i], fonts);
//       ... match the pairs against the operator's text ...
//       if (current != old) {
//           auto r = TextReplacer::RewriteChangedOperator(operators, i, old, current, ranges, styling,
//                                                         state, fonts, options, doc, page, pageWidth, result);
//           if (r.Handled) i += r.Advance;
//       }
//   }
//
// Operators inserted by this engine are new ContentOperator objects with
// Modified set; their numbers are PdfReal values rounded half to even (Tz
// and font size to 2 decimals, Tc and Tw to 3).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/fonts/FontDecoder.h"
#include "content/fonts/FontInfo.h"
#include "content/stream/ContentOperator.h"
#include "core/document/PdfPage.h"
#include "core/objects/PdfObjects.h"
#include "core/write/PdfReplacementDetail.h"
#include "text/match/MatchFinder.h"
#include "text/model/FindReplacePair.h"
#include "text/model/PdfFindReplaceOptions.h"
#include "text/model/TextFittingMode.h"
#include "text/model/TextReplacerResult.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;

class TextReplacer {
public:
    using FontMap = FontDecoder::FontMap;

    // ---- Operands (TextReplacerOperands.cpp) ----

    // The value of a PdfInt or PdfReal operand; defaultValue for anything
    // else, an absent operand included.
    static double ToNumber(const PdfObjPtr& operand, double defaultValue);
    // The index of the very object op in the list, searched from hint to the
    // end (from 0 when hint is negative), then over the whole list; -1 when
    // absent.
    static int32_t IndexOfOperator(const ContentOperatorList& operators, const ContentOperator* op, int32_t hint);
    // The operand a text-showing operator shows: for Tj and ' the last
    // operand (at least one), for " the last (at least three), when it is a
    // PdfStr; for TJ the last operand when it is a PdfArray. nullptr for any
    // other operator or operand.
    static PdfObjPtr GetStringOperand(const ContentOperator& op);
    // Whether a shown operand is written in hexadecimal: a PdfStr's own form,
    // for an array the form of its first string (false without one).
    static bool IsHexOperand(const PdfObjPtr& operand);

    // ---- Text and graphics state (TextReplacerState.cpp) ----

    // What q saves and Q restores.
    class GraphicsStateSnapshot {
    public:
        FontInfoPtr Font;
        std::optional<std::string> FontName;
        double CtmXScale = 0;
        double CtmXTranslation = 0;
        double FillR = 0, FillG = 0, FillB = 0;
        double StrokeR = 0, StrokeG = 0, StrokeB = 0;
        double HorizontalScale = 0;
        double CharSpacing = 0;
        double WordSpacing = 0;
        double FontSize = 0;
        int32_t RenderMode = 0;
    };

    // The partial text and graphics state the replacement walk keeps: the
    // horizontal part of the CTM, the text matrix's a and d and its line
    // translation, the text state parameters and the colours. A new instance
    // holds the start values of a stream. Shown text never advances it.
    class TextGraphicsState {
    public:
        double CtmXScale = 1;
        double CtmXTranslation = 0;
        // The font selected by the last Tf (nullptr when its name is not in
        // the fonts map), and that Tf's name operand.
        FontInfoPtr Font;
        std::optional<std::string> FontName;
        double FontSize = 12;
        double HorizontalScale = 100;  // Tz, percent
        double CharSpacing = 0;        // Tc
        double WordSpacing = 0;        // Tw
        double Leading = 0;            // TL
        int32_t RenderMode = 0;        // Tr
        double FillR = 0, FillG = 0, FillB = 0;
        double StrokeR = 0, StrokeG = 0, StrokeB = 0;
        double TextMatrixA = 1;
        double TextMatrixD = 1;
        // Translation of the text line matrix, in text-matrix units.
        double LineX = 0;
        double LineY = 0;
        // Page-space x of the current line's start.
        double CurrentX = 0;
        std::vector<GraphicsStateSnapshot> SavedStates;

        // Applies one operator's effect (cm, q, Q, Tf, Tz, Tc, Tw, Tr, rg, g,
        // RG, G, Tm, Td, TD, TL, T*, BT, ' and "); any other operator, or one
        // with too few operands, changes nothing.
        void Update(const ContentOperator& op, const FontMap& fonts);
        // Text-matrix a times the CTM x scale.
        double EffectiveXScale() const { return TextMatrixA * CtmXScale; }
    };

    // ---- Text fitting (TextReplacerFitting.cpp) ----

    // The text state to use for a replacement text.
    struct TextFittingResult {
        double CharSpacing = 0;
        double WordSpacing = 0;
        double HorizontalScale = 100;
        double FontSize = 12;

        // Strictly beyond the tolerances 0.001, 0.001, 0.1 and 0.01.
        bool CharSpacingChanged(double current) const;
        bool WordSpacingChanged(double current) const;
        bool HorizontalScaleChanged(double current) const;
        bool FontSizeChanged(double current) const;
    };

    // Inserts state operators around the text operator at index so that the
    // new text fits as the mode asks; the number inserted (0: nothing done).
    // Widths are in thousandths of an em, 0 or less when unknown; x is the
    // page-space start of the line; pageWidth 0 or less is not used; scale is
    // text-matrix a times the CTM x scale (0 counts as 1).
    static int32_t ApplyTextFitting(ContentOperatorList& operators, int32_t index, TextFittingMode mode,
                                    const PdfFindReplaceOptions& options, int32_t oldWidth, int32_t newWidth,
                                    std::u16string_view oldText, std::u16string_view newText, double tc, double tw,
                                    double tz, double fontSize, double x, double pageWidth, double scale,
                                    double minTargetWidth, const std::optional<std::string>& fontName, bool preserve);
    // Tz that gives the new text the old text's width (clamped to 10..200).
    static double ComputePreserveWidthScale(int32_t oldWidth, int32_t newWidth, int32_t oldLength, int32_t newLength,
                                            double tz);
    // Tz that keeps the new text inside the right margin (36 pt), never
    // below max(minHorizontalScale, 50) nor above tz; tz when it fits.
    static double ComputeFitToPageScale(int32_t newWidth, std::u16string_view newText, int32_t minHorizontalScale,
                                        double tz, double x, double pageWidth, double fontSize, double scale);
    // Narrows a wider replacement by character spacing, word spacing,
    // horizontal scale and font size, in that order. floorOverride 0 takes
    // the scale floor from the options; the scale never rises above tz.
    static TextFittingResult ComputeAdaptiveFit(int32_t oldWidth, int32_t newWidth, std::u16string_view oldText,
                                                std::u16string_view newText, const PdfFindReplaceOptions& options,
                                                bool preserve, double tc, double tw, double tz, double fontSize,
                                                double pageWidth, double x, double scale, double floorOverride,
                                                double minTargetWidth);
    // Inserts Tf, Tc, Tw, Tz (each when changed) before the text operator at
    // index and Tz, Tw, Tc, Tf restoring the current values after it; Tf
    // only with a font name. The number inserted.
    static int32_t EmitFittingOperators(ContentOperatorList& operators, int32_t index, const TextFittingResult& fit,
                                        const std::optional<std::string>& fontName, double tc, double tw, double tz,
                                        double fontSize);

    // ---- Rewriting an operator whose text changed (TextReplacerRewrite.cpp) ----

    struct OperatorRewrite {
        // False: the operator was left exactly as it was (no usable shown
        // operand, or the new text needs characters the operator's font
        // cannot show, which only fallback fonts can carry).
        bool Handled = false;
        // Operators inserted before and after the text operator: the walk
        // index moves by this much (then by 1 as usual).
        int32_t Advance = 0;
        bool UsedFallbackFonts = false;
    };

    // Rewrites the text-showing operator (Tj, ', ", TJ) at index so that it
    // shows currentText, in its own font, then fits it by the options' mode.
    // state is the walk's state already updated for this operator;
    // changedRanges (the ranges of currentText that replacements produced) is
    // read only when styling is enabled. doc is absent for form XObjects
    // (text is then encoded through the font's own code map) and pageWidth 0
    // there. Sets the operator's Modified, WidthDelta, OriginalWidth,
    // WidthChangeEnd and, in Adaptive mode, AdaptiveOldWidth and
    // AdaptiveNewWidth. The adaptive fit is capped as when more text follows
    // on the line (preserve flag set).
    static OperatorRewrite RewriteChangedOperator(ContentOperatorList& operators, int32_t index,
                                                  std::u16string_view oldText, std::u16string_view currentText,
                                                  const std::vector<TextRange>* changedRanges, bool stylingEnabled,
                                                  const TextGraphicsState& state, const FontMap& fonts,
                                                  const PdfFindReplaceOptions& options, PdfDocument* doc,
                                                  int32_t pageNumber, double pageWidth, TextReplacerResult& result);

    // ---- Per-stream driver and document driver (text/driver/) ----
    // Declared and defined by the driver's files; add their declarations here.
    // >>>>> begin: text/driver block (TextReplacerWalk.cpp, TextReplacerDocument.cpp)

    // Applies every pair to one parsed content stream and rewrites the
    // operators in place: one walk that tracks the text state and replaces
    // matches inside single text-showing operators. details receives one
    // entry per (operator, pair) that matched; result.ReplacementCount grows
    // by as many. doc is absent and pageWidth 0 for form XObjects. True when
    // the list changed (or a styling-only match was found).
    static bool ReplaceInContent(ContentOperatorList& operators, const FontMap& fonts,
                                 const std::vector<FindReplacePair>& pairs, const PdfFindReplaceOptions& options,
                                 int32_t pageNumber, std::vector<PdfReplacementDetail>& details,
                                 TextReplacerResult& result, PdfDocument* doc, double pageWidth);

    // What one stream walk reports besides the change flag.
    struct StreamOutcome {
        bool Changed = false;
        // Some replacement was written in a font that cannot show all of its
        // characters (only without a document, where no fallback exists).
        bool LossyEncoding = false;
    };
    // ReplaceInContent with the run's match context (compiled patterns and
    // limit warnings shared across streams; null: a context of its own).
    static StreamOutcome ReplaceInStream(ContentOperatorList& operators, const FontMap& fonts,
                                         const std::vector<FindReplacePair>& pairs,
                                         const PdfFindReplaceOptions& options, int32_t pageNumber,
                                         std::vector<PdfReplacementDetail>& details, TextReplacerResult& result,
                                         PdfDocument* doc, double pageWidth, MatchContext* context);

    // Object numbers already processed during one Replace call.
    using VisitedSet = InsertionOrderedSet<int32_t>;

    // Text replacement over the whole loaded (unencrypted) document: the
    // selected pages in order, each page's content and the form XObjects it
    // reaches (each form once per document). Writes nothing.
    static TextReplacerResult Replace(PdfDocument& doc, const std::vector<FindReplacePair>& pairs,
                                      const PdfFindReplaceOptions& options);
    // The form XObjects named by the page's own /Resources /XObject, and
    // those they name in turn.
    static void ProcessFormXObjects(PdfDocument& doc, const PdfPage& page, const std::vector<FindReplacePair>& pairs,
                                    const PdfFindReplaceOptions& options, TextReplacerResult& result,
                                    VisitedSet& visited, MatchContext* context = nullptr);
    static void ProcessNestedFormXObjects(PdfDocument& doc, const std::shared_ptr<PdfDict>& xobjects,
                                          const PdfPage& page, const std::vector<FindReplacePair>& pairs,
                                          const PdfFindReplaceOptions& options, TextReplacerResult& result,
                                          VisitedSet& visited, MatchContext* context = nullptr);

    // <<<<< end: text/driver block
};

}  // namespace Vorn::Pagewright::Engine
