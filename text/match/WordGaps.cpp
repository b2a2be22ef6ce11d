/*
 * Finds where the strings of a TJ array lie a word apart, puts a space there for matching, and
 * carries those spaces through a replacement so that the text can be cut apart again at the same
 * gaps. ReadTjArray gets the gaps from the laid-out glyphs, and Spaced turns them into a text with
 * a parallel Gap array. ReadText gives the form to match, NeedsPieces tells which records would
 * disturb a gap, and Replaced rebuilds the text. Pieces, LeftOutPieces and ShownRanges then drop
 * the gap spaces again. Text and Gap of a SpacedText must stay equally long, since one index reads
 * both.
 */
#include "text/match/WordGaps.h"

#include <algorithm>

#include "content/fonts/FontDecoder.h"
#include "core/support/Unicode.h"

namespace Vorn::Pagewright::Engine::WordGaps {

TjText ReadTjArray(FontInfo* font, const PdfArray& array, const LayoutMatches& drawn, int32_t index) {
    TjText tj;
    // The operator's glyphs, in the order shown, and the element each shows.
    const auto [firstGlyph, lastGlyph] = drawn.GlyphsOf(index);
    const std::vector<LayoutGlyph>& glyphs = drawn.Layout().Glyphs();
    // Only moves forward, so the operator's glyphs must come in ascending Item order. A negative
    // first glyph keeps both loops below from running, and no gap is then recorded.
    int32_t next = firstGlyph;
    // The last glyph of the last string that showed text.
    int32_t before = -1;
    for (size_t k = 0; k < array.Items.size(); ++k) {
        const auto str = As<PdfStr>(array.Items[k]);
        if (!str) continue;
        // This string's glyphs.
        int32_t first = -1, last = -1;
        while (next >= 0 && next <= lastGlyph && glyphs[static_cast<size_t>(next)].Item < static_cast<int32_t>(k))
            ++next;
        while (next >= 0 && next <= lastGlyph && glyphs[static_cast<size_t>(next)].Item == static_cast<int32_t>(k)) {
            if (first < 0) first = next;
            last = next++;
        }
        const std::u16string piece = FontDecoder::DecodeText(font, *str);
        // The string's glyphs have been passed over by now, but before stays put, so the next
        // joint is measured from the last string that did yield text.
        if (piece.empty()) continue;
        if (!tj.Text.empty() && before >= 0 && first >= 0 && tj.Text.size() < static_cast<size_t>(INT32_MAX)) {
            const LayoutMatches::Joint joint = drawn.JointOf(before, first);
            if (joint != LayoutMatches::Joint::Touching && !Unicode::IsWhiteSpace(tj.Text.back()) &&
                !Unicode::IsWhiteSpace(piece.front())) {
                // The length before the piece is appended is the gap's position: "Some" followed
                // by "text" gives 4. The size test above keeps it within int32_t.
                tj.Gaps.push_back(static_cast<int32_t>(tj.Text.size()));
                tj.CellGaps.push_back(joint != LayoutMatches::Joint::Gap);
            }
        }
        tj.Text += piece;
        if (last >= 0) before = last;
    }
    return tj;
}

std::u16string WithSpaces(const TjText& tj) {
    std::u16string out;
    out.reserve(tj.Text.size() + tj.Gaps.size());
    size_t from = 0;
    for (int32_t gap : tj.Gaps) {
        // Relies on ascending gaps within the text; a smaller gap after a larger one would make
        // this unsigned length wrap.
        out.append(tj.Text, from, static_cast<size_t>(gap) - from);
        out.push_back(u' ');
        from = static_cast<size_t>(gap);
    }
    out.append(tj.Text, from);
    return out;
}

std::vector<std::u16string> Cut(std::u16string_view text, const std::vector<int32_t>& gaps) {
    std::vector<std::u16string> pieces;
    size_t from = 0;
    for (int32_t gap : gaps) {
        // Clamping makes a negative, descending or too large gap yield an empty piece instead of a
        // bad cut, so there is one piece more than gaps. "abc" with gaps {2, 1} gives "ab", "" and
        // "c".
        const size_t at = std::clamp(static_cast<size_t>(std::max(gap, 0)), from, text.size());
        pieces.emplace_back(text.substr(from, at - from));
        from = at;
    }
    pieces.emplace_back(text.substr(from));
    return pieces;
}

SpacedText Spaced(const TjText& tj) {
    SpacedText out;
    out.Text = WithSpaces(tj);
    out.Gap.assign(out.Text.size(), 0);
    for (size_t k = 0; k < tj.Gaps.size(); ++k) {
        // The k-th gap's space stands k units further on, after the ones
        // before it.
        const size_t at = static_cast<size_t>(std::max(tj.Gaps[k], 0)) + k;
        const bool cell = k < tj.CellGaps.size() && tj.CellGaps[k];
        if (at < out.Gap.size()) out.Gap[at] = cell ? kCellGap : kWordGap;
    }
    return out;
}

SpacedText Unspaced(std::u16string text) {
    SpacedText out;
    // Must come before the move, which leaves text's size unspecified.
    out.Gap.assign(text.size(), 0);
    out.Text = std::move(text);
    return out;
}

const std::u16string* ReadText(const SpacedText& text, std::u16string& into) {
    // White space other than U+0020; the range test spares printable ASCII the lookup.
    const auto other = [](char16_t c) { return (c < u' ' || c >= 0x80) && Unicode::IsWhiteSpace(c); };
    if (std::none_of(text.Text.begin(), text.Text.end(), other)) return &text.Text;
    into = text.Text;
    for (char16_t& c : into)
        if (other(c)) c = u' ';
    // The result points into one of the two arguments, so it is valid only as long as that one
    // lives unchanged. Positions match those of text, which lets records found here index Gap.
    return &into;
}

std::vector<std::u16string> Pieces(const SpacedText& text) {
    std::vector<std::u16string> pieces(1);
    for (size_t i = 0; i < text.Text.size(); ++i) {
        // Two gaps in a row leave an empty piece between them. A space that a glyph shows has Gap
        // 0 and stays in its piece.
        if (text.Gap[i]) pieces.emplace_back();
        else pieces.back() += text.Text[i];
    }
    return pieces;
}

bool NeedsPieces(const SpacedText& text, const std::vector<ReplacementRecord>& records) {
    const size_t n = text.Text.size();
    for (const ReplacementRecord& r : records) {
        // A record outside the text cannot be checked against Gap, so it counts as needing pieces.
        if (r.MatchStart < 0 || r.MatchLength < 0 || static_cast<size_t>(r.MatchStart) + r.MatchLength > n)
            return true;
        // An empty match has no last unit; first + 0 - 1 would point before it.
        if (r.MatchLength == 0) continue;
        const size_t first = static_cast<size_t>(r.MatchStart), last = first + r.MatchLength - 1;
        // In "Some text here" with word gaps at 4 and 9, a match of " text" (start 4) needs
        // pieces, while "Some text" merely runs across the gap at 4 and does not.
        if (text.Gap[first] || text.Gap[last]) return true;
        for (size_t i = first; i <= last; ++i)
            if (text.Gap[i] & (kCellGap | kLeftOut)) return true;
    }
    return false;
}

SpacedText Replaced(const SpacedText& text, std::u16string_view replaced,
                    const std::vector<ReplacementRecord>& records, std::vector<TextRange>* ranges) {
    SpacedText out;
    out.Text.reserve(replaced.size() + 8);
    out.Gap.reserve(replaced.size() + 8);
    // Old position -> new, for the ranges: the running shift after each
    // record's match end.
    std::vector<std::pair<int64_t, int64_t>> shifts;
    std::vector<TextRange> added;
    size_t kept = 0;
    // Kept apart from shifts: replaced lacks the left-out spaces added below, so the same old
    // position lies elsewhere in it than in out.
    int64_t delta = 0;  // into replaced, from text
    for (const ReplacementRecord& r : records) {
        const size_t start = static_cast<size_t>(std::max(r.MatchStart, 0));
        const size_t end = std::min(text.Text.size(), start + static_cast<size_t>(std::max(r.MatchLength, 0)));
        // Records must ascend without overlap; the first that does not ends the loop, and the text
        // from kept on is copied as it was.
        if (start < kept || start > text.Text.size()) break;
        out.Text.append(text.Text, kept, start - kept);
        out.Gap.insert(out.Gap.end(), text.Gap.begin() + static_cast<std::ptrdiff_t>(kept),
                       text.Gap.begin() + static_cast<std::ptrdiff_t>(start));
        // The spaces between the matched words, in order: their kind and
        // the white space they were shown as.
        std::vector<std::pair<uint8_t, char16_t>> parts;
        for (size_t i = start; i < end; ++i)
            if (text.Gap[i] || Unicode::IsWhiteSpace(text.Text[i])) parts.emplace_back(text.Gap[i], text.Text[i]);
        const int64_t from = static_cast<int64_t>(start) + delta;
        const size_t length = static_cast<size_t>(std::max(r.ReplacementLength, 0));
        const std::u16string_view with =
            from >= 0 && static_cast<size_t>(from) + length <= replaced.size()
                ? replaced.substr(static_cast<size_t>(from), length)
                : std::u16string_view{};
        const size_t at = out.Text.size();
        size_t space = 0;
        for (char16_t c : with) {
            // Spaces beyond those of the match are ordinary ones with Gap 0.
            const bool separator = c == u' ' && space < parts.size();
            out.Text += separator && !parts[space].first ? parts[space].second : c;
            out.Gap.push_back(separator ? parts[space].first : 0);
            if (c == u' ') ++space;
        }
        if (!with.empty()) added.push_back(TextRange{static_cast<int32_t>(at), static_cast<int32_t>(with.size())});
        // Replacing "Some text" by "One" in "Some text here" leaves the gap at 4 unused. It is
        // added after "One" with value 1 | 4 = 5, so Pieces still gives three: "One", "" and
        // "here".
        for (; space < parts.size(); ++space)
            if (parts[space].first) {
                out.Text += u' ';
                out.Gap.push_back(static_cast<uint8_t>(parts[space].first | kLeftOut));
            }
        delta += static_cast<int64_t>(length) - static_cast<int64_t>(end - start);
        shifts.emplace_back(static_cast<int64_t>(end),
                            static_cast<int64_t>(out.Text.size()) - static_cast<int64_t>(end));
        kept = end;
    }
    out.Text.append(text.Text, std::min(kept, text.Text.size()));
    out.Gap.insert(out.Gap.end(), text.Gap.begin() + static_cast<std::ptrdiff_t>(std::min(kept, text.Gap.size())),
                   text.Gap.end());
    if (ranges) {
        // A range moves by the shift of the last record ending at or before
        // its start.
        for (TextRange& range : *ranges) {
            int64_t shift = 0;
            // Ends ascend, so the last one that qualifies wins. Only Start moves; Length stays.
            for (const auto& [end, by] : shifts)
                if (end <= range.Start) shift = by;
            range.Start = static_cast<int32_t>(std::clamp<int64_t>(range.Start + shift, 0, INT32_MAX));
        }
        // Appended after the loop because these already hold positions in the new text.
        ranges->insert(ranges->end(), added.begin(), added.end());
    }
    return out;
}

std::vector<size_t> LeftOutPieces(const SpacedText& text) {
    std::vector<size_t> out;
    size_t shown = 0;
    for (size_t i = 0; i < text.Text.size(); ++i) {
        // With "One", a left-out gap, a word gap and "here", the result is {3}: the empty piece
        // begins after three shown units.
        if (!text.Gap[i]) ++shown;
        else if (text.Gap[i] & kLeftOut) out.push_back(shown);
    }
    return out;
}

std::vector<TextRange> ShownRanges(const SpacedText& text, const std::vector<TextRange>& ranges) {
    // Shown units before each position.
    std::vector<int32_t> before(text.Text.size() + 1, 0);
    // Running counts make each range two lookups. In "Some text here" with gaps at 4 and 9, start
    // 5 and length 4 become start 4 and length 4.
    for (size_t i = 0; i < text.Text.size(); ++i) before[i + 1] = before[i] + (text.Gap[i] ? 0 : 1);
    std::vector<TextRange> out;
    out.reserve(ranges.size());
    const int64_t n = static_cast<int64_t>(text.Text.size());
    for (const TextRange& r : ranges) {
        const int64_t a = std::clamp<int64_t>(r.Start, 0, n);
        // Added in 64 bits so that a large Start plus Length cannot overflow before the clamp.
        const int64_t b = std::clamp<int64_t>(int64_t{r.Start} + r.Length, a, n);
        out.push_back(TextRange{before[static_cast<size_t>(a)],
                                before[static_cast<size_t>(b)] - before[static_cast<size_t>(a)]});
    }
    return out;
}

}  // namespace Vorn::Pagewright::Engine::WordGaps
