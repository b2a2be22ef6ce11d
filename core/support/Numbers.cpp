/*
 * Turns numbers into text and text into numbers without depending on the locale, and rounds or
 * clamps doubles. A double being formatted is first split into a digit string and a decimal
 * exponent; from there one path rounds those digits to a fixed number of places, and the other
 * lays out the shortest digits that read back to the same value. Integer parsing runs through one
 * core that reports success, bad format or overflow, which the public forms turn into an exception
 * or a false result. Parsing of doubles likewise shares one core, with the allowed notation chosen
 * by the caller. Nothing is kept between calls except one constant string, built on first use.
 */
#include "core/support/Numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include "core/support/Exceptions.h"
#include "core/support/Text.h"

namespace Vorn::Pagewright::Numbers {

namespace {

// Splits the scientific text of to_chars ("d.ddde+XX" or "de-XX") into the
// digit string and the decimal exponent of the first digit.
void SplitScientific(const char* begin, const char* end, std::string& digits, int& exponent) {
    digits.clear();
    const char* p = begin;
    while (p < end && *p != 'e') {
        if (*p != '.') digits.push_back(*p);
        ++p;
    }
    exponent = 0;
    if (p < end) {
        // The exponent is read by hand after its sign: "1.5e-07" leaves the digits "15" and the
        // exponent -7.
        ++p;
        bool neg = false;
        if (p < end && (*p == '+' || *p == '-')) {
            neg = *p == '-';
            ++p;
        }
        while (p < end) exponent = exponent * 10 + (*p++ - '0');
        if (neg) exponent = -exponent;
    }
}

// Adds one unit in the last place of a digit string; returns the carry out.
bool IncrementDigits(std::string& digits) {
    // Walks from the last digit while nines roll over: "129" becomes "130" with no carry, while
    // "99" becomes "00" and returns true, leaving the caller to add one to whatever stands to the
    // left. The length never changes.
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] == '9') {
            digits[i] = '0';
        } else {
            ++digits[i];
            return false;
        }
    }
    return true;
}

// The integer and fraction digits of a finite, non-zero magnitude rounded to
// 15 significant digits, the fraction then rounded half away from zero to at
// most maxDecimals places (trailing zeros kept).
void FixedDigits(double magnitude, size_t maxDecimals, std::string& intPart, std::string& frac) {
    char buf[64];
    // Precision 14 means one digit before the point and 14 after it, so there are 15 digits
    // whatever the magnitude. Binary noise past them disappears here: 0.1 + 0.2 comes out as
    // exactly 3 tenths.
    auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 14);
    std::string digits;
    int exp;
    SplitScientific(buf, r.ptr, digits, exp);
    intPart.clear();
    frac.clear();
    if (exp >= 0) {
        // The exponent counts the places after the first digit, so 1234.5 has exponent 3 and its
        // first four digits form the integer part. A number with more integer places than digits
        // is filled up with zeros.
        const size_t intLen = static_cast<size_t>(exp) + 1;
        if (intLen >= digits.size()) {
            intPart = digits;
            intPart.append(intLen - digits.size(), '0');
        } else {
            intPart = digits.substr(0, intLen);
            frac = digits.substr(intLen);
        }
    } else {
        // Below one, the exponent gives the zeros between the point and the first digit: 0.00123
        // has exponent -3 and so two zeros.
        intPart = "0";
        frac.assign(static_cast<size_t>(-exp - 1), '0');
        frac += digits;
    }
    if (frac.size() > maxDecimals) {
        // The digit about to be cut decides the rounding, so it has to be read before the resize
        // drops it.
        const bool up = frac[maxDecimals] >= '5';
        frac.resize(maxDecimals);
        // The carry moves from the fraction into the integer part, and past its front if needed:
        // 9.996 at two places cuts to "99", rolls to "00", turns "9" into "0" and gains a leading
        // 1, giving 10.00. With no places kept there is no fraction to absorb the increment, so it
        // goes straight to the integer part.
        if (up && (frac.empty() || IncrementDigits(frac)) && IncrementDigits(intPart))
            intPart.insert(intPart.begin(), '1');
    }
}

// Lays out digits whose first one has decimal exponent exp; digits must not be empty. Exponent
// notation is used from expHigh upwards and below expLow, so with limits 15 and -4 the value
// 0.0001 stays plain while 0.00001 becomes "1E-05" and 1e15 becomes "1E+15".
std::string ShortestLayout(bool negative, const std::string& digits, int exp, int expHigh,
                           int expLow) {
    std::string out;
    if (negative) out.push_back('-');
    if (exp >= expHigh || exp < expLow) {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits, 1, std::string::npos);
        }
        out.push_back('E');
        out.push_back(exp < 0 ? '-' : '+');
        int e = exp < 0 ? -exp : exp;
        std::string ed = std::to_string(e);
        // The exponent is written with at least two digits.
        if (ed.size() < 2) out.push_back('0');
        out += ed;
        return out;
    }
    if (exp >= 0) {
        size_t intLen = static_cast<size_t>(exp) + 1;
        if (digits.size() <= intLen) {
            out += digits;
            out.append(intLen - digits.size(), '0');
        } else {
            out.append(digits, 0, intLen);
            out.push_back('.');
            out.append(digits, intLen, std::string::npos);
        }
    } else {
        out += "0.";
        out.append(static_cast<size_t>(-exp - 1), '0');
        out += digits;
    }
    return out;
}

}  // namespace

// The text has 309 integer digits, the length of DBL_MAX written out. It ends in ".0", and
// FormatMaxDecimals relies on that when it cuts two characters off.
const std::string& LargestPdfRealText() {
    static const std::string text = [] {
        std::string s;
        // DBL_MAX rounded to 15 significant digits.
        s = "179769313486232";
        s.append(309 - 15, '0');
        s += ".0";
        return s;
    }();
    return text;
}

// Appends plain decimal notation, never an exponent, with at least one fraction digit: 5 gives
// "5.0". NaN becomes "0.0" and an infinity the largest finite text with its sign. The sign is
// written before rounding, so negative zero, and a negative value too small for 16 places, give
// "-0.0".
void AppendPdfReal(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "0.0";
        return;
    }
    bool negative = std::signbit(value);
    if (std::isinf(value)) {
        if (negative) out.push_back('-');
        out += LargestPdfRealText();
        return;
    }
    double a = std::fabs(value);
    if (negative) out.push_back('-');
    if (a == 0) {
        out += "0.0";
        return;
    }
    std::string intPart, frac;
    FixedDigits(a, 16, intPart, frac);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    if (frac.empty()) frac = "0";
    out += intPart;
    out.push_back('.');
    out += frac;
}

std::string FormatPdfReal(double value) {
    std::string s;
    AppendPdfReal(s, value);
    return s;
}

// Rounds half away from zero and drops trailing zeros, and the point with them: 2.5 at 0 places
// gives "3", and 1.50 at 2 places gives "1.5". A negative maxDecimals counts as 0.
std::string FormatMaxDecimals(double value, int maxDecimals) {
    if (std::isnan(value)) return "0";
    if (std::isinf(value)) {
        const std::string& largest = LargestPdfRealText();
        std::string whole = largest.substr(0, largest.size() - 2);
        return value < 0 ? "-" + whole : whole;
    }
    if (value == 0) return "0";
    std::string intPart, frac;
    FixedDigits(std::fabs(value), maxDecimals < 0 ? 0 : static_cast<size_t>(maxDecimals), intPart, frac);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    std::string out;
    // The sign is decided after rounding, so that -0.001 at two places gives "0" and not "-0".
    const bool zero = intPart.find_first_not_of('0') == std::string::npos && frac.empty();
    if (value < 0 && !zero) out.push_back('-');
    out += intPart;
    if (!frac.empty()) {
        out.push_back('.');
        out += frac;
    }
    return out;
}

// Without a precision argument, to_chars yields the fewest digits that parse back to the same
// double. Negative zero keeps its sign.
std::string FormatShortest(double value, int expHigh, int expLow) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-\xE2\x88\x9E" : "\xE2\x88\x9E";
    bool negative = std::signbit(value);
    if (value == 0) return negative ? "-0" : "0";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    std::string digits;
    int exp;
    SplitScientific(buf, r.ptr, digits, exp);
    return ShortestLayout(negative, digits, exp, expHigh, expLow);
}

// Kept apart from the double form because the shortest digits depend on the type: 0.1f gives "0.1"
// here, but widened to double first it would need many more digits.
std::string FormatShortest(float value, int expHigh, int expLow) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-\xE2\x88\x9E" : "\xE2\x88\x9E";
    bool negative = std::signbit(value);
    if (value == 0) return negative ? "-0" : "0";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    std::string digits;
    int exp;
    SplitScientific(buf, r.ptr, digits, exp);
    return ShortestLayout(negative, digits, exp, expHigh, expLow);
}

std::string FormatRoundTrip(double value) { return FormatShortest(value, 15, -4); }

void AppendInt(std::string& out, int64_t value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

std::string FormatInt(int64_t value) {
    std::string s;
    AppendInt(s, value);
    return s;
}

// The width counts digits only, not the sign: -5 at width 3 gives "-005". Longer numbers are not
// cut.
std::string FormatIntPadded(int64_t value, int width) {
    std::string digits;
    bool negative = value < 0;
    // Subtracting in unsigned arithmetic gives the magnitude of INT64_MIN too, which negating the
    // signed value would overflow.
    uint64_t mag = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, mag);
    digits.assign(buf, r.ptr);
    std::string out;
    if (negative) out.push_back('-');
    if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
    out += digits;
    return out;
}

std::string FormatHex(uint64_t value, int minWidth) {
    static const char* kHex = "0123456789ABCDEF";
    std::string s;
    // The loop body runs at least once, so that zero yields "0" and not an empty string.
    do {
        s.insert(s.begin(), kHex[value & 0xF]);
        value >>= 4;
    } while (value);
    if (static_cast<int>(s.size()) < minWidth) s.insert(0, minWidth - s.size(), '0');
    return s;
}

double RoundHalfEven(double value, int decimals) {
    static const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (!std::isfinite(value)) return value;
    if (decimals < 0) decimals = 0;
    // The table of powers ends at 1e15. Beyond that, and when scaling overflows, the value is
    // returned unrounded.
    if (decimals > 15) return value;
    double scale = kPow10[decimals];
    double scaled = value * scale;
    if (!std::isfinite(scaled)) return value;
    // nearbyint follows the current rounding mode, which by default sends ties to the even
    // neighbour: 0.125 at two places scales to 12.5, rounds to 12 and gives 0.12.
    return std::nearbyint(scaled) / scale;
}

namespace {

bool IsNumberSpace(char16_t c) { return c == 0x20 || (c >= 0x09 && c <= 0x0D); }

enum class IntParse { Ok, Format, Overflow };

// Bytes are read as Latin-1 characters, so both forms agree without widening.
template <class Char>
IntParse ParseIntCore(std::basic_string_view<Char> text, int64_t min, int64_t max, int64_t& out) {
    size_t b = 0, e = text.size();
    while (b < e && IsNumberSpace(text[b])) ++b;
    while (e > b && IsNumberSpace(text[e - 1])) --e;
    if (b == e) return IntParse::Format;
    bool negative = false;
    // One sign at most is taken; a second one fails the digit test below, and a sign with nothing
    // after it is a format error.
    if (text[b] == u'+' || text[b] == u'-') {
        negative = text[b] == u'-';
        ++b;
    }
    if (b == e) return IntParse::Format;
    // Accumulate the magnitude; overflow is detected before it happens.
    uint64_t limit = negative ? static_cast<uint64_t>(-(min + 1)) + 1 : static_cast<uint64_t>(max);
    uint64_t mag = 0;
    bool overflow = false;
    // The scan goes on after an overflow, because a later character that is not a digit makes the
    // whole text a format error instead.
    for (size_t i = b; i < e; ++i) {
        const auto c = static_cast<std::make_unsigned_t<Char>>(text[i]);
        if (c < u'0' || c > u'9') return IntParse::Format;
        unsigned d = c - u'0';
        if (!overflow) {
            // Tests whether mag * 10 + d would pass the limit without computing it. For a limit of
            // 2147483647 and mag 214748364, the digit 7 gives a bound of 214748364 and passes,
            // while 8 gives 214748363 and overflows.
            if (mag > (limit - d) / 10) overflow = true;
            else mag = mag * 10 + d;
        }
    }
    if (overflow) return IntParse::Overflow;
    // Negating as unsigned lets the minimum value through, whose magnitude has no positive signed
    // counterpart.
    out = negative ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
    return IntParse::Ok;
}

[[noreturn]] void ThrowFormat(std::u16string_view text) {
    throw FormatException(u"The input string '" + std::u16string(text) +
                          u"' was not in a correct format.");
}

[[noreturn]] void ThrowFormat(std::string_view text) { ThrowFormat(Text::Latin1ToU16(text)); }

// The throwing form of the parser. The format message quotes the text as given, surrounding spaces
// included.
template <class Char>
int64_t ParseIntIn(std::basic_string_view<Char> text, int64_t min, int64_t max, const char* overflowMessage) {
    int64_t v = 0;
    switch (ParseIntCore(text, min, max, v)) {
        case IntParse::Ok: return v;
        case IntParse::Format: ThrowFormat(text);
        case IntParse::Overflow: throw OverflowException(overflowMessage);
    }
    return v;
}

constexpr const char* kInt64Overflow = "Value was either too large or too small for an Int64.";
constexpr const char* kInt32Overflow = "Value was either too large or too small for an Int32.";

}  // namespace

int64_t ParseInt64(std::u16string_view text) { return ParseIntIn(text, INT64_MIN, INT64_MAX, kInt64Overflow); }
int32_t ParseInt32(std::u16string_view text) {
    return static_cast<int32_t>(ParseIntIn(text, INT32_MIN, INT32_MAX, kInt32Overflow));
}
int64_t ParseInt64(std::string_view text) { return ParseIntIn(text, INT64_MIN, INT64_MAX, kInt64Overflow); }
int32_t ParseInt32(std::string_view text) {
    return static_cast<int32_t>(ParseIntIn(text, INT32_MIN, INT32_MAX, kInt32Overflow));
}

// Accepts the same text as ParseInt64, surrounding spaces included, but reports failure by
// returning false and leaves out untouched.
bool TryParseInt64(std::string_view text, int64_t& out) {
    int64_t v = 0;
    if (ParseIntCore(text, INT64_MIN, INT64_MAX, v) != IntParse::Ok) return false;
    out = v;
    return true;
}

bool TryParseInt32(std::string_view text, int32_t& out) {
    int64_t v = 0;
    if (ParseIntCore(text, INT32_MIN, INT32_MAX, v) != IntParse::Ok) return false;
    out = static_cast<int32_t>(v);
    return true;
}

namespace {

// The whole text must be consumed, and out is written only on success. The sign is handled here
// because from_chars does not accept a leading plus.
bool ParseDoubleCore(std::string_view s, std::chars_format fmt, double& out) {
    bool negative = false;
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    else if (!s.empty() && s[0] == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    // Having taken one sign, this refuses a second; otherwise from_chars would accept the minus in
    // "+-5".
    if (s.empty() || s[0] == '+' || s[0] == '-') return false;
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v, fmt);
    if (r.ptr != s.data() + s.size()) return false;
    // from_chars leaves v unchanged when the value is out of range, so the result is chosen here:
    // "1e400" becomes infinity and "1e-400" becomes zero. Neither counts as a failure.
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow when any significant digit stands before the point or a
        // positive exponent follows; otherwise underflow.
        bool big = false;
        size_t i = 0;
        for (; i < s.size() && s[i] != '.' && s[i] != 'e' && s[i] != 'E'; ++i)
            if (s[i] >= '1' && s[i] <= '9') big = true;
        size_t epos = s.find_first_of("eE");
        if (epos != std::string_view::npos) big = epos + 1 < s.size() && s[epos + 1] != '-';
        v = big ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (r.ec != std::errc()) {
        return false;
    }
    out = negative ? -v : v;
    return true;
}

}  // namespace

// Fixed notation only and no trimming: "1e5" and " 1.5" both return false, though ParseDouble
// takes them.
bool TryParseDouble(std::string_view text, double& out) {
    return ParseDoubleCore(text, std::chars_format::fixed, out);
}

double ParseDouble(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && IsNumberSpace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && IsNumberSpace(static_cast<unsigned char>(text[e - 1]))) --e;
    double v = 0;
    if (!ParseDoubleCore(text.substr(b, e - b), std::chars_format::general, v))
        ThrowFormat(Text::Latin1ToU16(text));
    return v;
}

// Infinities become the largest finite value of their sign, and NaN becomes 0.
double ClampToFinite(double value) {
    if (std::isnan(value)) return 0;
    if (value > std::numeric_limits<double>::max()) return std::numeric_limits<double>::max();
    if (value < std::numeric_limits<double>::lowest()) return std::numeric_limits<double>::lowest();
    return value;
}

// Bounds are tested before the cast, since converting a double outside the target range is
// undefined. Values within it are truncated toward zero, so -2.9 gives -2.
int32_t SaturateToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

int64_t SaturateToInt64(double value) {
    if (std::isnan(value)) return 0;
    // As a double this literal rounds up to 2^63, one past INT64_MAX, so the comparison has to
    // include equality.
    if (value >= 9223372036854775807.0) return INT64_MAX;
    if (value <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(value);
}

}  // namespace Vorn::Pagewright::Numbers
