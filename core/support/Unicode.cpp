/*
 * Classifies, trims, case-maps, searches and normalises UTF-16 text, with ICU supplying the
 * character data. Tests and case mappings take one unit at a time, with short cuts for ASCII, and
 * the caseless search is built on the upper-case mapping. The normalising functions first check
 * that surrogates are paired and fall back to the input, or to a negative answer, when ICU cannot
 * help. The one piece of changing shared state is a table of units with compatibility forms,
 * filled block by block on demand under a mutex.
 */
#include "core/support/Unicode.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <vector>

namespace Vorn::Pagewright::Unicode {

namespace {

// ICU numbers its categories in a different order from GeneralCategory, so each is mapped by name
// and a plain cast would be wrong. Unassigned characters take the default.
GeneralCategory FromIcu(int8_t type) {
    switch (type) {
        case U_UPPERCASE_LETTER: return GeneralCategory::UppercaseLetter;
        case U_LOWERCASE_LETTER: return GeneralCategory::LowercaseLetter;
        case U_TITLECASE_LETTER: return GeneralCategory::TitlecaseLetter;
        case U_MODIFIER_LETTER: return GeneralCategory::ModifierLetter;
        case U_OTHER_LETTER: return GeneralCategory::OtherLetter;
        case U_NON_SPACING_MARK: return GeneralCategory::NonSpacingMark;
        case U_COMBINING_SPACING_MARK: return GeneralCategory::SpacingCombiningMark;
        case U_ENCLOSING_MARK: return GeneralCategory::EnclosingMark;
        case U_DECIMAL_DIGIT_NUMBER: return GeneralCategory::DecimalDigitNumber;
        case U_LETTER_NUMBER: return GeneralCategory::LetterNumber;
        case U_OTHER_NUMBER: return GeneralCategory::OtherNumber;
        case U_SPACE_SEPARATOR: return GeneralCategory::SpaceSeparator;
        case U_LINE_SEPARATOR: return GeneralCategory::LineSeparator;
        case U_PARAGRAPH_SEPARATOR: return GeneralCategory::ParagraphSeparator;
        case U_CONTROL_CHAR: return GeneralCategory::Control;
        case U_FORMAT_CHAR: return GeneralCategory::Format;
        case U_SURROGATE: return GeneralCategory::Surrogate;
        case U_PRIVATE_USE_CHAR: return GeneralCategory::PrivateUse;
        case U_CONNECTOR_PUNCTUATION: return GeneralCategory::ConnectorPunctuation;
        case U_DASH_PUNCTUATION: return GeneralCategory::DashPunctuation;
        case U_START_PUNCTUATION: return GeneralCategory::OpenPunctuation;
        case U_END_PUNCTUATION: return GeneralCategory::ClosePunctuation;
        case U_INITIAL_PUNCTUATION: return GeneralCategory::InitialQuotePunctuation;
        case U_FINAL_PUNCTUATION: return GeneralCategory::FinalQuotePunctuation;
        case U_OTHER_PUNCTUATION: return GeneralCategory::OtherPunctuation;
        case U_MATH_SYMBOL: return GeneralCategory::MathSymbol;
        case U_CURRENCY_SYMBOL: return GeneralCategory::CurrencySymbol;
        case U_MODIFIER_SYMBOL: return GeneralCategory::ModifierSymbol;
        case U_OTHER_SYMBOL: return GeneralCategory::OtherSymbol;
        default: return GeneralCategory::OtherNotAssigned;
    }
}

bool IsSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// True when every surrogate unit of the text is part of a well-formed pair.
bool SurrogatesPaired(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (!IsSurrogate(c)) continue;
        // A valid low surrogate is skipped together with its high one, so a low surrogate met here
        // has no partner. A high one needs a low one right after it.
        if (c >= 0xDC00 || i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
            return false;
        ++i;
    }
    return true;
}

// ICU owns the instance, so callers must not close it.
const UNormalizer2* Nfc() {
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* n = unorm2_getNFCInstance(&err);
    return U_FAILURE(err) ? nullptr : n;
}

// A mapping that does not fit in 16 bits would be cut to an unrelated unit by the cast, so the
// original is kept instead.
char16_t Narrow(UChar32 mapped, char16_t original) {
    return mapped >= 0 && mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : original;
}

}  // namespace

const char* CategoryAbbreviation(GeneralCategory category) {
    // The order must follow GeneralCategory, since the enum value is the index. Values past the
    // end read as "Cn".
    static const char* const kNames[] = {"Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me",
                                         "Nd", "Nl", "No", "Zs", "Zl", "Zp", "Cc", "Cf",
                                         "Cs", "Co", "Pc", "Pd", "Ps", "Pe", "Pi", "Pf",
                                         "Po", "Sm", "Sc", "Sk", "So", "Cn"};
    auto i = static_cast<size_t>(category);
    return i < std::size(kNames) ? kNames[i] : "Cn";
}

GeneralCategory GetCategory(char16_t unit) { return FromIcu(u_charType(unit)); }

GeneralCategory GetCodePointCategory(uint32_t codePoint) {
    // The range is tested before the cast, as a large unsigned value could turn negative in ICU's
    // signed type.
    if (codePoint > 0x10FFFF) return GeneralCategory::OtherNotAssigned;
    return FromIcu(u_charType(static_cast<UChar32>(codePoint)));
}

bool IsLetter(char16_t unit) {
    // Setting bit 0x20 folds upper case onto lower case, so one range covers both. The neighbours
    // stay out: "@" becomes 0x60, just below "a", and "[" becomes 0x7B, just above "z".
    if (unit < 0x80) return (unit | 0x20) >= 'a' && (unit | 0x20) <= 'z';
    // This relies on the five letter categories being the first in GeneralCategory; reordering the
    // enum would break it here and in IsLetterOrDigit.
    return GetCategory(unit) <= GeneralCategory::OtherLetter;
}

bool IsDecimalDigit(char16_t unit) {
    if (unit < 0x80) return unit >= '0' && unit <= '9';
    return GetCategory(unit) == GeneralCategory::DecimalDigitNumber;
}

bool IsLetterOrDigit(char16_t unit) {
    if (unit < 0x80) return IsLetter(unit) || IsDecimalDigit(unit);
    GeneralCategory c = GetCategory(unit);
    return c <= GeneralCategory::OtherLetter || c == GeneralCategory::DecimalDigitNumber;
}

bool IsUpper(char16_t unit) { return GetCategory(unit) == GeneralCategory::UppercaseLetter; }
bool IsLower(char16_t unit) { return GetCategory(unit) == GeneralCategory::LowercaseLetter; }

bool IsBlank(std::u16string_view text) {
    for (char16_t c : text)
        if (!IsWhiteSpace(c)) return false;
    return true;
}

size_t CountNonWhiteSpace(std::u16string_view text) {
    size_t count = 0;
    // The subtraction is cut to 16 bits, so one comparison tests both ends of the range: a space
    // gives 0xFFFF and fails, while "~" gives 0x5D and passes. What fails still goes through
    // IsWhiteSpace.
    for (char16_t c : text) {
        // Printable ASCII, most text, first.
        if (static_cast<uint16_t>(c - u'!') <= u'~' - u'!' || !IsWhiteSpace(c)) ++count;
    }
    return count;
}

// The result is a view into the caller's text and lives no longer than that text does. Text of
// white space alone gives an empty view.
std::u16string_view TrimStart(std::u16string_view text) {
    size_t b = 0;
    while (b < text.size() && IsWhiteSpace(text[b])) ++b;
    return text.substr(b);
}

std::u16string_view TrimEnd(std::u16string_view text) {
    size_t e = text.size();
    while (e > 0 && IsWhiteSpace(text[e - 1])) --e;
    return text.substr(0, e);
}

std::u16string_view Trim(std::u16string_view text) { return TrimEnd(TrimStart(text)); }

// This is the mapping that the comparison and search below use for both sides, so a change here
// alters what they treat as equal.
char16_t ToUpperInvariant(char16_t unit) {
    if (unit < 0x80) return unit >= 'a' && unit <= 'z' ? static_cast<char16_t>(unit - 32) : unit;
    // Invariant casing keeps the Turkish dotless i as it is.
    if (IsSurrogate(unit) || unit == 0x0131) return unit;
    return Narrow(u_toupper(unit), unit);
}

char16_t ToLowerInvariant(char16_t unit) {
    if (unit < 0x80) return unit >= 'A' && unit <= 'Z' ? static_cast<char16_t>(unit + 32) : unit;
    // Invariant casing keeps the Turkish dotted capital I as it is.
    if (IsSurrogate(unit) || unit == 0x0130) return unit;
    return Narrow(u_tolower(unit), unit);
}

// Supplementary letters go to ICU directly: U+10400 becomes U+10428. A result in the BMP is
// refused because it would take one unit where the original took two.
uint32_t ToLowerInvariantCodePoint(uint32_t codePoint) {
    if (codePoint <= 0xFFFF) return ToLowerInvariant(static_cast<char16_t>(codePoint));
    if (codePoint > 0x10FFFF) return codePoint;
    UChar32 lower = u_tolower(static_cast<UChar32>(codePoint));
    return lower > 0xFFFF && lower <= 0x10FFFF ? static_cast<uint32_t>(lower) : codePoint;
}

std::u16string ToUpperInvariant(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) c = ToUpperInvariant(c);
    return out;
}

std::u16string ToLowerInvariant(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) c = ToLowerInvariant(c);
    return out;
}

// Lengths can be compared first because the mapping is one unit to one unit; U+00DF therefore does
// not equal "SS". Sigma U+03C3 and final sigma U+03C2 do match, since both map to U+03A3.
bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && ToUpperInvariant(a[i]) != ToUpperInvariant(b[i])) return false;
    return true;
}

size_t IndexOfIgnoreCase(std::u16string_view haystack, std::u16string_view needle, size_t start) {
    // This test must come first: it keeps the subtraction in the next one from wrapping around.
    if (start > haystack.size()) return std::u16string_view::npos;
    if (needle.size() > haystack.size() - start) return std::u16string_view::npos;
    // The needle is mapped once, the haystack unit by unit as it is compared. With an empty needle
    // the inner loop does not run and start is returned.
    std::u16string upperNeedle = ToUpperInvariant(needle);
    size_t last = haystack.size() - needle.size();
    for (size_t p = start; p <= last; ++p) {
        size_t k = 0;
        while (k < needle.size() && ToUpperInvariant(haystack[p + k]) == upperNeedle[k]) ++k;
        if (k == needle.size()) return p;
    }
    return std::u16string_view::npos;
}

bool IsNormalizedNfc(std::u16string_view text) {
    if (text.empty()) return true;
    // True here means that NormalizeNfc has nothing to change, which includes text it cannot
    // handle: unpaired surrogates, or a length beyond ICU's 32-bit signed count.
    if (!SurrogatesPaired(text) || text.size() > static_cast<size_t>(INT32_MAX)) return true;
    const UNormalizer2* n = Nfc();
    if (!n) return true;
    UErrorCode err = U_ZERO_ERROR;
    UBool ok = unorm2_isNormalized(n, reinterpret_cast<const UChar*>(text.data()),
                                   static_cast<int32_t>(text.size()), &err);
    return U_FAILURE(err) || ok;
}

std::u16string NormalizeNfc(std::u16string_view text) {
    std::u16string original(text);
    // This also turns away empty, badly paired and overlong text, so the length below fits in
    // int32_t.
    if (IsNormalizedNfc(text)) return original;
    const UNormalizer2* n = Nfc();
    if (!n) return original;
    auto src = reinterpret_cast<const UChar*>(text.data());
    auto len = static_cast<int32_t>(text.size());
    // Composition never lengthens much; start with the input size and retry
    // once with the exact size ICU asks for.
    std::u16string out(std::min<size_t>(text.size() + 16, INT32_MAX), u'\0');
    UErrorCode err = U_ZERO_ERROR;
    int32_t got = unorm2_normalize(n, src, len, reinterpret_cast<UChar*>(out.data()),
                                   static_cast<int32_t>(out.size()), &err);
    // On overflow ICU returns the length it needs. The error code must be reset before the second
    // call, because ICU functions do nothing when they are handed a failure code.
    if (err == U_BUFFER_OVERFLOW_ERROR && got > 0) {
        out.assign(static_cast<size_t>(got), u'\0');
        err = U_ZERO_ERROR;
        got = unorm2_normalize(n, src, len, reinterpret_cast<UChar*>(out.data()), got, &err);
    }
    if (U_FAILURE(err) || got < 0 || static_cast<size_t>(got) > out.size()) return original;
    // The buffer started larger than the input, so the unused zero units are cut off.
    out.resize(static_cast<size_t>(got));
    return out;
}

namespace {

// The lookup runs once, on first use, and the language makes that initialisation thread-safe. A
// failure is remembered as null as well, so it is not tried again.
const UNormalizer2* Nfkc() {
    static const UNormalizer2* instance = [] {
        UErrorCode err = U_ZERO_ERROR;
        const UNormalizer2* n = unorm2_getNFKCInstance(&err);
        return U_FAILURE(err) ? nullptr : n;
    }();
    return instance;
}

// One bit a BMP unit: set when the unit alone is not in form KC (every
// surrogate set). Filled a block of 256 units at a time, when a unit of the
// block is first asked about.
class CompatibilityTable {
public:
    // The acquire load pairs with the release store in Fill: a thread that sees the flag set also
    // sees the finished bits. U+FB01 is in block 0xFB, at bit 1 of word 1004.
    bool Changes(char16_t unit) {
        const size_t block = unit >> 8;
        if (!ready_[block].load(std::memory_order_acquire)) Fill(block);
        return (bits_[unit / 64] >> (unit % 64) & 1) != 0;
    }

private:
    // A block of 256 units covers exactly four words of bits_, so filling one block does not touch
    // words that readers of another, finished block use without the lock.
    void Fill(size_t block) {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Another thread may have filled the block while this one waited for the mutex. The mutex
        // already gives the ordering, so a relaxed load is enough.
        if (ready_[block].load(std::memory_order_relaxed)) return;
        const UNormalizer2* n = Nfkc();
        for (uint32_t c = static_cast<uint32_t>(block) << 8; c < (static_cast<uint32_t>(block) + 1) << 8; ++c) {
            const auto unit = static_cast<UChar>(c);
            bool changes = IsSurrogate(static_cast<char16_t>(c));
            // Units below U+00A0 are in form KC already and need no call. Without an ICU instance
            // the surrogates alone are marked.
            if (!changes && n && c >= 0xA0) {
                UErrorCode err = U_ZERO_ERROR;
                // An ICU error leaves the bit clear, so the unit counts as having no other form.
                changes = !unorm2_isNormalized(n, &unit, 1, &err) && U_SUCCESS(err);
            }
            if (changes) bits_[c / 64] |= uint64_t{1} << (c % 64);
        }
        // The flag is set last; setting it earlier would let readers see a half-filled block.
        ready_[block].store(true, std::memory_order_release);
    }

    std::mutex mutex_;
    std::array<std::atomic<bool>, 256> ready_{};
    // One bit for each of the 65536 BMP units, 8 KiB in all, starting at zero so that Fill has
    // just the set bits to write.
    std::array<uint64_t, 65536 / 64> bits_{};
};

CompatibilityTable& Compatibility() {
    static CompatibilityTable table;
    return table;
}

}  // namespace

// Units below U+00A0 are answered without touching the table.
bool MayHaveCompatibilityForm(char16_t unit) { return unit >= 0xA0 && Compatibility().Changes(unit); }

bool CompatibilityForm(std::u16string_view character, std::u16string& out) {
    if (character.empty() || character.size() > 2) return false;
    // The table spares most single units the ICU calls. A lone surrogate passes this test, since
    // its bit is set, and is stopped by the pairing check below.
    if (character.size() == 1 && !MayHaveCompatibilityForm(character[0])) return false;
    if (!SurrogatesPaired(character)) return false;
    const UNormalizer2* n = Nfkc();
    if (!n) return false;
    auto src = reinterpret_cast<const UChar*>(character.data());
    const auto len = static_cast<int32_t>(character.size());
    UErrorCode err = U_ZERO_ERROR;
    // Supplementary characters have no entry in the table, so for them this is the first real
    // test.
    if (unorm2_isNormalized(n, src, len, &err) || U_FAILURE(err)) return false;
    // The longest single-character expansion is 18 units (U+FDFA).
    UChar buffer[32];
    err = U_ZERO_ERROR;
    const int32_t got = unorm2_normalize(n, src, len, buffer, 32, &err);
    // An expansion that did not fit would arrive here as an ICU error and count as no form,
    // leaving out untouched.
    if (U_FAILURE(err) || got <= 0 || got > 32) return false;
    out.assign(reinterpret_cast<const char16_t*>(buffer), static_cast<size_t>(got));
    // U+FB01 gives the two letters "fi" and U+00BD gives three units: "1", U+2044 and "2". By this
    // point out has been overwritten, even if the comparison then yields false.
    return out != character;
}

}  // namespace Vorn::Pagewright::Unicode
