#include "text/driver/StreamWalk.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "content/fonts/FontDecoder.h"
#include "content/fonts/WinAnsiCodec.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "text/match/MatchFinder.h"
#include "text/replace/OperatorRewriter.h"
#include "text/replace/TextGraphicsState.h"
#include "text/replace/TextOperands.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

void CountOneReplacement(int32_t& counter) {
    if (counter < INT32_MAX) ++counter;
}

bool IsTextShowing(const std::string& keyword) {
    return keyword == "Tj" || keyword == "TJ" || keyword == "'" || keyword == "\"";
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

StreamOutcome StreamWalk::ReplaceInContent(ContentOperatorList& operators) {
    RunContext& run = stream_.Run;
    const PdfFindReplaceOptions& options = run.Options;
    TextReplacerResult& result = run.Result;
    const bool styling = run.StylingEnabled;
    PdfDocument* doc = stream_.Document();
    OperatorRewriter rewriter(stream_);

    StreamOutcome outcome;
    bool changed = false;
    bool fallbackUsed = false;
    TextGraphicsState state;

    // The list is not changed during the walk: the stages record edits.
    for (size_t i = 0; i < operators.size(); ++i) {
        const ContentOperatorPtr& op = operators[i];
        if (!op) continue;
        state.Update(*op, stream_.Fonts);
        if (!IsTextShowing(op->Operator)) continue;
        const PdfObjPtr operand = GetStringOperand(*op);
        if (!operand) continue;

        FontInfo* font = state.Font.get();
        std::u16string oldText;
        if (const auto array = As<PdfArray>(operand))
            oldText = FontDecoder::GetTjArrayText(font, *array);
        else if (const auto str = As<PdfStr>(operand))
            oldText = doc ? FontDecoder::DecodeTextLoadingCmap(font, *str, doc) : FontDecoder::DecodeText(font, *str);

        std::u16string current = oldText;
        bool matched = false;
        std::vector<TextRange> ranges;
        const size_t detailMark = stream_.Details.size();
        const int32_t countMark = result.ReplacementCount;
        if (!op->Modified) {
            for (const FindReplacePair& pair : run.Pairs) {
                const bool regex = pair.IsRegex || options.UseRegex;
                if (!MatchFinder::IsMatch(current, pair.Search, options.CaseSensitive, options.WholeWordOnly, regex,
                                          &run.Match))
                    continue;
                matched = true;
                std::u16string replaced =
                    MatchFinder::ApplyReplacement(current, pair.Search, pair.Replace, options.CaseSensitive,
                                                  options.WholeWordOnly, regex, styling ? &ranges : nullptr,
                                                  &run.Match);
                stream_.Details.push_back(PdfReplacementDetail{stream_.PageNumber, oldText, replaced});
                current = std::move(replaced);
                CountOneReplacement(result.ReplacementCount);
            }
        }

        if (current != oldText) {
            const RewriteOutcome rewrite = rewriter.RewriteChangedOperator(
                operators, static_cast<int32_t>(std::min<size_t>(i, INT32_MAX)), oldText, current,
                styling ? &ranges : nullptr, state);
            if (!rewrite.Handled) {
                // Nothing was written: the replacements of this operator are
                // not reported as made.
                stream_.Details.resize(detailMark);
                result.ReplacementCount = countMark;
                result.Warnings.push_back(WarningFontLeftUnchanged(stream_.PageNumber, state.FontName, current));
                continue;
            }
            changed = true;
            if (rewrite.UsedFallbackFonts) fallbackUsed = true;
            if (!doc && !CanShow(font, current)) outcome.LossyEncoding = true;
            continue;
        }

        if (matched && styling) {
            // A pair whose replacement equals its match only styles the text:
            // the stream counts as changed. Finding the matched ranges
            // reports regex limits like any other search.
            MatchFinder::FindAllMatchPositions(oldText, run.Pairs, options, &run.Match);
            changed = true;
        }
    }

    if (!stream_.Edits.Empty()) operators = stream_.Edits.Apply(operators);
    if (fallbackUsed) {
        result.FallbackFontPages.TryAdd(stream_.PageNumber, Empty{});
        changed = true;
    }
    outcome.Changed = changed;
    return outcome;
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
