/*
 * Works out, for matches that run over a line break, which operators change and what text they
 * get. Plan checks one occurrence after another and drops it when a condition fails: a word shown
 * by one operator becomes an edit in that operator's text, a word spread over several becomes a
 * span. Both are gathered locally and moved into the plan after the last check, so a dropped
 * occurrence leaves nothing behind. The lookups search the sorted operators_ by index, and Apply
 * turns a shown text and its edits into the new text.
 */
#include "text/driver/LinePieces.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

// An operator's glyphs as the layout read them: the text they show, and
// where each glyph's text begins in it.
struct ShownGlyphs {
    // Layout index of the operator's first glyph, -1 when it shows none. Subtracting it from a
    // layout glyph index gives the index into Offsets.
    int32_t First = -1;
    std::u16string Text;
    // One entry more than there are glyphs: glyph i covers [Offsets[i], Offsets[i + 1]). A
    // ligature read as "fi" followed by "t" gives the text "fit" and the offsets 0, 2, 3.
    std::vector<size_t> Offsets;
};

ShownGlyphs ReadShown(const LayoutMatches& found, int32_t index) {
    ShownGlyphs shown;
    const auto [first, last] = found.GlyphsOf(index);
    if (first < 0) return shown;
    shown.First = first;
    for (int32_t g = first; g <= last; ++g) {
        shown.Offsets.push_back(shown.Text.size());
        shown.Text.append(found.Layout().TextOf(found.Layout().Glyphs()[static_cast<size_t>(g)]));
    }
    // The closing entry gives the last glyph an end, which Plan needs when it reads the offset
    // after a word's last glyph.
    shown.Offsets.push_back(shown.Text.size());
    return shown;
}

// The replacement's words; none when it has an empty one (two spaces in a
// row, or one at either end), which no word of the match stands for.
std::optional<std::vector<std::u16string>> WordsOf(std::u16string_view text) {
    std::vector<std::u16string> words;
    // An empty replacement is valid and gives no words, so each matched word is left out; that
    // differs from nullopt, which drops the occurrence.
    if (text.empty()) return words;
    for (size_t from = 0;;) {
        const size_t space = text.find(u' ', from);
        const std::u16string_view word =
            text.substr(from, space == std::u16string_view::npos ? std::u16string_view::npos : space - from);
        // A space at the end is caught here too: from then equals the text's length, substr
        // returns an empty view, and the loop stops with nullopt.
        if (word.empty()) return std::nullopt;
        words.emplace_back(word);
        if (space == std::u16string_view::npos) return words;
        from = space + 1;
    }
}

// One matched word: its operators (the first and the last), line and
// glyphs (first..last, in the order shown).
struct MatchedWord {
    int32_t Operator = -1;
    int32_t LastOperator = -1;
    int32_t Line = -1;
    int32_t FirstGlyph = -1;
    int32_t LastGlyph = -1;
};

// The word shown by units [a, b) of the layout's text; none unless it lies
// on one line, glyph after glyph in the order shown.
std::optional<MatchedWord> WordAt(const LayoutMatches& found, int32_t a, int32_t b) {
    const LayoutText& text = found.Text();
    const std::vector<LayoutGlyph>& glyphs = found.Layout().Glyphs();
    MatchedWord word;
    for (int32_t u = a; u < b; ++u) {
        const int32_t g = text.Glyphs[static_cast<size_t>(u)];
        // A unit without a glyph has no operator that could be rewritten for it.
        if (g < 0) return std::nullopt;
        // Text order need not be the order shown, so the range is taken as the lowest and highest
        // glyph index and the loop below checks what lies between.
        word.FirstGlyph = word.FirstGlyph < 0 ? g : std::min(word.FirstGlyph, g);
        word.LastGlyph = std::max(word.LastGlyph, g);
    }
    if (word.FirstGlyph < 0) return std::nullopt;
    const LayoutGlyph& first = glyphs[static_cast<size_t>(word.FirstGlyph)];
    word.Operator = first.OperatorIndex;
    word.LastOperator = first.OperatorIndex;
    word.Line = first.Line;
    if (word.Operator < 0 || word.Line < 0) return std::nullopt;
    // Checks the whole range, not just the glyphs the units named: a space, a glyph of another
    // line, a duplicate or a glyph under an ActualText span in between rejects the word. Operator
    // indices may stay equal or rise but not fall, so LastOperator ends as the operator of the
    // last glyph.
    for (int32_t g = word.FirstGlyph; g <= word.LastGlyph; ++g) {
        const LayoutGlyph& glyph = glyphs[static_cast<size_t>(g)];
        if (glyph.OperatorIndex < word.LastOperator || glyph.Line != word.Line || glyph.Space ||
            glyph.DuplicateOf >= 0 || glyph.ActualTextSpan != 0)
            return std::nullopt;
        word.LastOperator = glyph.OperatorIndex;
    }
    return word;
}

// Whether glyph g is white space the operator shows on the line.
bool IsSpaceOf(const std::vector<LayoutGlyph>& glyphs, int32_t g, const MatchedWord& word) {
    // Callers pass the neighbours of a word, which can lie just outside the glyph list.
    if (g < 0 || static_cast<size_t>(g) >= glyphs.size()) return false;
    const LayoutGlyph& glyph = glyphs[static_cast<size_t>(g)];
    return glyph.Space && glyph.OperatorIndex == word.Operator && glyph.Line == word.Line;
}

}  // namespace

// First notes which operators show each occurrence, then takes the crossing occurrences one at a
// time: conditions on the whole occurrence, its words, their edits and spans, a check for
// overlaps, and last the move into the plan. Any continue before that move leaves the occurrence
// unplanned. An empty plan is a normal result.
LinePieces LinePieces::Plan(const LayoutMatches& found, const StreamContext& stream) {
    LinePieces plan;
    const TextLayout& layout = found.Layout();
    const LayoutText& text = found.Text();
    const std::vector<LayoutGlyph>& glyphs = layout.Glyphs();
    const std::vector<LayoutOccurrence>& occurrences = found.Occurrences();

    auto crosses = [](const LayoutOccurrence& o) {
        // Pieces are compared with the first one, so a single piece never crosses; with no pieces
        // the predicate is not run and front() is not reached.
        return std::any_of(o.Pieces.begin(), o.Pieces.end(),
                           [&](const LayoutOccurrence::Piece& p) { return p.Line != o.Pieces.front().Line; });
    };
    if (std::none_of(occurrences.begin(), occurrences.end(), crosses)) return plan;

    // The operators that show the glyphs of each occurrence, and for each
    // operator the occurrence it shows (-2 for several).
    std::vector<std::vector<int32_t>> shownBy(occurrences.size());
    // Filled for all occurrences, including those on one line, because an operator shared with any
    // of them must not be rewritten here.
    std::unordered_map<int32_t, int32_t> owner;
    for (size_t k = 0; k < occurrences.size(); ++k) {
        const LayoutOccurrence& o = occurrences[k];
        std::vector<int32_t>& shown = shownBy[k];
        for (const LayoutOccurrence::Piece& piece : o.Pieces) {
            const LayoutLine& line = layout.Lines()[static_cast<size_t>(piece.Line)];
            const int32_t from = glyphs[static_cast<size_t>(piece.FirstGlyph)].LinePos;
            const int32_t to = glyphs[static_cast<size_t>(piece.LastGlyph)].LinePos;
            // Walks positions on the line rather than glyph indices, so operators showing anything
            // between the piece's ends are counted as well.
            for (int32_t p = from; p <= to; ++p) {
                const int32_t op = glyphs[static_cast<size_t>(line.Glyphs[static_cast<size_t>(p)])].OperatorIndex;
                if (op >= 0) shown.push_back(op);
            }
        }
        std::sort(shown.begin(), shown.end());
        shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
        for (int32_t op : shown) {
            const auto [it, added] = owner.emplace(op, static_cast<int32_t>(k));
            // If occurrences 0 and 1 both use operator 7, the first stores 0 and the second turns
            // it into -2, which equals no index, so neither passes the ownership test below.
            if (!added && it->second != static_cast<int32_t>(k)) it->second = -2;
        }
    }

    std::unordered_map<int32_t, ShownGlyphs> shownText;
    // Reads an operator's text once and keeps it. Inserting into an unordered_map leaves
    // references to its elements valid, so a result may be held while another operator is looked
    // up.
    auto shownOf = [&](int32_t op) -> const ShownGlyphs& {
        auto it = shownText.find(op);
        if (it == shownText.end()) it = shownText.emplace(op, ReadShown(found, op)).first;
        return it->second;
    };

    for (size_t k = 0; k < occurrences.size(); ++k) {
        const LayoutOccurrence& o = occurrences[k];
        if (!crosses(o) || !o.Copies.empty() || o.Length <= 0) continue;
        const std::vector<int32_t>& shown = shownBy[k];
        // Starts false when no operator was found, so an occurrence nothing shows is skipped.
        bool alone = !shown.empty();
        for (int32_t op : shown)
            alone = alone && owner[op] == static_cast<int32_t>(k) && !stream.IsFrozen(static_cast<size_t>(op));
        if (!alone) continue;
        const int32_t start = o.Start, end = o.Start + o.Length;
        // Keeps the indexing of text.Text below within bounds.
        if (end > static_cast<int32_t>(text.Text.size())) continue;
        // A word hyphenated over the break is one word on two lines: left
        // to the span rewrites, which break the new word there.
        if (std::any_of(text.Joins.begin(), text.Joins.end(),
                        [&](const LayoutText::Join& j) { return j.At >= start && j.At <= end; }))
            continue;
        // Nor does a match begin or end inside a ligature.
        auto sameGlyph = [&](int32_t u, int32_t v) {
            return u >= 0 && v < static_cast<int32_t>(text.Glyphs.size()) && text.Glyphs[static_cast<size_t>(u)] >= 0 &&
                   text.Glyphs[static_cast<size_t>(u)] == text.Glyphs[static_cast<size_t>(v)];
        };
        // Two neighbouring units with the same glyph mean the boundary cuts through that glyph: a
        // match starting at the "i" of an "fi" ligature could not be replaced without touching the
        // "f".
        if (sameGlyph(start - 1, start) || sameGlyph(end - 1, end)) continue;
        const std::optional<std::vector<std::u16string>> newWords = WordsOf(o.Replacement);
        if (!newWords) continue;

        std::vector<MatchedWord> words;
        bool placed = true;
        for (int32_t u = start; u < end && placed;) {
            // Spaces only separate words; one that stands for the line break needs no glyph, since
            // WordAt never sees it.
            if (text.Text[static_cast<size_t>(u)] == u' ') {
                ++u;
                continue;
            }
            int32_t v = u;
            while (v < end && text.Text[static_cast<size_t>(v)] != u' ') ++v;
            const std::optional<MatchedWord> word = WordAt(found, u, v);
            if (word) words.push_back(*word);
            else placed = false;
            u = v;
        }
        // Word-by-word pairing needs at least two words, each of which WordAt has placed on a
        // single line.
        if (!placed || words.size() < 2) continue;

        // Word i of the match takes word i of the replacement, its last word
        // what is left over.
        std::vector<OperatorPlan> edits;
        std::vector<SpanWord> spans;
        // The word each operator shows part of, and whether that word is
        // drawn by several: no operator shows part of such a word and of
        // another.
        std::unordered_map<int32_t, std::pair<size_t, bool>> wordOf;
        for (size_t i = 0; i < words.size() && placed; ++i) {
            // With the match "one two" and the replacement "a b c", word 0 becomes "a" and word 1
            // "b c". With "one two three" and "a b", the third word gets an empty text and is left
            // out.
            std::u16string now = i < newWords->size() ? (*newWords)[i] : std::u16string();
            if (i + 1 == words.size())
                for (size_t j = words.size(); j < newWords->size(); ++j) now += u" " + (*newWords)[j];
            const MatchedWord& w = words[i];
            const bool several = w.LastOperator != w.Operator;
            for (int32_t op = w.Operator; op <= w.LastOperator && placed; ++op) {
                if (found.GlyphsOf(op).first < 0) continue;
                const auto [it, added] = wordOf.emplace(op, std::make_pair(i, several));
                // Several whole words may share an operator, as their edits stay apart. Once a
                // word drawn by several operators is involved, a second word on the same operator
                // drops the occurrence, so an operator ends up with edits or with a span, not
                // both.
                placed = added || (!several && !it->second.second);
            }
            const ShownGlyphs& s = shownOf(w.Operator);
            const ShownGlyphs& e = shownOf(w.LastOperator);
            // Both ends must lie among the glyphs read for their operators; the subtractions and
            // the reads of Offsets[a] and Offsets[b + 1] below depend on it.
            if (!placed || s.First < 0 || e.First < 0 || w.FirstGlyph < s.First || w.LastGlyph < e.First ||
                static_cast<size_t>(w.FirstGlyph - s.First) + 1 >= s.Offsets.size() ||
                static_cast<size_t>(w.LastGlyph - e.First) + 1 >= e.Offsets.size()) {
                placed = false;
                break;
            }
            const size_t a = static_cast<size_t>(w.FirstGlyph - s.First);
            const size_t b = static_cast<size_t>(w.LastGlyph - e.First);
            if (several) {
                SpanWord span;
                // The index this occurrence will have once it is pushed at the end of the loop
                // body; if it is dropped, the span goes with it.
                span.Occurrence = static_cast<int32_t>(plan.occurrences_.size());
                for (int32_t op = w.Operator; op <= w.LastOperator; ++op)
                    if (found.GlyphsOf(op).first >= 0) span.Operators.push_back(op);
                span.Prefix = s.Text.substr(0, s.Offsets[a]);
                span.Suffix = e.Text.substr(e.Offsets[b + 1]);
                for (int32_t g = w.FirstGlyph; g <= w.LastGlyph; ++g)
                    span.Matched.append(layout.TextOf(glyphs[static_cast<size_t>(g)]));
                // A word that stays the same needs no rewrite, though its operators remain listed
                // in Shown.
                if (span.Matched == now) continue;
                span.Text = std::move(now);
                spans.push_back(std::move(span));
                continue;
            }
            size_t from = s.Offsets[a], to = s.Offsets[b + 1];
            // A word left out takes the space after it (else the one before)
            // along, so that one gap parts the words that stay.
            if (now.empty()) {
                // In "see foo bar" with one glyph per letter, "foo" covers 4 to 7; leaving it out
                // extends the edit to 8, and "see bar" remains. The space before is taken only
                // when none follows in the same operator and line.
                if (IsSpaceOf(glyphs, w.LastGlyph + 1, w) && b + 2 < s.Offsets.size()) to = s.Offsets[b + 2];
                else if (a > 0 && IsSpaceOf(glyphs, w.FirstGlyph - 1, w)) from = s.Offsets[a - 1];
            }
            if (std::u16string_view(s.Text).substr(from, to - from) == now) continue;
            // Words shown by the same operator collect their edits in one plan entry, so that
            // operator is rewritten once.
            auto it = std::find_if(edits.begin(), edits.end(),
                                   [&](const OperatorPlan& p) { return p.Index == w.Operator; });
            if (it == edits.end()) {
                edits.push_back(OperatorPlan{w.Operator, static_cast<int32_t>(plan.occurrences_.size()), s.Text, {}});
                it = edits.end() - 1;
            }
            it->Edits.push_back(FontDecoder::TjTextEdit{from, to, std::move(now)});
        }
        // With neither edits nor spans, every word already reads as its replacement and there is
        // nothing to write.
        if (!placed || (edits.empty() && spans.empty())) continue;
        for (OperatorPlan& p : edits) {
            std::sort(p.Edits.begin(), p.Edits.end(), [](const FontDecoder::TjTextEdit& x,
                                                         const FontDecoder::TjTextEdit& y) { return x.Start < y.Start; });
            // Two left-out words can claim the same gap: in "a b c", leaving out "b" takes 2 to 4
            // and leaving out "c" takes 3 to 5. Such an overlap drops the occurrence, because
            // Apply needs edits that are apart.
            for (size_t e = 1; e < p.Edits.size() && placed; ++e)
                if (p.Edits[e].Start < p.Edits[e - 1].End) placed = false;
        }
        if (!placed) continue;

        Occurrence planned;
        planned.Matched = text.Text.substr(static_cast<size_t>(start), static_cast<size_t>(o.Length));
        planned.Replacement = o.Replacement;
        planned.Shown = shown;
        planned.Rewrites = edits.size() + spans.size();
        for (OperatorPlan& p : edits) {
            planned.Operators.push_back(p.Index);
            plan.operators_.push_back(std::move(p));
        }
        for (SpanWord& span : spans) {
            for (int32_t op : span.Operators) {
                planned.Operators.push_back(op);
                OperatorPlan p{op, span.Occurrence, shownOf(op).Text, {}};
                // Taken before the span is pushed below, so it is the index the span is about to
                // get; every operator of the span points to it.
                p.Span = static_cast<int32_t>(plan.spans_.size());
                plan.operators_.push_back(std::move(p));
            }
            plan.spans_.push_back(std::move(span));
        }
        // Operators with edits were added before those of spans, so the combined list has to be
        // put in order.
        std::sort(planned.Operators.begin(), planned.Operators.end());
        plan.occurrences_.push_back(std::move(planned));
    }
    // Find uses a binary search and depends on this order; entries were added occurrence by
    // occurrence.
    std::sort(plan.operators_.begin(), plan.operators_.end(),
              [](const OperatorPlan& a, const OperatorPlan& b) { return a.Index < b.Index; });
    return plan;
}

const LinePieces::OperatorPlan* LinePieces::Find(int32_t index) const {
    auto it = std::lower_bound(operators_.begin(), operators_.end(), index,
                               [](const OperatorPlan& p, int32_t value) { return p.Index < value; });
    return it != operators_.end() && it->Index == index ? &*it : nullptr;
}

int32_t LinePieces::OccurrenceOf(int32_t index) const {
    const OperatorPlan* p = Find(index);
    return p ? p->Occurrence : -1;
}

const std::vector<FontDecoder::TjTextEdit>* LinePieces::EditsOf(int32_t index) const {
    const OperatorPlan* p = Find(index);
    // An operator that belongs to a span has an entry with no edits; nullptr here sends the caller
    // on to SpanOf.
    return p && p->Span < 0 ? &p->Edits : nullptr;
}

const LinePieces::SpanWord* LinePieces::SpanOf(int32_t index) const {
    const OperatorPlan* p = Find(index);
    return p && p->Span >= 0 ? &spans_[static_cast<size_t>(p->Span)] : nullptr;
}

const std::u16string* LinePieces::ShownTextOf(int32_t index) const {
    const OperatorPlan* p = Find(index);
    return p ? &p->Shown : nullptr;
}

// Copies the text between edits and puts each new text in place of its range. Edits must be
// ascending and apart, or e.Start - kept would wrap around. For "red car" with 0 to 3 replaced by
// "blue", the result is "blue car" and the range starts at 0 with length 4.
std::u16string LinePieces::Apply(std::u16string_view text, const std::vector<FontDecoder::TjTextEdit>& edits,
                                 std::vector<TextRange>* ranges) {
    std::u16string out;
    size_t kept = 0;
    for (const FontDecoder::TjTextEdit& e : edits) {
        out.append(text.substr(kept, e.Start - kept));
        // Ranges are positions in the new text, so they are taken from out before the word is
        // appended; a pure deletion leaves no range.
        if (ranges && !e.Text.empty())
            ranges->push_back(TextRange{static_cast<int32_t>(out.size()), static_cast<int32_t>(e.Text.size())});
        out += e.Text;
        kept = e.End;
    }
    out.append(text.substr(std::min(kept, text.size())));
    return out;
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
