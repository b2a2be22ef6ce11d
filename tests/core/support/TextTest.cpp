/*
 * Checks conversions between UTF-16 text and UTF-8, big-endian UTF-16 and single-byte forms. UTF-8
 * replaces whatever it cannot represent with U+FFFD, while UTF-16 carries lone surrogates through.
 * The single-byte forms either substitute a question mark or keep the low byte. Many results pass
 * through Hex so that a failure shows code units instead of unprintable text.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/support/Text.h"
#include "support/CodeUnits.h"

using namespace Vorn::Pagewright;

namespace {

using Vorn::Pagewright::Testing::Hex;

}  // namespace

// A cut-off sequence gives one U+FFFD for its valid beginning, so E2 82 before "A" gives one. A
// byte that cannot follow its lead is replaced separately: 80 may not follow E0, so E0 80 AF gives
// three.
TEST(SupportText, Utf8DecodeReplacesInvalidSequences) {
    // The literal "\xE2\x82" "A" is split because a hex escape would otherwise take in the A. The
    // nul row passes a length, or the string would stop at the nul.
    struct Case {
        const char* label;
        std::string bytes;
        std::u16string expected;
    } cases[] = {
        {"ascii", "abc", u"abc"},
        {"two-byte", "\xC3\xA9", u"\u00E9"},
        {"three-byte", "\xE2\x82\xAC", u"\u20AC"},
        {"four-byte", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"largest", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"lone continuation", "a\x80z", u"a\uFFFDz"},
        {"overlong two-byte", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"overlong four-byte", "\xF0\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid lead F5", "\xF5\x80", u"\uFFFD\uFFFD"},
        {"invalid lead FF", "\xFF", u"\uFFFD"},
        {"truncated three-byte then ascii", "\xE2\x82" "A", u"\uFFFDA"},
        {"truncated four-byte at end", "\xF0\x9F\x98", u"\uFFFD"},
        {"truncated two-byte at end", "x\xC3", u"x\uFFFD"},
        {"lead after lead", "\xC3\xC3\xA9", u"\uFFFD\u00E9"},
        {"nul kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Hex(Text::Utf8Decode(cases[i].bytes)), Hex(cases[i].expected))
            << "case " << i << " (" << cases[i].label << ")";
}

// Each unpaired surrogate becomes EF BF BD. With high, high, low, only the first is replaced,
// since the second pairs with the low one. U+07FF and U+0800 mark the change from two to three
// bytes.
TEST(SupportText, Utf8EncodeReplacesLoneSurrogates) {
    struct Case {
        const char* label;
        std::u16string text;
        std::string expected;
    } cases[] = {
        {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"lone high at end", u"a\xD83D", "a\xEF\xBF\xBD"},
        {"lone high before ascii", u"\xD83Dz", "\xEF\xBF\xBDz"},
        {"lone low", u"\xDE00", "\xEF\xBF\xBD"},
        {"reversed pair", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"high high low", u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"U+07FF and U+0800", u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Text::Utf8Encode(cases[i].text), cases[i].expected)
            << "case " << i << " (" << cases[i].label << ")";
}

TEST(SupportText, Utf8RoundTripsEveryScalarValueOfTheBmpAndSomeBeyond) {
    // Surrogates are left out because encoding would replace them and the text would not come back
    // equal.
    std::u16string all;
    for (uint32_t c = 0; c <= 0xFFFF; ++c)
        if (c < 0xD800 || c > 0xDFFF) all.push_back(static_cast<char16_t>(c));
    // Samples the higher planes with a stride of 499; being odd, it varies the low half of the
    // pair as well as the high half.
    for (uint32_t c = 0x10000; c <= 0x10FFFF; c += 0x1F3) {
        // Splits the offset into ten high and ten low bits: U+101F3 has offset 0x1F3 and becomes
        // D800 DDF3.
        uint32_t v = c - 0x10000;
        all.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
        all.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
    // Compared inside EXPECT_TRUE, so a failure does not print two strings of over 60000 units.
    EXPECT_TRUE(Text::Utf8Decode(Text::Utf8Encode(all)) == all);
}

TEST(SupportText, Utf16Be) {
    const uint8_t even[] = {0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00};
    EXPECT_EQ(Hex(Text::Utf16BeDecode(even, sizeof even)), "0041 D83D DE00");
    // The last byte has no partner, so 42 becomes U+FFFD instead of being dropped.
    const uint8_t odd[] = {0x00, 0x41, 0x42};
    EXPECT_EQ(Hex(Text::Utf16BeDecode(odd, sizeof odd)), "0041 FFFD");
    const uint8_t one[] = {0x7F};
    EXPECT_EQ(Hex(Text::Utf16BeDecode(one, 1)), "FFFD");
    // A null pointer is accepted when the length is zero.
    EXPECT_EQ(Text::Utf16BeDecode(nullptr, 0), u"");
    // Lone surrogates survive the trip.
    std::u16string lone = u"\xDC00x\xD800";
    EXPECT_TRUE(Text::Utf16BeDecode(Text::Utf16BeEncode(lone)) == lone);
    EXPECT_EQ(Text::Utf16BeEncode(u"\u03A9"), (Bytes{0x03, 0xA9}));
}

TEST(SupportText, SingleByteForms) {
    // Units on both sides of each limit: ISO 8859-1 substitutes from U+0100 up and ASCII from
    // U+0080 up. The low-byte form keeps AC of U+20AC and turns U+0100 into a nul, hence the
    // explicit length of 7 below.
    std::u16string text = u"A\u00E9\u00FF\u0100\u20AC\x7F\x80";
    EXPECT_EQ(Text::U16ToIso88591(text), "A\xE9\xFF??\x7F\x80");
    EXPECT_EQ(Text::U16ToAscii(text), "A????\x7F?");
    EXPECT_EQ(Text::U16ToLow8(text), std::string("A\xE9\xFF\x00\xAC\x7F\x80", 7));
    EXPECT_EQ(Text::U16ToLow8Bytes(u"\u0141"), (Bytes{0x41}));
    EXPECT_EQ(Text::BytesToAscii("a\xE9z"), "a?z");
    // Each byte becomes the unit of the same value, so 80 gives U+0080.
    EXPECT_EQ(Hex(Text::Latin1ToU16(std::string("\x00\x80\xFF", 3))), "0000 0080 00FF");
    EXPECT_EQ(Hex(Text::Latin1ToU16(Bytes{0xE9})), "00E9");
    EXPECT_EQ(Text::BytesToString(Text::StringToBytes("x\xFFy")), "x\xFFy");
}
