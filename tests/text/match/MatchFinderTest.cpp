/*
 * Checks how MatchFinder finds, replaces and tracks ranges in UTF-16 text, for literal searches
 * and regular expressions. The main table holds one call per row. The helpers M, F and A fill the
 * rows, and a single loop runs each against IsMatch, FindAllMatchPositions or ApplyReplacement,
 * comparing ranges as short strings. Further tests cover what a table row cannot hold: replacement
 * records, the match limit with its warning, and the pattern cache of MatchContext. The last test
 * covers the range arithmetic, from clipping and merging through common affixes and changed ranges
 * to word bounds.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/support/Text.h"
#include "text/match/MatchFinder.h"
#include "support/Utf8Text.h"

namespace Vorn::Pagewright::Engine {
namespace {

using Vorn::Pagewright::Testing::Utf8Text::U8;

// Ranges are written in the order they come, without sorting, so a comparison of two such strings
// also checks order. {1,3} then {5,1} gives "(1,3)(5,1)", and an empty list gives "".
std::string Show(const std::vector<TextRange>& ranges) {
    std::string s;
    for (const TextRange& r : ranges)
        s += "(" + std::to_string(r.Start) + "," + std::to_string(r.Length) + ")";
    return s;
}
// Keeps an absent result apart from a present but empty list: the first reads "none", the second
// "". The range tests at the end rely on that difference.
std::string Show(const std::optional<std::vector<TextRange>>& ranges) {
    return ranges ? Show(*ranges) : "none";
}

// Selects the branch of the table loop, and with it which of the optional Case fields are read;
// fields belonging to another operation are ignored.
enum class Op { IsMatch, FindAll, Apply };

// One call of a match operation. Flags: C case-sensitive, W whole word,
// R regex. FindAll searches `pairs` when given, else the one pair of
// search/regex with UseRegex off.
struct Case {
    // The helpers below initialise the first five or six members by position, so label, op, text,
    // search, flags and replacement must stay in this order.
    const char* label;
    Op op;
    // Positions count UTF-16 code units, so a character outside the basic plane, such as U+1F600,
    // takes two.
    std::u16string text;
    std::u16string search;
    // Letters may come in any order; an empty string means a literal search that ignores case and
    // accepts parts of words.
    const char* flags;
    std::u16string replacement = u"";
    // When this is not empty, search is not used at all, which is why such rows pass u"" for it.
    std::vector<FindReplacePair> pairs = {};
    // Positions refer to the text before the replacement; the call updates the list in place.
    std::vector<TextRange> ranges = {};  // Apply: ranges before the call
    bool found = false;                  // IsMatch
    std::u16string newText = u"";        // Apply
    // An empty string is a real expectation here: the call must leave no ranges.
    std::string expectedRanges = "";     // FindAll result / Apply ranges after
};

// Builds an IsMatch row; the expected answer is set by name because it lies behind members that
// keep their defaults.
Case M(const char* label, std::u16string text, std::u16string search, const char* flags, bool found) {
    Case c{label, Op::IsMatch, std::move(text), std::move(search), flags};
    c.found = found;
    return c;
}
// Builds a FindAll row. With pairs given, the R flag has no effect, since each pair carries its
// own regex setting.
Case F(const char* label, std::u16string text, std::u16string search, const char* flags, std::string expected,
       std::vector<FindReplacePair> pairs = {}) {
    Case c{label, Op::FindAll, std::move(text), std::move(search), flags};
    c.expectedRanges = std::move(expected);
    c.pairs = std::move(pairs);
    return c;
}
// Builds an Apply row. Expected ranges list the surviving earlier ranges first and the new ones
// after them, so they need not be in text order.
Case A(const char* label, std::u16string text, std::u16string search, const char* flags,
       std::u16string replacement, std::u16string newText, std::string expected,
       std::vector<TextRange> ranges = {}) {
    Case c{label, Op::Apply, std::move(text), std::move(search), flags, std::move(replacement)};
    c.newText = std::move(newText);
    c.expectedRanges = std::move(expected);
    c.ranges = std::move(ranges);
    return c;
}

bool Has(const char* flags, char f) { return std::string(flags).find(f) != std::string::npos; }

TEST(MatchFinder, EdgeCaseTable) {
    const Case cases[] = {
        // Case-insensitive search on both paths.
        M("ignore case ordinal", u"xabcx", u"ABC", "", true),
        M("ignore case regex", u"xabcx", u"ABC", "R", true),
        M("case-sensitive ordinal", u"xabcx", u"ABC", "C", false),
        M("case-sensitive regex", u"xabcx", u"ABC", "CR", false),
        F("ignore case ranges", u"xabcx", u"ABC", "", "(1,3)"),
        M("É finds é ordinally", u"caf\u00E9", u"CAF\u00C9", "", true),
        M("É is not é when case counts", u"caf\u00E9", u"caf\u00C9", "C", false),
        F("é regex caseless", u"un caf\u00C9", u"caf\u00E9", "R", "(3,4)"),
        A("é caseless replace", u"CAF\u00C9 caf\u00E9", u"caf\u00E9", "", u"tea", u"tea tea", "(0,3)(4,3)"),
        // Ordinal whole words: letters (accented too) and digits are word
        // characters, "_" is not; the regex \b counts "_".
        M("word: a cat.", u"a cat.", u"cat", "CW", true),
        M("word: cat", u"cat", u"cat", "CW", true),
        M("word: cats", u"cats", u"cat", "CW", false),
        M("word: concat", u"concat", u"cat", "CW", false),
        M("word: accented neighbour", u"\u00E9cat", u"cat", "CW", false),
        M("word: digit neighbour", u"cat1", u"cat", "CW", false),
        M("word: cat_1 ordinal", u"cat_1", u"cat", "CW", true),
        F("word: cat_1 ordinal ranges", u"cat_1", u"cat", "CW", "(0,3)"),
        M("word: cat_1 regex", u"cat_1", u"cat", "CWR", false),
        F("word: regex a cat.", u"a cat.", u"c.t", "CWR", "(2,3)"),
        M("word: surrogate bounds", u"\U0001F600cat\U0001F600", u"cat", "CW", true),
        // Rejected whole-word candidates: IsMatch retries one unit later,
        // FindAllMatchPositions skips the candidate's length.
        M("a a: IsMatch", u"ba a a", u"a a", "CW", true),
        F("a a: FindAll", u"ba a a", u"a a", "CW", ""),
        A("word: replace", u"concat cat cats cat", u"cat", "CW", u"dog", u"concat dog cats dog",
          "(7,3)(16,3)"),
        // Pairs merge when they overlap or touch.
        F("overlapping pairs", u"abcd", u"", "C", "(0,3)", {{u"ab", u"", false}, {u"bc", u"", false}}),
        F("touching pairs", u"abcd", u"", "C", "(0,4)", {{u"cd", u"", false}, {u"ab", u"", false}}),
        F("separate pairs", u"abcd", u"", "C", "(0,1)(3,1)", {{u"d", u"", false}, {u"a", u"", false}}),
        F("empty search skipped", u"abcd", u"", "C", "(2,1)",
          {{u"", u"x", false}, {u"", u"x", true}, {u"c", u"", false}}),
        F("ordinal pair repeats", u"aaaa", u"aa", "C", "(0,4)"),
        // A bad pattern raises nothing and adds nothing.
        F("bad parenthesis among pairs", u"abc", u"", "C", "(2,1)", {{u"(b", u"", true}, {u"c", u"", false}}),
        M("bad parenthesis IsMatch", u"a(b", u"(b", "CR", false),
        A("bad parenthesis Apply", u"a(b", u"(b", "CR", u"x", u"a(b", "(0,1)", {{0, 1}}),
        // Regular-expression replacement with group references.
        A("(\\d+) -> #$1", u"a12", u"(\\d+)", "CR", u"#$1", u"a#12", "(1,3)"),
        A("regex whole word replace", u"cat_1 cat", u"cat", "CWR", u"[$&]", u"cat_1 [cat]", "(6,5)"),
        // Idempotence: an occurrence inside an earlier replacement is kept.
        A("ab -> abc", u"abc ab", u"ab", "C", u"abc", u"abc abc", "(4,3)"),
        A("ab -> abc again", u"abc abc", u"ab", "C", u"abc", u"abc abc", ""),
        A("cat -> cats", u"cat cats", u"cat", "C", u"cats", u"cats cats", "(0,4)"),
        A("cat -> cats whole word", u"cats", u"cat", "CW", u"cats", u"cats", ""),
        A("CAT -> cats caseless", u"CATS cat", u"cat", "", u"cats", u"CATS cats", "(5,4)"),
        // Range shifting: earlier ranges move by the replacements ending at
        // or before their start.
        A("shift by a match before", u"xbcdef", u"x", "C", u"XYZ", u"XYZbcdef", "(4,2)(0,3)", {{2, 2}}),
        A("no shift by a match after", u"abcdex", u"x", "C", u"XYZ", u"abcdeXYZ", "(2,2)(5,3)", {{2, 2}}),
        A("no shift by an overlapping match", u"abcd", u"bc", "C", u"", u"ad", "(2,2)", {{2, 2}}),
        A("deletion shifts left, adds nothing", u"a--b--c", u"--", "C", u"", u"abc", "(2,1)", {{6, 1}}),
        // Empty regex matches are kept as ranges and replaced.
        F("empty matches FindAll", u"ab", u"x*", "CR", "(0,0)(1,0)(2,0)"),
        F("empty matches merge into touching", u"baaac", u"a*", "CR", "(0,0)(1,3)(5,0)"),
        A("empty matches Apply", u"ab", u"x*", "CR", u"-", u"-a-b-", "(0,1)(2,1)(4,1)"),
        M("empty text IsMatch", u"", u"x*", "CR", false),
        M("empty search IsMatch", u"abc", u"", "C", false),
        A("empty search Apply", u"abc", u"", "C", u"x", u"abc", "(1,1)", {{1, 1}}),
        // Lone surrogates are ordinary units for ordinal search and never
        // match in a pattern; positions are code units.
        F("lone surrogate ordinal",
          u"a\xD800"
          u"b\xD800",
          u"\xD800", "", "(1,1)(3,1)"),
        A("lone surrogate replace",
          u"a\xD800"
          u"b",
          u"\xD800", "C", u"?", u"a?b", "(1,1)"),
        F("regex beside lone surrogate",
          u"\xDC00"
          u"b\U0001F600b",
          u"b", "CR", "(1,1)(4,1)"),
        A("regex dot over a pair", u"x\U0001F600y", u"x.y", "CR", u"<$&>", u"<x\U0001F600y>", "(0,6)"),
        // \uhhhh escapes.
        F("\\u escape", u"xAx", u"\\u0041", "CR", "(1,1)"),
        A("\\u pair escape", u"a\U0001F600", u"\\uD83D\\uDE00", "CR", u"!", u"a!", "(1,1)"),
        M("\\u caseless", u"\u00C9t\u00E9", u"^\\u00e9", "R", true),
        // Presentation-form ligatures read as their letters; a match cutting
        // one replaces the whole glyph and writes its other letters out.
        M("ffi ligature", u"o\uFB03ce", u"office", "CW", true),
        M("ffi caseless", u"O\uFB03CE", u"office", "", true),
        M("ff then i", u"e\uFB00icient", u"efficient", "C", true),
        M("ligature letters are word characters", u"o\uFB03ce", u"ce", "CW", false),
        F("ligature range covers the glyph", u"an o\uFB03ce", u"fic", "C", "(4,2)"),
        F("regex over a ligature", u"a \uFB02uent", u"fl\\w+", "CR", "(2,5)"),
        A("whole ligature word", u"our o\uFB03ce", u"office", "C", u"bureau", u"our bureau", "(4,6)"),
        A("match starts inside", u"o\uFB03ce", u"fice", "C", u"X", u"ofX", "(1,2)"),
        A("match ends inside", u"o\uFB03ce", u"of", "C", u"X", u"Xfice", "(0,3)"),
        A("two matches in one glyph", u"o\uFB00ce", u"f", "C", u"ph", u"ophphce", "(1,4)"),
        A("st ligature", u"fa\uFB06", u"fast", "C", u"quick", u"quick", "(0,5)"),
        A("untouched ligature kept", u"\uFB01ne o\uFB03ce", u"office", "C", u"bureau",
          u"\uFB01ne bureau", "(0,2)(4,6)", {{0, 2}}),
        A("regex across a ligature", u"e\uFB03cient", u"ef+i", "CR", u"E", u"Ecient", "(0,1)"),
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const bool cs = Has(c.flags, 'C'), ww = Has(c.flags, 'W'), re = Has(c.flags, 'R');
        const std::string label = "case " + std::to_string(i) + " " + c.label;
        // A new context for each row, so no row can depend on patterns compiled for an earlier
        // one.
        MatchContext context;
        switch (c.op) {
            case Op::IsMatch:
                EXPECT_EQ(MatchFinder::IsMatch(c.text, c.search, cs, ww, re), c.found) << label;
                // The context is optional and must not change the answer, so the same call is made
                // with and without it.
                EXPECT_EQ(MatchFinder::IsMatch(c.text, c.search, cs, ww, re, &context), c.found) << label;
                break;
            case Op::FindAll: {
                PdfFindReplaceOptions options;
                options.CaseSensitive = cs;
                options.WholeWordOnly = ww;
                std::vector<FindReplacePair> pairs = c.pairs;
                // The replacement is left empty here, so no occurrence can count as already
                // replaced.
                if (pairs.empty()) pairs.push_back(FindReplacePair{c.search, u"", re});
                EXPECT_EQ(Show(MatchFinder::FindAllMatchPositions(c.text, pairs, options)), c.expectedRanges)
                    << label;
                // UseRegex makes every pair a pattern.
                if (re && c.pairs.empty()) {
                    // The regex setting moves from the pair to the options, and the same ranges
                    // must come back. Rows with their own pairs are left out because their literal
                    // searches would turn into patterns.
                    options.UseRegex = true;
                    pairs[0].IsRegex = false;
                    EXPECT_EQ(Show(MatchFinder::FindAllMatchPositions(c.text, pairs, options, &context)),
                              c.expectedRanges)
                        << label << " (UseRegex)";
                }
                break;
            }
            case Op::Apply: {
                // A copy, because the call changes the list and the table is const. For example,
                // deleting both "--" from "a--b--c" moves {6,1} left by two units twice, to (2,1).
                std::vector<TextRange> ranges = c.ranges;
                const std::u16string out = MatchFinder::ApplyReplacement(c.text, c.search, c.replacement, cs,
                                                                         ww, re, &ranges, &context);
                EXPECT_EQ(U8(out), U8(c.newText)) << label;
                // Checks shifted and added ranges together. For "xbcdef" with "x" replaced by
                // "XYZ", {2,2} moves by the two extra units to (4,2), then the new (0,3) is
                // appended.
                EXPECT_EQ(Show(ranges), c.expectedRanges) << label;
                // Tracking ranges must not influence the text, so leaving out both the list and
                // the context gives the same result.
                EXPECT_EQ(U8(MatchFinder::ApplyReplacement(c.text, c.search, c.replacement, cs, ww, re)),
                          U8(c.newText))
                    << label << " (no ranges)";
                break;
            }
        }
    }
}

TEST(MatchFinder, ReplacementRecordsOfTheOrdinalPaths) {
    std::vector<ReplacementRecord> records;
    EXPECT_EQ(U8(MatchFinder::ReplaceOrdinal(u"abc ab", u"ab", u"abc", true, &records)), "abc abc");
    // A record holds the start, the length replaced and the length written. The "ab" at 0 already
    // reads as "abc" and leaves no record; the one at 4 turns two units into three.
    EXPECT_EQ(records, (std::vector<ReplacementRecord>{{4, 2, 3}}));

    records.clear();
    // The candidate at 1 fails because "b" stands before it. The next one, at 3, overlaps it, so
    // the search must resume inside the rejected candidate; skipping its three units would replace
    // the "a a" at 5 instead.
    EXPECT_EQ(U8(MatchFinder::ReplaceWholeWordOrdinal(u"ba a a a", u"a a", u"X", true, &records)), "ba X a");
    EXPECT_EQ(records, (std::vector<ReplacementRecord>{{3, 3, 1}}));

    // Empty searches never loop.
    EXPECT_EQ(U8(MatchFinder::ReplaceOrdinal(u"abc", u"", u"x", true)), "abc");
    EXPECT_EQ(U8(MatchFinder::ReplaceWholeWordOrdinal(u"abc", u"", u"x", false)), "abc");
}

TEST(MatchFinder, RunawayPatternCountsAsNoMatchWithOneWarning) {
    // The closing "b" keeps "$" from matching after the run of "a", so a backtracking matcher
    // tries the very many ways to split 40 letters among the nested repeats.
    const std::u16string text = std::u16string(40, u'a') + u"b";
    const std::u16string search = u"(a+)+$";
    std::vector<std::u16string> warnings;
    // The context reports into this vector through its address, so the vector is declared first
    // and outlives it.
    MatchContext context(&warnings);
    PdfFindReplaceOptions options;
    options.UseRegex = true;
    EXPECT_FALSE(MatchFinder::IsMatch(text, search, true, false, true, &context));
    // A pattern that hits the limit must not stop the other pairs: the single range comes from the
    // literal "b".
    EXPECT_TRUE(
        MatchFinder::FindAllMatchPositions(text, {{search, u"", true}, {u"b", u"", false}}, options, &context)
            .size() == 1);
    std::vector<TextRange> ranges{{0, 1}};
    EXPECT_EQ(U8(MatchFinder::ApplyReplacement(text, search, u"x", true, false, true, &ranges, &context)),
              U8(text));
    // A pattern given up on changes nothing, so the earlier range stays where it was.
    EXPECT_EQ(Show(ranges), "(0,1)");
    // Three calls with this context hit the limit, yet the warning appears once. The assertion is
    // fatal because the next check reads the first element.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(U8(warnings[0]),
              "Regular expression '(a+)+$' exceeded the match limit and was treated as not matching.");
    // Without a context the limit still holds; nothing is reported.
    EXPECT_FALSE(MatchFinder::IsMatch(text, search, true, false, true));
}

TEST(MatchFinder, ContextKeepsCompiledPatterns) {
    MatchContext context;
    const Regex* a = context.GetRegex(u"a+", true, false);
    ASSERT_NE(a, nullptr);
    // The same pattern and flags return the same object, while changing one flag, as below, gives
    // another.
    EXPECT_EQ(context.GetRegex(u"a+", true, false), a);
    EXPECT_NE(context.GetRegex(u"a+", false, false), a);
    // A pattern that does not compile yields null, so callers must test the pointer before using
    // it.
    EXPECT_EQ(context.GetRegex(u"(", true, false), nullptr);
    // The group keeps both word bounds around the whole pattern, even one with alternatives, and
    // being non-capturing it leaves the numbering of $1 and later groups alone.
    EXPECT_EQ(U8(context.GetRegex(u"a+", true, true)->Pattern()), "\\b(?:a+)\\b");
}

TEST(MatchFinderRanges, NormaliseAffixesAndChangedRanges) {
    const std::vector<TextRange> styled{{10, 10}, {-3, 5}};
    // Ranges are clipped to the 12 units of text and sorted: {10,10} ends at 12, and {-3,5} keeps
    // only its last two units.
    EXPECT_EQ(Show(MatchFinder::NormalizeStyledRanges(&styled, 12)), "(0,2)(10,2)");
    EXPECT_EQ(styled[0], (TextRange{10, 10}));  // input unchanged
    const std::vector<TextRange> outside{{12, 3}, {-5, 5}, {4, 0}};
    // One range starts at the end of the text, one ends at 0 and one has no length, so nothing is
    // left and the result is absent rather than empty.
    EXPECT_EQ(Show(MatchFinder::NormalizeStyledRanges(&outside, 12)), "none");
    const std::vector<TextRange> empty;
    EXPECT_EQ(Show(MatchFinder::NormalizeStyledRanges(&empty, 12)), "none");
    EXPECT_EQ(Show(MatchFinder::NormalizeStyledRanges(nullptr, 12)), "none");
    const std::vector<TextRange> touching{{4, 2}, {0, 2}, {2, 2}, {3, 1}};
    EXPECT_EQ(Show(MatchFinder::NormalizeStyledRanges(&touching, 12)), "(0,6)");
    const std::vector<TextRange> huge{{INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MAX}};
    // The first range's end does not fit in 32 bits, so it needs wider arithmetic; the second ends
    // at -1. Both lie outside the text.
    EXPECT_EQ(Show(MatchFinder::NormalizeStyledRanges(&huge, 12)), "none");

    // Hides the Case of the first table within this test.
    struct Case {
        const char* label;
        std::u16string oldText, newText;
        int prefix, suffix;
        std::string changed;
    };
    const Case cases[] = {
        {"equal lengths", u"Total 100", u"Total 250", 6, 1, "(6,2)"},
        {"nothing in common", u"abc", u"xyz1", 0, 0, "none"},
        {"inserted middle", u"abc", u"abXYc", 2, 1, "(2,2)"},
        {"two runs", u"abcdef", u"aXcdYf", 1, 1, "(1,1)(4,1)"},
        {"only lost characters", u"abcd", u"ad", 1, 1, "none"},
        {"identical", u"same", u"same", 4, 0, "none"},
        {"empty new", u"abc", u"", 0, 0, "none"},
        {"affixes never overlap", u"aa", u"aaa", 2, 0, "(2,1)"},
        {"appended", u"ab", u"abcd", 2, 0, "(2,2)"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const AffixLengths a = MatchFinder::CommonAffixes(c.oldText, c.newText);
        EXPECT_EQ(a.Prefix, c.prefix) << "case " << i << " " << c.label;
        EXPECT_EQ(a.Suffix, c.suffix) << "case " << i << " " << c.label;
        // Only new characters between the affixes count, and equal units there split the result:
        // "abcdef" to "aXcdYf" gives (1,1)(4,1). With no shared affix, or with nothing new, the
        // result is absent.
        EXPECT_EQ(Show(MatchFinder::ComputeChangedRanges(c.oldText, c.newText)), c.changed)
            << "case " << i << " " << c.label;
    }

    EXPECT_TRUE(MatchFinder::IsWholeWordAt(u"a cat", 2, 3));
    // "ca" is followed by "t", so it is only part of a word.
    EXPECT_FALSE(MatchFinder::IsWholeWordAt(u"a cat", 2, 2));
    EXPECT_TRUE(MatchFinder::IsWholeWordAt(u"abc", 5, 2));  // sides outside the text
    EXPECT_TRUE(MatchFinder::IsWholeWordAt(u"abc", -4, 1));
}

}  // namespace
}  // namespace Vorn::Pagewright::Engine
