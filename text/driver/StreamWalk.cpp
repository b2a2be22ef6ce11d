#include "text/driver/StreamWalk.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "content/fonts/FontDecoder.h"
#include "content/layout/LayoutThresholds.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/support/Wrap.h"
#include "core/support/WarningList.h"
#include "text/driver/LinePieces.h"
#include "text/match/LayoutMatches.h"
#include "text/match/MatchFinder.h"
#include "text/match/TextOperands.h"
#include "text/match/TextRuns.h"
#include "text/match/WordGaps.h"
#include "text/replace/CellRoom.h"
#include "text/replace/CrossOperatorReplace.h"
#include "text/replace/LayoutPostPasses.h"
#include "text/replace/LineGeometry.h"
#include "text/replace/OperatorRewriter.h"
#include "text/replace/SpanRewrite.h"
#include "text/replace/StyleHoisting.h"
#include "text/replace/TextFitting.h"
#include "text/replace/TextGraphicsState.h"
#include "text/replace/TextStyling.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

void CountReplacements(int32_t& counter, int32_t n) {
    counter = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, int64_t{counter} + n));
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

// Why a part of an occurrence across a line break was not written.
enum class PieceFault { Unfit, Font, Other };

// An occurrence across a line break one of whose lines could not take its
// part: named whole, with why that part did not fit (the rewrite's own
// reason, "Page N: 'part' ... ; 'old' was left unchanged."), that its font
// cannot show it, or that it could not be written there.
std::u16string WarningPieceLeftUnchanged(int32_t pageNumber, const LinePieces::Occurrence& o,
                                         std::u16string_view part, std::u16string_view unfit, PieceFault fault,
                                         const std::optional<std::string>& fontName) {
    const std::u16string page = u"Page " + Text::Latin1ToU16(Numbers::FormatInt(pageNumber)) + u": ";
    std::u16string w = page + u"'" + o.Matched + u"' \u2192 '" + o.Replacement + u"', broken over its lines: '";
    w += part;
    w += u"'";
    std::u16string_view reason = unfit;
    const std::u16string quoted = page + u"'";
    if (reason.substr(0, quoted.size()) == quoted) {
        reason.remove_prefix(quoted.size());
        const size_t close = reason.find(u"' ");
        reason = close == std::u16string_view::npos ? std::u16string_view() : reason.substr(close + 1);
        const size_t left = reason.find(u"; '");
        if (left != std::u16string_view::npos) reason = reason.substr(0, left);
        while (!reason.empty() && (reason.back() == u'.' || reason.back() == u';')) reason.remove_suffix(1);
    } else {
        reason = {};
    }
    if (!reason.empty()) {
        w += reason;
    } else if (fault == PieceFault::Font) {
        w += u" cannot be shown in font ";
        w += fontName ? u"/" + Text::Latin1ToU16(*fontName) : u"(none)";
    } else {
        w += u" could not be written on its line";
    }
    return w + u"; left unchanged.";
}

// One edit per occurrence a pair replaced in the pieces (newPieces, cut
// from oldText at gaps, each replaced with records of its old text), in old
// text positions, leaving out the ones that kept their text. Nothing unless
// there are two or more and applying them to oldText gives newText.
std::optional<std::vector<FontDecoder::TjTextEdit>> EditsOfOccurrences(
    std::u16string_view oldText, const std::vector<std::u16string>& newPieces, const std::vector<int32_t>& gaps,
    const std::vector<std::vector<ReplacementRecord>>& records, std::u16string_view newText) {
    if (newPieces.size() != gaps.size() + 1 || records.size() != newPieces.size()) return std::nullopt;
    std::vector<FontDecoder::TjTextEdit> edits;
    size_t from = 0;
    for (size_t k = 0; k < newPieces.size(); ++k) {
        const size_t to = k < gaps.size()
                              ? std::clamp(static_cast<size_t>(std::max(gaps[k], 0)), from, oldText.size())
                              : oldText.size();
        int64_t delta = 0;
        for (const ReplacementRecord& r : records[k]) {
            if (r.MatchStart < 0 || r.MatchLength < 0 || r.ReplacementLength < 0) return std::nullopt;
            const size_t start = from + static_cast<size_t>(r.MatchStart);
            const size_t end = start + static_cast<size_t>(r.MatchLength);
            const int64_t at = int64_t{r.MatchStart} + delta;
            if (end > to || at < 0 || static_cast<size_t>(at) + static_cast<size_t>(r.ReplacementLength) > newPieces[k].size())
                return std::nullopt;
            std::u16string text = newPieces[k].substr(static_cast<size_t>(at), static_cast<size_t>(r.ReplacementLength));
            delta += int64_t{r.ReplacementLength} - r.MatchLength;
            if (!edits.empty() && start < edits.back().End) return std::nullopt;
            if (oldText.substr(start, end - start) != text) edits.push_back({start, end, std::move(text)});
        }
        from = to;
    }
    if (edits.size() < 2) return std::nullopt;
    std::u16string applied;
    size_t kept = 0;
    for (const FontDecoder::TjTextEdit& e : edits) {
        applied.append(oldText.substr(kept, e.Start - kept));
        applied += e.Text;
        kept = e.End;
    }
    applied.append(oldText.substr(kept));
    if (applied != newText) return std::nullopt;
    return edits;
}
// A pair applied to each piece of a spaced text on its own (no match runs
// across a gap): the text it makes (the pieces parted by one space, as in
// the spaced text), its records there, and whether any piece matched.
struct BetweenGaps {
    std::u16string Text;
    std::vector<ReplacementRecord> Records;
    int32_t Occurrences = 0;
    bool Matched = false;
};
BetweenGaps ReplaceBetweenGaps(const WordGaps::SpacedText& spaced, const FindReplacePair& pair,
                               const PdfFindReplaceOptions& options, bool regex, MatchContext& match) {
    BetweenGaps out;
    const std::vector<std::u16string> cut = WordGaps::Pieces(spaced);
    size_t offset = 0;
    for (size_t k = 0; k < cut.size(); ++k) {
        int32_t n = 0;
        std::vector<ReplacementRecord> own;
        out.Text += MatchFinder::ApplyReplacement(cut[k], pair.Search, pair.Replace, options.CaseSensitive,
                                                  options.WholeWordOnly, regex, nullptr, &match, &n, &own);
        for (ReplacementRecord r : own) {
            r.MatchStart += static_cast<int32_t>(std::min<size_t>(offset, INT32_MAX - r.MatchStart));
            out.Records.push_back(r);
        }
        out.Matched = out.Matched || MatchFinder::IsMatch(cut[k], pair.Search, options.CaseSensitive,
                                                          options.WholeWordOnly, regex, &match);
        out.Occurrences += n;
        offset += cut[k].size() + 1;
        if (k + 1 < cut.size()) out.Text += u' ';
    }
    return out;
}

// A phrase replaced by fewer words leaves the strings of the words it left
// out empty (their pieces begin at the shown positions `at`): the gap
// before each goes with it, so that one gap parts the new text from the
// text after it, as one parted the old. Only the numbers right before such
// a string, after the string before it, are taken out; a TJ written in
// another shape is left as it is.
void DropGapsOfLeftOutWords(ContentOperator& op, FontInfo* font, const std::vector<size_t>& at) {
    if (at.empty() || op.Operator != "TJ" || op.Operands.empty()) return;
    const auto array = As<PdfArray>(op.Operands.back());
    if (!array) return;
    std::vector<PdfObjPtr> items;
    items.reserve(array->Items.size());
    size_t shown = 0, next = 0;
    // The index in items of the last string kept.
    std::optional<size_t> lastString;
    bool changed = false;
    for (const PdfObjPtr& item : array->Items) {
        if (const auto str = As<PdfStr>(item)) {
            const std::u16string text = FontDecoder::DecodeText(font, *str);
            while (next < at.size() && at[next] < shown) ++next;
            if (text.empty() && next < at.size() && at[next] == shown && lastString && *lastString + 1 < items.size()) {
                items.resize(*lastString + 1);
                ++next;
                changed = true;
                continue;
            }
            shown += text.size();
            items.push_back(item);
            lastString = items.size() - 1;
        } else {
            items.push_back(item);
        }
    }
    if (!changed) return;
    auto rebuilt = MakeObj<PdfArray>();
    rebuilt->Items = std::move(items);
    op.Operands.back() = rebuilt;
}
// The line's first word left out of a TJ: the numbers (and empty strings)
// before its first shown text went with it, so that the line starts where
// it did.
void DropLeadingGaps(ContentOperator& op, FontInfo* font) {
    if (op.Operator != "TJ" || op.Operands.empty()) return;
    const auto array = As<PdfArray>(op.Operands.back());
    if (!array) return;
    size_t first = 0;
    while (first < array->Items.size()) {
        const auto str = As<PdfStr>(array->Items[first]);
        if (str && !FontDecoder::DecodeText(font, *str).empty()) break;
        ++first;
    }
    if (first == 0 || first >= array->Items.size()) return;
    auto rebuilt = MakeObj<PdfArray>();
    rebuilt->Items.assign(array->Items.begin() + static_cast<std::ptrdiff_t>(first), array->Items.end());
    op.Operands.back() = rebuilt;
}

}  // namespace

bool StreamWalk::WritePiece(const ContentOperatorList& operators, size_t index, const LinePieces& pieces,
                            const std::u16string& oldText, const TextGraphicsState& state, OperatorRewriter& rewriter,
                            std::vector<PieceProgress>& progress, StreamOutcome& outcome) {
    const int32_t at = static_cast<int32_t>(std::min<size_t>(index, INT32_MAX));
    const int32_t k = pieces.OccurrenceOf(at);
    PieceProgress& done = progress[static_cast<size_t>(k)];
    if (done.Failed) return false;
    const LinePieces::Occurrence& o = pieces.Occurrences()[static_cast<size_t>(k)];
    const std::vector<FontDecoder::TjTextEdit>& edits = *pieces.EditsOf(at);
    const ContentOperatorPtr& op = operators[index];
    const std::u16string* shown = pieces.ShownTextOf(at);
    std::vector<TextRange> ranges;
    const std::u16string current = LinePieces::Apply(oldText, edits, &ranges);
    std::u16string part;
    for (const FontDecoder::TjTextEdit& e : edits) part += (part.empty() ? u"" : u" ") + e.Text;
    // Its offsets are in the text its glyphs showed: the operator must show
    // that text still.
    if (op->Modified || !shown || *shown != oldText) {
        done.Failed = true;
        done.Warning = WarningPieceLeftUnchanged(stream_.PageNumber, o, part, {}, PieceFault::Other, state.FontName);
        return false;
    }
    const PdfObjPtr operand = GetStringOperand(*op);
    const RewriteOutcome rewrite =
        rewriter.RewriteChangedOperator(operators, at, oldText, current, stream_.Run.StylingEnabled ? &ranges : nullptr,
                                        state, &edits);
    // Once a width changes, the cells are kept aligned after the walk.
    if (rewrite.Handled && (stream_.Marks.Contains(op.get()) || rewrite.Inserted != 0 || rewrite.UsedFallbackFonts))
        DrawnCellsOf(stream_);
    if (!rewrite.Handled) {
        done.Failed = true;
        done.Warning = WarningPieceLeftUnchanged(stream_.PageNumber, o, part, rewrite.Unfit,
                                                 rewrite.Unfit.empty() ? PieceFault::Font : PieceFault::Unfit,
                                                 state.FontName);
        return false;
    }
    // Words left out take their gaps along.
    std::vector<size_t> leftOut;
    bool leading = false;
    int64_t shift = 0;
    for (const FontDecoder::TjTextEdit& e : edits) {
        if (e.Text.empty() && e.Start == 0) leading = true;
        else if (e.Text.empty()) leftOut.push_back(static_cast<size_t>(static_cast<int64_t>(e.Start) + shift));
        shift += static_cast<int64_t>(e.Text.size()) - static_cast<int64_t>(e.End - e.Start);
    }
    if ((leading || !leftOut.empty()) && !op->Operands.empty()) {
        FontInfo* font = state.Font.get();
        const int32_t before = ShownOperandWidth(font, op->Operands.back());
        if (leading) DropLeadingGaps(*op, font);
        DropGapsOfLeftOutWords(*op, font, leftOut);
        OperatorMarks* marks = stream_.Marks.Contains(op.get()) ? &stream_.Marks.For(op) : nullptr;
        if (marks && marks->OriginalWidth > 0 && before >= 0) {
            const int32_t after = ShownOperandWidth(font, op->Operands.back());
            if (after >= 0) marks->WidthDelta = Wrap::Sub32(marks->WidthDelta, Wrap::Sub32(before, after));
        }
    }
    if (rewrite.UsedFallbackFonts) outcome.UsedFallbackFonts = true;
    if (!stream_.Document() && !CanShowInOwnCodeMap(state.Font.get(), current)) outcome.LossyEncoding = true;
    // The occurrence is counted once, when its last part is written.
    if (++done.Written == o.Rewrites) {
        stream_.Details.push_back(PdfReplacementDetail{stream_.PageNumber, o.Matched, o.Replacement});
        CountReplacements(stream_.Run.Result.ReplacementCount, 1);
    }
    return true;
}

namespace {

// The runs of the words drawn by several operators: each the stretch of a
// text run from the word's first operator to its last, which shows nothing
// but the word (and what its first and last operators show beside it).
std::vector<TextRun> RunsOfSpanWords(const ContentOperatorList& operators, const FontMap& fonts,
                                     const LinePieces& pieces, const LayoutMatches& found) {
    std::vector<TextRun> out(pieces.Spans().size());
    const std::vector<TextRun> runs = BuildTextRuns(operators, fonts);
    for (size_t k = 0; k < out.size(); ++k) {
        const std::vector<int32_t>& ops = pieces.Spans()[k].Operators;
        const auto run = std::find_if(runs.begin(), runs.end(), [&](const TextRun& r) {
            return !r.OperatorIndices.empty() && r.OperatorIndices.front() <= ops.front() &&
                   r.OperatorIndices.back() >= ops.back();
        });
        if (run == runs.end()) continue;
        const auto first = std::lower_bound(run->OperatorIndices.begin(), run->OperatorIndices.end(), ops.front());
        const auto last = std::lower_bound(first, run->OperatorIndices.end(), ops.back());
        if (first == run->OperatorIndices.end() || last == run->OperatorIndices.end() || *first != ops.front() ||
            *last != ops.back())
            continue;
        bool own = true;
        size_t next = 0;
        for (auto it = first; it <= last && own; ++it) {
            if (next < ops.size() && *it == ops[next]) ++next;
            else own = found.GlyphsOf(*it).first < 0;
        }
        if (!own || next != ops.size()) continue;
        const size_t p = static_cast<size_t>(first - run->OperatorIndices.begin());
        const size_t q = static_cast<size_t>(last - run->OperatorIndices.begin());
        TextRun& word = out[k];
        word.Font = run->FontAt(static_cast<int32_t>(p));
        word.OperatorIndices.assign(first, last + 1);
        for (size_t j = p; j <= q; ++j) word.Fonts.push_back(run->FontAt(static_cast<int32_t>(j)));
    }
    return out;
}

}  // namespace

bool StreamWalk::WriteSpanWord(const ContentOperatorList& operators, size_t index, const LinePieces& pieces,
                               SpanWords& words, const TextGraphicsState& state,
                               std::vector<PieceProgress>& progress, StreamOutcome& outcome) {
    const int32_t at = static_cast<int32_t>(std::min<size_t>(index, INT32_MAX));
    const LinePieces::SpanWord* word = pieces.SpanOf(at);
    // Its later operators were written with the first.
    if (!word || word->Operators.front() != at) return false;
    PieceProgress& done = progress[static_cast<size_t>(word->Occurrence)];
    if (done.Failed) return false;
    const LinePieces::Occurrence& o = pieces.Occurrences()[static_cast<size_t>(word->Occurrence)];
    const size_t k = static_cast<size_t>(word - pieces.Spans().data());
    if (!words.Pass) {
        words.Runs = RunsOfSpanWords(operators, stream_.Fonts, pieces, *stream_.Found);
        words.Pass.emplace(operators, stream_.Fonts, words.Runs, stream_.Edits);
    }
    const TextRun& run = words.Runs[k];
    auto fail = [&](std::u16string_view unfit) {
        done.Failed = true;
        done.Warning = WarningPieceLeftUnchanged(stream_.PageNumber, o, word->Text, unfit,
                                                 unfit.empty() ? PieceFault::Other : PieceFault::Unfit, state.FontName);
        return false;
    };
    if (run.OperatorIndices.size() < 2) return fail({});
    // Its operators show still what the layout read.
    std::vector<int32_t> widths;
    int64_t total = 0;
    for (size_t p = 0; p < run.OperatorIndices.size(); ++p) {
        const int32_t i = run.OperatorIndices[p];
        const ContentOperatorPtr& op = operators[static_cast<size_t>(i)];
        if (!op || op->Modified || stream_.Marks.Of(op.get()).ReplacedText) return fail({});
        FontInfo* font = run.FontAt(static_cast<int32_t>(p)).get();
        const PdfObjPtr operand = GetStringOperand(*op);
        const auto str = op->Operator != "TJ" ? As<PdfStr>(operand) : nullptr;
        const std::u16string text = str && stream_.Document()
                                        ? FontDecoder::DecodeTextLoadingCmap(font, *str, stream_.Document())
                                        : DecodeShownText(*op, font);
        const std::u16string* shown = pieces.ShownTextOf(i);
        if (shown ? *shown != text : !text.empty()) return fail({});
        const int32_t w = std::max(0, ShownOperandWidth(font, operand));
        widths.push_back(w);
        total += w;
    }
    DrawnCellsOf(stream_);
    const SpanMatch span{run, 0, static_cast<int32_t>(run.OperatorIndices.size() - 1), word->Prefix, word->Text,
                         word->Suffix, widths, word->Matched};
    const ContentOperatorPtr& first = operators[index];
    // The merged text is fitted by the mode once written, as the walk fits
    // the first operator of any span.
    if (total >= 1)
        stream_.Marks.For(first).OriginalRunWidth = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
    SpanPass& pass = *words.Pass;
    pass.States.BeginRun(at);
    pass.Pens.BeginRun(at);
    std::vector<std::u16string>& warnings = stream_.Run.Result.Warnings;
    const size_t warned = warnings.size();
    const SpanOutcome rewrite = RewriteSpan(stream_, operators, span, pass);
    if (!rewrite.Rewritten) {
        if (total >= 1) stream_.Marks.For(first).OriginalRunWidth = -1;
        // The span rewrite says why it left the word: that goes into the
        // occurrence's warning.
        std::u16string unfit;
        if (warnings.size() > warned) {
            unfit = std::move(warnings.back());
            warnings.resize(warned);
        }
        return fail(unfit);
    }
    if (rewrite.ThroughFallback) outcome.UsedFallbackFonts = true;
    if (!stream_.Document() && !CanShowInOwnCodeMap(run.FontAt(0).get(), word->Prefix + word->Text))
        outcome.LossyEncoding = true;
    if (stream_.Marks.Of(first.get()).OriginalRunWidth > 0)
        FitMergedRun(operators, index, DecodeShownText(*first, state.Font.get()), state);
    if (++done.Written == o.Rewrites) {
        stream_.Details.push_back(PdfReplacementDetail{stream_.PageNumber, o.Matched, o.Replacement});
        CountReplacements(stream_.Run.Result.ReplacementCount, 1);
    }
    return true;
}

void StreamWalk::FitMergedRun(const ContentOperatorList& operators, size_t index, const std::u16string& text,
                              const TextGraphicsState& state) {
    const ContentOperatorPtr& op = operators[index];
    const PdfObjPtr operand = GetStringOperand(*op);
    const int32_t runWidth = stream_.Marks.Of(op.get()).OriginalRunWidth;
    const TextFittingMode mode = stream_.Options().TextFitting;
    const int32_t w = ShownOperandWidth(state.Font.get(), operand);
    int32_t fitted = 0;
    if (mode != TextFittingMode::None) {
        // The run the operator now holds was drawn by it and the operators
        // after it: what follows the run starts past its old width.
        const double k = std::abs(state.EffectiveXScale());
        const double oldWidth =
            runWidth > 0 ? runWidth / 1000.0 * state.FontSize * state.HorizontalScale / 100 * k : 0;
        const TextAhead ahead = TextAheadOf(stream_, static_cast<int32_t>(index), oldWidth);
        fitted = TextFitting(stream_).ApplyTextFitting(op, FittingTexts{runWidth, w, text, text},
                                                      FittingState::Of(state),
                                                      ahead.Follows() || mode != TextFittingMode::Adaptive,
                                                      ahead.RoomToNext(LayoutThresholds::kNextTextClear));
    }
    if (mode == TextFittingMode::Adaptive && op->Operator == "Tj" && stream_.Marks.Of(op.get()).HoldsMergedRun &&
        w >= 0 && w < runWidth) {
        OperatorMarks& marks = stream_.Marks.For(op);
        marks.AdaptiveOldWidth = runWidth;
        marks.AdaptiveNewWidth = w;
    }
    if (stream_.Run.StylingEnabled)
        TextStyling(stream_).ApplyStyling(op, static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX)),
                                          GetRenderedWidth(mode, fitted, w, runWidth), StylingState::Of(state));
}

StreamWalk::OperatorMatches StreamWalk::MatchPairs(WordGaps::SpacedText& spaced, const std::u16string& oldText,
                                                   size_t index) {
    RunContext& run = stream_.Run;
    const PdfFindReplaceOptions& options = run.Options;
    const bool styling = run.StylingEnabled;
    OperatorMatches found;
    found.Current = oldText;
    // Ranges of the spaced text.
    std::vector<TextRange> spacedRanges;
    // The text matched, read again after each pair that changed it (the
    // spaced text itself when it shows no other white space).
    std::u16string reading;
    const std::u16string* read = WordGaps::ReadText(spaced, reading);
    for (const FindReplacePair& pair : run.Pairs) {
        // Only where the page shows an occurrence (until another pair has
        // changed the operator's text: then its text as it now reads).
        if (stream_.Found && found.PairsMatched == 0 &&
            !stream_.Found->InOperator(static_cast<int32_t>(&pair - run.Pairs.data()),
                                       static_cast<int32_t>(std::min<size_t>(index, INT32_MAX))))
            continue;
        const bool regex = pair.IsRegex || options.UseRegex;
        if (!MatchFinder::IsMatch(*read, pair.Search, options.CaseSensitive, options.WholeWordOnly, regex,
                                  &run.Match))
            continue;
        std::vector<ReplacementRecord> records;
        int32_t occurrences = 0;
        const std::u16string replaced =
            MatchFinder::ApplyReplacement(*read, pair.Search, pair.Replace, options.CaseSensitive,
                                          options.WholeWordOnly, regex, nullptr, &run.Match, &occurrences, &records);
        // A match that begins or ends on a gap would put its replacement in
        // the gap's place, one across a cell gap would join two cells: such
        // a pair matches only between the gaps, as pieces.
        if (WordGaps::NeedsPieces(spaced, records)) {
            BetweenGaps between = ReplaceBetweenGaps(spaced, pair, options, regex, run.Match);
            if (!between.Matched) continue;
            records = std::move(between.Records);
            occurrences = between.Occurrences;
            spaced = WordGaps::Replaced(spaced, between.Text, records, styling ? &spacedRanges : nullptr);
        } else {
            spaced = WordGaps::Replaced(spaced, replaced, records, styling ? &spacedRanges : nullptr);
        }
        found.Matched = true;
        if (++found.PairsMatched == 1) found.OnlyPair = &pair;
        read = WordGaps::ReadText(spaced, reading);
        found.Pieces = WordGaps::Pieces(spaced);
        std::u16string shown;
        for (const std::u16string& piece : found.Pieces) shown += piece;
        stream_.Details.push_back(PdfReplacementDetail{stream_.PageNumber, oldText, shown});
        found.Current = std::move(shown);
        // One per occurrence replaced; a pair that matched but left the text
        // as it was (it only styles) counts once.
        CountReplacements(run.Result.ReplacementCount, std::max(occurrences, 1));
        if (found.PairsMatched == 1) found.OnlyOccurrences = occurrences;
    }
    found.Ranges = WordGaps::ShownRanges(spaced, spacedRanges);
    return found;
}

StreamOutcome StreamWalk::ReplaceInContent(ContentOperatorList& operators) {
    RunContext& run = stream_.Run;
    const PdfFindReplaceOptions& options = run.Options;
    TextReplacerResult& result = run.Result;
    const bool styling = run.StylingEnabled;
    PdfDocument* doc = stream_.Document();
    OperatorRewriter rewriter(stream_);

    StreamOutcome outcome;
    // The stream as drawn, when the walk was handed none: laid out here,
    // before any change, for this walk.
    std::optional<LayoutMatches> own;
    if (!stream_.Found) {
        own = LayoutMatches::Own(TextLayout::OfOperators(operators, stream_.Fonts, {}, stream_.Named, stream_.Open), run.Pairs,
                                 options, run.Match);
        stream_.Found = &*own;
    }
    struct Forget {
        StreamContext& Stream;
        const LayoutMatches* Own;
        ~Forget() {
            if (Stream.Found == Own) Stream.Found = nullptr;
        }
    } forget{stream_, own ? &*own : nullptr};
    // The room of a changed text is read from the stream as drawn: when the
    // caller gives none, the layout matched above with the rules of the
    // stream as it is now, before any edit.
    std::optional<ContentOperatorList> ownOperators;
    std::optional<DrawnPage> ownPage;
    if (!stream_.AsDrawn) {
        ownOperators.emplace(operators);
        const TextLayout* laidOut = &stream_.Found->Layout();
        stream_.AsDrawn = [&ownPage, &ownOperators, laidOut]() -> const DrawnPage& {
            if (!ownPage) ownPage.emplace(*laidOut, *ownOperators);
            return *ownPage;
        };
    }
    struct ForgetOwnPage {
        StreamContext& Stream;
        bool Own;
        ~ForgetOwnPage() {
            if (Own) Stream.AsDrawn = nullptr;
        }
    } forgetPage{stream_, ownOperators.has_value()};
    // What each operator shows before the first edit: the cells as drawn
    // read it.
    RecordDrawnOperands(stream_, operators);
    // Occurrences across line breaks are written line piece by line piece,
    // by the walk; the stages that write a match as one span leave them.
    const LinePieces pieces = LinePieces::Plan(*stream_.Found, stream_);
    std::vector<PieceProgress> progress(pieces.Occurrences().size());
    SpanWords spanWords;
    for (const LinePieces::Occurrence& o : pieces.Occurrences())
        for (int32_t shown : o.Shown) {
            if (static_cast<size_t>(shown) >= stream_.Claimed.size())
                stream_.Claimed.resize(static_cast<size_t>(shown) + 1, false);
            stream_.Claimed[static_cast<size_t>(shown)] = true;
        }
    // Matches over several operators first; the walk skips what they rewrote.
    bool changed = ReplaceAcrossOperators(stream_, operators, &outcome.LossyEncoding);
    bool fallbackUsed = false;
    TextGraphicsState state;

    // The list is not changed during the walk: the stages record edits.
    for (size_t i = 0; i < operators.size(); ++i) {
        const ContentOperatorPtr& op = operators[i];
        if (!op) continue;
        state.Update(*op, stream_.Fonts);
        if (!IsTextShowOperator(op->Operator)) continue;
        const PdfObjPtr operand = GetStringOperand(*op);
        if (!operand) continue;

        FontInfo* font = state.Font.get();
        std::u16string oldText;
        // The text as matching reads it: a space at each word gap.
        WordGaps::SpacedText spaced;
        // Where the pieces between the gaps begin in oldText (after the
        // first).
        std::vector<int32_t> gaps;
        if (const auto array = As<PdfArray>(operand)) {
            WordGaps::TjText tj = WordGaps::ReadTjArray(font, *array, *stream_.Found, static_cast<int32_t>(i));
            spaced = WordGaps::Spaced(tj);
            oldText = std::move(tj.Text);
            gaps = std::move(tj.Gaps);
        } else if (const auto str = As<PdfStr>(operand)) {
            oldText = doc ? FontDecoder::DecodeTextLoadingCmap(font, *str, doc) : FontDecoder::DecodeText(font, *str);
            spaced = WordGaps::Unspaced(oldText);
        }
        if (pieces.OccurrenceOf(static_cast<int32_t>(std::min<size_t>(i, INT32_MAX))) >= 0) {
            const bool written = pieces.EditsOf(static_cast<int32_t>(i))
                                     ? WritePiece(operators, i, pieces, oldText, state, rewriter, progress, outcome)
                                     : WriteSpanWord(operators, i, pieces, spanWords, state, progress, outcome);
            changed = changed || written;
            fallbackUsed = fallbackUsed || outcome.UsedFallbackFonts;
            continue;
        }
        const size_t detailMark = stream_.Details.size();
        const int32_t countMark = result.ReplacementCount;
        OperatorMatches found;
        found.Current = oldText;
        if (!op->Modified && !stream_.IsFrozen(i)) found = MatchPairs(spaced, oldText, i);
        std::vector<std::u16string>& pieces = found.Pieces;
        const std::u16string& current = found.Current;
        const bool matched = found.Matched;
        std::vector<TextRange>& ranges = found.Ranges;
        const FindReplacePair* onlyPair = found.OnlyPair;
        const int32_t pairsMatched = found.PairsMatched, onlyOccurrences = found.OnlyOccurrences;

        if (current != oldText) {
            // Each changed piece of a TJ is its own edit: its new text stays
            // between the numbers around it.
            std::vector<FontDecoder::TjTextEdit> edits;
            size_t from = 0;
            for (size_t k = 0; pieces.size() > 1 && pieces.size() == gaps.size() + 1 && k < pieces.size(); ++k) {
                // The cut Cut made: clamped into the text, never backwards.
                const size_t to = k < gaps.size()
                                      ? std::clamp(static_cast<size_t>(std::max(gaps[k], 0)), from, oldText.size())
                                      : oldText.size();
                if (std::u16string_view(oldText).substr(from, to - from) != pieces[k])
                    edits.push_back({from, to, pieces[k]});
                from = to;
            }
            // With one pair, each occurrence is its own edit (several in one
            // piece too: a justified line's words between them keep their
            // numbers), when the occurrences give the new text exactly.
            if (pairsMatched == 1 && onlyOccurrences >= 2) {
                // The occurrences again, on the pieces as they were.
                const std::vector<std::u16string> olds = pieces.size() > 1 ? WordGaps::Cut(oldText, gaps)
                                                                           : std::vector<std::u16string>{oldText};
                std::vector<std::vector<ReplacementRecord>> records(olds.size());
                const bool regex = onlyPair->IsRegex || options.UseRegex;
                for (size_t k = 0; k < olds.size(); ++k)
                    MatchFinder::ApplyReplacement(olds[k], onlyPair->Search, onlyPair->Replace, options.CaseSensitive,
                                                  options.WholeWordOnly, regex, nullptr, &run.Match, nullptr,
                                                  &records[k]);
                if (auto occurrences = EditsOfOccurrences(oldText, pieces, gaps, records, current))
                    edits = std::move(*occurrences);
            }
            const RewriteOutcome rewrite = rewriter.RewriteChangedOperator(
                operators, static_cast<int32_t>(std::min<size_t>(i, INT32_MAX)), oldText, current,
                styling ? &ranges : nullptr, state, edits.empty() ? nullptr : &edits);
            // Once a width changes, or a row drawn as one text is rewritten
            // (its cells may change width while it keeps its own), the cells
            // are kept aligned after the walk.
            if (rewrite.Handled &&
                (stream_.Marks.Contains(op.get()) || rewrite.Inserted != 0 || rewrite.UsedFallbackFonts ||
                 HoldsCellsOfARow(stream_, static_cast<int32_t>(std::min<size_t>(i, INT32_MAX)))))
                DrawnCellsOf(stream_);
            if (rewrite.Handled) {
                const std::vector<size_t> leftOut = WordGaps::LeftOutPieces(spaced);
                const int32_t before = ShownOperandWidth(font, op->Operands.empty() ? nullptr : op->Operands.back());
                DropGapsOfLeftOutWords(*op, font, leftOut);
                OperatorMarks* marks =
                    !leftOut.empty() && stream_.Marks.Contains(op.get()) ? &stream_.Marks.For(op) : nullptr;
                if (marks && marks->OriginalWidth > 0 && before >= 0) {
                    const int32_t after = ShownOperandWidth(font, op->Operands.back());
                    if (after >= 0) marks->WidthDelta = Wrap::Sub32(marks->WidthDelta, Wrap::Sub32(before, after));
                }
            }
            if (!rewrite.Handled) {
                // Nothing was written: the replacements of this operator are
                // not reported as made.
                stream_.Details.resize(detailMark);
                result.ReplacementCount = countMark;
                WarningList::Add(result.Warnings,
                                 !rewrite.Unfit.empty()
                                     ? rewrite.Unfit
                                     : WarningFontLeftUnchanged(stream_.PageNumber, state.FontName, current));
                continue;
            }
            changed = true;
            if (rewrite.UsedFallbackFonts) fallbackUsed = true;
            if (!doc && !CanShowInOwnCodeMap(font, current)) outcome.LossyEncoding = true;
            continue;
        }

        // A pair whose replacement equals its match only styles the text.
        if (matched && styling) {
            changed = true;
            const std::vector<TextRange> found =
                MatchFinder::FindAllMatchPositions(oldText, run.Pairs, options, &run.Match);
            if (!found.empty()) {
                TextStyling styler(stream_);
                const StylingState at = StylingState::Of(state);
                const TextFittingResult drawn = styler.DrawnSpacing(*op, at);
                styler.StyleSegments(op, oldText, found, font, IsHexOperand(operand), at, 1, &drawn);
            }
        } else if (stream_.Marks.Of(op.get()).OriginalRunWidth > 0) {
            FitMergedRun(operators, i, oldText, state);
        }
    }

    // An occurrence not written whole is left out, all its lines.
    for (size_t k = 0; k < progress.size(); ++k) {
        const LinePieces::Occurrence& o = pieces.Occurrences()[k];
        if (!progress[k].Failed && progress[k].Written == o.Rewrites) continue;
        std::u16string warning = progress[k].Warning;
        if (warning.empty())
            warning = u"Page " + Text::Latin1ToU16(Numbers::FormatInt(stream_.PageNumber)) + u": '" + o.Matched +
                      u"' \u2192 '" + o.Replacement +
                      u"', broken over its lines, could not be written; left unchanged.";
        outcome.LeftOut.push_back(
            StreamOutcome::LeftOccurrence{o.Shown, std::move(warning), progress[k].Written > 0});
    }

    if (!stream_.Edits.Empty()) operators = stream_.Edits.Apply(operators);
    if (changed) RunLayoutPostPasses(operators, stream_.Fonts, stream_.Marks, options.TextFitting);
    // Cells whose text changed width keep their alignment to their column.
    if (changed && stream_.Drawn) KeepCellAlignment(operators, stream_.Fonts, *stream_.Drawn);
    if (changed && styling) HoistStyleGroups(operators, stream_.Marks);
    if (fallbackUsed) {
        result.FallbackFontPages.TryAdd(stream_.PageNumber, Empty{});
        changed = true;
    }
    outcome.Changed = changed;
    outcome.UsedFallbackFonts = fallbackUsed;
    return outcome;
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
