#pragma once

// Unicode properties of UTF-16 code units: general category, letter and digit
// tests, the fixed white-space table, invariant simple case mapping and NFC.
// Every test and mapping here works on one code unit; a surrogate unit is of
// category Surrogate and maps to itself. Properties come from ICU; nothing
// here depends on a locale.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Vorn::Pagewright::Unicode {

// The Unicode general categories (Lu, Ll, Lt, Lm, Lo, Mn, Mc, Me, Nd, Nl, No,
// Zs, Zl, Zp, Cc, Cf, Cs, Co, Pc, Pd, Ps, Pe, Pi, Pf, Po, Sm, Sc, Sk, So, Cn).
enum class GeneralCategory : uint8_t {
    UppercaseLetter,
    LowercaseLetter,
    TitlecaseLetter,
    ModifierLetter,
    OtherLetter,
    NonSpacingMark,
    SpacingCombiningMark,
    EnclosingMark,
    DecimalDigitNumber,
    LetterNumber,
    OtherNumber,
    SpaceSeparator,
    LineSeparator,
    ParagraphSeparator,
    Control,
    Format,
    Surrogate,
    PrivateUse,
    ConnectorPunctuation,
    DashPunctuation,
    OpenPunctuation,
    ClosePunctuation,
    InitialQuotePunctuation,
    FinalQuotePunctuation,
    OtherPunctuation,
    MathSymbol,
    CurrencySymbol,
    ModifierSymbol,
    OtherSymbol,
    OtherNotAssigned,
};

// The two-letter abbreviation ("Lu", "Nd", "Cs", ...).
const char* CategoryAbbreviation(GeneralCategory category);

GeneralCategory GetCategory(char16_t unit);
// Category of a whole code point (surrogate pairs combined by the caller).
GeneralCategory GetCodePointCategory(uint32_t codePoint);

// Lu, Ll, Lt, Lm or Lo.
bool IsLetter(char16_t unit);
// Nd.
bool IsDecimalDigit(char16_t unit);
// A letter or a decimal digit: the word characters of text search.
bool IsLetterOrDigit(char16_t unit);
// Lu only / Ll only.
bool IsUpper(char16_t unit);
bool IsLower(char16_t unit);

// The fixed white-space table: U+0009-000D, 0020, 0085, 00A0, 1680,
// 2000-200A, 2028, 2029, 202F, 205F, 3000.
constexpr bool IsWhiteSpace(char16_t c) {
    if (c <= 0x00FF) return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0;
    return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}
// Empty or white space only.
bool IsBlank(std::u16string_view text);
// Code units that are not white space.
size_t CountNonWhiteSpace(std::u16string_view text);
// White space removed at both ends / at the start / at the end.
std::u16string_view Trim(std::u16string_view text);
std::u16string_view TrimStart(std::u16string_view text);
std::u16string_view TrimEnd(std::u16string_view text);

// Invariant simple case mapping of one code unit. A unit without a simple
// mapping, or whose mapping lies outside the BMP, stays unchanged (so U+00DF
// stays U+00DF in upper case).
char16_t ToUpperInvariant(char16_t unit);
char16_t ToLowerInvariant(char16_t unit);
// Invariant simple lower-case mapping of a whole code point (U+0000 to
// U+10FFFF; anything else stays). A BMP code point maps as its code unit
// does; a supplementary one keeps its case unless it maps to another
// supplementary code point, so the UTF-16 length never changes.
uint32_t ToLowerInvariantCodePoint(uint32_t codePoint);
// The same mapping applied to each code unit; the length never changes.
std::u16string ToUpperInvariant(std::u16string_view text);
std::u16string ToLowerInvariant(std::u16string_view text);

// Ordinal comparison after mapping each unit to its invariant upper case.
bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b);
// Index of the first occurrence of needle at or after start, compared the same
// way; npos when there is none. An empty needle is found at start (when
// start <= haystack size).
size_t IndexOfIgnoreCase(std::u16string_view haystack, std::u16string_view needle,
                         size_t start = 0);

// Unicode normalisation form C. The text comes back unchanged when it cannot
// be normalised (it holds a lone surrogate, or ICU reports an error).
std::u16string NormalizeNfc(std::u16string_view text);
// True when NormalizeNfc would return the text unchanged.
bool IsNormalizedNfc(std::u16string_view text);

// Compatibility forms: what normalisation form KC makes of one character
// on its own (a full-width letter its letter, a vulgar fraction its digits
// and fraction slash, a ligature its letters, an ordinal indicator its
// letter), nothing being composed with its neighbours. False when the
// character (one unit, or a well-formed surrogate pair) is its own form.
bool CompatibilityForm(std::u16string_view character, std::u16string& out);
// Whether a unit may have a compatibility form other than itself (true for
// every surrogate unit): a quick test before CompatibilityForm.
bool MayHaveCompatibilityForm(char16_t unit);

}  // namespace Vorn::Pagewright::Unicode
