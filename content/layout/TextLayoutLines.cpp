// The lines of a text layout: glyphs of one direction in rows along their
// baselines, each row split into lines at its cell breaks and gutters, its
// words parted by the sizes of the gaps between its glyphs.

#include "content/layout/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "content/layout/LayoutGeometry.h"

namespace Vorn::Pagewright::Engine {

using namespace LayoutGeometry;

void TextLayout::BuildLines(Point direction, Scratch& s) {
    // The direction's glyphs, in s.Sorted in the order shown: their places
    // along it were measured as they were put with it (Build,
    // Scratch::Measure).
    std::vector<Scratch::Place>& geo = s.Geo;
    auto across = [&](int32_t i) { return geo[static_cast<size_t>(i)].Across; };
    std::vector<int32_t>& sorted = s.Sorted;
    // Text is mostly drawn from the top down: sorted already, in the order
    // sorting would leave it in.
    auto higher = [&](int32_t a, int32_t b) { return across(a) > across(b); };
    if (!std::is_sorted(sorted.begin(), sorted.end(), higher)) std::stable_sort(sorted.begin(), sorted.end(), higher);
    s.Rows.clear();
    s.Ordered.clear();
    s.Gaps.clear();
    for (size_t from = 0; from < sorted.size();) {
        const double anchor = across(sorted[from]);
        double em = geo[static_cast<size_t>(sorted[from])].Em;
        size_t to = from + 1;
        while (to < sorted.size()) {
            const double gem = geo[static_cast<size_t>(sorted[to])].Em;
            const double limit = T::kSameBaselineEm * std::max(em, gem);
            if (anchor - across(sorted[to]) > limit) break;
            em = std::max(em, gem);
            ++to;
        }
        const size_t at = s.Ordered.size();
        s.Ordered.insert(s.Ordered.end(), sorted.begin() + static_cast<std::ptrdiff_t>(from),
                         sorted.begin() + static_cast<std::ptrdiff_t>(to));
        AlongTheLine(s.Ordered.data() + at, to - from, s);
        s.Rows.push_back({at, to - from, anchor, em, 0, 0});
        from = to;
    }
    // Wide gaps on a row: a gutter where rows just above and below have wide
    // gaps over the same stretch too (the white between columns runs down
    // the page; wide word spaces of justified lines do not).
    for (Scratch::Row& row : s.Rows) {
        row.GapFrom = s.Gaps.size();
        double reach = 0;
        bool any = false;
        for (size_t p = row.From; p < row.From + row.Count; ++p) {
            const Scratch::Place& g = geo[static_cast<size_t>(s.Ordered[p])];
            if (!g.Shows) continue;
            const double start = g.Start, end = g.End;
            if (any && start - reach >= T::kGutterEm * row.Em) s.Gaps.push_back({reach, start});
            reach = any ? std::max(reach, end) : end;
            any = true;
        }
        row.GapTo = s.Gaps.size();
    }
    const std::vector<Scratch::Row>& rows = s.Rows;
    for (size_t r = 0; r < rows.size(); ++r) {
        std::vector<Gutter>& cuts = s.Cuts;
        cuts.clear();
        for (size_t g = rows[r].GapFrom; g < rows[r].GapTo; ++g) {
            const Scratch::Gap gap = s.Gaps[g];
            // Rows agree with a wide gap by a wide gap over the same
            // stretch, with any gap by one the text after which starts at
            // the same edge (a column's left edge; the word spaces of
            // justified lines end where their words happen to start).
            const double em = rows[r].Em;
            const bool wide = gap.To - gap.From >= T::kWideGutterEm * em;
            int overlapping = 0, aligned = 0;
            for (size_t k = r > 2 ? r - 2 : 0; k < std::min(rows.size(), r + 3); ++k) {
                if (k == r || std::abs(rows[k].Across - rows[r].Across) >
                                  2 * T::kBlockLineSpacingEm * std::max(rows[k].Em, rows[r].Em))
                    continue;
                bool overlaps = false, aligns = false;
                for (size_t o = rows[k].GapFrom; o < rows[k].GapTo; ++o) {
                    const Scratch::Gap& other = s.Gaps[o];
                    overlaps = overlaps || (wide && other.To - other.From >= T::kWideGutterEm * em &&
                                            other.To - other.From <= T::kGutterWidthRatio * (gap.To - gap.From) &&
                                            std::min(other.To, gap.To) - std::max(other.From, gap.From) >=
                                                T::kWideGutterEm * 0.5 * em);
                    aligns = aligns || std::abs(other.To - gap.To) <= T::kGutterEdgeEm * em;
                }
                overlapping += overlaps;
                aligned += aligns;
            }
            const int runsOn = std::max(overlapping, aligned);
            if (runsOn >= T::kGutterRows) cuts.push_back({gap.From, gap.To});
        }
        SplitLine(s.Ordered.data() + rows[r].From, rows[r].Count, direction, rows[r].Across, rows_++, cuts, s);
    }
}

void TextLayout::AlongTheLine(int32_t* glyphs, size_t count, Scratch& s) const {
    // In the order shown, glyphs that go on where the one before ended (not
    // back over it, not a cell further) are one stretch: a word or words
    // drawn in one go keep their order, and text drawn over other text
    // stays apart from it. The stretches are then read along the line.
    if (!std::is_sorted(glyphs, glyphs + count)) std::sort(glyphs, glyphs + count);
    std::vector<Scratch::Stretch>& stretches = s.Stretches;
    stretches.clear();
    double end = 0;
    for (size_t p = 0; p < count; ++p) {
        const Scratch::Place& g = s.Geo[static_cast<size_t>(glyphs[p])];
        const double start = g.Start;
        bool goesOn = false;
        if (!stretches.empty()) {
            const double em = std::max(s.Geo[static_cast<size_t>(glyphs[p - 1])].Em, g.Em);
            const double gap = start - end;
            goesOn = gap >= -T::kOverlapBreakEm * em && gap < T::kCellGapEm * em;
        }
        if (!goesOn) stretches.push_back({p, 0, start});
        ++stretches.back().Count;
        end = g.End;
    }
    auto before = [](const Scratch::Stretch& a, const Scratch::Stretch& b) { return a.Start < b.Start; };
    if (std::is_sorted(stretches.begin(), stretches.end(), before)) return;
    std::stable_sort(stretches.begin(), stretches.end(), before);
    s.Line.assign(glyphs, glyphs + count);
    size_t at = 0;
    for (const Scratch::Stretch& stretch : stretches)
        for (size_t p = stretch.From; p < stretch.From + stretch.Count; ++p) glyphs[at++] = s.Line[p];
}

void TextLayout::SplitLine(const int32_t* sorted, size_t n, Point direction, double across, int32_t row,
                           const std::vector<Gutter>& gutters, Scratch& s) {
    // The row's places in its order: the direction's own where the row's
    // glyphs follow each other there (drawn in order), else copied.
    bool inPlace = n > 0;
    for (size_t p = 1; p < n && inPlace; ++p) inPlace = sorted[p] == sorted[0] + static_cast<int32_t>(p);
    Scratch::Place* places = nullptr;
    if (inPlace) {
        places = s.Geo.data() + sorted[0];
    } else {
        s.Places.resize(n);
        places = s.Places.data();
        for (size_t p = 0; p < n; ++p) places[p] = s.Geo[static_cast<size_t>(sorted[p])];
    }
    s.RowPlaces = places;
    // Whether positions follow each other along the line (no stretch drawn
    // back over another), and the largest size met.
    bool forward = true;
    double largest = 0;
    for (size_t p = 0; p < n; ++p) {
        places[p].Duplicate = false;
        forward = forward && (p == 0 || places[p - 1].Start <= places[p].Start);
        largest = std::max(largest, places[p].Em);
    }
    // Copies drawn over a glyph (same text, nearly the same place). Along a
    // line read forward, a glyph further back than a copy of the largest
    // size can be ends the search.
    const double copyReach = T::kDuplicateAlongEm * largest;
    // The ink, found in the same pass: glyphs that are neither white space
    // nor copies.
    std::vector<Scratch::Ink>& inks = s.Inks;
    inks.clear();
    for (size_t p = 0; p < n; ++p) {
        if (!places[p].Shows) {
            if (!places[p].Space) inks.push_back({.Pos = p});
            continue;
        }
        for (size_t q = p; q-- > 0 && p - q <= 16;) {
            if (forward && places[p].Start - places[q].Start > copyReach) break;
            if (!places[q].Shows) continue;
            const double em = std::max(places[p].Em, places[q].Em);
            if (std::abs(places[p].Start - places[q].Start) > T::kDuplicateAlongEm * em) continue;
            if (std::abs(places[p].Across - places[q].Across) > T::kDuplicateAcrossEm * em) continue;
            LayoutGlyph& g = glyphs_[static_cast<size_t>(sorted[p])];
            const LayoutGlyph& h = glyphs_[static_cast<size_t>(sorted[q])];
            if (TextOf(g) != TextOf(h)) continue;
            g.DuplicateOf = h.DuplicateOf >= 0 ? h.DuplicateOf : sorted[q];
            places[p].Duplicate = true;
            break;
        }
        if (!places[p].Space && !places[p].Duplicate) inks.push_back({.Pos = p});
    }

    // What lies between ink k - 1 and ink k.
    double reach = inks.empty() ? 0 : places[inks[0].Pos].End;
    FontInfo* spaceFont = s.SpaceFont;
    double spaceFontWidth = s.SpaceFontWidth;
    for (size_t k = 1; k < inks.size(); ++k) {
        const Scratch::Place& a = places[inks[k - 1].Pos];
        const Scratch::Place& b = places[inks[k].Pos];
        Scratch::Ink& ink = inks[k];
        const double em = std::max(a.Em, b.Em);
        const double gap = b.Start - reach;
        // Between two ink glyphs lie only white space and copies.
        bool space = false;
        for (size_t p = inks[k - 1].Pos + 1; p < ink.Pos && !space; ++p) space = places[p].Space;
        double threshold = T::kWordGapEm * em;
        if (a.Font != spaceFont || !a.Font) {
            spaceFont = a.Font;
            spaceFontWidth = SpaceWidth(a.Font, spaceWidths_);
        }
        const double spaceWidth = spaceFontWidth * a.Em;
        if (spaceWidth > 0) threshold = std::min(threshold, T::kWordGapOfSpace * spaceWidth);
        // Glyphs of unknown width may seem to overlap: no overlap breaks.
        const bool known = a.KnownWidth && b.KnownWidth;
        ink.KnownWidths = known;
        ink.Gap = gap;
        ink.Em = em;
        ink.Threshold = threshold;
        ink.Spaced = space;
        ink.SameRun = a.Font == b.Font && a.FontSize == b.FontSize;
        bool gutter = false;
        for (const Gutter& g : gutters)
            gutter = gutter || (reach <= g.From + 0.05 * em && b.Start >= g.To - 0.05 * em);
        ink.Gutter = gutter;
        if (gap >= T::kCellGapEm * em || gutter)
            ink.Kind = Break::Cell;
        else if (space || gap >= threshold || (known && gap < -T::kOverlapBreakEm * em))
            ink.Kind = Break::Word;
        reach = ink.Kind == Break::Cell || (known && gap < -T::kOverlapBreakEm * em) ? b.End : std::max(reach, b.End);
    }
    s.SpaceFont = spaceFont;
    s.SpaceFontWidth = spaceFontWidth;
    MeasureFromLetterSpacing(s);
    OpenLines(sorted, n, direction, across, row, s);
}

void TextLayout::MeasureFromLetterSpacing(Scratch& s) const {
    // Letter spacing: a gap that agrees with a neighbouring gap between
    // glyphs of the same font and size (Tc, tracking kerns, a letter-spaced
    // style) is spacing between letters, and every gap beside such letters
    // is measured from that spacing: tracked letters read as one word, and
    // only a gap the word-gap size wider (or a space glyph) parts their
    // words. A spacing wider than kTrackMaxEm reads as word spaces between
    // single letters.
    std::vector<Scratch::Ink>& inks = s.Inks;
    const size_t count = inks.size();
    auto candidate = [&](size_t k) {
        const Scratch::Ink& ink = inks[k];
        inks[k].Candidate = !ink.Spaced && ink.Kind != Break::Cell && ink.Em > 0 &&
                            std::abs(ink.Gap) <= T::kTrackMaxEm * ink.Em && ink.SameRun;
    };
    if (count > 1) candidate(1);
    // One pass: whether gap k is a candidate is known one gap ahead, and
    // whether the gap before is a letter's when its run is looked up.
    for (size_t k = 1; k < count; ++k) {
        if (k + 1 < count) candidate(k + 1);
        Scratch::Ink& ink = inks[k];
        if (ink.Candidate) {
            double best = -1;
            for (size_t j : {k - 1, k + 1}) {
                // Gaps k - 1 and k + 1 share a run with gap k when the glyphs
                // between them do.
                if (j < 1 || j >= count || !inks[j].Candidate || !inks[std::max(j, k)].SameRun) continue;
                const double diff = std::abs(inks[j].Gap - ink.Gap);
                if (diff <= T::kTrackSpreadEm * ink.Em && (best < 0 || diff < best)) {
                    best = diff;
                    ink.Spacing = (inks[j].Gap + ink.Gap) / 2;
                }
            }
            ink.Letter = best >= 0;
        }
        // Runs of one font and size without a cell break, by ink.
        ink.Run = inks[k - 1].Run + (ink.Kind == Break::Cell || !ink.SameRun ? 1 : 0);
    }
    // Spacing shows in a stretch of at least kTrackMinGaps agreeing gaps:
    // fewer are as likely one-letter words between word spaces ("pays a
    // Deposit", "x > y").
    for (size_t k = 1; k < count;) {
        if (!inks[k].Letter) {
            ++k;
            continue;
        }
        size_t end = k + 1;
        while (end < count && inks[end].Letter && inks[end].Run == inks[end - 1].Run &&
               std::abs(inks[end].Gap - inks[end - 1].Gap) <= T::kTrackSpreadEm * inks[end].Em)
            ++end;
        if (end - k < static_cast<size_t>(T::kTrackMinGaps))
            for (size_t j = k; j < end; ++j) inks[j].Letter = false;
        k = end;
    }
    // The nearest letters of each gap's run, from the left here and from
    // the right below.
    for (size_t k = 2; k < count; ++k) {
        Scratch::Ink& ink = inks[k];
        if (inks[k - 1].Run == ink.Run) ink.LeftAt = inks[k - 1].Letter ? k - 1 : inks[k - 1].LeftAt;
    }
    // From the right, each gap measured once its nearest letters are known.
    for (size_t k = count; k-- > 1;) {
        Scratch::Ink& ink = inks[k];
        if (k + 1 < count && inks[k + 1].Run == ink.Run)
            ink.RightAt = inks[k + 1].Letter ? k + 1 : inks[k + 1].RightAt;
        if (ink.Spaced || ink.Kind == Break::Cell || ink.Em <= 0) continue;
        double spacing = 0;
        if (ink.Letter) {
            spacing = ink.Spacing;
        } else if (ink.LeftAt != SIZE_MAX || ink.RightAt != SIZE_MAX) {
            // The nearer side; the left one when both are as near.
            const size_t dl = ink.LeftAt == SIZE_MAX ? SIZE_MAX : k - ink.LeftAt;
            const size_t dr = ink.RightAt == SIZE_MAX ? SIZE_MAX : ink.RightAt - k;
            spacing = dl <= dr ? inks[ink.LeftAt].Spacing : inks[ink.RightAt].Spacing;
        }
        if (spacing == 0) continue;
        const double gap = ink.Gap - spacing;
        const bool overlap = ink.KnownWidths && ink.Gap < -T::kOverlapBreakEm * ink.Em;
        ink.Kind = gap >= ink.Threshold || overlap ? Break::Word : Break::None;
    }
}

void TextLayout::OpenLines(const int32_t* sorted, size_t n, Point direction, double across, int32_t row,
                           Scratch& s) {
    // Lines at the cell breaks; white space before a cell stays with the
    // cell before it. Their sizes first, so that each line's lists are
    // allocated once (its glyphs copied in one go).
    const std::vector<Scratch::Ink>& inks = s.Inks;
    const Scratch::Place* places = s.RowPlaces;
    std::vector<size_t>& sizes = s.LineSizes;
    std::vector<size_t>& words = s.LineWords;
    sizes.assign(1, 0);
    words.assign(1, inks.empty() ? 0 : 1);
    size_t lineFrom = 0;
    for (size_t k = 1; k < inks.size(); ++k) {
        if (inks[k].Kind == Break::Cell) {
            sizes.back() = inks[k].Pos - lineFrom;
            lineFrom = inks[k].Pos;
            sizes.push_back(0);
            words.push_back(1);
        } else if (inks[k].Kind == Break::Word) {
            ++words.back();
        }
    }
    sizes.back() = n - lineFrom;

    size_t nextInk = 0;
    // The position of the next ink glyph (none past the last).
    size_t nextInkPos = inks.empty() ? SIZE_MAX : inks[0].Pos;
    size_t opened = 0, lineStart = 0;
    int32_t line = -1;
    // The extent along the baseline of the open line's ink, and of all of
    // its glyphs (a line of white space or copies only); its largest size,
    // its glyphs and words so far.
    bool inkSeen = false, anySeen = false;
    double inkStart = 0, inkEnd = 0, allStart = 0, allEnd = 0;
    double lineEm = 0;
    int32_t linePos = 0, lineWord = -1;
    // The open line (lines_ grows only as a line is opened).
    LayoutLine* openLine = nullptr;
    auto close = [&] {
        if (line < 0) return;
        LayoutLine& l = lines_[static_cast<size_t>(line)];
        l.Start = inkSeen ? inkStart : anySeen ? allStart : 0;
        l.End = inkSeen ? inkEnd : anySeen ? allEnd : 0;
        l.Em = lineEm;
        inkSeen = anySeen = false;
    };
    auto open = [&] {
        close();
        lines_.emplace_back();
        LayoutLine& l = lines_.back();
        l.Direction = direction;
        l.Across = across;
        l.Row = row;
        // The line's glyphs are the row's from here to the next cell break.
        l.Glyphs.assign(sorted + lineStart, sorted + lineStart + sizes[opened]);
        lineStart += sizes[opened];
        l.Words.reserve(words[opened]);
        ++opened;
        line = static_cast<int32_t>(lines_.size() - 1);
        openLine = &l;
        lineEm = l.Em;
        linePos = 0;
        lineWord = -1;
    };
    open();
    bool inWord = false;
    bool any = false;
    for (size_t p = 0; p < n; ++p) {
        LayoutGlyph& g = glyphs_[static_cast<size_t>(sorted[p])];
        const bool isInk = p == nextInkPos;
        if (isInk) {
            const Break b = nextInk == 0 ? Break::None : inks[nextInk].Kind;
            if (b == Break::Cell && any) {
                open();
                openLine->AfterGutter = inks[nextInk].Gutter;
                inWord = false;
            }
            if (b != Break::None) inWord = false;
            ++nextInk;
            nextInkPos = nextInk < inks.size() ? inks[nextInk].Pos : SIZE_MAX;
        }
        LayoutLine& l = *openLine;
        const int32_t at = linePos++;
        g.Line = line;
        g.LinePos = at;
        const Scratch::Place& place = places[p];
        lineEm = std::max(lineEm, place.Em);
        const double start = place.Start, end = place.End;
        allStart = anySeen ? std::min(allStart, start) : start;
        allEnd = anySeen ? std::max(allEnd, end) : end;
        anySeen = true;
        if (!isInk) continue;
        inkStart = inkSeen ? std::min(inkStart, start) : start;
        inkEnd = inkSeen ? std::max(inkEnd, end) : end;
        inkSeen = true;
        any = true;
        if (!inWord) {
            l.Words.push_back({at, at});
            ++lineWord;
        }
        l.Words.back().Last = at;
        g.Word = lineWord;
        inWord = true;
    }
    close();
    // A copy takes the word of the glyph it copies, when on the same line.
    for (size_t p = 0; p < n; ++p) {
        if (!places[p].Duplicate) continue;
        LayoutGlyph& g = glyphs_[static_cast<size_t>(sorted[p])];
        const LayoutGlyph& original = glyphs_[static_cast<size_t>(g.DuplicateOf)];
        if (original.Line == g.Line) g.Word = original.Word;
    }
}

}  // namespace Vorn::Pagewright::Engine
