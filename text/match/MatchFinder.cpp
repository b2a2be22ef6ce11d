/*
 * Finds and replaces plain text and regular expressions in UTF-16 text. IsMatch,
 * FindAllMatchPositions and ApplyReplacement share one scheme: a text with ligature forms is first
 * spelled out as letters, the same function runs on that spelling, and any positions are mapped
 * back to whole units of the original. Patterns are compiled through a MatchContext, which caches
 * them and warns about exceeded limits, or locally when there is none. Each replacement leaves a
 * ReplacementRecord in original coordinates, and ShiftRanges uses these to move the caller's
 * ranges along with the text.
 */
#include "text/match/MatchFinder.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "content/fonts/FontDecoder.h"
#include "core/support/Unicode.h"
#include "core/support/WarningList.h"

namespace Vorn::Pagewright::Engine {

namespace {

constexpr size_t npos = std::u16string_view::npos;

// Saturates at the int32 limits instead of wrapping, for sums made in 64 bits.
int32_t ClampToInt32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Lengths beyond INT32_MAX are capped there rather than turning negative.
int32_t Length32(size_t n) {
    return static_cast<int32_t>(std::min<size_t>(n, static_cast<size_t>(INT32_MAX)));
}

// First occurrence of needle (not empty) at or after start.
size_t Find(std::u16string_view text, std::u16string_view needle, size_t start, bool caseSensitive) {
    // A start equal to the size is allowed and finds nothing, so callers may step one past a
    // candidate at the very end.
    if (start > text.size()) return npos;
    return caseSensitive ? text.find(needle, start) : Unicode::IndexOfIgnoreCase(text, needle, start);
}

bool EqualAt(std::u16string_view text, size_t pos, std::u16string_view s, bool caseSensitive) {
    // The position is tested first, because text.size() - pos is unsigned and would wrap for a pos
    // past the end.
    if (pos > text.size() || text.size() - pos < s.size()) return false;
    const std::u16string_view part = text.substr(pos, s.size());
    return caseSensitive ? part == s : Unicode::EqualsIgnoreCase(part, s);
}

// Position of the search inside the replacement when the replacement is
// longer, else npos: the offset at which an earlier replacement would hold
// an occurrence.
size_t SearchInsideReplacement(std::u16string_view search, std::u16string_view replacement,
                               bool caseSensitive) {
    // For the search "cat" and the replacement "the cat" the result is 4. A replacement no longer
    // than the search has no room for other text around it.
    if (replacement.size() <= search.size()) return npos;
    return Find(replacement, search, 0, caseSensitive);
}

// Whether the occurrence is already part of a finished replacement. With k = 4, the "cat" at 4 in
// "the cat" is compared from 0 and recognised, so a second run does not make "the the cat" of it.
bool AlreadyReplaced(std::u16string_view text, size_t occurrence, size_t k,
                     std::u16string_view replacement, bool caseSensitive) {
    // An occurrence nearer to the start than k cannot have the replacement around it, and the
    // subtraction below would wrap.
    if (k == npos || occurrence < k) return false;
    return EqualAt(text, occurrence - k, replacement, caseSensitive);
}

// The compiled pattern of the context, or one compiled into local.
const Regex* ResolveRegex(MatchContext* context, std::optional<Regex>& local,
                          std::u16string_view search, bool caseSensitive, bool wholeWord) {
    // A pointer from the context belongs to its cache, one made here belongs to local, so local
    // must outlive its use. Null means that the pattern does not compile.
    if (context) return context->GetRegex(search, caseSensitive, wholeWord);
    local = Regex::Create(MatchFinder::RegexPattern(search, wholeWord), !caseSensitive);
    return local ? &*local : nullptr;
}

void NoteOutcome(MatchContext* context, RegexOutcome outcome, std::u16string_view search) {
    // Only an exceeded limit is reported, and only a context can take the report.
    if (outcome == RegexOutcome::LimitExceeded && context) context->ReportLimit(search);
}

// One pass from left to right over the source. Inserted text goes straight to the output and is
// not searched again, so a replacement that contains the search cannot feed itself.
template <bool WholeWord>
std::u16string ReplaceOrdinalImpl(std::u16string_view text, std::u16string_view search,
                                  std::u16string_view replacement, bool caseSensitive,
                                  std::vector<ReplacementRecord>* records) {
    // An empty search would break Find's precondition, and p would not advance past it.
    if (search.empty()) return std::u16string(text);
    const size_t k = SearchInsideReplacement(search, replacement, caseSensitive);
    std::u16string out;
    out.reserve(text.size());
    size_t p = 0;
    while (p < text.size()) {
        const size_t o = Find(text, search, p, caseSensitive);
        if (o == npos) {
            out.append(text.substr(p));
            break;
        }
        if constexpr (WholeWord) {
            if (!MatchFinder::IsWholeWordAt(text, Length32(o), Length32(search.size()))) {
                // Copy through the candidate's first unit and retry after it.
                out.append(text.substr(p, o + 1 - p));
                // Moving on by one unit lets an overlapping candidate count. Searching "a a" in
                // "ba a a", the candidate at 1 follows a letter and is rejected, while the one at
                // 3 is a whole word.
                p = o + 1;
                continue;
            }
        }
        // An occurrence already inside its replacement is copied as it stands and leaves no
        // record, so records count real changes only.
        if (AlreadyReplaced(text, o, k, replacement, caseSensitive)) {
            out.append(text.substr(p, o + search.size() - p));
        } else {
            out.append(text.substr(p, o - p));
            out.append(replacement);
            if (records)
                records->push_back(ReplacementRecord{Length32(o), Length32(search.size()),
                                                     Length32(replacement.size())});
        }
        // Stepping past the whole match keeps the records ascending and free of overlap, which
        // ShiftRanges depends on.
        p = o + search.size();
    }
    return out;
}

// A text with its presentation-form ligatures spelled out as letters, so
// that "office" drawn with an ffi glyph is found. From[d] is the unit of the
// text that spelled unit d came from (From[size] is the text's size); First[i]
// the first spelled unit of text unit i (First[size] the spelled size).
struct Spelled {
    std::u16string Text;
    std::vector<size_t> From;
    std::vector<size_t> First;

    // For "o", an ffi glyph, "c", "e", Text is "office", From is 0 1 1 1 2 3 4 and First is 0 1 4
    // 5 6.
    explicit Spelled(std::u16string_view text) {
        Text.reserve(text.size() + 8);
        From.reserve(text.size() + 9);
        First.reserve(text.size() + 1);
        for (size_t i = 0; i < text.size(); ++i) {
            First.push_back(Text.size());
            const std::u16string_view letters = FontDecoder::LigatureLetters(text[i]);
            if (letters.empty()) {
                Text += text[i];
                From.push_back(i);
            } else {
                Text.append(letters);
                From.insert(From.end(), letters.size(), i);
            }
        }
        // The closing entries let a range that ends at the end of the text, or an empty one there,
        // be looked up like any other.
        First.push_back(Text.size());
        From.push_back(text.size());
    }

    // The units of the text a spelled range [start, start + length) covers:
    // a range that begins or ends inside a ligature takes the whole glyph.
    // An empty range inside a ligature covers it; elsewhere it covers none.
    TextRange Cover(size_t start, size_t length) const {
        // In the spelled "office" above, "fi" at 2 with length 2 gives unit 1, length 1: the whole
        // ffi glyph. An empty range at 2 also covers that glyph, while one at 4, where "c" begins,
        // covers nothing.
        const size_t from = From[start];
        if (length == 0) return TextRange{Length32(from), First[from] == start ? 0 : 1};
        const size_t to = From[start + length - 1] + 1;
        return TextRange{Length32(from), Length32(to - from)};
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// MatchContext

const Regex* MatchContext::GetRegex(std::u16string_view search, bool caseSensitive, bool wholeWord) {
    // The two flags take a fixed place ahead of the search, so the same search under other options
    // gets an entry of its own and no search text can be mistaken for a flag.
    std::u16string key;
    key.reserve(search.size() + 2);
    key.push_back(caseSensitive ? u'C' : u'c');
    key.push_back(wholeWord ? u'W' : u'w');
    key.append(search);
    auto it = cache_.find(key);
    // The entry may hold null for a pattern that did not compile, which spares compiling it again
    // on every call.
    if (it != cache_.end()) return it->second.get();
    // Clearing destroys every cached Regex, so a pointer from an earlier call must not be used
    // after the next call to GetRegex.
    if (cache_.size() >= kMaxCached) cache_.clear();
    std::optional<Regex> compiled =
        Regex::Create(MatchFinder::RegexPattern(search, wholeWord), !caseSensitive);
    std::unique_ptr<Regex> entry = compiled ? std::make_unique<Regex>(std::move(*compiled)) : nullptr;
    // Taken before entry is moved into the map. The Regex lives on the heap, so the pointer holds
    // even when the map rearranges its entries.
    const Regex* result = entry.get();
    cache_.emplace(std::move(key), std::move(entry));
    return result;
}

// Warns once per search text for the life of the context. The search is remembered even when there
// is no warning list to add to.
void MatchContext::ReportLimit(std::u16string_view search) {
    for (const std::u16string& s : warned_)
        if (s == search) return;
    warned_.emplace_back(search);
    if (warnings_) WarningList::Add(*warnings_, LimitWarning(search));
}

std::u16string MatchContext::LimitWarning(std::u16string_view search) {
    std::u16string w = u"Regular expression '";
    w.append(search);
    w += u"' exceeded the match limit and was treated as not matching.";
    return w;
}

// ---------------------------------------------------------------------------
// MatchFinder

std::u16string MatchFinder::RegexPattern(std::u16string_view search, bool wholeWord) {
    // The group holds alternatives together: "cat|dog" becomes \b(?:cat|dog)\b, where without it
    // each \b would bind to one alternative only. Being non-capturing, it leaves the group numbers
    // used by replacements unchanged.
    if (!wholeWord) return std::u16string(search);
    std::u16string p = u"\\b(?:";
    p.append(search);
    p += u")\\b";
    return p;
}

// Judges a single UTF-16 unit and serves the plain whole-word test; patterns rely on \b instead.
bool MatchFinder::IsWordCharacter(char16_t unit) { return Unicode::IsLetterOrDigit(unit); }

// Looks at the units just before and just after the range. The edges of the text count as
// boundaries, so "cat" at 3 in "concat" fails on the "n" before it and passes at the end.
bool MatchFinder::IsWholeWordAt(std::u16string_view text, int32_t start, int32_t length) {
    // 64-bit arithmetic keeps start + length from overflowing.
    const int64_t n = static_cast<int64_t>(text.size());
    const int64_t before = static_cast<int64_t>(start) - 1;
    const int64_t after = static_cast<int64_t>(start) + length;
    if (before >= 0 && before < n && IsWordCharacter(text[static_cast<size_t>(before)])) return false;
    if (after >= 0 && after < n && IsWordCharacter(text[static_cast<size_t>(after)])) return false;
    return true;
}

bool MatchFinder::IsMatch(std::u16string_view text, std::u16string_view search, bool caseSensitive,
                          bool wholeWord, bool regex, MatchContext* context) {
    if (search.empty() || text.empty()) return false;
    // A yes or no needs no mapping back, so the spelled text alone will do.
    if (FontDecoder::HasLigatureForms(text))
        return IsMatch(Spelled(text).Text, search, caseSensitive, wholeWord, regex, context);
    if (regex) {
        std::optional<Regex> local;
        const Regex* re = ResolveRegex(context, local, search, caseSensitive, wholeWord);
        // A pattern that does not compile matches nothing.
        if (!re) return false;
        RegexOutcome outcome = RegexOutcome::Ok;
        const bool found = re->IsMatch(text, &outcome);
        NoteOutcome(context, outcome, search);
        return found;
    }
    size_t o = Find(text, search, 0, caseSensitive);
    if (o == npos) return false;
    if (!wholeWord) return true;
    while (o != npos) {
        if (IsWholeWordAt(text, Length32(o), Length32(search.size()))) return true;
        // Overlapping candidates are tried.
        o = Find(text, search, o + 1, caseSensitive);
    }
    return false;
}

// Collects the matches of all pairs and merges those that overlap or touch, so a returned range
// does not tell which pair it came from or how many matches it holds.
std::vector<TextRange> MatchFinder::FindAllMatchPositions(std::u16string_view text,
                                                          const std::vector<FindReplacePair>& pairs,
                                                          const PdfFindReplaceOptions& options,
                                                          MatchContext* context) {
    if (FontDecoder::HasLigatureForms(text)) {
        const Spelled spelled(text);
        std::vector<TextRange> found = FindAllMatchPositions(spelled.Text, pairs, options, context);
        for (TextRange& range : found)
            range = spelled.Cover(static_cast<size_t>(range.Start), static_cast<size_t>(range.Length));
        // Widening to whole glyphs can bring ranges together, so they are merged again. In
        // "office" with an ffi glyph, "o" at 0 and "i" at 3 are apart when spelled, but cover
        // units 0 and 1 and become one range of length 2.
        return found.empty() ? found : SortAndMerge(std::move(found));
    }
    std::vector<TextRange> found;
    const bool cs = options.CaseSensitive;
    const bool ww = options.WholeWordOnly;
    for (const FindReplacePair& pair : pairs) {
        const std::u16string_view search = pair.Search;
        if (search.empty()) continue;
        if (pair.IsRegex || options.UseRegex) {
            std::optional<Regex> local;
            const Regex* re = ResolveRegex(context, local, search, cs, ww);
            // A pair whose pattern does not compile is skipped, and the other pairs are still
            // searched.
            if (!re) continue;
            std::vector<RegexMatch> matches;
            const RegexOutcome outcome = re->Matches(text, matches);
            for (const RegexMatch& m : matches) found.push_back(TextRange{m.Index, m.Length});
            NoteOutcome(context, outcome, search);
            continue;
        }
        const size_t len = search.size();
        size_t p = 0;
        // The size is compared before subtracting, since a search longer than the text would make
        // the unsigned difference wrap.
        while (text.size() >= len && text.size() - len >= p) {
            const size_t o = Find(text, search, p, cs);
            if (o == npos) break;
            if (!ww || IsWholeWordAt(text, Length32(o), Length32(len)))
                found.push_back(TextRange{Length32(o), Length32(len)});
            // A rejected candidate also skips its whole length.
            p = o + len;
        }
    }
    if (found.empty()) return found;
    return SortAndMerge(std::move(found));
}

// The outputs behave differently: ranges are moved and extended, replaced is added to, matches is
// overwritten. The early returns, for an empty search, a pattern that fails to compile or run
// through, or a ligature text without replacements, hand back the text and leave all three
// untouched.
std::u16string MatchFinder::ApplyReplacement(std::u16string_view text, std::u16string_view search,
                                             std::u16string_view replacement, bool caseSensitive,
                                             bool wholeWord, bool regex, std::vector<TextRange>* ranges,
                                             MatchContext* context, int32_t* replaced,
                                             std::vector<ReplacementRecord>* matches) {
    if (search.empty()) return std::u16string(text);
    std::vector<ReplacementRecord> records;
    std::u16string result;
    if (FontDecoder::HasLigatureForms(text)) {
        const Spelled spelled(text);
        std::vector<ReplacementRecord> found;
        int32_t count = 0;
        // The inner call gets no ranges, because its positions refer to the spelled text and not
        // to the caller's.
        const std::u16string out = ApplyReplacement(spelled.Text, search, replacement, caseSensitive, wholeWord,
                                                    regex, nullptr, context, &count, &found);
        // Returns the original and not the spelled output, so that ligatures survive where nothing
        // was replaced.
        if (found.empty()) return std::u16string(text);
        // Each glyph a match touches is replaced as a whole: the letters of
        // a ligature outside the match are written out beside the
        // replacement. Matches touching one glyph form one group.
        size_t kept = 0;
        // Length change of the matches handled so far, which leads from a spelled position to the
        // matching one in out.
        int64_t delta = 0;
        for (size_t k = 0; k < found.size();) {
            TextRange cover = spelled.Cover(static_cast<size_t>(found[k].MatchStart),
                                            static_cast<size_t>(found[k].MatchLength));
            size_t last = k;
            while (last + 1 < found.size()) {
                const TextRange next = spelled.Cover(static_cast<size_t>(found[last + 1].MatchStart),
                                                     static_cast<size_t>(found[last + 1].MatchLength));
                // A match starting at or past the end of the covered units belongs to the next
                // group.
                if (next.Start >= cover.Start + cover.Length) break;
                cover.Length = std::max(cover.Length, next.Start + next.Length - cover.Start);
                ++last;
            }
            const size_t from = static_cast<size_t>(cover.Start), to = from + static_cast<size_t>(cover.Length);
            // Text between groups comes from the original, so ligatures that no match touches stay
            // single glyphs.
            result.append(text.substr(kept, from - kept));
            const size_t pieceStart = result.size();
            // The group in the spelled text, then in its replaced form.
            size_t d = spelled.First[from];
            // Replacing "f" by "ph" in "office" with an ffi glyph, both matches form one group
            // over unit 1. The loop writes "ph" twice, taking the second from out at 2 + 1 = 3,
            // and the leftover "i" follows, giving "phphi".
            for (size_t j = k; j <= last; ++j) {
                const ReplacementRecord& r = found[j];
                const int64_t at = int64_t{r.MatchStart} + delta;
                // Letters between two matches of the group come from the spelling, as their glyph
                // is being replaced.
                result.append(spelled.Text, d, static_cast<size_t>(r.MatchStart) - d);
                result.append(out, static_cast<size_t>(at), static_cast<size_t>(r.ReplacementLength));
                d = static_cast<size_t>(r.MatchStart) + static_cast<size_t>(r.MatchLength);
                delta += int64_t{r.ReplacementLength} - r.MatchLength;
            }
            const size_t groupEnd = spelled.First[to];
            if (groupEnd > d) result.append(spelled.Text, d, groupEnd - d);
            // The record speaks of units of the original text. In the example it is start 1,
            // length 1, replacement length 5.
            records.push_back(ReplacementRecord{cover.Start, cover.Length, Length32(result.size() - pieceStart)});
            kept = to;
            k = last + 1;
        }
        result.append(text.substr(kept));
        // Counts the matches and not the groups, so the example adds 2 though it leaves one
        // record.
        if (replaced) *replaced = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, int64_t{*replaced} + count));
        if (matches) *matches = records;
        return ShiftRanges(std::move(result), records, ranges);
    } else if (regex) {
        std::optional<Regex> local;
        const Regex* re = ResolveRegex(context, local, search, caseSensitive, wholeWord);
        if (!re) return std::u16string(text);
        // The callback expands the replacement for each match and notes its final length, which
        // can differ from match to match when groups are inserted.
        const RegexOutcome outcome = re->Replace(
            text,
            [&](const RegexMatch& m) {
                std::u16string expanded = re->Expand(replacement, text, m);
                if (ranges || replaced || matches)
                    records.push_back(
                        ReplacementRecord{m.Index, m.Length, Length32(expanded.size())});
                return expanded;
            },
            result);
        // Output and records gathered up to this point are dropped together, so the caller does
        // not see a half-replaced text.
        if (outcome != RegexOutcome::Ok) {
            NoteOutcome(context, outcome, search);
            return std::u16string(text);
        }
    } else {
        std::vector<ReplacementRecord>* rec = ranges || replaced || matches ? &records : nullptr;
        result = wholeWord ? ReplaceWholeWordOrdinal(text, search, replacement, caseSensitive, rec)
                           : ReplaceOrdinal(text, search, replacement, caseSensitive, rec);
    }
    // Adds to the caller's count, which must therefore be set beforehand, and caps the sum at
    // INT32_MAX.
    if (replaced)
        *replaced = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, int64_t{*replaced} + static_cast<int64_t>(records.size())));
    if (matches) *matches = records;
    return ShiftRanges(std::move(result), records, ranges);
}

// Moves the caller's ranges to where their text now stands, then appends one range per
// replacement. With "a" replaced by "xyz" in "a b a c", a range at 6 moves by 2 + 2 to 10, and {0,
// 3} and {6, 3} are added. Lengths of existing ranges are kept.
std::u16string MatchFinder::ShiftRanges(std::u16string result, const std::vector<ReplacementRecord>& records,
                                        std::vector<TextRange>* ranges) {
    if (!ranges) return result;

    // Records are left to right and do not overlap, so their match ends
    // ascend: a range moves by the running delta of the records ending at
    // or before its start.
    std::vector<int64_t> ends, deltas;
    ends.reserve(records.size());
    deltas.reserve(records.size());
    int64_t d = 0;
    for (const ReplacementRecord& r : records) {
        d += static_cast<int64_t>(r.ReplacementLength) - r.MatchLength;
        ends.push_back(static_cast<int64_t>(r.MatchStart) + r.MatchLength);
        deltas.push_back(d);
    }
    for (TextRange& range : *ranges) {
        // The search is for ends above Start, so a match ending exactly at the range's start still
        // moves it, while one that the range starts inside does not.
        const auto it = std::upper_bound(ends.begin(), ends.end(), static_cast<int64_t>(range.Start));
        if (it == ends.begin()) continue;
        const int64_t shift = deltas[static_cast<size_t>(it - ends.begin() - 1)];
        range.Start = ClampToInt32(static_cast<int64_t>(range.Start) + shift);
    }
    // Starts over because a replacement's own position depends only on the records before it; d is
    // raised after the push for that reason. Appending after the loop above keeps the new ranges
    // from being shifted too.
    d = 0;
    for (const ReplacementRecord& r : records) {
        if (r.ReplacementLength > 0)
            ranges->push_back(TextRange{ClampToInt32(r.MatchStart + d), r.ReplacementLength});
        d += static_cast<int64_t>(r.ReplacementLength) - r.MatchLength;
    }
    return result;
}

std::u16string MatchFinder::ReplaceOrdinal(std::u16string_view text, std::u16string_view search,
                                           std::u16string_view replacement, bool caseSensitive,
                                           std::vector<ReplacementRecord>* records) {
    return ReplaceOrdinalImpl<false>(text, search, replacement, caseSensitive, records);
}

std::u16string MatchFinder::ReplaceWholeWordOrdinal(std::u16string_view text,
                                                    std::u16string_view search,
                                                    std::u16string_view replacement,
                                                    bool caseSensitive,
                                                    std::vector<ReplacementRecord>* records) {
    return ReplaceOrdinalImpl<true>(text, search, replacement, caseSensitive, records);
}

// Returns ranges ordered by start with a gap between neighbours. Touching ones are joined as well:
// {0, 2} and {2, 3} become {0, 5}, while {0, 2} and {3, 1} stay apart.
std::vector<TextRange> MatchFinder::SortAndMerge(std::vector<TextRange> ranges) {
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const TextRange& a, const TextRange& b) { return a.Start < b.Start; });
    std::vector<TextRange> merged;
    if (ranges.empty()) return merged;
    int64_t start = ranges[0].Start;
    int64_t end = start + ranges[0].Length;
    for (size_t i = 1; i < ranges.size(); ++i) {
        const int64_t s = ranges[i].Start;
        const int64_t e = s + ranges[i].Length;
        if (s <= end) {
            // The larger end wins, since a range may lie wholly inside the one before it.
            end = std::max(end, e);
        } else {
            merged.push_back(TextRange{ClampToInt32(start), ClampToInt32(end - start)});
            start = s;
            end = e;
        }
    }
    // The last run is still open when the loop ends.
    merged.push_back(TextRange{ClampToInt32(start), ClampToInt32(end - start)});
    return merged;
}

// Clips the ranges to the text and merges them. With a length of 10, {-2, 5} becomes {0, 3} and
// {8, 6} becomes {8, 2}. When nothing remains the result is nullopt, so a returned list is not
// empty.
std::optional<std::vector<TextRange>> MatchFinder::NormalizeStyledRanges(
    const std::vector<TextRange>* ranges, int32_t textLength) {
    if (!ranges || ranges->empty()) return std::nullopt;
    std::vector<TextRange> clipped;
    for (const TextRange& r : *ranges) {
        const int64_t s = std::max<int64_t>(r.Start, 0);
        // The end is reckoned from the unclipped Start, so a part before the text shortens the
        // range instead of shifting it.
        const int64_t e = std::min<int64_t>(static_cast<int64_t>(r.Start) + r.Length, textLength);
        if (s >= e) continue;
        clipped.push_back(TextRange{static_cast<int32_t>(s), static_cast<int32_t>(e - s)});
    }
    if (clipped.empty()) return std::nullopt;
    return SortAndMerge(std::move(clipped));
}

AffixLengths MatchFinder::CommonAffixes(std::u16string_view oldText, std::u16string_view newText) {
    const size_t m = std::min(oldText.size(), newText.size());
    size_t prefix = 0;
    while (prefix < m && oldText[prefix] == newText[prefix]) ++prefix;
    size_t suffix = 0;
    // Limiting the suffix to what the prefix left keeps the two from overlapping in the shorter
    // text: "aa" and "aaa" give prefix 2 and suffix 0.
    while (suffix < m - prefix &&
           oldText[oldText.size() - 1 - suffix] == newText[newText.size() - 1 - suffix])
        ++suffix;
    return AffixLengths{Length32(prefix), Length32(suffix)};
}

// Ranges refer to the new text. Texts of equal length are compared unit by unit, so "cat sat" to
// "cot sit" gives {1, 1} and {5, 1}. Otherwise one range spans what lies between the common ends:
// "abcd" to "abXYd" gives {2, 2}.
std::optional<std::vector<TextRange>> MatchFinder::ComputeChangedRanges(std::u16string_view oldText,
                                                                        std::u16string_view newText) {
    if (newText.empty()) return std::nullopt;
    std::vector<TextRange> ranges;
    if (oldText.size() == newText.size()) {
        size_t i = 0;
        while (i < newText.size()) {
            if (oldText[i] == newText[i]) {
                ++i;
                continue;
            }
            const size_t start = i;
            while (i < newText.size() && oldText[i] != newText[i]) ++i;
            ranges.push_back(TextRange{Length32(start), Length32(i - start)});
        }
    } else {
        const AffixLengths a = CommonAffixes(oldText, newText);
        const int64_t changed = static_cast<int64_t>(newText.size()) - a.Prefix - a.Suffix;
        // Without a common end, or when text was only removed, there is no range to name. A
        // nullopt therefore does not mean that the texts are equal.
        if ((a.Prefix > 0 || a.Suffix > 0) && changed > 0)
            ranges.push_back(TextRange{a.Prefix, ClampToInt32(changed)});
    }
    if (ranges.empty()) return std::nullopt;
    return ranges;
}

}  // namespace Vorn::Pagewright::Engine
