#include "text/replace/OperatorRewriter.h"

#include "content/fonts/FontDecoder.h"
#include "core/support/Wrap.h"
#include "text/replace/FallbackRuns.h"
#include "text/replace/TextFitting.h"
#include "text/replace/TextOperands.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

bool HasAny(const std::optional<std::vector<int32_t>>& indices) { return indices && !indices->empty(); }

// Whether the font lacks a character of the text (one its embedded program
// has is added to the font when the text is encoded).
bool LacksChars(FontInfo* font, std::u16string_view text, PdfDocument* doc) {
    return HasAny(FontDecoder::FindMissingChars(font, text, doc));
}

// Whether the new text needs a character the operator's font cannot show.
// Missing characters are looked for only with a document. For a TJ in a
// composite font only the changed ranges are searched (when there are any).
bool NeedsOtherFonts(FontInfo* font, bool isArray, std::u16string_view oldText, std::u16string_view currentText,
                     PdfDocument* doc) {
    if (!doc) return false;
    if (isArray && font && font->IsType0) {
        if (auto ranges = MatchFinder::ComputeChangedRanges(oldText, currentText)) {
            for (const TextRange& range : *ranges) {
                if (range.Start < 0 || range.Length <= 0) continue;
                const size_t start = static_cast<size_t>(range.Start);
                if (start >= currentText.size()) continue;
                if (LacksChars(font, currentText.substr(start, range.Length), doc)) {
                    return true;
                }
            }
            return false;
        }
    }
    return LacksChars(font, currentText, doc);
}

int32_t ShownWidth(const FontInfo* font, const PdfObjPtr& operand) {
    if (auto s = As<PdfStr>(operand)) return FontDecoder::GetStringWidth(font, *s);
    if (auto a = As<PdfArray>(operand)) return FontDecoder::GetTjArrayWidth(font, *a);
    return -1;
}

}  // namespace

RewriteOutcome OperatorRewriter::RewriteChangedOperator(const ContentOperatorList& operators, int32_t index,
                                                        std::u16string_view oldText, std::u16string_view currentText,
                                                        const std::vector<TextRange>* /*changedRanges*/,
                                                        const TextGraphicsState& state) {
    RewriteOutcome rewrite;
    if (index < 0 || static_cast<size_t>(index) >= operators.size() || !operators[index]) return rewrite;
    const ContentOperatorPtr& op = operators[static_cast<size_t>(index)];
    PdfDocument* doc = stream_.Document();
    const PdfObjPtr operand = GetStringOperand(*op);
    if (!operand) return rewrite;
    const bool isArray = Is<PdfArray>(operand);
    const bool hex = IsHexOperand(operand);
    FontInfo* font = state.Font.get();
    const TextFittingMode mode = stream_.Options().TextFitting;

    // Text the font cannot show goes out as runs in fallback fonts.
    if (NeedsOtherFonts(font, isArray, oldText, currentText, doc)) {
        const int32_t moved = ShowThroughFallbackFonts(stream_, operators, index, oldText, currentText, state);
        if (moved < 0) return rewrite;
        rewrite.Handled = true;
        rewrite.Inserted = moved;
        rewrite.UsedFallbackFonts = true;
        return rewrite;
    }

    // Re-encode in the operator's own font.
    const int32_t w0 = ShownWidth(font, operand);
    PdfObjPtr replaced;
    if (auto array = As<PdfArray>(operand)) {
        const bool adaptive = mode == TextFittingMode::Adaptive;
        replaced = doc ? FontDecoder::ReplaceTjArrayTextAddingGlyphs(font, *array, currentText, doc, adaptive)
                       : FontDecoder::ReplaceTjArrayText(font, *array, currentText, adaptive);
    } else {
        replaced = doc ? FontDecoder::EncodeText(font, currentText, hex, doc)
                       : FontDecoder::EncodeTextMapped(font, currentText, hex);
    }
    if (!replaced) return rewrite;
    op->Operands.back() = replaced;
    op->Modified = true;
    rewrite.Handled = true;

    // Width bookkeeping for the background-rectangle reflow.
    const int32_t w1 = ShownWidth(font, replaced);
    if (w0 > 0 && w1 >= 0 && w1 != w0) {
        OperatorMarks& marks = stream_.Marks.For(op);
        marks.WidthDelta = Wrap::Sub32(w1, w0);
        marks.OriginalWidth = w0;
        marks.WidthChangeEnd = true;
    }

    // Whole-operator fitting. The adaptive mode narrows a wider text as when
    // more text follows on its line (at most 85% of the old width), so it
    // never runs into a neighbour.
    const bool preserve = true;
    rewrite.Inserted = TextFitting(stream_).ApplyTextFitting(op, FittingTexts{w0, w1, oldText, currentText},
                                                             FittingState::Of(state), preserve);

    // Narrowed text for the column-gap pass (not for ' and ").
    if (mode == TextFittingMode::Adaptive && (isArray || op->Operator == "Tj") && w0 > 0 && w1 >= 0 && w1 < w0) {
        OperatorMarks& marks = stream_.Marks.For(op);
        marks.AdaptiveOldWidth = w0;
        marks.AdaptiveNewWidth = w1;
    }
    return rewrite;
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
