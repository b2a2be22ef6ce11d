/*
 * Spreads the replacement of a match that wraps over several text lines across those same lines.
 * TryReflowAcrossLines first checks and measures, then divides the new text with FillLines
 * (between words) or BreakAtHyphen (inside a hyphenated word), and only after that rewrites
 * operators. The first matched operator on a line takes that line's whole text; the others are
 * emptied, save for what trails the match on the last. It ends by recording in stream.Marks the
 * width each line may use. Widths are in thousandths of an em, and a negative one means unknown.
 */
#include "text/replace/LineReflow.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <optional>

#include "content/fonts/FontDecoder.h"
#include "content/fonts/WinAnsiCodec.h"
#include "core/objects/PdfObjects.h"
#include "text/match/TextOperands.h"
#include "text/replace/CellRoom.h"
#include "text/replace/SpanRewrite.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

// How much wider (thousandths of an em) the first part of a word broken at a
// line's end may draw than the part it replaces.
constexpr int32_t kHyphenSlack = 20;

// Width of text as the font would show it; -1 when unknown.
int32_t EncodedWidth(const FontInfo& font, std::u16string_view text) {
    // Empty text counts as 0 rather than unknown, so an empty part does not make a caller give up.
    if (text.empty()) return 0;
    const auto encoded = font.HasToUnicode ? FontDecoder::EncodeWithCodeMap(font, text, font.IsType0)
                                           : WinAnsiCodec::ToPdfStr(text, font.IsType0);
    return encoded ? FontDecoder::GetStringWidth(&font, *encoded) : -1;
}

// Cuts text at every U+0020; nullopt when a word is empty.
std::optional<std::vector<std::u16string>> SplitWords(std::u16string_view core) {
    std::vector<std::u16string> words;
    size_t from = 0;
    for (;;) {
        const size_t space = core.find(u' ', from);
        const std::u16string_view word = core.substr(from, space == std::u16string_view::npos ? space : space - from);
        // A leading, trailing or doubled space gives an empty word, which rejoining the words with
        // single spaces could not reproduce.
        if (word.empty()) return std::nullopt;
        words.emplace_back(word);
        if (space == std::u16string_view::npos) return words;
        from = space + 1;
    }
}

// The words of core spread over the lines: each line but the last takes the
// words that fit its matched width, the last the rest; false when core has
// no space to break at or a width is unknown.
bool FillLines(const FontInfo& font, const std::u16string& core, const std::vector<int64_t>& matched,
               std::vector<std::u16string>& lineTexts) {
    if (core.find(u' ') == std::u16string::npos) return false;
    const std::optional<std::vector<std::u16string>> words = SplitWords(core);
    if (!words) return false;
    const size_t n = lineTexts.size();
    size_t next = 0;
    // Greedy: with 3000 matched on this line, a first word of 2000 stays, and if adding the second
    // makes 3400, that word waits for the next line. A word too wide for an empty line leaves the
    // line empty and is tried on the next one.
    for (size_t line = 0; line + 1 < n; ++line) {
        while (next < words->size()) {
            const std::u16string candidate =
                lineTexts[line].empty() ? (*words)[next] : lineTexts[line] + u" " + (*words)[next];
            const int32_t w = EncodedWidth(font, candidate);
            if (w < 0) return false;
            if (w > matched[line]) break;
            lineTexts[line] = candidate;
            ++next;
        }
    }
    // The last line takes the remaining words unmeasured; the caller later records a width cap if
    // they run too far.
    for (; next < words->size(); ++next)
        lineTexts[n - 1] += (lineTexts[n - 1].empty() ? u"" : u" ") + (*words)[next];
    // A filled line with another filled line after it ends in a space, so the words on either side
    // of the break stay separate in the text. This space is not part of the width measured above.
    for (size_t line = 0; line + 1 < n; ++line) {
        if (lineTexts[line].empty()) continue;
        for (size_t later = line + 1; later < n; ++later) {
            if (lineTexts[later].empty()) continue;
            lineTexts[line] += u' ';
            break;
        }
    }

    return true;
}

// The first word of core broken over the two lines at the hyphen that ended
// the first: as many of its letters before the hyphen as the matched word
// had, in proportion, at least one on each side.
bool BreakAtHyphen(const LineReflow& r, int32_t secondLineFirst, const std::u16string& core,
                   std::vector<std::u16string>& lineTexts) {
    const size_t last = static_cast<size_t>(secondLineFirst - 1);
    const std::u16string& before = r.Texts[last];
    if (before.empty()) return false;
    const size_t lineEnd = r.Starts[last] + before.size();
    // The match needs at least one letter before the hyphen and one character after it on the next
    // line. This also keeps letters at 2 or more, so the division below cannot be by zero.
    if (lineEnd <= r.MatchStart + 1 || r.MatchEnd <= lineEnd) return false;
    const size_t lettersBefore = lineEnd - 1 - r.MatchStart, letters = r.MatchEnd - r.MatchStart - 1;
    const size_t space = core.find(u' ');
    const size_t word = space == std::u16string::npos ? core.size() : space;
    if (word < 2) return false;
    const size_t replaced = std::max<size_t>(1, r.Span.Replacement.size());
    // Rounds to the nearest place. For "exam-" and "ple", lettersBefore is 4 and letters 7; a
    // replacement of 10 characters gives (4 * 10 * 2 + 7) / 14 = 6. The clamp then leaves each
    // line at least one unit of the first word.
    size_t k = (lettersBefore * replaced * 2 + letters) / (letters * 2);
    k = std::clamp<size_t>(k, 1, word - 1);
    // A break right after a high surrogate moves one unit on to keep the pair whole, as long as
    // the second line still gets something.
    if (k + 1 < word && core[k - 1] >= 0xD800 && core[k - 1] <= 0xDBFF) ++k;
    // Each part takes the place of the old one: the break moves to where
    // neither line's part is much wider than the letters it replaces (the
    // first would pass the line's right edge, the second push its line),
    // the proportional place where that is no better.
    const FontInfo* font = r.Span.Run.FontAt(r.Span.First).get();
    const size_t next = last + 1;
    // The old parts can be measured only when the match starts within the text that ends the first
    // line and the next text follows it directly in the run.
    if (font && r.MatchStart >= r.Starts[last] && next < r.Texts.size() && r.Starts[next] == lineEnd) {
        const std::u16string& after = r.Texts[next];
        const size_t secondEnd = std::min({after.find(u' '), after.size(), r.MatchEnd - lineEnd});
        // The hyphen is left out here and in excess alike, since it stays on the line either way.
        const int32_t room1 =
            EncodedWidth(*font, std::u16string_view(before).substr(r.MatchStart - r.Starts[last], lettersBefore));
        const int32_t room2 = EncodedWidth(*font, std::u16string_view(after).substr(0, secondEnd));
        // The worse overrun of the two parts if the word breaks after n units, 0 when both fit. An
        // unknown width gives the largest value, so such a break never beats a measured one.
        auto excess = [&](size_t n) -> int64_t {
            const int32_t w1 = EncodedWidth(*font, std::u16string_view(core).substr(0, n));
            const int32_t w2 = EncodedWidth(*font, std::u16string_view(core).substr(n, word - n));
            if (w1 < 0 || w2 < 0) return INT64_MAX;
            return std::max<int64_t>({0, int64_t{w1} - room1, int64_t{w2} - room2});
        };
        if (room1 >= 0 && room2 >= 0) {
            int64_t best = excess(k);
            for (size_t n = 1; n < word && best > kHyphenSlack; ++n) {
                if (n == k || (core[n - 1] >= 0xD800 && core[n - 1] <= 0xDBFF)) continue;
                const int64_t e = excess(n);
                // A new place must win by more than the slack: against an excess of 90 at the
                // proportional place, 75 is passed over and 60 is taken.
                if (e < best - kHyphenSlack) best = e, k = n;
            }
        }
    }
    // The hyphen is copied from the old text, so the line keeps whichever character it ended with.
    // The second line gets the rest of the word and all words after it.
    lineTexts[0] = core.substr(0, k) + before.back();
    lineTexts[1] = core.substr(k);
    return true;
}

}  // namespace

// Every return of false comes before the first SetShownText below. A new check must stay above
// that loop, or a refusal would leave the match half rewritten.
bool TryReflowAcrossLines(StreamContext& stream, const ContentOperatorList& operators, const LineReflow& r) {
    const PdfFindReplaceOptions& options = stream.Options();
    PdfDocument* const doc = stream.Document();
    if (stream.Run.StylingEnabled) return false;
    // Words move between the operators and are all measured with the first one's font, so one font
    // must serve the whole span.
    if (HasFontChange(r.Span.Run, r.Span.First, r.Span.Last).first) return false;
    FontInfo* const font = r.Span.Run.FontAt(r.Span.First).get();
    if (!font || !font->HasWidths) return false;

    const std::optional<MatchLines> lines = ComputeMatchLines(operators, r.Span.Run, r.Span.First, r.Span.Last);
    if (!lines || lines->LineCount < 2) return false;
    const size_t n = static_cast<size_t>(lines->LineCount);
    std::vector<int32_t> lineFirst(n, INT32_MAX);
    for (int32_t p = r.Span.First; p <= r.Span.Last; ++p) {
        const size_t line = static_cast<size_t>(lines->LineOf[static_cast<size_t>(p - r.Span.First)]);
        lineFirst[line] = std::min(lineFirst[line], p);
    }
    // With a suffix, the last line may hold just one matched operator, so that the line's new text
    // and the suffix are shown by the same operator.
    if (!r.Span.Suffix.empty() && lineFirst[n - 1] != r.Span.Last) return false;
    if (FontDecoder::FindMissingChars(font, r.Span.Prefix + r.Span.Replacement + r.Span.Suffix, doc)) return false;

    std::vector<int64_t> matched(n, 0);
    for (int32_t p = r.Span.First; p <= r.Span.Last; ++p) {
        const size_t start = r.Starts[static_cast<size_t>(p)];
        const std::u16string& text = r.Texts[static_cast<size_t>(p)];
        // Counts only the matched part of each text: for a text of 10 units starting at 20 and a
        // match [24, 40), that is units 4 to 9 of the text.
        const size_t from = std::max(r.MatchStart, start), to = std::min(start + text.size(), r.MatchEnd);
        if (from >= to) continue;
        const int32_t w = EncodedWidth(*font, std::u16string_view(text).substr(from - start, to - from));
        if (w < 0) return false;
        matched[static_cast<size_t>(lines->LineOf[static_cast<size_t>(p - r.Span.First)])] += w;
    }
    // A line without any matched width gives nothing to fill against. This also rejects a line no
    // position fell on, whose lineFirst is still INT32_MAX and must not be used as an index.
    if (std::any_of(matched.begin(), matched.end(), [](int64_t w) { return w < 1; })) return false;

    const int32_t newWidth = EncodedWidth(*font, r.Span.Replacement);
    if (newWidth < 0) return false;
    const bool adaptive = options.TextFitting == TextFittingMode::Adaptive;
    // A replacement that fits the first line's matched width needs no spreading, unless one of
    // these conditions calls for it.
    if (newWidth <= matched[0] && !adaptive && !r.ClipInside && !r.Hyphenated) return false;

    const bool suffixMerged = adaptive && !r.Span.Suffix.empty();
    std::u16string text = suffixMerged ? r.Span.Replacement + r.Span.Suffix : r.Span.Replacement;
    // Blanks at the end are set aside, because SplitWords refuses them, and return on the last
    // operator: "new text " becomes "new text" and " ". An empty or all-blank text leaves core
    // empty, and both ways of dividing refuse that.
    const size_t coreEnd = text.find_last_not_of(u' ');
    const std::u16string trailing = coreEnd == std::u16string::npos ? text : text.substr(coreEnd + 1);
    const std::u16string core = coreEnd == std::u16string::npos ? u"" : text.substr(0, coreEnd + 1);
    std::vector<std::u16string> lineTexts(n);
    if (r.Hyphenated) {
        if (n != 2 || !BreakAtHyphen(r, lineFirst[1], core, lineTexts)) return false;
    } else if (!FillLines(*font, core, matched, lineTexts)) {
        return false;
    }

    for (int32_t p = r.Span.First; p <= r.Span.Last; ++p) {
        const size_t line = static_cast<size_t>(lines->LineOf[static_cast<size_t>(p - r.Span.First)]);
        std::u16string shown;
        if (p == lineFirst[line]) shown = line == 0 ? r.Span.Prefix + lineTexts[0] : lineTexts[line];
        if (p == r.Span.Last) shown += trailing + (suffixMerged ? u"" : r.Span.Suffix);
        SetShownText(stream.Marks, operators[static_cast<size_t>(r.Span.Run.OperatorIndices[static_cast<size_t>(p)])],
                     shown, r.Span.Run.FontAt(p).get(), doc, adaptive);
    }
    // 0 is a set value, unlike the default -1. The loop below overwrites it when the line has an
    // old width.
    stream.Marks.For(operators[static_cast<size_t>(r.Span.Run.OperatorIndices[static_cast<size_t>(r.Span.First)])])
        .OriginalRunWidth = 0;

    // Sums whole operators here, whereas matched holds only the part inside the match.
    std::vector<int64_t> oldWidth(n, 0);
    for (int32_t p = r.Span.First; p <= r.Span.Last; ++p)
        oldWidth[static_cast<size_t>(lines->LineOf[static_cast<size_t>(p - r.Span.First)])] +=
            r.Span.Widths[static_cast<size_t>(p - r.Span.First)];
    // The last line runs on no further than the next text on it as drawn.
    double lastLimit = std::numeric_limits<double>::max();
    {
        const MatchedLineGeom& g = lines->Lines[n - 1];
        const TextAhead ahead =
            TextAheadOfRun(stream, r.Span.Run.OperatorIndices[static_cast<size_t>(lineFirst[n - 1])],
                        r.Span.Run.OperatorIndices[static_cast<size_t>(r.Span.Last)]);
        // The distance to the next text is turned into text units and then scaled from the line's
        // start: from 100 to 160 at 2 per unit with Scale 1.5 is 45 past g.X.
        if (ahead.Upright && ahead.PerTextUnit > 0 && ahead.Next < TextRoom::kNone && ahead.Next > ahead.Start)
            lastLimit = g.X + (ahead.Next - ahead.Start) / ahead.PerTextUnit * g.Scale;
    }
    bool valid = true;
    double right = -std::numeric_limits<double>::max();
    for (size_t line = 0; line < n; ++line) {
        const MatchedLineGeom& g = lines->Lines[line];
        // One line with unusable geometry spoils the shared right edge, so all lines then fall
        // back to their old widths.
        if (g.Scale <= 0 || g.FontSize <= 0) valid = false;
        right = std::max(right, g.X + g.FontSize * static_cast<double>(oldWidth[line]) / 1000 * g.Scale);
    }
    for (size_t line = 0; line < n; ++line) {
        if (oldWidth[line] < 1) continue;
        const ContentOperatorPtr& op =
            operators[static_cast<size_t>(r.Span.Run.OperatorIndices[static_cast<size_t>(lineFirst[line])])];
        const int32_t w = ShownOperandWidth(font, GetStringOperand(*op));
        const MatchedLineGeom& g = lines->Lines[line];
        OperatorMarks& marks = stream.Marks.For(op);
        const int32_t old = static_cast<int32_t>(std::min<int64_t>(oldWidth[line], INT32_MAX));
        if (!valid || w < 0) {
            marks.OriginalRunWidth = old;
        } else {
            // Each line may grow to the furthest right end of the old lines. If that is 312, a
            // line starting at 72 with size 12 and Scale 1 has 240 * 1000 / 12 = 20000.
            const double limit = line + 1 == n ? std::min(right, lastLimit) : right;
            const double available = std::trunc((limit - g.X) * 1000 / (g.FontSize * g.Scale));
            // Saturating: a far limit must not wrap.
            int64_t room = available >= static_cast<double>(INT32_MAX)   ? INT32_MAX
                           : available <= static_cast<double>(INT32_MIN) ? INT32_MIN
                                                                         : static_cast<int64_t>(available);
            // A line is never given less than it already took, even when the next text starts
            // closer than that.
            room = std::max<int64_t>(room, old);
            marks.OriginalRunWidth = w > room ? static_cast<int32_t>(room) : 0;
        }
        if (adaptive && w >= 0 && w < old) {
            marks.AdaptiveOldWidth = old;
            marks.AdaptiveNewWidth = w;
        }
    }
    return true;
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
