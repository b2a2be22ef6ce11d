/*
 * Exercises the regex wrapper from pattern to matches to expanded replacement text, with positions
 * counted in UTF-16 code units. A pattern goes through Regex::Create, which either gives a regex
 * or fills an error string, and the regex then answers Match, Matches, IsMatch and Replace. These
 * report through RegexOutcome whether the search ran to its end, so finding nothing is still Ok.
 * The last test drives a pattern into the backtracking limit and checks what the outputs hold
 * afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/support/Text.h"
#include "text/match/Regex.h"
#include "support/Utf8Text.h"

namespace Vorn::Pagewright::Engine {
namespace {

using Vorn::Pagewright::Testing::Utf8Text::U8;

// A pattern that does not compile is recorded as a test failure with its error text, and the
// caller gets (?!), an empty negative lookahead that matches nowhere. The test can then run on
// without touching an empty optional.
Regex Compile(std::u16string_view pattern, bool ignoreCase = false) {
    std::u16string error;
    std::optional<Regex> re = Regex::Create(pattern, ignoreCase, &error);
    EXPECT_TRUE(re.has_value()) << U8(pattern) << ": " << U8(error);
    if (!re) return std::move(*Regex::Create(u"(?!)", false));
    return std::move(*re);
}

// Reduces matches to (index, length) pairs that a table can hold. EXPECT is needed because ASSERT
// returns without a value and does not compile in a function that returns one.
std::vector<std::pair<int, int>> Spans(const Regex& re, std::u16string_view text) {
    std::vector<RegexMatch> matches;
    EXPECT_EQ(re.Matches(text, matches), RegexOutcome::Ok);
    std::vector<std::pair<int, int>> out;
    for (const auto& m : matches) out.emplace_back(m.Index, m.Length);
    return out;
}

TEST(MatchRegexTemplate, ExpansionTable) {
    struct Case {
        const char* label;
        std::u16string pattern, text, tpl, expected;
    };
    // (\d)(x)?(?<w>[a-z]+) on "pre1abcpost": the match "1abc" at 3, group 1
    // "1", group 2 unset, group 3 (w) "abc".
    const std::u16string P = u"(\\d)(x)?(?<w>[a-z]+)";
    // The plus stops [a-z]+ after "abc"; with "post" directly behind it, group w would be
    // "abcpost".
    const std::u16string T = u"pre1abc+post";
    // "$10" finds no group 10, so $1 is taken and the 0 stays as text: "1" + "0". A reference that
    // names no group stays as written, while an existing group that took no part gives nothing.
    // The $+ rows go by group number: in (a)|(b) on "a" the highest group is 2, which is unset, so
    // the result is empty and not "a".
    const Case cases[] = {
        {"$1", P, T, u"<$1>", u"<1>"},
        {"unset group", P, T, u"<$2>", u"<>"},
        {"named group by number", P, T, u"$3", u"abc"},
        {"$0", P, T, u"$0", u"1abc"},
        {"longest prefix naming a group", P, T, u"$10", u"10"},
        {"leading zero", P, T, u"$01", u"1"},
        {"no such group", P, T, u"$4", u"$4"},
        {"${n}", P, T, u"${1}", u"1"},
        {"${0n}", P, T, u"${01}", u"1"},
        {"${name}", P, T, u"${w}!", u"abc!"},
        {"${unknown}", P, T, u"${nope}", u"${nope}"},
        {"${out of range}", P, T, u"${4}", u"${4}"},
        {"${ unclosed", P, T, u"${w", u"${w"},
        {"${}", P, T, u"${}", u"${}"},
        {"$$", P, T, u"$$1", u"$1"},
        {"$&", P, T, u"[$&]", u"[1abc]"},
        {"$`", P, T, u"$`", u"pre"},
        {"$'", P, T, u"$'", u"+post"},
        {"$+ highest group", P, T, u"$+", u"abc"},
        {"$_", P, T, u"$_", u"pre1abc+post"},
        {"lone $ at end", P, T, u"a$", u"a$"},
        {"$ before other", P, T, u"$x$-", u"$x$-"},
        {"backslash literal", P, T, u"\\1\\$1", u"\\1\\1"},
        {"$+ without groups", u"b", u"abc", u"$+", u"b"},
        {"$1 without groups", u"b", u"abc", u"$1", u"$1"},
        {"$+ unset last group", u"(a)|(b)", u"a", u"[$+]", u"[]"},
        {"surrogate pair text", u"(\\x{1F600})", u"x\U0001F600y", u"$`|$1|$'", u"x|\U0001F600|y"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Regex re = Compile(c.pattern);
        RegexMatch m;
        ASSERT_EQ(re.Match(c.text, 0, m), RegexOutcome::Ok) << "case " << i;
        // Ok says just that the search completed, so Success must hold before the groups of m mean
        // anything.
        ASSERT_TRUE(m.Success) << "case " << i << " " << c.label;
        EXPECT_EQ(U8(re.Expand(c.tpl, c.text, m)), U8(c.expected)) << "case " << i << " " << c.label;
    }
}

TEST(MatchRegexEnumeration, EmptyMatchesAdvanceOneUnit) {
    // The end of the text is a position too, so two units give three empty matches.
    EXPECT_EQ(Spans(Compile(u"x*"), u"ab"), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}}));
    // After "aaa" ends at 4 an empty match is still reported at 4, before "c", and one more at the
    // end, 5.
    EXPECT_EQ(Spans(Compile(u"a*"), u"baaac"),
              (std::vector<std::pair<int, int>>{{0, 0}, {1, 3}, {4, 0}, {5, 0}}));
    std::u16string out;
    ASSERT_EQ(Compile(u"a*").Replace(u"baaac", u"-", out), RegexOutcome::Ok);
    // The two adjacent dashes stand for "aaa" and for the empty match right behind it; "b" and "c"
    // are copied through.
    EXPECT_EQ(U8(out), "-b--c-");
    // An empty text still gives the one empty match.
    EXPECT_EQ(Spans(Compile(u"x*"), u""), (std::vector<std::pair<int, int>>{{0, 0}}));
    // One unit past an empty match before a pair lands inside it; no match
    // starts there.
    EXPECT_EQ(Spans(Compile(u"x*"), u"\U0001F600"), (std::vector<std::pair<int, int>>{{0, 0}, {2, 0}}));
}

TEST(MatchRegexEnumeration, PositionsAreCodeUnitsAndLoneSurrogatesNeverMatch) {
    // Units 0 and 1 are the pair, 2 is "a", 3 the lone high surrogate, 4 "b" and 5 the lone low
    // one. The literal is split before "b" because a \x escape takes in all hex digits that follow
    // it, and b is one.
    const std::u16string text =
        u"\U0001F600a\xD800"
        u"b\xDC00";
    EXPECT_EQ(Spans(Compile(u"[ab]"), text), (std::vector<std::pair<int, int>>{{2, 1}, {4, 1}}));
    EXPECT_EQ(Spans(Compile(u"."), u"\U0001F600"), (std::vector<std::pair<int, int>>{{0, 2}}));
    // A lone surrogate is never consumed, so "a.b" cannot bridge one.
    EXPECT_TRUE(Spans(Compile(u"a.b"), text).empty());
    // A lone surrogate in the pattern itself makes it invalid.
    std::u16string error;
    EXPECT_FALSE(Regex::Create(std::u16string(u"a") + u'\xD800', false, &error).has_value());
    EXPECT_FALSE(error.empty());
}

// Enumerating the matches of a long text stays linear in its length: a
// decoded stream full of numbers has as many matches as it has numbers. A
// text with a lone surrogate gives the same matches around it.
TEST(MatchRegexEnumeration, ManyMatchesOfALongTextInLinearTime) {
    Regex re = Compile(u"\\d+\\.\\d\\d");
    std::u16string text;
    // Each round adds 8 units with one number at its start, so match i begins at 8 * i and the
    // text is 1.6 million units long.
    for (int i = 0; i < 200000; ++i) text += u"12.34 w ";
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<RegexMatch> matches;
    ASSERT_EQ(re.Matches(text, matches), RegexOutcome::Ok);
    EXPECT_EQ(matches.size(), 200000u);
    EXPECT_EQ(matches.back().Index, 8 * 199999);
    const auto elapsed = std::chrono::steady_clock::now() - t0;
    // Generous bound: checking the rest of the text at every match runs for minutes.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count(), 30);

    // The surrogate is built apart because the 5 behind it would be read into a \x escape. It sits
    // at unit 6, so the next match starts at 7; the pattern takes two decimals, so "5.678" gives
    // "5.67", length 4.
    const std::u16string small = u"12.34 " + std::u16string(1, u'\xD800') + u"5.678 \xDC00 9.10";
    EXPECT_EQ(Spans(re, small), (std::vector<std::pair<int, int>>{{0, 5}, {7, 4}, {15, 4}}));
    EXPECT_EQ(Spans(re, u"12.34 5.678 x 9.10"), (std::vector<std::pair<int, int>>{{0, 5}, {6, 4}, {14, 4}}));
}

TEST(MatchRegexEnumeration, MatchFromAnOffsetSeesTheTextBefore) {
    Regex re = Compile(u"(?<=a)b");
    RegexMatch m;
    // The search starts at 1, yet the lookbehind must read the "a" at 0. Passing a text cut off at
    // the offset would lose this match.
    ASSERT_EQ(re.Match(u"abab", 1, m), RegexOutcome::Ok);
    ASSERT_TRUE(m.Success);
    EXPECT_EQ(m.Index, 1);
    ASSERT_EQ(re.Match(u"abab", 2, m), RegexOutcome::Ok);
    EXPECT_EQ(m.Index, 3);
    // Offset 9 lies past the four units. That is Ok without a match, and the reused m must not
    // keep the success of the call before.
    ASSERT_EQ(re.Match(u"abab", 9, m), RegexOutcome::Ok);
    EXPECT_FALSE(m.Success);
}

TEST(MatchRegexCompile, EscapesCaseAndErrors) {
    struct Case {
        const char* label;
        std::u16string pattern, text;
        bool ignoreCase;
        std::vector<std::pair<int, int>> spans;
    };
    const Case cases[] = {
        {"\\u escape", u"\\u0041", u"xAx", false, {{1, 1}}},
        {"\\u in a class", u"[\\u0061-\\u0063]+", u"xabcx", false, {{1, 3}}},
        {"\\u surrogate pair", u"\\uD83D\\uDE00", u"a\U0001F600", false, {{1, 2}}},
        {"escaped backslash is not \\u", u"\\\\u0041", u"A \\u0041", false, {{2, 6}}},
        {"\\u lower-case hex, caseless", u"\\u00e9", u"\u00C9", true, {{0, 1}}},
        {"caseless \u00C9 finds \u00E9", u"CAF\u00C9", u"un caf\u00E9", true, {{3, 4}}},
        {"case-sensitive \u00C9", u"CAF\u00C9", u"un caf\u00E9", false, {}},
        {"\\b counts _ as a word char", u"\\bcat\\b", u"cat_1 cat", false, {{6, 3}}},
        {"\\d is Unicode", u"\\d+", u"x\u0663\u0664", false, {{1, 2}}},
        {"named group", u"(?<y>\\d{4})", u"in 2024", false, {{3, 4}}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(Spans(Compile(c.pattern, c.ignoreCase), c.text), c.spans) << "case " << i << " " << c.label;
    }

    EXPECT_EQ(U8(Regex::TranslatePattern(u"a\\u00e9\\\\u0041\\uD83D\\uDE00\\u12")),
              "a\\x{00E9}\\\\u0041\\x{1F600}\\u12");

    struct Bad {
        const char* label;
        std::u16string pattern;
    };
    const Bad bad[] = {
        {"unbalanced parenthesis", u"(ab"},    {"short \\u", u"\\u12"},
        {"lone surrogate escape", u"\\uD800"}, {"balancing group", u"(?<a-b>x)"},
        {"trailing backslash", u"ab\\"},
    };
    for (size_t i = 0; i < std::size(bad); ++i) {
        // A fresh string in each round, so that an error left by the row before cannot satisfy the
        // check.
        std::u16string error;
        EXPECT_FALSE(Regex::Create(bad[i].pattern, false, &error).has_value())
            << "bad " << i << " " << bad[i].label;
        EXPECT_FALSE(error.empty()) << "bad " << i;
    }
    std::u16string error;
    (void)Regex::Create(u"(ab", false, &error);
    // The wording is compared exactly; offset 3 is the end of the three-unit pattern, where the
    // parenthesis is missed.
    EXPECT_EQ(U8(error), "missing closing parenthesis at offset 3");

    Regex named = Compile(u"(a)(?<w>b)");
    EXPECT_EQ(named.GroupCount(), 2);
    EXPECT_EQ(named.GroupNumber(u"w"), 2);
    EXPECT_EQ(named.GroupNumber(u"v"), -1);
    EXPECT_EQ(named.GroupNumber(u""), -1);
}

TEST(MatchRegexLimits, CatastrophicBacktrackingStopsAtTheLimit) {
    // The "b" makes $ fail, and a run of 40 letters can be split into groups in 2^39 ways, which
    // plain backtracking would try in turn.
    const std::u16string text = std::u16string(40, u'a') + u"b";
    Regex re = Compile(u"(a+)+$");
    const auto t0 = std::chrono::steady_clock::now();
    RegexOutcome outcome = RegexOutcome::Ok;
    // IsMatch is false both for no match and for a search cut short; the outcome tells them apart.
    EXPECT_FALSE(re.IsMatch(text, &outcome));
    EXPECT_EQ(outcome, RegexOutcome::LimitExceeded);

    std::vector<RegexMatch> matches;
    EXPECT_EQ(re.Matches(text, matches), RegexOutcome::LimitExceeded);
    EXPECT_TRUE(matches.empty());

    // The marker text shows that a failed Replace leaves its output alone instead of emptying it.
    std::u16string out = u"untouched";
    bool called = false;
    EXPECT_EQ(re.Replace(
                  text,
                  [&](const RegexMatch&) {
                      called = true;
                      return std::u16string();
                  },
                  out),
              RegexOutcome::LimitExceeded);
    EXPECT_EQ(U8(out), "untouched");
    EXPECT_FALSE(called);
    const auto elapsed = std::chrono::steady_clock::now() - t0;
    // Generous bound: without limits this runs for hours.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count(), 30);

    // The same pattern on text it can match quickly still works.
    EXPECT_TRUE(re.IsMatch(u"aaaa", &outcome));
    // The variable still held LimitExceeded from the first call, so a completed search has to
    // write Ok over it.
    EXPECT_EQ(outcome, RegexOutcome::Ok);
}

}  // namespace
}  // namespace Vorn::Pagewright::Engine
