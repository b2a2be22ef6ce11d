/*
 * Checks Unicode categories, white space, case mapping, case-blind search and normalization to
 * form C. Case and category functions work on single UTF-16 units, so a surrogate is classified
 * and mapped on its own, while a separate call takes whole code points. Some tests run through all
 * 65536 units and compare one function with another or with a written-out list. The others use
 * tables of characters whose behaviour is easily got wrong, such as dotless i, sharp s and
 * title-case letters.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/support/Unicode.h"
#include "support/CodeUnits.h"

using namespace Vorn::Pagewright;
using Unicode::GeneralCategory;

namespace {

using Vorn::Pagewright::Testing::Hex;

}  // namespace

TEST(SupportUnicode, GeneralCategoryPerCodeUnit) {
    struct Case {
        // The surrogates in the table are written as numbers because a character literal cannot
        // name them.
        char16_t unit;
        const char* category;
    } cases[] = {
        {u'A', "Lu"},      {u'a', "Ll"},      {u'\u01C5', "Lt"}, {u'\u02B0', "Lm"},
        {u'\u05D0', "Lo"}, {u'\u4E00', "Lo"}, {u'\u0301', "Mn"}, {u'\u0903', "Mc"},
        {u'\u20DD', "Me"}, {u'7', "Nd"},      {u'\u0663', "Nd"}, {u'\u2160', "Nl"},
        {u'\u00B2', "No"}, {u' ', "Zs"},      {u'\u00A0', "Zs"}, {u'\u2028', "Zl"},
        {u'\u2029', "Zp"}, {u'\t', "Cc"},     {u'\u200B', "Cf"}, {u'\u00AD', "Cf"},
        {0xD800, "Cs"},    {0xDFFF, "Cs"},    {u'\uE000', "Co"}, {u'_', "Pc"},
        {u'-', "Pd"},      {u'(', "Ps"},      {u')', "Pe"},      {u'\u00AB', "Pi"},
        {u'\u00BB', "Pf"}, {u'!', "Po"},      {u'+', "Sm"},      {u'$', "Sc"},
        {u'^', "Sk"},      {u'\u00A9', "So"}, {u'\u0378', "Cn"}, {u'\uFFFF', "Cn"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_STREQ(Unicode::CategoryAbbreviation(Unicode::GetCategory(cases[i].unit)),
                     cases[i].category)
            << "case " << i;
    EXPECT_EQ(Unicode::GetCodePointCategory(0x1F600), GeneralCategory::OtherSymbol);
    EXPECT_EQ(Unicode::GetCodePointCategory(0x10428), GeneralCategory::LowercaseLetter);
    // One past the last code point is reported as unassigned instead of being an error.
    EXPECT_EQ(Unicode::GetCodePointCategory(0x110000), GeneralCategory::OtherNotAssigned);
}

TEST(SupportUnicode, LetterAndDigitTestsFollowTheCategories) {
    // Every unit, so the ASCII shortcuts cannot drift from the tables.
    for (uint32_t u = 0; u <= 0xFFFF; ++u) {
        // The counter is wider than char16_t, which would wrap to 0 after 0xFFFF and never end the
        // loop.
        char16_t c = static_cast<char16_t>(u);
        GeneralCategory g = Unicode::GetCategory(c);
        // Five categories count as letters but only Nd as a digit, so superscripts (No) and Roman
        // numerals (Nl) are neither.
        bool letter = g == GeneralCategory::UppercaseLetter || g == GeneralCategory::LowercaseLetter ||
                      g == GeneralCategory::TitlecaseLetter || g == GeneralCategory::ModifierLetter ||
                      g == GeneralCategory::OtherLetter;
        bool digit = g == GeneralCategory::DecimalDigitNumber;
        // ASSERT stops at the first unit that differs, where EXPECT could report thousands.
        ASSERT_EQ(Unicode::IsLetter(c), letter) << "unit " << u;
        ASSERT_EQ(Unicode::IsDecimalDigit(c), digit) << "unit " << u;
        ASSERT_EQ(Unicode::IsLetterOrDigit(c), letter || digit) << "unit " << u;
        ASSERT_EQ(Unicode::IsUpper(c), g == GeneralCategory::UppercaseLetter) << "unit " << u;
        ASSERT_EQ(Unicode::IsLower(c), g == GeneralCategory::LowercaseLetter) << "unit " << u;
    }
    EXPECT_TRUE(Unicode::IsDecimalDigit(u'\uFF10'));   // fullwidth zero
    EXPECT_FALSE(Unicode::IsLetterOrDigit(u'\u00B2'));  // superscript two is No
    EXPECT_FALSE(Unicode::IsLetterOrDigit(u'\u2160'));  // roman numeral one is Nl
    EXPECT_FALSE(Unicode::IsLetterOrDigit(0xD83D));
}

TEST(SupportUnicode, WhiteSpaceIsTheFixedTable) {
    // Written out independently of the categories, which do not decide the matter alone: U+0009 to
    // U+000D and U+0085 are control characters, yet count as white space.
    auto listed = [](uint32_t c) {
        return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
               (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
               c == 0x205F || c == 0x3000;
    };
    for (uint32_t u = 0; u <= 0xFFFF; ++u)
        ASSERT_EQ(Unicode::IsWhiteSpace(static_cast<char16_t>(u)), listed(u)) << "unit " << u;

    // An empty text counts as blank.
    EXPECT_TRUE(Unicode::IsBlank(u""));
    EXPECT_TRUE(Unicode::IsBlank(u"\u00A0\u2007 \t"));
    EXPECT_FALSE(Unicode::IsBlank(u"\u200B"));  // zero width space is not white space
    EXPECT_FALSE(Unicode::IsBlank(u"\uFEFF"));
    // Only the ends are trimmed; the space between x and y stays.
    EXPECT_TRUE(Unicode::Trim(u"\u3000 x y\u2029\t") == u"x y");
    EXPECT_TRUE(Unicode::TrimStart(u" \u1680x ") == u"x ");
    EXPECT_TRUE(Unicode::TrimEnd(u" x\u0085") == u" x");
    EXPECT_TRUE(Unicode::Trim(u"\x1F\x1Cx") == u"\x1F\x1Cx");  // separators U+001C-001F stay
    // When nothing but white space is given, trimming from both ends must meet without running
    // past the text.
    EXPECT_TRUE(Unicode::Trim(u"  ").empty());
}

// One unit maps to exactly one unit, so letters whose upper case needs several, such as U+00DF or
// the ff ligature, stay as they are.
TEST(SupportUnicode, InvariantSimpleCaseMapping) {
    struct Case {
        // The two directions are not inverses: final sigma goes up to U+03A3, which comes down as
        // U+03C3.
        char16_t unit, upper, lower;
    } cases[] = {
        {u'a', u'A', u'a'},
        {u'Z', u'Z', u'z'},
        {u'1', u'1', u'1'},
        {u'\u00E9', u'\u00C9', u'\u00E9'},
        {u'\u00FF', u'\u0178', u'\u00FF'},
        {u'\u00DF', u'\u00DF', u'\u00DF'},  // no simple upper case
        {u'\u1E9E', u'\u1E9E', u'\u00DF'},
        {u'\u0131', u'\u0131', u'\u0131'},  // dotless i stays
        {u'\u0130', u'\u0130', u'\u0130'},  // dotted capital I stays
        {u'i', u'I', u'i'},
        {u'\u01C4', u'\u01C4', u'\u01C6'},
        {u'\u01C5', u'\u01C4', u'\u01C6'},  // title case maps both ways
        {u'\u01C6', u'\u01C4', u'\u01C6'},
        {u'\u03C2', u'\u03A3', u'\u03C2'},  // final sigma
        {u'\u00B5', u'\u039C', u'\u00B5'},  // micro sign
        {u'\u0345', u'\u0399', u'\u0345'},
        {u'\u1F80', u'\u1F88', u'\u1F80'},  // simple, not the full "ἈΙ"
        {u'\uFB00', u'\uFB00', u'\uFB00'},  // ligature ff has only a full mapping
        {u'\u0149', u'\u0149', u'\u0149'},
        {u'\u2160', u'\u2160', u'\u2170'},
        {u'\u24B6', u'\u24B6', u'\u24D0'},
        {u'\uFF41', u'\uFF21', u'\uFF41'},
        {0xD801, 0xD801, 0xD801},
        {0xDC28, 0xDC28, 0xDC28},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(Unicode::ToUpperInvariant(cases[i].unit), cases[i].upper) << "case " << i;
        EXPECT_EQ(Unicode::ToLowerInvariant(cases[i].unit), cases[i].lower) << "case " << i;
    }
    // Strings map unit by unit: the length never changes and surrogate pairs
    // (here DESERET SMALL LETTER LONG I) stay as they are.
    EXPECT_EQ(Hex(Unicode::ToUpperInvariant(u"stra\u00DFe \U00010428 \u01C5")),
              Hex(u"STRA\u00DFE \U00010428 \u01C4"));
    // U+0130 stays while the letters after it are lowered.
    EXPECT_EQ(Hex(Unicode::ToLowerInvariant(u"\u0130STANBUL \u03A3")), Hex(u"\u0130stanbul \u03C3"));
}

// The expected results agree with comparing upper-case forms: both small sigmas go up to U+03A3
// and match, while dotless i stays itself and differs from i. Sharp s is not expanded, so it never
// equals SS.
TEST(SupportUnicode, CaseInsensitiveComparison) {
    struct Case {
        std::u16string a, b;
        bool equal;
    } cases[] = {
        {u"Hello", u"hELLO", true},
        {u"stra\u00DFe", u"STRASSE", false},
        {u"\u01C6", u"\u01C5", true},
        {u"\u0131", u"i", false},       // dotless i has no upper case
        {u"\u0130", u"i", false},
        {u"\u03C3", u"\u03C2", true},
        {u"\xD800", u"\xD800", true},
        {u"", u"", true},
        {u"a", u"", false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Unicode::EqualsIgnoreCase(cases[i].a, cases[i].b), cases[i].equal) << "case " << i;

    constexpr size_t npos = std::u16string_view::npos;
    EXPECT_EQ(Unicode::IndexOfIgnoreCase(u"Hello World", u"WORLD"), 6u);
    // The third argument is where the search starts: from 1 the match at 0 is passed over, and the
    // one at 3 is returned as an index into the whole text.
    EXPECT_EQ(Unicode::IndexOfIgnoreCase(u"abcABC", u"abc", 1), 3u);
    // An empty needle is found at the start position, even at the very end of the text, but not
    // beyond it.
    EXPECT_EQ(Unicode::IndexOfIgnoreCase(u"abc", u"", 3), 3u);
    EXPECT_EQ(Unicode::IndexOfIgnoreCase(u"abc", u"", 4), npos);
    EXPECT_EQ(Unicode::IndexOfIgnoreCase(u"abc", u"abcd"), npos);
    EXPECT_EQ(Unicode::IndexOfIgnoreCase(u"abc", u"c", 3), npos);
}

// Marks are put in canonical order before composing: in A, acute, dot below, the dot comes first,
// giving U+1EA0 followed by the acute. A lone surrogate leaves the whole text as it was, so even
// the e and acute beside it are not composed.
TEST(SupportUnicode, NormalizationFormC) {
    struct Case {
        const char* label;
        std::u16string in, out;
    } cases[] = {
        {"composes", u"e\u0301", u"\u00E9"},
        {"already composed", u"\u00E9t\u00E9", u"\u00E9t\u00E9"},
        {"singleton", u"\u212B", u"\u00C5"},
        {"hangul", u"\u1100\u1161", u"\uAC00"},
        {"reorders marks", u"A\u0301\u0323", u"\u1EA0\u0301"},
        {"pair decomposes (exclusion)", u"\U0001D15E", u"\U0001D157\U0001D165"},
        {"lone high kept unchanged", u"e\u0301\xD800", u"e\u0301\xD800"},
        {"lone low kept unchanged", u"\xDC00" u"e\u0301", u"\xDC00" u"e\u0301"},
        {"empty", u"", u""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(Hex(Unicode::NormalizeNfc(cases[i].in)), Hex(cases[i].out))
            << "case " << i << " (" << cases[i].label << ")";
        // Normalizing a result again must change nothing.
        EXPECT_TRUE(Unicode::NormalizeNfc(cases[i].out) == cases[i].out) << "case " << i;
        // The yes-or-no check must agree with the conversion: true exactly when the input equals
        // the expected output, which includes the rows with lone surrogates.
        EXPECT_EQ(Unicode::IsNormalizedNfc(cases[i].in), cases[i].in == cases[i].out)
            << "case " << i;
    }
    // Long input that grows when normalised (each U+0344 becomes two marks).
    std::u16string grows(5000, u'\u0344');
    std::u16string expected;
    // Each input unit turns into two, 10000 in all, so a result buffer sized to the input would be
    // too small.
    for (int i = 0; i < 5000; ++i) expected += u"\u0308\u0301";
    EXPECT_TRUE(Unicode::NormalizeNfc(grows) == expected);
}
