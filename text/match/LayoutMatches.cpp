/*
 * Searches a text layout for the pairs' occurrences and indexes them by the operators that draw
 * them. SearchReading runs MatchFinder over one block of a reading at a time, and PlaceOnGlyphs
 * turns each match into line pieces and operator ranges. Find then sorts two tables out of the
 * occurrences, which InOperator, Across and AnyWithin search by bisection, so those queries rely
 * on Find having filled them. GlyphsOf and JointOf answer from per-operator and per-line tables
 * built in the same call. The result points at the layout without owning it, except through Own.
 */
#include "text/match/LayoutMatches.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace Vorn::Pagewright::Engine {

// Find's second reading starts from these options too, so its two readings differ in AsDrawn alone
// and their occurrences can be compared glyph by glyph.
LayoutTextOptions LayoutMatches::ReadOptions() {
    LayoutTextOptions options;
    options.JoinHyphenated = true;
    options.LinesAsSpaces = true;
    return options;
}

namespace {

// Fills the occurrence's pieces and operators from its glyph spans.
void PlaceOnGlyphs(const TextLayout& layout, const std::vector<GlyphSpan>& spans, LayoutOccurrence& o) {
    const std::vector<LayoutGlyph>& glyphs = layout.Glyphs();
    // Lowest index among the occurrence's own glyphs, with white space and copies left out. -1
    // until one is met.
    int32_t firstShown = -1;
    // Grows a range whose unset ends are -1. A glyph without an operator is passed over, so
    // indexes 7, -1, 5 give 5..7 and not a range starting at -1.
    auto widen = [](int32_t& first, int32_t& last, int32_t index) {
        if (index < 0) return;
        first = first < 0 ? index : std::min(first, index);
        last = std::max(last, index);
    };
    for (const GlyphSpan& span : spans) {
        const LayoutLine& line = layout.Lines()[static_cast<size_t>(span.Line)];
        // A span's First and Last are positions along the line, while a piece holds indexes into
        // Glyphs(), hence the lookup through line.Glyphs.
        o.Pieces.push_back({span.Line, line.Glyphs[static_cast<size_t>(span.First)],
                            line.Glyphs[static_cast<size_t>(span.Last)]});
        for (int32_t p = span.First; p <= span.Last; ++p) {
            const LayoutGlyph& g = glyphs[static_cast<size_t>(line.Glyphs[static_cast<size_t>(p)])];
            // Widened before white space and copies are sorted out below, so FirstAny..LastAny
            // takes in their operators as well.
            widen(o.FirstAny, o.LastAny, g.OperatorIndex);
            if (g.ActualTextSpan != 0 && layout.ActualTextDiffers(g.ActualTextSpan)) o.ThroughActualText = true;
            // A copy's operator is listed once and kept out of FirstOperator..LastOperator.
            // Otherwise a word drawn twice by two operators would no longer count as shown by one.
            if (g.DuplicateOf >= 0) {
                if (g.OperatorIndex >= 0 &&
                    std::find(o.Copies.begin(), o.Copies.end(), g.OperatorIndex) == o.Copies.end())
                    o.Copies.push_back(g.OperatorIndex);
            } else if (!g.Space) {
                widen(o.FirstOperator, o.LastOperator, g.OperatorIndex);
                const int32_t id = line.Glyphs[static_cast<size_t>(p)];
                if (firstShown < 0 || id < firstShown) firstShown = id;
            }
        }
    }
    // The new text goes where the occurrence is first drawn: inside a
    // sequence, it would read as that sequence's /ActualText.
    if (firstShown >= 0 && glyphs[static_cast<size_t>(firstShown)].ActualTextSpan != 0) o.ThroughActualText = true;
}

// Every occurrence of every pair in one reading of the layout.
void SearchReading(const TextLayout& layout, const LayoutText& read, const std::vector<FindReplacePair>& pairs,
                   const PdfFindReplaceOptions& options, MatchContext& match, std::vector<LayoutOccurrence>& out) {
    const std::u16string& text = read.Text;
    if (text.empty()) return;
    for (size_t k = 0; k < pairs.size(); ++k) {
        const FindReplacePair& pair = pairs[k];
        if (pair.Search.empty()) continue;
        // UseRegex turns every pair into a pattern, whatever its own IsRegex says.
        const bool regex = pair.IsRegex || options.UseRegex;
        // No match runs from one block into the next.
        for (size_t from = 0; from < text.size();) {
            // Blocks holds one entry per unit of the text, so a run of equal entries is the
            // stretch [from, to) of one block.
            size_t to = from;
            while (to < text.size() && read.Blocks[to] == read.Blocks[from]) ++to;
            const std::u16string_view block = std::u16string_view(text).substr(from, to - from);
            // A plain search longer than the block cannot occur in it. Patterns are exempt because
            // their length does not bound the match: the two units of "a+" match a single "a".
            if (!regex && block.size() < pair.Search.size()) {
                from = to;
                continue;
            }
            std::vector<ReplacementRecord> records;
            // The replaced text serves only to cut each occurrence's expanded replacement out of
            // it.
            const std::u16string replaced =
                MatchFinder::ApplyReplacement(block, pair.Search, pair.Replace, options.CaseSensitive,
                                              options.WholeWordOnly, regex, nullptr, &match, nullptr, &records);
            // Sum of the length changes so far, which takes a match position to its place in the
            // replaced text. With "a" replaced by "xyz" in "a b a", the second match at 4 is found
            // at 4 + 2 = 6 in "xyz b xyz".
            int64_t delta = 0;
            for (const ReplacementRecord& r : records) {
                const int64_t at = r.MatchStart + delta;
                delta += int64_t{r.ReplacementLength} - r.MatchLength;
                // An empty match, as a pattern like "x*" can give, covers no glyph and makes no
                // occurrence. It is skipped after delta is updated, since its replacement still
                // moves the later ones.
                if (r.MatchLength <= 0) continue;
                LayoutOccurrence o;
                o.Pair = static_cast<int32_t>(k);
                // Match positions count from the block's start, whereas Start and SpansOf count
                // from the start of the whole reading.
                o.Start = static_cast<int32_t>(from) + r.MatchStart;
                o.Length = r.MatchLength;
                if (at >= 0 &&
                    static_cast<size_t>(at) + static_cast<size_t>(r.ReplacementLength) <= replaced.size())
                    o.Replacement =
                        replaced.substr(static_cast<size_t>(at), static_cast<size_t>(r.ReplacementLength));
                PlaceOnGlyphs(layout, layout.SpansOf(read, o.Start, o.Length), o);
                out.push_back(std::move(o));
            }
            from = to;
        }
    }
}

}  // namespace

LayoutMatches LayoutMatches::Find(const TextLayout& layout, const std::vector<FindReplacePair>& pairs,
                                  const PdfFindReplaceOptions& options, MatchContext& match) {
    return Find(layout, layout.ReadText(ReadOptions()), pairs, options, match);
}

// The result keeps a pointer to layout, so layout has to outlive it. Own takes care of that for
// callers that cannot.
LayoutMatches LayoutMatches::Find(const TextLayout& layout, LayoutText text, const std::vector<FindReplacePair>& pairs,
                                  const PdfFindReplaceOptions& options, MatchContext& match) {
    LayoutMatches found;
    found.layout_ = &layout;
    const std::vector<LayoutGlyph>& glyphs = layout.Glyphs();
    for (size_t g = 0; g < glyphs.size(); ++g) {
        const int32_t op = glyphs[g].OperatorIndex;
        if (op < 0) continue;
        // Operators that show no glyph keep the filler {-1, -1}, which GlyphsOf hands out as its
        // answer for them.
        if (static_cast<size_t>(op) >= found.operatorGlyphs_.size())
            found.operatorGlyphs_.resize(static_cast<size_t>(op) + 1, {-1, -1});
        auto& range = found.operatorGlyphs_[static_cast<size_t>(op)];
        // Glyphs are visited by rising index, so the first one seen is the range's start and each
        // later one moves its end: glyphs 4, 5 and 9 of one operator give {4, 9}.
        if (range.first < 0) range.first = static_cast<int32_t>(g);
        range.second = static_cast<int32_t>(g);
    }
    // A line that belongs to no block stays at -1.
    found.lineInBlock_.assign(layout.Lines().size(), -1);
    for (const LayoutBlock& block : layout.Blocks())
        for (size_t k = 0; k < block.Lines.size(); ++k)
            found.lineInBlock_[static_cast<size_t>(block.Lines[k])] = static_cast<int32_t>(k);
    found.text_ = std::move(text);
    SearchReading(layout, found.text_, pairs, options, match, found.occurrences_);
    if (layout.HasActualText()) {
        // What the glyphs of the sequences draw, where it differs.
        LayoutTextOptions drawnOptions = ReadOptions();
        drawnOptions.AsDrawn = true;
        std::vector<LayoutOccurrence> drawn;
        SearchReading(layout, layout.ReadText(drawnOptions), pairs, options, match, drawn);
        for (LayoutOccurrence& o : drawn) {
            // Occurrences clear of such sequences are dropped here, as the drawn reading matters
            // only where a sequence takes part.
            if (!o.ThroughActualText) continue;
            // Compared by pair and glyphs, not by Start, because offsets in the two readings drift
            // apart once a sequence's text and its drawn letters differ in length.
            const bool same = std::any_of(found.occurrences_.begin(), found.occurrences_.end(),
                                          [&](const LayoutOccurrence& a) {
                                              // Comparing the piece counts first keeps the index
                                              // into o.Pieces below within range.
                                              if (a.Pair != o.Pair || a.Pieces.size() != o.Pieces.size()) return false;
                                              for (size_t i = 0; i < a.Pieces.size(); ++i)
                                                  if (a.Pieces[i].FirstGlyph != o.Pieces[i].FirstGlyph ||
                                                      a.Pieces[i].LastGlyph != o.Pieces[i].LastGlyph)
                                                      return false;
                                              return true;
                                          });
            if (!same) found.drawnOnly_.push_back(std::move(o));
        }
    }
    for (const LayoutOccurrence& o : found.occurrences_) {
        // Takes occurrences whose own glyphs all come from one known operator. One of pair 1 shown
        // by operator 12 and drawn again by 14 yields (1, 12) and (1, 14).
        if (o.FirstOperator < 0 || o.FirstOperator != o.LastOperator || o.ThroughActualText) continue;
        found.single_.emplace_back(o.Pair, o.FirstOperator);
        for (int32_t copy : o.Copies) found.single_.emplace_back(o.Pair, copy);
    }
    // InOperator bisects this list, so it must be sorted by pair and then operator.
    std::sort(found.single_.begin(), found.single_.end());
    // Holds indexes into occurrences_, which is complete by now. Unlike single_, it also takes
    // occurrences spread over several operators.
    for (size_t i = 0; i < found.occurrences_.size(); ++i)
        if (found.occurrences_[i].FirstOperator >= 0 && !found.occurrences_[i].ThroughActualText)
            found.byOperator_.push_back(static_cast<int32_t>(i));
    // Across and AnyWithin bisect on FirstOperator. The stable sort keeps occurrences that start
    // at the same operator in pair order.
    std::stable_sort(found.byOperator_.begin(), found.byOperator_.end(), [&](int32_t a, int32_t b) {
        return found.occurrences_[static_cast<size_t>(a)].FirstOperator <
               found.occurrences_[static_cast<size_t>(b)].FirstOperator;
    });
    return found;
}

std::vector<LayoutOccurrence> LayoutMatches::AcrossBlocks(const TextLayout& layout,
                                                          const std::vector<FindReplacePair>& pairs,
                                                          const PdfFindReplaceOptions& options, MatchContext& match) {
    std::vector<LayoutOccurrence> across;
    // With fewer than two blocks no occurrence can lie over lines of different blocks, so the
    // reading is spared.
    if (layout.Blocks().size() < 2) return across;
    LayoutTextOptions byRows;
    byRows.LinesAsSpaces = true;
    byRows.ByRows = true;
    std::vector<LayoutOccurrence> all;
    const LayoutText read = layout.ReadText(byRows);
    SearchReading(layout, read, pairs, options, match, all);
    for (LayoutOccurrence& o : all) {
        // One that reads as its replacement needs no change.
        if (std::u16string_view(read.Text).substr(static_cast<size_t>(o.Start), static_cast<size_t>(o.Length)) ==
            o.Replacement)
            continue;
        // Set once a piece lies in another block than the first piece: pieces in blocks 0, 0, 1
        // are kept, pieces in 2, 2 are left to Find.
        bool apart = false;
        for (const LayoutOccurrence::Piece& piece : o.Pieces)
            apart = apart || layout.Lines()[static_cast<size_t>(piece.Line)].Block !=
                                 layout.Lines()[static_cast<size_t>(o.Pieces.front().Line)].Block;
        if (apart) across.push_back(std::move(o));
    }
    return across;
}

// Find runs on the shared copy and not on the argument, which has been moved from. Since layout_
// then points at the shared object, copies and moves of the result keep a valid layout through
// owned_.
LayoutMatches LayoutMatches::Own(TextLayout layout, const std::vector<FindReplacePair>& pairs,
                                 const PdfFindReplaceOptions& options, MatchContext& match) {
    auto owned = std::make_shared<const TextLayout>(std::move(layout));
    LayoutMatches found = Find(*owned, pairs, options, match);
    found.owned_ = std::move(owned);
    return found;
}

bool LayoutMatches::InOperator(int32_t pair, int32_t index) const {
    return std::binary_search(single_.begin(), single_.end(), std::pair<int32_t, int32_t>(pair, index));
}

bool LayoutMatches::Across(int32_t pair, int32_t first, int32_t last) const {
    auto it = std::lower_bound(byOperator_.begin(), byOperator_.end(), first, [&](int32_t o, int32_t value) {
        return occurrences_[static_cast<size_t>(o)].FirstOperator < value;
    });
    for (; it != byOperator_.end(); ++it) {
        const LayoutOccurrence& o = occurrences_[static_cast<size_t>(*it)];
        if (o.FirstOperator > last) break;
        // LastOperator is not sorted, so an occurrence reaching past last does not end the search;
        // a later one may still fit.
        if (o.Pair == pair && o.LastOperator <= last) return true;
    }
    return false;
}

// The same walk as in Across, with occurrences of any pair accepted.
bool LayoutMatches::AnyWithin(int32_t first, int32_t last) const {
    auto it = std::lower_bound(byOperator_.begin(), byOperator_.end(), first, [&](int32_t o, int32_t value) {
        return occurrences_[static_cast<size_t>(o)].FirstOperator < value;
    });
    for (; it != byOperator_.end(); ++it) {
        const LayoutOccurrence& o = occurrences_[static_cast<size_t>(*it)];
        if (o.FirstOperator > last) break;
        if (o.LastOperator <= last) return true;
    }
    return false;
}

std::pair<int32_t, int32_t> LayoutMatches::GlyphsOf(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= operatorGlyphs_.size()) return {-1, -1};
    return operatorGlyphs_[static_cast<size_t>(index)];
}

// The tests run from the general to the particular: unknown glyphs, glyphs on no line, two glyphs
// of one line, then neighbouring lines of one block. Whatever passes none of them is a Break.
LayoutMatches::Joint LayoutMatches::JointOf(int32_t before, int32_t after) const {
    const std::vector<LayoutGlyph>& glyphs = layout_->Glyphs();
    // An index outside the layout, such as the -1 from GlyphsOf, counts as Touching, so no space
    // or break is inferred from it.
    if (before < 0 || after < 0 || static_cast<size_t>(before) >= glyphs.size() ||
        static_cast<size_t>(after) >= glyphs.size())
        return Joint::Touching;
    const LayoutGlyph& a = glyphs[static_cast<size_t>(before)];
    const LayoutGlyph& b = glyphs[static_cast<size_t>(after)];
    if (a.Line < 0 || b.Line < 0) return Joint::Break;
    if (a.Line == b.Line) {
        // The second glyph lies further back on the line than the first, though it was shown
        // later.
        if (b.LinePos < a.LinePos) return Joint::Break;
        if (a.Space || b.Space || a.Word == b.Word) return Joint::Touching;
        return Joint::Gap;
    }
    const LayoutLine& la = layout_->Lines()[static_cast<size_t>(a.Line)];
    const LayoutLine& lb = layout_->Lines()[static_cast<size_t>(b.Line)];
    if (la.Block >= 0 && la.Block == lb.Block &&
        lineInBlock_[static_cast<size_t>(b.Line)] == lineInBlock_[static_cast<size_t>(a.Line)] + 1) {
        // Nothing but white space and copies follows the first on its line.
        for (size_t p = static_cast<size_t>(a.LinePos) + 1; p < la.Glyphs.size(); ++p) {
            const LayoutGlyph& g = glyphs[static_cast<size_t>(la.Glyphs[p])];
            if (!g.Space && g.DuplicateOf < 0) return Joint::Break;
        }
        return Joint::NextLine;
    }
    return Joint::Break;
}

}  // namespace Vorn::Pagewright::Engine
