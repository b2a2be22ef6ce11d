/*
 * Pins the exact text that the number formatters produce and the inputs that the parsers accept,
 * reject or saturate. Most tests walk a table and report the failing row by index. The formatting
 * cases concentrate on places where the notation or rounding changes, and the parsing cases on the
 * limits of the integer types and on malformed text. Overflow and bad format must raise different
 * exceptions with exact messages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/support/Exceptions.h"
#include "core/support/Numbers.h"

using namespace Vorn::Pagewright;

// The rows fix plain notation without an exponent, at least one decimal, 15 significant digits and
// 16 decimals at most. So 5e-17 rounds up to a last decimal of 1 while 4.9e-17 becomes "0.0". NaN
// is written as zero, and negative zero keeps its sign.
TEST(SupportNumbers, PdfRealText) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {1, "1.0"},
        {612, "612.0"},
        {3, "3.0"},
        {-0.25, "-0.25"},
        {0.1 + 0.2, "0.3"},
        {1e-20, "0.0"},
        {1.23456789012345678, "1.23456789012346"},
        {1e20, "100000000000000000000.0"},
        {5e-17, "0.0000000000000001"},
        {4.9e-17, "0.0"},
        {1.0 / 3.0, "0.333333333333333"},
        {-0.0, "-0.0"},
        {std::nan(""), "0.0"},
        {0.5, "0.5"},
        {123456.789, "123456.789"},
        {9.9999999999999999e-17, "0.0000000000000001"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Numbers::FormatPdfReal(cases[i].value), cases[i].text) << "case " << i;
    // Infinity is written like the largest finite double: 309 integer digits, beginning with that
    // value rounded to 15 digits, plus the two characters of ".0".
    std::string inf = Numbers::FormatPdfReal(std::numeric_limits<double>::infinity());
    EXPECT_EQ(inf.substr(0, 15), "179769313486232");
    EXPECT_EQ(inf.size(), 309u + 2);
    EXPECT_EQ(Numbers::FormatPdfReal(-std::numeric_limits<double>::infinity()), "-" + inf);
}

TEST(SupportNumbers, ShortestText) {
    // The two columns differ in where the exponent form starts: 1e15 is still plain digits in json
    // but "1E+15" in diag, and json changes between 1e16 and 1e20.
    struct Case {
        double value;
        const char* json;
        const char* diag;
    } cases[] = {
        {1.0, "1", "1"},
        {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
        {1e16, "10000000000000000", "1E+16"},
        {1e15, "1000000000000000", "1E+15"},
        {1e14, "100000000000000", "100000000000000"},
        {1e20, "1E+20", "1E+20"},
        {0.0001, "0.0001", "0.0001"},
        {0.00001, "1E-05", "1E-05"},
        {-0.0, "-0", "-0"},
        {-1.5e-7, "-1.5E-07", "-1.5E-07"},
        {1.7976931348623157e308, "1.7976931348623157E+308", "1.7976931348623157E+308"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(Numbers::FormatShortest(cases[i].value, 17), cases[i].json) << "case " << i;
        EXPECT_EQ(Numbers::FormatRoundTrip(cases[i].value), cases[i].diag) << "case " << i;
    }
    // The value has to be treated as a float: widened to double, 0.3f would need the digits
    // 0.30000001192092896.
    EXPECT_EQ(Numbers::FormatShortest(0.3f, 9), "0.3");
    EXPECT_EQ(Numbers::FormatShortest(1e9f, 9), "1E+09");
}

TEST(SupportNumbers, IntegerFormats) {
    EXPECT_EQ(Numbers::FormatInt(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(Numbers::FormatIntPadded(42, 10), "0000000042");
    // The width counts digits only, so the minus sign comes on top and the result has six
    // characters.
    EXPECT_EQ(Numbers::FormatIntPadded(-5, 5), "-00005");
    EXPECT_EQ(Numbers::FormatHex(255, 4), "00FF");
    EXPECT_EQ(Numbers::FormatHex32(-1), "FFFFFFFF");
}

TEST(SupportNumbers, RoundHalfEven) {
    EXPECT_EQ(Numbers::RoundHalfEven(2.5, 0), 2.0);
    EXPECT_EQ(Numbers::RoundHalfEven(3.5, 0), 4.0);
    EXPECT_EQ(Numbers::RoundHalfEven(1.23456, 2), 1.23);
    // -0.125 is exact in binary, so this is a true tie: 12.5 hundredths go to the even 12.
    EXPECT_EQ(Numbers::RoundHalfEven(-0.125, 2), -0.12);
}

TEST(SupportNumbers, ParseIntegers) {
    EXPECT_EQ(Numbers::ParseInt64(" 1"), 1);
    EXPECT_EQ(Numbers::ParseInt64("+1"), 1);
    EXPECT_EQ(Numbers::ParseInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(Numbers::ParseInt32("\t-2147483648 "), INT32_MIN);
    // One past the largest value. FAIL ends the test if nothing is thrown, and catching only
    // OverflowException keeps this apart from malformed text.
    try {
        Numbers::ParseInt64("9223372036854775808");
        FAIL();
    } catch (const OverflowException& e) {
        EXPECT_STREQ(e.what(), "Value was either too large or too small for an Int64.");
    }
    try {
        Numbers::ParseInt32("2147483648");
        FAIL();
    } catch (const OverflowException& e) {
        EXPECT_STREQ(e.what(), "Value was either too large or too small for an Int32.");
    }
    // Surrounding blanks are accepted above, but blanks alone, inner blanks, a second sign, a
    // point, an exponent or a hex prefix are not. The message quotes the input unchanged.
    for (const char* bad : {"", " ", "+", "1.0", "1e3", "0x10", "1 2", "--1"}) {
        try {
            Numbers::ParseInt64(bad);
            FAIL() << bad;
        } catch (const FormatException& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("The input string '") + bad + "' was not in a correct format.");
        }
    }
}

// A sign is optional and digits may be missing on one side of the point but not on both; exponents
// are refused.
TEST(SupportNumbers, ParseReals) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1.5", true, 1.5},   {"+.5", true, 0.5},  {"-.5", true, -0.5}, {"5.", true, 5.0},
        {"-0", true, -0.0},   {".", false, 0},     {"+", false, 0},     {"1e5", false, 0},
        {"", false, 0},       {"+-1", false, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        double v = 0;
        EXPECT_EQ(Numbers::TryParseDouble(cases[i].text, v), cases[i].ok) << "case " << i;
        if (cases[i].ok) {
            EXPECT_EQ(v, cases[i].value) << "case " << i;
        }
    }
    double v = 0;
    // A magnitude out of range is not a parse failure: 400 nines give infinity, and a 1 after 400
    // zero decimals gives 0.
    std::string huge(400, '9');
    ASSERT_TRUE(Numbers::TryParseDouble(huge, v));
    EXPECT_TRUE(std::isinf(v));
    ASSERT_TRUE(Numbers::TryParseDouble("0." + std::string(400, '0') + "1", v));
    EXPECT_EQ(v, 0.0);
}

TEST(SupportNumbers, Saturation) {
    // A plain cast of NaN or of a value outside the int range is undefined in C++, so these
    // results must come from explicit checks. In-range values are cut toward zero, -2.7 to -2.
    EXPECT_EQ(Numbers::SaturateToInt32(std::nan("")), 0);
    EXPECT_EQ(Numbers::SaturateToInt32(1e12), INT32_MAX);
    EXPECT_EQ(Numbers::SaturateToInt32(-1e12), INT32_MIN);
    EXPECT_EQ(Numbers::SaturateToInt32(-2.7), -2);
}
