#pragma once

// Where a search text occurs in decoded text, the replaced text, and which
// characters of the new text came from a replacement. Plain UTF-16 strings;
// every position and length counts code units.
//
// A search is a regular expression when asked (see Regex.h for the dialect),
// otherwise ordinal: exact, or with each unit mapped to its invariant simple
// upper case when case is ignored (lengths never change). A word character
// is a unit of category Lu, Ll, Lt, Lm, Lo or Nd; anything else, "_" and
// surrogates included, bounds a word in the ordinal whole-word test. A
// whole-word regular expression runs as "\b(?:" + search + ")\b", where "_"
// is a word character.
//
// Nothing here raises for a bad pattern or absent text: an invalid pattern
// never matches and replaces nothing; a pattern that hits the regex limits
// counts as not matching and adds one warning per search to the context.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/match/Regex.h"
#include "text/model/FindReplacePair.h"
#include "text/model/PdfFindReplaceOptions.h"

namespace Vorn::Pagewright::Engine {

// A stretch of text: start from 0 and length, in code units.
struct TextRange {
    int32_t Start = 0;
    int32_t Length = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// One replaced occurrence: where the match was in the text before the
// replacement, its length, and the length of what replaced it.
struct ReplacementRecord {
    int32_t MatchStart = 0;
    int32_t MatchLength = 0;
    int32_t ReplacementLength = 0;
    friend bool operator==(const ReplacementRecord&, const ReplacementRecord&) = default;
};

struct AffixLengths {
    int32_t Prefix = 0;
    int32_t Suffix = 0;
    friend bool operator==(const AffixLengths&, const AffixLengths&) = default;
};

// State shared by the match calls of one engine run: compiled patterns are
// kept for reuse, and limit warnings go to the run's warning list, once per
// search text.
class MatchContext {
public:
    explicit MatchContext(std::vector<std::u16string>* warnings = nullptr) : warnings_(warnings) {}

    // The compiled pattern for a regular-expression search (wrapped for whole
    // words, caseless unless case-sensitive), or nullptr when it is invalid.
    // The pointer stays valid until the context dies.
    const Regex* GetRegex(std::u16string_view search, bool caseSensitive, bool wholeWord);
    // Records that running the search hit a limit.
    void ReportLimit(std::u16string_view search);

    // The warning text for a search that hit the limits.
    static std::u16string LimitWarning(std::u16string_view search);

private:
    // Cache entries past this count are dropped all at once.
    static constexpr size_t kMaxCached = 256;
    std::vector<std::u16string>* warnings_;
    std::unordered_map<std::u16string, std::unique_ptr<Regex>> cache_;
    std::vector<std::u16string> warned_;
};

class MatchFinder {
public:
    // The pattern a regular-expression search runs as.
    static std::u16string RegexPattern(std::u16string_view search, bool wholeWord);

    // Whether the text holds an occurrence. An empty search or text: false.
    // Ordinal whole word retries one unit after a rejected candidate.
    static bool IsMatch(std::u16string_view text, std::u16string_view search, bool caseSensitive,
                        bool wholeWord, bool regex, MatchContext* context = nullptr);

    // The ranges every pair matches (regex pairs when IsRegex or UseRegex;
    // empty searches skipped; empty regex matches kept; an ordinal pair goes
    // on after each candidate's whole length), sorted by start with
    // overlapping and touching ranges merged. An invalid pattern adds
    // nothing; a run cut off by a limit keeps the ranges found before it.
    static std::vector<TextRange> FindAllMatchPositions(std::u16string_view text,
                                                        const std::vector<FindReplacePair>& pairs,
                                                        const PdfFindReplaceOptions& options,
                                                        MatchContext* context = nullptr);

    // Matching reads the Latin presentation-form ligatures (U+FB00..FB06) as
    // their letters: a match that begins or ends inside one replaces the
    // whole ligature, its other letters written out beside the replacement.
    // Ranges are of the text as given.
    //
    // The text with every occurrence replaced (a regex replacement is a
    // template, Regex::Expand). With ranges: the ranges already there (of the
    // text before) are shifted by the replacements that end at or before
    // their start, then one range per non-empty inserted replacement is
    // appended. An empty search, an invalid pattern or a limit: the text
    // unchanged and the ranges untouched. *replaced (when given) grows by
    // the number of occurrences replaced. *matches (when given) receives the
    // stretches of the text replaced and the lengths of what replaced them.
    static std::u16string ApplyReplacement(std::u16string_view text, std::u16string_view search,
                                           std::u16string_view replacement, bool caseSensitive,
                                           bool wholeWord, bool regex,
                                           std::vector<TextRange>* ranges = nullptr,
                                           MatchContext* context = nullptr, int32_t* replaced = nullptr,
                                           std::vector<ReplacementRecord>* matches = nullptr);

    // The result, after the ranges of the text before it (when given) are
    // shifted by the records ending at or before their start and one range
    // per non-empty replacement is appended.
    static std::u16string ShiftRanges(std::u16string result, const std::vector<ReplacementRecord>& records,
                                      std::vector<TextRange>* ranges);

    // Ordinal replacement without a word test. An occurrence lying inside
    // text that already reads as the replacement (when the replacement
    // contains the search) is kept, so 'cat' -> 'cats' is idempotent.
    // Records, when given, receive one entry per replaced occurrence.
    static std::u16string ReplaceOrdinal(std::u16string_view text, std::u16string_view search,
                                         std::u16string_view replacement, bool caseSensitive,
                                         std::vector<ReplacementRecord>* records = nullptr);
    // The same for whole words only; a rejected candidate is retried one
    // unit later.
    static std::u16string ReplaceWholeWordOrdinal(std::u16string_view text,
                                                  std::u16string_view search,
                                                  std::u16string_view replacement,
                                                  bool caseSensitive,
                                                  std::vector<ReplacementRecord>* records = nullptr);

    // Whether the units just before start and just after start + length
    // (where the text has them) are both non-word characters.
    static bool IsWholeWordAt(std::u16string_view text, int32_t start, int32_t length);
    static bool IsWordCharacter(char16_t unit);

    // The ranges clipped to [0, textLength), sorted and merged; none when the
    // input is absent or empty or nothing remains. The input is not changed.
    static std::optional<std::vector<TextRange>> NormalizeStyledRanges(
        const std::vector<TextRange>* ranges, int32_t textLength);

    // Lengths of the common prefix and of the common suffix (never
    // overlapping the prefix within the shorter text); exact comparison.
    static AffixLengths CommonAffixes(std::u16string_view oldText, std::u16string_view newText);

    // The ranges of the new text that differ from the old: per differing run
    // when the lengths are equal; else the one middle range between the
    // common affixes, when there are affixes and the middle is not empty.
    // None for an empty new text or when no range results.
    static std::optional<std::vector<TextRange>> ComputeChangedRanges(std::u16string_view oldText,
                                                                      std::u16string_view newText);

    // Sorts by start and merges ranges that overlap or touch.
    static std::vector<TextRange> SortAndMerge(std::vector<TextRange> ranges);
};

}  // namespace Vorn::Pagewright::Engine
