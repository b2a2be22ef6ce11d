// The per-stream replacement walk: interprets the text state of one parsed
// content stream, matches every pair against the text of each text-showing
// operator, and has the operators whose text changed rewritten.

#include <climits>
#include <string>
#include <vector>

#include "content/fonts/FontDecoder.h"
#include "content/fonts/WinAnsiCodec.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "text/replace/TextReplacer.h"

namespace Vorn::Pagewright::Engine {

namespace {

int32_t Count(const ContentOperatorList& operators) {
    return operators.size() > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(operators.size());
}

void AddOne(int32_t& counter) {
    if (counter < INT32_MAX) ++counter;
}

bool StylingEnabled(const PdfFindReplaceOptions& options) {
    return options.ReplacementBold || options.ReplacementUnderline || options.ReplacementStrikethrough ||
           options.ReplacementTextColor.has_value() || options.ReplacementHighlightColor.has_value();
}

// ---- Stages that join the walk later ----
// Each stands where its call belongs and does nothing yet, so the walk's
// index arithmetic and change reporting already hold for them.

// Matches spanning several text-showing operators of one text run; whether
// it changed anything.
bool ReplaceAcrossOperators(ContentOperatorList&, const TextReplacer::FontMap&, const std::vector<FindReplacePair>&,
                            const PdfFindReplaceOptions&, int32_t, std::vector<PdfReplacementDetail>&,
                            TextReplacerResult&, PdfDocument*) {
    return false;
}

// Cuts the operator at index into styled and unstyled pieces; the number of
// operators the list grew by.
int32_t StyleSegments(ContentOperatorList&, int32_t, std::u16string_view, const std::vector<TextRange>&,
                      const TextReplacer::TextGraphicsState&, bool, const PdfFindReplaceOptions&, PdfDocument*,
                      double) {
    return 0;
}

// Styles one whole text group (the text operator after `fitting` fitting
// operators from index); the number of operators inserted.
int32_t ApplyStyling(ContentOperatorList&, int32_t, int32_t, const PdfFindReplaceOptions&, int32_t, int32_t,
                     const TextReplacer::TextGraphicsState&) {
    return 0;
}

// The x of the next text on the same line (-1 when there is none) and
// whether there is one.
bool FindNextTextOnLine(const ContentOperatorList&, int32_t, const TextReplacer::FontMap&,
                        const TextReplacer::TextGraphicsState&, double& nextX) {
    nextX = -1;
    return false;
}

// Width to use for styling after fitting inserted `fitting` operators: the
// old width when the fitting squeezed a wider text back to it.
int32_t StyledWidth(TextFittingMode mode, int32_t fitting, int32_t newWidth, int32_t oldWidth) {
    if (fitting > 0 && (mode == TextFittingMode::PreserveWidth || mode == TextFittingMode::Adaptive) &&
        oldWidth > 0 && oldWidth < newWidth)
        return oldWidth;
    return newWidth;
}

// The layout post-passes after the walk (column gaps in Adaptive mode,
// background rectangles, hoisting of styling groups out of text objects).
void RunPostPasses(ContentOperatorList&, const TextReplacer::FontMap&, const PdfFindReplaceOptions&, bool) {}

// ---- The walk ----

// Space between the current line start and the next text, less 2.
double RoomBeforeNextText(double nextX, double currentX) {
    const double room = nextX - currentX - 2;
    return nextX >= 0 && room > 0 ? room : 0;
}

// Whether the font's own code map (WinAnsi without a font) holds every
// character of the text.
bool CanShow(FontInfo* font, std::u16string_view text) {
    if (font) return !FontDecoder::FindMissingChars(font, text, nullptr);
    uint8_t b = 0;
    for (char16_t c : text)
        if (!WinAnsiCodec::TryGetByte(c, b)) return false;
    return true;
}

std::u16string WarningFontLeftUnchanged(int32_t pageNumber, const std::optional<std::string>& fontName,
                                        std::u16string_view replacement) {
    std::u16string w = u"Page " + Text::Latin1ToU16(Numbers::FormatInt(pageNumber)) + u": font ";
    w += fontName ? u"/" + Text::Latin1ToU16(*fontName) : u"(none)";
    w += u" cannot show every character of \"";
    w += replacement;
    w += u"\"; the text was left unchanged";
    return w;
}

}  // namespace

bool TextReplacer::ReplaceInContent(ContentOperatorList& operators, const FontMap& fonts,
                                    const std::vector<FindReplacePair>& pairs, const PdfFindReplaceOptions& options,
                                    int32_t pageNumber, std::vector<PdfReplacementDetail>& details,
                                    TextReplacerResult& result, PdfDocument* doc, double pageWidth) {
    return ReplaceInStream(operators, fonts, pairs, options, pageNumber, details, result, doc, pageWidth, nullptr)
        .Changed;
}

TextReplacer::StreamOutcome TextReplacer::ReplaceInStream(ContentOperatorList& operators, const FontMap& fonts,
                                                          const std::vector<FindReplacePair>& pairs,
                                                          const PdfFindReplaceOptions& options, int32_t pageNumber,
                                                          std::vector<PdfReplacementDetail>& details,
                                                          TextReplacerResult& result, PdfDocument* doc,
                                                          double pageWidth, MatchContext* context) {
    MatchContext ownContext(&result.Warnings);
    if (!context) context = &ownContext;
    const TextFittingMode mode = options.TextFitting;
    const bool styling = StylingEnabled(options);

    StreamOutcome outcome;
    bool changed = ReplaceAcrossOperators(operators, fonts, pairs, options, pageNumber, details, result, doc);
    bool fallbackUsed = false;
    TextGraphicsState state;

    for (int32_t i = 0; i < Count(operators); ++i) {
        // Held here: rewriting may replace the list's entry.
        const ContentOperatorPtr op = operators[static_cast<size_t>(i)];
        state.Update(*op, fonts);
        const bool isTj = op->Operator == "TJ";
        if (!isTj && op->Operator != "Tj" && op->Operator != "'" && op->Operator != "\"") continue;
        const PdfObjPtr operand = GetStringOperand(*op);
        if (!operand) continue;

        FontInfo* font = state.Font.get();
        const auto array = As<PdfArray>(operand);
        const auto str = As<PdfStr>(operand);
        std::u16string oldText;
        if (isTj)
            oldText = FontDecoder::GetTjArrayText(font, *array);
        else
            oldText = doc ? FontDecoder::DecodeTextLoadingCmap(font, *str, doc) : FontDecoder::DecodeText(font, *str);
        const bool hex = IsHexOperand(operand);

        std::u16string current = oldText;
        bool matched = false;
        std::vector<TextRange> ranges;
        const size_t detailMark = details.size();
        const int32_t countMark = result.ReplacementCount;
        if (!op->Modified) {
            for (const FindReplacePair& pair : pairs) {
                const bool regex = pair.IsRegex || options.UseRegex;
                if (!MatchFinder::IsMatch(current, pair.Search, options.CaseSensitive, options.WholeWordOnly, regex,
                                          context))
                    continue;
                matched = true;
                std::u16string replaced =
                    MatchFinder::ApplyReplacement(current, pair.Search, pair.Replace, options.CaseSensitive,
                                                  options.WholeWordOnly, regex, styling ? &ranges : nullptr, context);
                details.push_back(PdfReplacementDetail{pageNumber, oldText, replaced});
                current = std::move(replaced);
                AddOne(result.ReplacementCount);
            }
        }

        if (current != oldText) {
            const OperatorRewrite rewrite =
                RewriteChangedOperator(operators, i, oldText, current, styling ? &ranges : nullptr, styling, state,
                                       fonts, options, doc, pageNumber, pageWidth, result);
            if (!rewrite.Handled) {
                // Nothing was written: the replacements of this operator are
                // not reported as made.
                details.resize(detailMark);
                result.ReplacementCount = countMark;
                result.Warnings.push_back(WarningFontLeftUnchanged(pageNumber, state.FontName, current));
                continue;
            }
            changed = true;
            if (rewrite.UsedFallbackFonts) fallbackUsed = true;
            if (!doc && !CanShow(font, current)) outcome.LossyEncoding = true;
            if (rewrite.Advance > 0) i += rewrite.Advance;
            continue;
        }

        if (matched && styling) {
            // A pair whose replacement equals its match: style without changing.
            const std::vector<TextRange> found = MatchFinder::FindAllMatchPositions(oldText, pairs, options, context);
            changed = true;
            if (!found.empty()) i += StyleSegments(operators, i, oldText, found, state, hex, options, doc, 1);
            continue;
        }

        if (op->OriginalRunWidth > 0) {
            // The operator holds the new text of a cross-operator match that
            // still needs fitting and styling.
            const int32_t w = isTj ? FontDecoder::GetTjArrayWidth(font, *array) : FontDecoder::GetStringWidth(font, *str);
            int32_t fitted = 0;
            if (mode != TextFittingMode::None) {
                double nextX = -1;
                const bool next = FindNextTextOnLine(operators, i, fonts, state, nextX);
                const double gap = RoomBeforeNextText(nextX, state.CurrentX);
                fitted = ApplyTextFitting(operators, i, mode, options, op->OriginalRunWidth, w, oldText, oldText,
                                          state.CharSpacing, state.WordSpacing, state.HorizontalScale,
                                          state.FontSize, state.CurrentX, pageWidth, state.EffectiveXScale(), gap,
                                          state.FontName, next || mode != TextFittingMode::Adaptive);
            }
            if (mode == TextFittingMode::Adaptive && (isTj || op->Operator == "Tj") && op->HoldsMergedRun && w >= 0 &&
                w < op->OriginalRunWidth) {
                op->AdaptiveOldWidth = op->OriginalRunWidth;
                op->AdaptiveNewWidth = w;
            }
            const int32_t styledWidth = isTj ? StyledWidth(mode, fitted, w, op->OriginalRunWidth) : w;
            i += fitted + ApplyStyling(operators, i, fitted, options, static_cast<int32_t>(oldText.size()),
                                       styledWidth, state);
        }
    }

    if (fallbackUsed) {
        result.FallbackFontPages.TryAdd(pageNumber, Empty{});
        changed = true;
    }
    if (changed) RunPostPasses(operators, fonts, options, styling);
    outcome.Changed = changed;
    return outcome;
}

}  // namespace Vorn::Pagewright::Engine
