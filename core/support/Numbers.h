#pragma once

// Every number rule of the library: PDF real text, round-trip text, integer
// formats, half-even rounding, invariant parsing and saturating conversions.
// Nothing else formats or parses numbers.

#include <cstdint>
#include <string>
#include <string_view>

namespace Vorn::Pagewright::Numbers {

// PDF real: 15 significant digits, then at most 16 decimals, trailing zeros
// dropped after the first decimal, never an exponent. NaN gives "0.0",
// +/-infinity the largest PDF real. The sign follows the sign bit.
std::string FormatPdfReal(double value);
void AppendPdfReal(std::string& out, double value);

// The custom pattern "0.##…" with at most `maxDecimals` places: the value
// rounded to 15 significant digits, then to maxDecimals places half away
// from zero; trailing zeros and a bare point dropped, no exponent, no "-0".
// NaN gives "0", +/-infinity the largest PDF real without decimals.
std::string FormatMaxDecimals(double value, int maxDecimals);

// Shortest text that reads back as the same value. Exponent form
// "d[.ddd]E+XX" when the decimal exponent is >= expHigh or < expLow.
std::string FormatShortest(double value, int expHigh, int expLow = -4);
std::string FormatShortest(float value, int expHigh, int expLow = -4);

// Diagnostic text of a double (exponent from 1E+15 and below 1E-04).
// NaN gives "NaN", infinities "∞"/"-∞" as UTF-8.
std::string FormatRoundTrip(double value);

// Integers.
std::string FormatInt(int64_t value);
void AppendInt(std::string& out, int64_t value);
// Decimal with at least `width` digits, zero-padded (sign before the zeros).
std::string FormatIntPadded(int64_t value, int width);
// Upper-case hexadecimal with at least `minWidth` digits.
std::string FormatHex(uint64_t value, int minWidth = 0);
inline std::string FormatHex32(int32_t value, int minWidth = 0) {
    return FormatHex(static_cast<uint32_t>(value), minWidth);
}

// Rounds to `decimals` places, ties to even: scale by an exact power of ten,
// nearbyint, unscale.
double RoundHalfEven(double value, int decimals);

// Invariant integer parsing: optional white space around, optional sign,
// digits only. FormatException "The input string '…' was not in a correct
// format." and OverflowException "Value was either too large or too small for
// an Int64." (or Int32).
int64_t ParseInt64(std::string_view text);
int32_t ParseInt32(std::string_view text);
int64_t ParseInt64(std::u16string_view text);
int32_t ParseInt32(std::u16string_view text);
bool TryParseInt64(std::string_view text, int64_t& out);
bool TryParseInt32(std::string_view text, int32_t& out);

// Invariant real parsing of PDF number text: optional sign (a leading "+" is
// allowed), digits with at most one point, no exponent. Overflow gives +/-inf,
// underflow 0. Returns false for text that is not a number.
bool TryParseDouble(std::string_view text, double& out);
// As TryParseDouble but also accepts an exponent; FormatException on failure.
double ParseDouble(std::string_view text);

// A finite value for reports: +/-inf clamps to +/-DBL_MAX, NaN gives 0.
double ClampToFinite(double value);

// Saturating conversions (NaN gives 0).
int32_t SaturateToInt32(double value);
int64_t SaturateToInt64(double value);
inline int32_t SaturateToInt32(int64_t value) {
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
}

// The largest finite PDF real in fixed form, as written for infinity.
const std::string& LargestPdfRealText();

}  // namespace Vorn::Pagewright::Numbers
