#include "text/replace/CrossOperatorReplace.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "content/fallback/FallbackFontNames.h"
#include "content/fonts/FontDecoder.h"
#include "content/interpret/GlyphIterator.h"
#include "content/layout/LayoutThresholds.h"
#include "content/layout/PlacedGaps.h"
#include "content/layout/TextLayout.h"
#include "content/stream/ContentKeyword.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/support/Unicode.h"
#include "core/support/WarningList.h"
#include "text/match/LayoutMatches.h"
#include "text/match/MatchFinder.h"
#include "text/match/Regex.h"
#include "text/match/RunGaps.h"
#include "text/match/WordGaps.h"
#include "text/match/TextOperands.h"
#include "text/match/TextRuns.h"
#include "text/replace/CellRoom.h"
#include "text/replace/ChangedGlyphs.h"
#include "text/replace/ClipSpanRewrite.h"
#include "text/replace/FallbackRuns.h"
#include "text/replace/LineReflow.h"
#include "text/replace/NewOperators.h"
#include "text/replace/OperatorRewriter.h"
#include "text/replace/SpanRewrite.h"
#include "text/replace/TextStyling.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

// One match in a run's text, replacement expanded.
struct RunMatch {
    size_t Start = 0;
    size_t Length = 0;
    std::u16string Replacement;
};

// The text an operator shows, decoded as the walk decodes it: with a
// document a string loads a composite font's code map from its program
// when the font has no ToUnicode.
std::u16string ShownTextOf(const ContentOperator& op, FontInfo* font, PdfDocument* doc) {
    if (doc && op.Operator != "TJ") {
        if (const auto str = As<PdfStr>(GetStringOperand(op)))
            return FontDecoder::DecodeTextLoadingCmap(font, *str, doc);
    }
    return DecodeShownText(op, font);
}

bool IsLigatureForm(char16_t c) { return c >= 0xFB00 && c <= 0xFB06; }

bool IsBreakHyphen(char16_t c) { return c == u'-' || c == 0x00AD || c == 0x2010; }

// The texts of one run's operators and their joined text, taken again from
// the first changed position on. Where the operators lie a word gap apart
// the joined text has one space between them that no operator shows.
class RunText {
public:
    RunText(const TextRun& run, const std::vector<uint8_t>& gapBefore, const ContentOperatorList& operators,
            const OperatorMarkTable& marks, PdfDocument* doc, const LayoutMatches& drawn)
        : run_(run), gapBefore_(gapBefore), operators_(operators), marks_(marks), doc_(doc), drawn_(drawn),
          texts_(run.OperatorIndices.size()), starts_(run.OperatorIndices.size()) {}

    void MarkDirty(size_t first, size_t last) {
        dirtyFirst_ = anyDirty_ ? std::min(dirtyFirst_, first) : first;
        dirtyLast_ = anyDirty_ ? std::max(dirtyLast_, last) : last;
        anyDirty_ = true;
    }

    void Refresh() {
        if (!anyDirty_ && built_) return;
        const size_t n = texts_.size();
        const size_t from = built_ ? dirtyFirst_ : 0;
        const size_t to = built_ ? dirtyLast_ : n - 1;
        for (size_t p = from; p <= to && p < n; ++p) {
            const ContentOperator* op = operators_[static_cast<size_t>(run_.OperatorIndices[p])].get();
            const OperatorMarks& marks = marks_.Of(op);
            texts_[p] = marks.ReplacedText ? *marks.ReplacedText
                                           : ShownTextOf(*op, run_.FontAt(static_cast<int32_t>(p)).get(), doc_);
        }
        for (size_t p = from; p < n; ++p) starts_[p] = p == 0 ? 0 : starts_[p - 1] + texts_[p - 1].size();
        // The text matched: one space at each word gap between positions and
        // inside a TJ (a fifth of an em or more, no white space beside it).
        text_.clear();
        realBefore_.clear();
        inGlyph_.clear();
        shownAs_.clear();
        char16_t before = 0;
        size_t real = 0;
        auto add = [&](char16_t c, bool shown) {
            // A ligature reads as its letters, all of one shown unit.
            if (shown && IsLigatureForm(c)) {
                const std::u16string_view letters = FontDecoder::LigatureLetters(c);
                for (size_t l = 0; l < letters.size(); ++l) {
                    text_ += letters[l];
                    realBefore_.push_back(real);
                    inGlyph_.push_back(l > 0 ? 1 : 0);
                }
                ++real;
                return;
            }
            // Shown white space reads as the space between words.
            const bool white = shown && c != u' ' && Unicode::IsWhiteSpace(c);
            text_ += white ? u' ' : c;
            if (white) shownAs_.emplace_back(text_.size() - 1, c);
            realBefore_.push_back(real);
            inGlyph_.push_back(0);
            if (shown) ++real;
        };
        hyphens_.clear();
        for (size_t p = 0; p < n; ++p) {
            const std::u16string& t = texts_[p];
            if (t.empty()) continue;
            const uint8_t gap = p < gapBefore_.size() ? gapBefore_[p] : 0;
            if (gap == kNextLine && IsBreakHyphen(before) && text_.size() >= 2 && text_.back() == before &&
                Unicode::IsLetter(text_[text_.size() - 2]) && Unicode::IsLetter(t.front())) {
                // A word hyphenated at the end of a line reads whole: neither
                // the hyphen nor a space is matched.
                text_.pop_back();
                realBefore_.pop_back();
                inGlyph_.pop_back();
                hyphens_.push_back(real - 1);
            } else if (gap && before != 0 && !Unicode::IsWhiteSpace(before) && !Unicode::IsWhiteSpace(t.front())) {
                add(u' ', false);
            }
            const std::vector<int32_t> inner = InnerGaps(p, t);
            size_t g = 0;
            for (size_t k = 0; k < t.size(); ++k) {
                if (g < inner.size() && static_cast<size_t>(inner[g]) == k) {
                    add(u' ', false);
                    ++g;
                }
                add(t[k], true);
            }
            before = t.back();
        }
        realBefore_.push_back(real);
        inGlyph_.push_back(0);
        built_ = true;
        anyDirty_ = false;
        dirtyFirst_ = SIZE_MAX;
        dirtyLast_ = 0;
    }

    // The text matched, with the word-gap spaces no operator shows.
    const std::u16string& Text() const { return text_; }
    // The replacement of the match at [start, start + length) as it is
    // written: its i-th space is the white space the match's i-th space was
    // shown as (a tab a font maps its space glyph to stays a tab).
    std::u16string Written(size_t start, size_t length, std::u16string replacement) const {
        if (shownAs_.empty()) return replacement;
        std::vector<char16_t> separators;
        auto shown = std::lower_bound(shownAs_.begin(), shownAs_.end(), std::make_pair(start, char16_t{0}));
        for (size_t i = start; i < start + length && i < text_.size(); ++i) {
            if (text_[i] != u' ') continue;
            while (shown != shownAs_.end() && shown->first < i) ++shown;
            separators.push_back(shown != shownAs_.end() && shown->first == i ? shown->second : u' ');
        }
        size_t k = 0;
        for (char16_t& c : replacement)
            if (c == u' ' && k < separators.size()) c = separators[k++];
        return replacement;
    }
    // Of an offset into Text(): the offset into the operators' joined text
    // (what the positions show, without those spaces).
    size_t Shown(size_t offset) const { return realBefore_[std::min(offset, realBefore_.size() - 1)]; }
    // The same for the end of a match: one inside a ligature takes the
    // whole glyph.
    size_t ShownEnd(size_t offset) const {
        const size_t at = std::min(offset, realBefore_.size() - 1);
        return realBefore_[at] + (inGlyph_[at] ? 1 : 0);
    }
    // The position whose text holds the shown range [start, end); none
    // when the range reaches over a position's end.
    std::optional<size_t> PositionOf(size_t start, size_t end) const {
        for (size_t p = 0; p < texts_.size(); ++p) {
            if (start >= starts_[p] && end <= starts_[p] + texts_[p].size() && end > starts_[p]) return p;
        }
        return std::nullopt;
    }
    // Whether a hyphen that broke a word over two lines lies in the shown
    // range [start, end).
    bool SpansHyphenBreak(size_t start, size_t end) const {
        for (size_t h : hyphens_)
            if (h >= start && h < end) return true;
        return false;
    }
    // The letters of the ligature a match starting (ending) at offset cuts,
    // before (after) it.
    std::u16string_view LettersBefore(size_t offset) const {
        size_t from = std::min(offset, text_.size());
        while (from > 0 && inGlyph_[from]) --from;
        return std::u16string_view(text_).substr(from, std::min(offset, text_.size()) - from);
    }
    std::u16string_view LettersAfter(size_t offset) const {
        size_t to = std::min(offset, text_.size());
        while (to < text_.size() && inGlyph_[to]) ++to;
        return std::u16string_view(text_).substr(std::min(offset, text_.size()), to - std::min(offset, text_.size()));
    }
    const std::vector<std::u16string>& Texts() const { return texts_; }
    const std::vector<size_t>& Starts() const { return starts_; }
    const std::u16string& TextAt(size_t p) const { return texts_[p]; }
    size_t StartAt(size_t p) const { return starts_[p]; }

    // First and last position overlapping [start, end); none when the range
    // lies in one position.
    std::optional<std::pair<size_t, size_t>> Locate(size_t start, size_t end) const {
        const size_t n = texts_.size();
        size_t lo = 0, hi = n;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (starts_[mid] + texts_[mid].size() > start) hi = mid;
            else lo = mid + 1;
        }
        if (lo >= n || starts_[lo] >= end) return std::nullopt;
        size_t u = lo;
        while (u + 1 < n && starts_[u + 1] < end) ++u;
        if (u == lo) return std::nullopt;
        return std::make_pair(lo, u);
    }

private:
    // Word gaps inside a TJ that shows the position's text as decoded.
    std::vector<int32_t> InnerGaps(size_t p, const std::u16string& text) const {
        const ContentOperator* op = operators_[static_cast<size_t>(run_.OperatorIndices[p])].get();
        if (op->Operator != "TJ" || op->Modified || marks_.Of(op).ReplacedText) return {};
        const auto array = As<PdfArray>(GetStringOperand(*op));
        if (!array) return {};
        WordGaps::TjText tj =
            WordGaps::ReadTjArray(run_.FontAt(static_cast<int32_t>(p)).get(), *array, drawn_, run_.OperatorIndices[p]);
        if (tj.Text != text) return {};
        return std::move(tj.Gaps);
    }

    const TextRun& run_;
    const std::vector<uint8_t>& gapBefore_;
    const ContentOperatorList& operators_;
    const OperatorMarkTable& marks_;
    PdfDocument* doc_;
    const LayoutMatches& drawn_;
    std::vector<std::u16string> texts_;
    std::vector<size_t> starts_;
    std::vector<size_t> realBefore_;
    // Per unit of text_: a letter after the first of a ligature.
    std::vector<uint8_t> inGlyph_;
    // Units of text_ read as a space that show other white space, and that.
    std::vector<std::pair<size_t, char16_t>> shownAs_;
    // Shown offsets of the hyphens of words broken over two lines.
    std::vector<size_t> hyphens_;
    std::u16string text_;
    bool built_ = false;
    bool anyDirty_ = false;
    size_t dirtyFirst_ = SIZE_MAX;
    size_t dirtyLast_ = 0;
};

// Whether a plain search could match across two of the run's operators.
// Word-gap spaces come and go with the glyph layout, so the test is on the
// texts with white space removed: the search so stripped must occur there, over
// the end of one operator's text (it may lie in one operator's text only
// when the search begins or ends with a space, shown by a neighbour).
bool MayMatchAcross(const std::u16string& search, bool caseSensitive, const std::u16string& joined,
                    const std::vector<size_t>& ends) {
    if (search.front() == u' ' || search.back() == u' ') return true;
    std::u16string needle;
    for (char16_t c : search)
        if (c != u' ') needle += c;
    if (needle.size() > joined.size()) return false;
    size_t p = 0;
    for (size_t r = 0;;) {
        const size_t o = caseSensitive ? joined.find(needle, r) : Unicode::IndexOfIgnoreCase(joined, needle, r);
        if (o == std::u16string::npos) return false;
        while (ends[p] <= o) ++p;
        if (o + needle.size() > ends[p]) return true;
        r = o + 1;
    }
}

// The runs in which some pair could match across operators: only these are
// laid out and searched. A regex may match anything.
std::vector<TextRun> RunsToSearch(std::vector<TextRun> runs, const ContentOperatorList& operators,
                                  const OperatorMarkTable& marks, PdfDocument* doc, const RunContext& context) {
    const PdfFindReplaceOptions& options = context.Options;
    std::vector<const std::u16string*> searches;
    for (const FindReplacePair& pair : context.Pairs) {
        if (pair.Search.empty()) continue;
        if (pair.IsRegex || options.UseRegex) return runs;
        searches.push_back(&pair.Search);
    }
    std::vector<TextRun> kept;
    if (searches.empty()) return kept;
    std::u16string joined, unbroken;
    std::vector<size_t> ends, hyphens, unbrokenEnds;
    for (TextRun& run : runs) {
        joined.clear();
        ends.clear();
        hyphens.clear();
        for (size_t p = 0; p < run.OperatorIndices.size(); ++p) {
            const ContentOperator* op = operators[static_cast<size_t>(run.OperatorIndices[p])].get();
            const OperatorMarks& m = marks.Of(op);
            const std::u16string text =
                m.ReplacedText ? *m.ReplacedText : ShownTextOf(*op, run.FontAt(static_cast<int32_t>(p)).get(), doc);
            for (char16_t c : text) {
                if (IsLigatureForm(c)) joined.append(FontDecoder::LigatureLetters(c));
                else if ((c > u' ' && c < 0x80) || !Unicode::IsWhiteSpace(c)) joined += c;
            }
            // A hyphen ending an operator may break a word over two lines.
            if (!text.empty() && IsBreakHyphen(text.back()) && !joined.empty()) hyphens.push_back(joined.size() - 1);
            ends.push_back(joined.size());
        }
        if (!hyphens.empty()) {
            // The same text with those hyphens taken out.
            unbroken.clear();
            unbrokenEnds.clear();
            size_t h = 0, e = 0;
            for (size_t i = 0; i <= joined.size(); ++i) {
                while (e < ends.size() && ends[e] == i) unbrokenEnds.push_back(unbroken.size()), ++e;
                if (i == joined.size()) break;
                if (h < hyphens.size() && hyphens[h] == i) ++h;
                else unbroken += joined[i];
            }
        }
        for (const std::u16string* search : searches) {
            if (MayMatchAcross(*search, options.CaseSensitive, joined, ends) ||
                (!hyphens.empty() && MayMatchAcross(*search, options.CaseSensitive, unbroken, unbrokenEnds))) {
                kept.push_back(std::move(run));
                break;
            }
        }
    }
    return kept;
}

// The next match of the pair at or after from; none when there is none.
std::optional<RunMatch> NextMatch(const std::u16string& text, size_t from, const FindReplacePair& pair,
                                  const Regex* regex, bool caseSensitive, bool wholeWord, MatchContext& context) {
    if (from >= text.size()) return std::nullopt;
    RunMatch m;
    if (regex) {
        RegexMatch match;
        const RegexOutcome outcome = regex->Match(text, from, match);
        if (outcome == RegexOutcome::LimitExceeded) context.ReportLimit(pair.Search);
        if (!match.Success) return std::nullopt;
        m.Start = static_cast<size_t>(match.Index);
        m.Length = static_cast<size_t>(match.Length);
        m.Replacement = regex->Expand(pair.Replace, text, match);
        return m;
    }
    size_t r = from;
    while (r < text.size()) {
        const size_t o = caseSensitive ? text.find(pair.Search, r) : Unicode::IndexOfIgnoreCase(text, pair.Search, r);
        if (o == std::u16string::npos) return std::nullopt;
        if (!wholeWord || MatchFinder::IsWholeWordAt(text, static_cast<int32_t>(o),
                                                     static_cast<int32_t>(pair.Search.size()))) {
            m.Start = o;
            m.Length = pair.Search.size();
            m.Replacement = pair.Replace;
            return m;
        }
        r = o + 1;
    }
    return std::nullopt;
}

bool CrossesClip(const ContentOperatorList& operators, int32_t from, int32_t to) {
    for (int32_t j = from + 1; j < to; ++j) {
        const ContentOperatorPtr& op = operators[static_cast<size_t>(j)];
        if (op && (op->Operator == "re" || op->Operator == "W" || op->Operator == "W*")) return true;
    }
    return false;
}

void CountSpanReplacement(int32_t& counter) {
    if (counter < INT32_MAX) ++counter;
}

// Whether the letters of the run positions first..last are spread apart by
// their placing (each glyph set by its own Td with a letter spacing, not
// by Tc). Without a fitting mode the span rewrites write new text at its
// font's own spacing, and the line around it would read otherwise (its
// other tracked words fall apart into letters): such a match is left with
// its warning. The gaps between the letters of words average at least the
// layout's tracking tolerance.
bool IsLetterSpacedByPlacing(const ContentOperatorList& operators, SpanPass& pass, const TextRun& run, size_t first,
                             size_t last) {
    std::optional<Glyph> previous;
    double sum = 0;
    int32_t count = 0;
    for (size_t p = first; p <= last; ++p) {
        const int32_t index = run.OperatorIndices[p];
        const ContentOperatorPtr& op = operators[static_cast<size_t>(index)];
        if (!op) continue;
        const ContentState& pen = pass.Pens.At(index);
        const double charSpacing = pen.Graphics().Text.CharSpacing;
        GlyphIterator::Layout(*op, pen, -1, 0, [&](const Glyph& g) {
            const bool blank = changed_glyphs::IsBlankText(g.Text);
            if (previous && !blank) {
                const Point u = previous->Baseline();
                const double em = std::min(std::abs(g.EmSize), std::abs(previous->EmSize));
                // Tc is kept by the rewrites: only the spacing beyond it counts.
                const double tc = previous->FontSize != 0 ? charSpacing * std::hypot(previous->Rendering.A,
                                                                                     previous->Rendering.B) /
                                                                std::abs(previous->FontSize)
                                                          : 0;
                const double gap = (g.Start.X - previous->Start.X) * u.X + (g.Start.Y - previous->Start.Y) * u.Y -
                                   previous->Width - tc;
                if (em > 0 && std::isfinite(gap) && !PlacedGaps::WordGap(gap, em)) {
                    sum += gap / em;
                    ++count;
                }
            }
            if (blank) previous.reset();
            else previous = g;
        });
    }
    return count >= 2 && sum / count >= LayoutThresholds::kTrackSpreadEm;
}

// Whether an operator of positions first..last was written as other
// operators (the fallback runs of an earlier match): its text can no longer
// be changed in place.
bool TouchesEmitted(const TextRun& run, size_t first, size_t last, const ContentOperatorList& operators,
                    const std::unordered_set<const ContentOperator*>& emitted) {
    if (emitted.empty()) return false;
    for (size_t p = first; p <= last; ++p)
        if (emitted.count(operators[static_cast<size_t>(run.OperatorIndices[p])].get())) return true;
    return false;
}

// Whether the span holds an operator the stream leaves as it is, or one
// the walk writes line piece by line piece.
bool TouchesFrozen(const StreamContext& stream, const TextRun& run, size_t first, size_t last) {
    if (stream.Frozen.empty() && stream.Claimed.empty()) return false;
    for (size_t p = first; p <= last; ++p) {
        const size_t index = static_cast<size_t>(run.OperatorIndices[p]);
        if (stream.IsFrozen(index) || stream.IsClaimed(index)) return true;
    }
    return false;
}

// Styling of a span that a clipping path separates or that went out through
// fallback fonts: around the whole span, at the width of the text before
// the match and the replacement (Helvetica estimates for the fallback
// glyphs).
void StyleSpan(StreamContext& stream, const ContentOperatorList& operators, const SpanMatch& span, SpanPass& pass,
               const ClipOutcome* clip) {
    const int32_t l = span.Run.OperatorIndices[static_cast<size_t>(span.First)];
    const int32_t m = span.Run.OperatorIndices[static_cast<size_t>(span.Last)];
    const std::u16string text = span.Prefix + span.Replacement;
    StylingState state = StylingState::Of(pass.States.At(l));
    int64_t width = 0;
    if (clip && clip->HelveticaWidth > 0) {
        state.Tz = clip->Compression;
        width = clip->HelveticaWidth;
    } else {
        const FontInfo* font = span.Run.FontAt(span.First).get();
        const TrueTypeFontProgram* program = font ? font->EmbeddedProgram.get() : nullptr;
        for (char16_t c : text) {
            int32_t glyph = 0, advance = 0;
            width += program && program->TryGetGlyph(c, glyph, advance) ? advance
                                                                         : FallbackFontNames::GetHelveticaWidth(c);
        }
    }
    TextStyling(stream).ApplyStylingToSpan(operators[static_cast<size_t>(l)], operators[static_cast<size_t>(m)],
                                     static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX)),
                                     static_cast<int32_t>(std::clamp<int64_t>(width, 0, INT32_MAX)), state);
}

// Rewrites the operator at run position p in place to show newText, as the
// per-operator walk rewrites a changed operator: in its own font, the
// characters that font lacks in a fallback face of its style, the glyphs
// that did not change at their places. The run text reads the new text from
// then on. False when nothing was written.
bool RewriteInPlace(StreamContext& stream, const ContentOperatorList& operators, SpanPass& pass, const TextRun& run,
                    size_t p, const std::u16string& oldText, const std::u16string& newText,
                    std::unordered_set<const ContentOperator*>& emitted, bool* lossyEncoding) {
    const int32_t index = run.OperatorIndices[p];
    const ContentOperatorPtr& op = operators[static_cast<size_t>(index)];
    if (!op || op->Modified || stream.Marks.Of(op.get()).ReplacedText) return false;
    const TextGraphicsState& state = pass.States.At(index);
    const RewriteOutcome rewrite =
        OperatorRewriter(stream).RewriteChangedOperator(operators, index, oldText, newText, nullptr, state);
    if (!rewrite.Handled) return false;
    op->Modified = true;
    stream.Marks.For(op).ReplacedText = newText;
    if (rewrite.UsedFallbackFonts) {
        stream.Result().FallbackFontPages.TryAdd(stream.PageNumber, Empty{});
        emitted.insert(op.get());
    }
    if (lossyEncoding && !stream.Document() && !CanShowInOwnCodeMap(state.Font.get(), newText)) *lossyEncoding = true;
    return true;
}

// How far the old letters at shown offsets [from, to) of the run position
// p advance (text space, spacing included); none when the operator's glyphs
// do not spell its text.
std::optional<double> LettersAdvance(StreamContext& stream, const ContentOperatorList& operators, SpanPass& pass,
                                     const TextRun& run, const RunText& texts, size_t p, size_t from, size_t to) {
    const int32_t index = run.OperatorIndices[p];
    const ContentOperatorPtr& op = operators[static_cast<size_t>(index)];
    if (!op || op->Modified || stream.Marks.Of(op.get()).ReplacedText || to <= from) return std::nullopt;
    const size_t begin = from - texts.StartAt(p), end = to - texts.StartAt(p);
    double advance = 0;
    size_t at = 0;
    std::u16string spelled;
    GlyphIterator::Layout(*op, pass.Pens.At(index), -1, 0, [&](const Glyph& g) {
        if (at >= begin && at < end) advance += g.Advance;
        at += g.Text.size();
        spelled += g.Text;
    });
    if (spelled != texts.TextAt(p)) return std::nullopt;
    return advance;
}

// A match over a word hyphenated at the end of a line that cannot be
// merged into one line (its fonts lack letters, or its words change font):
// the replacement's first word is broken in the proportion of the matched
// one, its first part and the hyphen end the first line, the rest begins
// the next; each later word of the match takes the next word of the
// replacement where it was (extra words go with the last). Each operator is
// rewritten in place. Only when the first line's part is the end of one
// operator and each later word lies in one operator; false with nothing
// changed otherwise.
bool SplitAtHyphenInPlace(StreamContext& stream, const ContentOperatorList& operators, SpanPass& pass,
                          const TextRun& run, const RunText& texts, size_t t, size_t u, size_t matchStart,
                          size_t matchLength, const std::u16string& replacement,
                          std::unordered_set<const ContentOperator*>& emitted, bool* lossyEncoding) {
    if (stream.Run.StylingEnabled || u <= t) return false;
    const std::u16string& first = texts.TextAt(t);
    if (first.empty() || !IsBreakHyphen(first.back())) return false;
    const std::u16string& text = texts.Text();
    // The matched words (the hyphen is not in the run text).
    std::vector<std::pair<size_t, size_t>> words;
    for (size_t a = matchStart, end = matchStart + matchLength; a < end;) {
        size_t b = text.find(u' ', a);
        if (b == std::u16string::npos || b > end) b = end;
        if (b > a) words.emplace_back(a, b);
        a = b + 1;
    }
    if (words.empty()) return false;
    std::vector<std::u16string> newWords;
    if (words.size() == 1) {
        newWords.push_back(replacement);
    } else {
        for (size_t a = 0; a <= replacement.size();) {
            size_t b = replacement.find(u' ', a);
            if (b == std::u16string::npos) b = replacement.size();
            if (b == a) return false;
            newWords.push_back(replacement.substr(a, b - a));
            a = b + 1;
        }
        if (newWords.size() < words.size()) return false;
        for (size_t i = words.size(); i < newWords.size(); ++i) newWords[words.size() - 1] += u" " + newWords[i];
        newWords.resize(words.size());
    }

    const size_t lineEnd = texts.StartAt(t) + first.size();
    const size_t from = texts.Shown(words[0].first), to = texts.ShownEnd(words[0].second);
    const size_t secondEnd = texts.StartAt(t + 1) + texts.TextAt(t + 1).size();
    if (from < texts.StartAt(t) || from + 1 >= lineEnd || to <= lineEnd || to > secondEnd) return false;
    const size_t lettersBefore = lineEnd - 1 - from, letters = to - from - 1;
    const std::u16string& lead = newWords[0];
    const size_t space = lead.find(u' ');
    const size_t word = space == std::u16string::npos ? lead.size() : space;
    if (word < 2 || letters < 2) return false;
    size_t k = (lettersBefore * word * 2 + letters) / (letters * 2);
    k = std::clamp<size_t>(k, 1, word - 1);
    // Never between the halves of a surrogate pair.
    if (lead[k - 1] >= 0xD800 && lead[k - 1] <= 0xDBFF) ++k;
    if (k >= word) return false;
    // Each part takes the place of the old one: the break moves to where
    // neither line's part draws much wider than the letters it replaces
    // (the first would pass the line's right edge, the second push its
    // line), the proportional place where that is no better.
    const std::optional<double> room1 = LettersAdvance(stream, operators, pass, run, texts, t, from, lineEnd - 1);
    const std::optional<double> room2 =
        LettersAdvance(stream, operators, pass, run, texts, t + 1, texts.StartAt(t + 1), to);
    if (room1 && room2) {
        auto drawn = [&](size_t p, std::u16string_view letters) {
            FontInfo* font = run.FontAt(static_cast<int32_t>(p)).get();
            const TextState& ts = pass.Pens.At(run.OperatorIndices[p]).Graphics().Text;
            const std::u16string part(letters);
            return changed_glyphs::MeasureShown(stream, font, part,
                                                FontDecoder::FindMissingChars(font, part, stream.Document()), ts,
                                                ts.FontSize.value_or(0));
        };
        auto excess = [&](size_t n) {
            const std::u16string_view w(lead.data(), word);
            return std::max({0.0, drawn(t, w.substr(0, n)) - *room1, drawn(t + 1, w.substr(n)) - *room2});
        };
        const TextState& ts = pass.Pens.At(run.OperatorIndices[t]).Graphics().Text;
        const double slack = 0.02 * std::abs(ts.FontSize.value_or(0) * ts.HorizontalScaling / 100);
        double best = excess(k);
        for (size_t n = 1; n < word && best > slack; ++n) {
            if (n == k || (lead[n - 1] >= 0xD800 && lead[n - 1] <= 0xDBFF)) continue;
            const double e = excess(n);
            if (e < best - slack) best = e, k = n;
        }
    }

    struct Edit {
        size_t Position, From, To;  // From, To: offsets in the position's text
        std::u16string Text;
    };
    std::vector<Edit> edits{{t, from - texts.StartAt(t), first.size(), lead.substr(0, k) + first.back()},
                            {t + 1, 0, to - texts.StartAt(t + 1), lead.substr(k)}};
    for (size_t i = 1; i < words.size(); ++i) {
        const size_t a = texts.Shown(words[i].first), b = texts.ShownEnd(words[i].second);
        const std::optional<size_t> p = texts.PositionOf(a, b);
        if (!p || *p <= t || *p > u || *p < edits.back().Position) return false;
        if (*p == edits.back().Position && a - texts.StartAt(*p) < edits.back().To) return false;
        edits.push_back(Edit{*p, a - texts.StartAt(*p), b - texts.StartAt(*p), newWords[i]});
    }
    bool any = false;
    for (size_t e = 0; e < edits.size();) {
        const size_t p = edits[e].Position;
        const std::u16string& old = texts.TextAt(p);
        std::u16string shown;
        size_t kept = 0;
        for (; e < edits.size() && edits[e].Position == p; ++e) {
            shown.append(old, kept, edits[e].From - kept);
            shown += edits[e].Text;
            kept = edits[e].To;
        }
        shown.append(old, kept, std::u16string::npos);
        if (!RewriteInPlace(stream, operators, pass, run, p, old, shown, emitted, lossyEncoding) && !any) return false;
        any = true;
    }
    return true;
}

// Whether the line ends after the operator at index: the next thing that
// places or shows text starts another line.
bool LineEndsAfter(const ContentOperatorList& operators, int32_t index) {
    for (size_t j = static_cast<size_t>(index) + 1; j < operators.size(); ++j) {
        const ContentOperatorPtr& op = operators[j];
        if (!op) continue;
        const Keyword k = KeywordOf(*op);
        if (k == Keyword::Tj || k == Keyword::TJ) return false;
        if (k == Keyword::Td || k == Keyword::TD)
            return op->Operands.size() >= 2 && std::abs(ToNumber(op->Operands[1], 0)) >= 0.5;
        if (k == Keyword::TStar || k == Keyword::Quote || k == Keyword::DoubleQuote || k == Keyword::Tm ||
            k == Keyword::ET || k == Keyword::BT)
            return true;
        if (k == Keyword::cm || k == Keyword::Do || k == Keyword::BI || k == Keyword::Q) return false;
    }
    return true;
}

// Whether the pen runs from the operator at from to the one at to: nothing
// between places text anew.
bool PenRunsOn(const ContentOperatorList& operators, int32_t from, int32_t to) {
    for (int32_t j = from + 1; j < to; ++j) {
        const ContentOperatorPtr& op = operators[static_cast<size_t>(j)];
        if (!op) continue;
        const Keyword k = KeywordOf(*op);
        if (k == Keyword::Td || k == Keyword::TD || k == Keyword::Tm || k == Keyword::TStar || k == Keyword::Quote ||
            k == Keyword::DoubleQuote || k == Keyword::BT || k == Keyword::ET || k == Keyword::cm ||
            k == Keyword::Do || k == Keyword::BI || k == Keyword::q || k == Keyword::Q)
            return false;
    }
    return true;
}

// An operator a phrase rewrite set to new text, and its old operand.
struct SetOperator {
    int32_t Index = 0;
    PdfObjPtr Old;
};

// An operator of a phrase rewritten as the walk would (fitted as the mode
// asks, in fallback faces where its font lacks letters), with where it
// started and how far its old text advanced before any rewrite of the
// phrase (the text matrix at it; text space).
struct RewrittenWord {
    int32_t Index = 0;
    Engine::Matrix Start;
    double OldAdvance = 0;
};

// The phrase's operators end their line and drew wider: the word gaps
// before them, back along the pen (their own leading blanks and the
// trailing ones of the text before), take the growth as a typesetter
// tightens a justified line, each operator moved back by its gap's share,
// so the line keeps its right edge. Only the rewritten operators move.
void TakeGrowthBeforeLineEnd(StreamContext& stream, const ContentOperatorList& operators, SpanPass& pass,
                             const std::vector<SetOperator>& set) {
    if (set.empty() || !LineEndsAfter(operators, set.back().Index)) return;
    std::vector<size_t> chain{set.size() - 1};
    while (chain.back() > 0 && PenRunsOn(operators, set[chain.back() - 1].Index, set[chain.back()].Index))
        chain.push_back(chain.back() - 1);
    double growth = 0;
    std::vector<double> gaps, ems, steps;
    std::vector<size_t> moved;
    for (size_t k : chain) {
        const int32_t index = set[k].Index;
        const ContentOperatorPtr& op = operators[static_cast<size_t>(index)];
        const ContentState& pen = pass.Pens.At(index);
        const TextState& ts = pen.Graphics().Text;
        const double step = ts.FontSize.value_or(0) * ts.HorizontalScaling / 100;
        if (!(std::abs(step) > 1e-9)) return;
        ContentOperator before = *op;
        before.Operands.back() = set[k].Old;
        growth += GlyphIterator::Measure(*op, pen).Advance - GlyphIterator::Measure(before, pen).Advance;
        // The blanks the operator starts with.
        std::optional<double> lead;
        GlyphIterator::Layout(*op, pen, -1, 0, [&](const Glyph& g) {
            if (!lead && !changed_glyphs::IsBlankText(g.Text)) lead = g.Pen;
        });
        if (!lead) return;
        // The blanks the text before it ends with, when the pen runs on.
        double trail = 0;
        for (int32_t j = index - 1; j >= 0; --j) {
            const ContentOperatorPtr& prev = operators[static_cast<size_t>(j)];
            if (!prev) continue;
            const Keyword kw = KeywordOf(*prev);
            if (kw != Keyword::Tj && kw != Keyword::TJ) {
                if (!PenRunsOn(operators, j - 1, j + 1)) break;
                continue;
            }
            const ContentState& at = pass.Pens.At(j);
            const TextState& pts = at.Graphics().Text;
            std::optional<double> inkEnd;
            const double advance = GlyphIterator::Layout(*prev, at, -1, 0, [&](const Glyph& g) {
                if (!changed_glyphs::IsBlankText(g.Text))
                    inkEnd = g.Pen + g.Advance - pts.CharSpacing * pts.HorizontalScaling / 100;
            });
            if (inkEnd) trail = advance - *inkEnd;
            break;
        }
        const double em = std::abs(step);
        const double gap = *lead + trail;
        if (gap < LayoutThresholds::kPlacedWordGapEm * em || gap > LayoutThresholds::kPlacedCellGapEm * em) break;
        gaps.push_back(gap);
        ems.push_back(em);
        steps.push_back(step);
        moved.push_back(k);
        // (pass.Pens.At is asked again in falling order: it restarts from the
        // run's start, as it may.)
    }
    if (!(growth > 1e-3) || gaps.empty()) return;
    const std::vector<double> shares = changed_glyphs::ShrinkGaps(gaps, ems, growth);
    for (size_t m = 0; m < moved.size(); ++m) {
        if (!(shares[m] > 1e-6)) continue;
        const ContentOperatorPtr& op = operators[static_cast<size_t>(set[moved[m]].Index)];
        stream.Edits.InsertBefore(
            op, NewOperator("TJ", {MakeObj<PdfArray>(std::vector<PdfObjPtr>{RoundedReal(shares[m] * 1000 / steps[m], 3)})}));
    }
}

// How far the operator advances the pen as the stream's edits draw it: the
// operators that replace it and those inserted after it, or the operator
// itself, in the fonts they select (fallback faces the rewrite put in too).
double AdvanceAsEdited(StreamContext& stream, const ContentOperatorList& operators, int32_t index,
                       const ContentState& at) {
    const ContentOperatorPtr& op = operators[static_cast<size_t>(index)];
    FontMap fonts = stream.Fonts;
    auto known = [&](const ContentOperator& o) {
        if (o.Operator != "Tf" || o.Operands.empty()) return;
        const auto name = As<PdfName>(o.Operands.front());
        if (!name || fonts.Contains(name->Value)) return;
        if (FontInfoPtr font = FallbackFontInfo(name->Value, stream.Result())) fonts.Set(name->Value, std::move(font));
    };
    ContentState state = at;
    // The font selection in force may have been turned to a fallback face.
    if (!state.Graphics().Text.Font)
        for (int32_t j = index - 1; j >= 0; --j) {
            const ContentOperatorPtr& prev = operators[static_cast<size_t>(j)];
            if (!prev) continue;
            if (prev->Operator == "BT") break;
            if (prev->Operator != "Tf") continue;
            known(*prev);
            state.Apply(*prev, fonts);
            break;
        }
    const Engine::Matrix origin = state.TextMatrix();
    auto step = [&](const ContentOperator& o) {
        known(o);
        state.Apply(o, fonts);
        if (ShowsText(KeywordOf(o))) state.Advance(GlyphIterator::Measure(o, state).Advance);
    };
    if (const ContentOperatorList* replacement = stream.Edits.ReplacementOf(op.get())) {
        for (const ContentOperatorPtr& r : *replacement)
            if (r) step(*r);
    } else {
        state.Advance(GlyphIterator::Measure(*op, state).Advance);
    }
    for (const ContentOperatorPtr& after : stream.Edits.InsertedAfter(op.get()))
        if (after) step(*after);
    // Back into text space along the line, at the operator's own matrix.
    const Engine::Matrix& end = state.TextMatrix();
    if (std::abs(origin.A) >= std::abs(origin.B) && origin.A != 0) return (end.E - origin.E) / origin.A;
    if (origin.B != 0) return (end.F - origin.F) / origin.B;
    return 0;
}

// KeepGapsBetweenWords for words rewritten as the walk would: each word
// placed anew starts its old gap after the word before as that word is now
// drawn, whatever the rewrites of the words before moved already.
void KeepGapsAfterRewrites(StreamContext& stream, const ContentOperatorList& operators, SpanPass& pass,
                           const std::vector<RewrittenWord>& words) {
    // How far (text space of the first word's line) the words so far moved
    // the end of the last one.
    double moved = 0;
    for (size_t k = 0; k < words.size(); ++k) {
        const RewrittenWord& w = words[k];
        const ContentOperatorPtr& op = operators[static_cast<size_t>(w.Index)];
        const ContentState& pen = pass.Pens.At(w.Index);
        const TextState& ts = pen.Graphics().Text;
        const double step = ts.FontSize.value_or(0) * ts.HorizontalScaling / 100;
        const Engine::Matrix& m = w.Start;
        const bool alongX = std::abs(m.A) >= std::abs(m.B);
        const double unit = alongX ? m.A : m.B;
        if (!(std::abs(step) > 1e-9) || !(std::abs(unit) > 1e-9)) return;
        if (k > 0 && !PenRunsOn(operators, words[k - 1].Index, w.Index)) {
            // Where the rewrites before left it, from where it started.
            const Engine::Matrix& now = pen.TextMatrix();
            const double already = alongX ? (now.E - m.E) / unit : (now.F - m.F) / unit;
            const double number = -(moved - already) * 1000 / step;
            if (!std::isfinite(number)) return;
            if (std::abs(number) >= 1e-3)
                stream.Edits.InsertBefore(
                    op, NewOperator("TJ", {MakeObj<PdfArray>(std::vector<PdfObjPtr>{RoundedReal(number, 3)})}));
        }
        const double growth = AdvanceAsEdited(stream, operators, w.Index, pen) - w.OldAdvance;
        if (!std::isfinite(growth)) return;
        moved += growth;
    }
}

// The words of a phrase drawn by operators each placed anew (a Td or Tm
// before it, not the pen of the word before): each keeps the gap before it
// as it was, moved along by as much as the words before it in the phrase
// widened or narrowed. What follows the phrase in its last operator moves
// with it; text placed after that keeps its place.
void KeepGapsBetweenWords(StreamContext& stream, const ContentOperatorList& operators, SpanPass& pass,
                          const std::vector<SetOperator>& set) {
    // How far, in page units along the line, the words so far moved the
    // end of the last one.
    double moved = 0;
    for (size_t k = 0; k < set.size(); ++k) {
        const int32_t index = set[k].Index;
        const ContentOperatorPtr& op = operators[static_cast<size_t>(index)];
        const ContentState& pen = pass.Pens.At(index);
        const TextState& ts = pen.Graphics().Text;
        const double step = ts.FontSize.value_or(0) * ts.HorizontalScaling / 100;
        const Engine::Matrix r = Engine::Matrix::Multiply(pen.TextMatrix(), pen.Graphics().Ctm);
        const double scale = std::hypot(r.A, r.B);
        if (!(std::abs(step) > 1e-9) || !(scale > 1e-9) || !std::isfinite(scale)) return;
        if (k > 0 && std::abs(moved) > 1e-3 && !PenRunsOn(operators, set[k - 1].Index, index)) {
            const double number = -moved / scale * 1000 / step;
            if (!std::isfinite(number)) return;
            stream.Edits.InsertBefore(
                op, NewOperator("TJ", {MakeObj<PdfArray>(std::vector<PdfObjPtr>{RoundedReal(number, 3)})}));
        }
        ContentOperator before = *op;
        before.Operands.back() = set[k].Old;
        const double growth = GlyphIterator::Measure(*op, pen).Advance - GlyphIterator::Measure(before, pen).Advance;
        if (!std::isfinite(growth)) return;
        moved += growth * scale;
    }
}

// A phrase whose words are drawn in different fonts: word i of the
// replacement goes where word i of the match was, in that word's font (the
// words beyond the match's last go with its last), and nothing else of the
// operators changes. When a word's font lacks a new character, each
// operator is rewritten as the walk would, that character drawn in a
// fallback face of the word's own style. Only where each matched word lies
// in one operator; false otherwise, with nothing changed.
bool ReplaceWordByWord(StreamContext& stream, const ContentOperatorList& operators, SpanPass& pass,
                       const TextRun& run, const RunText& texts, size_t t, size_t u, size_t matchStart,
                       size_t matchLength, const std::u16string& replacement,
                       std::unordered_set<const ContentOperator*>& emitted, bool* lossyEncoding) {
    if (stream.Run.StylingEnabled) return false;
    if (!HasFontChange(run, static_cast<int32_t>(t), static_cast<int32_t>(u)).first) return false;
    const std::u16string& text = texts.Text();
    std::vector<std::pair<size_t, size_t>> words;
    for (size_t a = matchStart, end = matchStart + matchLength; a < end;) {
        size_t b = text.find(u' ', a);
        if (b == std::u16string::npos || b > end) b = end;
        if (b == a) return false;
        words.emplace_back(a, b);
        a = b + 1;
        if (b < end && a == end) return false;
    }
    std::vector<std::u16string> newWords;
    for (size_t a = 0; a <= replacement.size();) {
        size_t b = replacement.find(u' ', a);
        if (b == std::u16string::npos) b = replacement.size();
        if (b == a) return false;
        newWords.push_back(replacement.substr(a, b - a));
        a = b + 1;
    }
    if (words.size() < 2 || newWords.size() < words.size()) return false;
    for (size_t i = words.size(); i < newWords.size(); ++i) newWords[words.size() - 1] += u" " + newWords[i];
    newWords.resize(words.size());

    struct Word {
        size_t First, Last;    // positions
        size_t From, To;       // shown offsets in the run
        std::u16string Text;   // what replaces it
    };
    std::vector<Word> plan;
    // Words over several operators, and their indices in words.
    std::vector<Word> spans;
    std::vector<size_t> spanWords;
    // Some word's font lacks a character of its new word.
    bool missing = false;
    auto add = [&](size_t p, size_t from, size_t to, std::u16string part) {
        if (p < t || p > u || (!plan.empty() && plan.back().First > p)) return false;
        if (FontDecoder::FindMissingChars(run.FontAt(static_cast<int32_t>(p)).get(), part, stream.Document()))
            missing = true;
        plan.push_back(Word{p, p, from, to, std::move(part)});
        return true;
    };
    for (size_t i = 0; i < words.size(); ++i) {
        const auto [a, b] = words[i];
        const size_t from = texts.Shown(a), to = texts.ShownEnd(b);
        const std::u16string word =
            std::u16string(texts.LettersBefore(a)) + newWords[i] + std::u16string(texts.LettersAfter(b));
        if (to <= from) return false;
        if (const std::optional<size_t> p = texts.PositionOf(from, to)) {
            if (!add(*p, from, to, word)) return false;
            continue;
        }
        // A word drawn by several operators (glyph by glyph, or groff's "T"
        // Td "raders") is rewritten as a span of its own, in its own font.
        const auto span = texts.Locate(from, to);
        if (!span || span->first < t || span->second > u || texts.SpansHyphenBreak(from, to)) return false;
        if (!spans.empty() && spans.back().Last >= span->first) return false;
        if (!plan.empty() && plan.back().First >= span->first) return false;
        spans.push_back(Word{span->first, span->second, from, to, word});
        spanWords.push_back(i);
    }
    // No operator holds a split word and another word.
    for (const Word& s : spans)
        for (const Word& w : plan)
            if (w.First >= s.First && w.First <= s.Last) return false;
    for (size_t k = 0; k < spans.size(); ++k) {
        const Word& w = spans[k];
        const auto [a, b] = words[spanWords[k]];
        SpanMatch sm{run,
                     static_cast<int32_t>(w.First),
                     static_cast<int32_t>(w.Last),
                     texts.TextAt(w.First).substr(0, w.From - texts.StartAt(w.First)),
                     w.Text,
                     texts.TextAt(w.Last).substr(std::min(texts.TextAt(w.Last).size(), w.To - texts.StartAt(w.Last))),
                     {},
                     text.substr(a, b - a)};
        for (size_t p = w.First; p <= w.Last; ++p)
            sm.Widths.push_back(std::max(
                0, ShownOperandWidth(run.FontAt(static_cast<int32_t>(p)).get(),
                                     GetStringOperand(*operators[static_cast<size_t>(run.OperatorIndices[p])]))));
        const SpanOutcome rewrite = RewriteSpan(stream, operators, sm, pass);
        if (!rewrite.Rewritten && k == 0) return false;
        if (rewrite.ThroughFallback)
            emitted.insert(operators[static_cast<size_t>(run.OperatorIndices[w.First])].get());
    }
    if (plan.empty()) return true;

    const bool adaptive = stream.Options().TextFitting == TextFittingMode::Adaptive;
    auto operandWidth = [&](size_t p) {
        return ShownOperandWidth(run.FontAt(static_cast<int32_t>(p)).get(),
                                 GetStringOperand(*operators[static_cast<size_t>(run.OperatorIndices[p])]));
    };
    std::vector<SetOperator> set;
    // The operators rewritten as the walk would (fitted as the mode asks),
    // and where each stood before any of them was.
    std::vector<RewrittenWord> inPlace;
    std::vector<RewrittenWord> starts;
    if (missing)
        for (const Word& w : plan) {
            const int32_t index = run.OperatorIndices[w.First];
            if (!starts.empty() && starts.back().Index == index) continue;
            const ContentOperatorPtr& op = operators[static_cast<size_t>(index)];
            if (!op) continue;
            const ContentState& pen = pass.Pens.At(index);
            starts.push_back(RewrittenWord{index, pen.TextMatrix(), GlyphIterator::Measure(*op, pen).Advance});
        }
    for (size_t i = 0; i < plan.size();) {
        const Word& w = plan[i];
        // The words of one operator, changed in its text.
        const size_t p = w.First;
        const std::u16string& old = texts.TextAt(p);
        std::u16string shown;
        size_t kept = 0;
        for (; i < plan.size() && plan[i].First == p; ++i) {
            shown.append(old, kept, plan[i].From - texts.StartAt(p) - kept);
            shown += plan[i].Text;
            kept = plan[i].To - texts.StartAt(p);
        }
        shown.append(old, kept, std::u16string::npos);
        if (missing) {
            // Each operator rewritten as the walk would: what its font
            // lacks goes to a fallback face of that font's style.
            const bool written = RewriteInPlace(stream, operators, pass, run, p, old, shown, emitted, lossyEncoding);
            if (!written && p == plan.front().First) return false;
            const auto start = std::find_if(starts.begin(), starts.end(), [&](const RewrittenWord& r) {
                return r.Index == run.OperatorIndices[p];
            });
            if (written && start != starts.end()) inPlace.push_back(*start);
            continue;
        }
        const ContentOperatorPtr& op = operators[static_cast<size_t>(run.OperatorIndices[p])];
        // The walk fits the new text to the old width as the mode asks.
        const int32_t width = operandWidth(p);
        set.push_back(SetOperator{run.OperatorIndices[p], GetStringOperand(*op)});
        SetShownText(stream.Marks, op, shown, run.FontAt(static_cast<int32_t>(p)).get(), stream.Document(), adaptive);
        if (width >= 1) stream.Marks.For(op).OriginalRunWidth = width;
    }
    if (stream.Options().TextFitting == TextFittingMode::None) {
        KeepGapsBetweenWords(stream, operators, pass, set);
        TakeGrowthBeforeLineEnd(stream, operators, pass, set);
    }
    // Words rewritten as the walk would took their width there already: the
    // words after a narrower or wider one follow it (Adaptive moves the rest
    // of the line itself).
    if (inPlace.size() >= 2 && !adaptive) KeepGapsAfterRewrites(stream, operators, pass, inPlace);
    return true;
}

}  // namespace

bool ReplaceAcrossOperators(StreamContext& stream, const ContentOperatorList& operators, bool* lossyEncoding) {
    RunContext& context = stream.Run;
    const PdfFindReplaceOptions& options = context.Options;
    // The stream as drawn, when the walk was handed none: laid out here.
    std::optional<LayoutMatches> own;
    if (!stream.Found)
        own = LayoutMatches::Own(TextLayout::OfOperators(operators, stream.Fonts, {}, stream.Named, stream.Open), context.Pairs, options,
                                 context.Match);
    const LayoutMatches& drawn = stream.Found ? *stream.Found : *own;
    std::vector<TextRun> candidates = BuildTextRuns(operators, stream.Fonts);
    // With one pair, only runs the page shows an occurrence over operators
    // in (several pairs may match what an earlier one wrote).
    if (context.Pairs.size() == 1)
        std::erase_if(candidates, [&](const TextRun& run) {
            return run.OperatorIndices.empty() ||
                   !drawn.AnyWithin(run.OperatorIndices.front(), run.OperatorIndices.back());
        });
    const RunLayout layout = SplitRunsAtBreaks(
        drawn, RunsToSearch(std::move(candidates), operators, stream.Marks, stream.Document(), context));
    const std::vector<TextRun>& runs = layout.Runs;
    SpanPass pass(operators, stream.Fonts, runs, stream.Edits);
    // First operators written as fallback runs.
    std::unordered_set<const ContentOperator*> emitted;
    bool changed = false;
    for (size_t r = 0; r < runs.size(); ++r) {
        const TextRun& run = runs[r];
        RunText texts(run, layout.GapBefore[r], operators, stream.Marks, stream.Document(), drawn);
        pass.States.BeginRun(run.OperatorIndices.front());
        pass.Pens.BeginRun(run.OperatorIndices.front());
        // The pair that changed the run's text first, if any.
        const FindReplacePair* changedBy = nullptr;
        for (const FindReplacePair& pair : context.Pairs) {
            if (pair.Search.empty()) continue;
            // A match must be an occurrence the page shows, until another
            // pair has changed the run's text.
            const bool onPage = !changedBy || changedBy == &pair;
            const int32_t pairIndex = static_cast<int32_t>(&pair - context.Pairs.data());
            const bool isRegex = pair.IsRegex || options.UseRegex;
            const Regex* regex = nullptr;
            if (isRegex) {
                regex = context.Match.GetRegex(pair.Search, options.CaseSensitive, options.WholeWordOnly);
                if (!regex) continue;
            }
            size_t from = 0;
            for (;;) {
                texts.Refresh();
                const std::u16string& text = texts.Text();
                if (text.empty()) break;
                std::optional<RunMatch> match;
                std::optional<std::pair<size_t, size_t>> span;
                size_t shownStart = 0, shownEnd = 0;
                while ((match = NextMatch(text, from, pair, regex, options.CaseSensitive, options.WholeWordOnly,
                                          context.Match))) {
                    if (match->Length == 0) {
                        from = match->Start + 1;
                        continue;
                    }
                    shownStart = texts.Shown(match->Start);
                    shownEnd = texts.ShownEnd(match->Start + match->Length);
                    span = shownEnd > shownStart ? texts.Locate(shownStart, shownEnd) : std::nullopt;
                    if (span &&
                        (!onPage || drawn.Across(pairIndex, run.OperatorIndices[span->first],
                                                 run.OperatorIndices[span->second])) &&
                        !TouchesEmitted(run, span->first, span->second, operators, emitted) &&
                        !TouchesFrozen(stream, run, span->first, span->second) &&
                        (options.TextFitting != TextFittingMode::None ||
                         !IsLetterSpacedByPlacing(operators, pass, run, span->first, span->second)))
                        break;
                    span.reset();
                    from = match->Start + std::max<size_t>(1, match->Length);
                }
                if (!match || !span) break;
                // Widths change: the cells are kept aligned after the walk.
                DrawnCellsOf(stream);

                const auto [t, u] = *span;
                if (ReplaceWordByWord(stream, operators, pass, run, texts, t, u, match->Start, match->Length,
                                      match->Replacement, emitted, lossyEncoding)) {
                    stream.Details.push_back(
                        PdfReplacementDetail{stream.PageNumber, text.substr(match->Start, match->Length), match->Replacement});
                    CountSpanReplacement(context.Result.ReplacementCount);
                    changed = true;
                    if (!changedBy) changedBy = &pair;
                    from = match->Start + match->Replacement.size();
                    texts.MarkDirty(t, u);
                    continue;
                }
                // The letters of a ligature the match cuts are written anew.
                const std::u16string_view lead = texts.LettersBefore(match->Start);
                const std::u16string_view trail = texts.LettersAfter(match->Start + match->Length);
                if (!lead.empty() || !trail.empty())
                    match->Replacement = std::u16string(lead) + match->Replacement + std::u16string(trail);
                const size_t replacedFrom = match->Start - lead.size();
                SpanMatch sm{run,
                             static_cast<int32_t>(t),
                             static_cast<int32_t>(u),
                             texts.TextAt(t).substr(0, shownStart - texts.StartAt(t)),
                             texts.Written(match->Start, match->Length, match->Replacement),
                             texts.TextAt(u).substr(std::min(texts.TextAt(u).size(), shownEnd - texts.StartAt(u))),
                             {},
                             text.substr(replacedFrom, lead.size() + match->Length + trail.size())};
                int64_t total = 0;
                for (size_t p = t; p <= u; ++p) {
                    const int32_t w =
                        ShownOperandWidth(run.FontAt(static_cast<int32_t>(p)).get(),
                                          GetStringOperand(*operators[static_cast<size_t>(run.OperatorIndices[p])]));
                    sm.Widths.push_back(std::max(0, w));
                    total += std::max(0, w);
                }
                const ContentOperatorPtr& first = operators[static_cast<size_t>(run.OperatorIndices[t])];
                if (total >= 1) stream.Marks.For(first).OriginalRunWidth = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
                const bool clip = CrossesClip(operators, run.OperatorIndices[t], run.OperatorIndices[u]);
                const bool hyphenated = texts.SpansHyphenBreak(shownStart, shownEnd);
                const LineReflow reflow{sm, texts.Starts(), texts.Texts(), shownStart, shownEnd, clip, hyphenated};
                bool done = TryReflowAcrossLines(stream, operators, reflow);
                if (!done && hyphenated)
                    done = SplitAtHyphenInPlace(stream, operators, pass, run, texts, t, u, replacedFrom,
                                                lead.size() + match->Length + trail.size(), match->Replacement,
                                                emitted, lossyEncoding);
                if (!done && hyphenated) {
                    // Merged into one line it would overprint the next: left
                    // as it is, and said so.
                    WarningList::Add(context.Result.Warnings,
                                     u"Page " + Text::Latin1ToU16(Numbers::FormatInt(stream.PageNumber)) + u": '" +
                                         sm.Matched + u"', hyphenated over two lines, was left unchanged.");
                } else if (!done && clip) {
                    // A span across a clipping path is not merged. It is
                    // redrawn in a fallback font only in page content, whose
                    // resources receive that font.
                    const ClipOutcome rewrite =
                        stream.Document() ? RewriteSpanAcrossClip(stream, operators, sm, pass) : ClipOutcome{};
                    done = rewrite.Rewritten;
                    if (done && context.StylingEnabled) StyleSpan(stream, operators, sm, pass, &rewrite);
                } else if (!done) {
                    const SpanOutcome rewrite = RewriteSpan(stream, operators, sm, pass);
                    done = rewrite.Rewritten;
                    if (rewrite.ThroughFallback) {
                        emitted.insert(first.get());
                        if (context.StylingEnabled) StyleSpan(stream, operators, sm, pass, nullptr);
                    }
                }
                if (!done) {
                    if (total >= 1) stream.Marks.For(first).OriginalRunWidth = -1;
                    from = match->Start + match->Length;
                    continue;
                }
                if (lossyEncoding && !stream.Document() &&
                    !CanShowInOwnCodeMap(run.FontAt(static_cast<int32_t>(t)).get(), sm.Prefix + sm.Replacement))
                    *lossyEncoding = true;
                stream.Details.push_back(PdfReplacementDetail{stream.PageNumber, sm.Matched, match->Replacement});
                CountSpanReplacement(context.Result.ReplacementCount);
                changed = true;
                if (!changedBy) changedBy = &pair;
                from = replacedFrom + match->Replacement.size();
                texts.MarkDirty(t, u);
            }
        }
    }
    return changed;
}

double MeasureShownText(const ContentOperator& op, const FontInfo* font, double fontSize) {
    if (op.Operands.empty()) return 0;
    if (op.Operator == "Tj") {
        const auto str = As<PdfStr>(op.Operands.front());
        if (!str) return 0;
        if (font && font->EmbeddedProgram) {
            const std::u16string text = font->HasToUnicode ? FontDecoder::DecodeText(const_cast<FontInfo*>(font), *str)
                                                           : std::u16string(str->Value.begin(), str->Value.end());
            double width = 0;
            for (char16_t c : text) {
                int32_t glyph = 0, advance = 0;
                width += font->EmbeddedProgram->TryGetGlyph(c, glyph, advance) ? advance / 1000.0 * fontSize
                                                                                : 0.5 * fontSize;
            }
            return width;
        }
        if (font) {
            const int32_t w = FontDecoder::GetStringWidth(font, *str);
            if (w > 0) return w / 1000.0 * fontSize;
        }
        return static_cast<double>(str->Value.size()) * fontSize * 0.5;
    }
    if (op.Operator == "TJ" && font) {
        const auto array = As<PdfArray>(op.Operands.front());
        if (!array) return 0;
        const int32_t w = FontDecoder::GetTjArrayWidth(font, *array);
        return w > 0 ? w / 1000.0 * fontSize : 0;
    }
    return 0;
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
