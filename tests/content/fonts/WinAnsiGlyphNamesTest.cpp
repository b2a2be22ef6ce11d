/*
 * Checks two ways of turning font codes into text: the WinAnsi codec, which maps single bytes to
 * characters and back, and the glyph-name lookup, which turns names from a font into Unicode text.
 * The codec tests compare decoding, encoding and the reverse map, including characters that have
 * no byte. The glyph-name tests cover the rules for composed names, the shared built-in list, and
 * the parser for the "name;hex codes" lines of such a list.
 */
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "content/fonts/FontTestUtil.h"
#include "content/fonts/GlyphNames.h"
#include "content/fonts/WinAnsiCodec.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

// Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no character of their own in this encoding and decode
// to the same number, so no byte is lost or replaced.
TEST(FontsWinAnsi, DecodeTable) {
    struct Case {
        uint8_t code;
        char16_t c;
    } cases[] = {{0x41, u'A'},    {0x00, 0},        {0x7F, 0x7F},     {0x80, 0x20AC}, {0x81, 0x81},
                 {0x82, 0x201A},  {0x8D, 0x8D},     {0x8F, 0x8F},     {0x90, 0x90},   {0x91, 0x2018},
                 {0x99, 0x2122},  {0x9D, 0x9D},     {0x9F, 0x0178},   {0xA0, 0xA0},   {0xE9, 0xE9},
                 {0xFF, 0xFF}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The expected string is built with a length of 1, so byte 0x00 must give one zero
        // character and not an empty string.
        EXPECT_EQ(WinAnsiCodec::Decode(Bytes{cases[i].code}), std::u16string(1, cases[i].c)) << "case " << i;
        EXPECT_EQ(WinAnsiCodec::DecodeByte(cases[i].code), cases[i].c) << "case " << i;
    }
}

// Encoding accepts more than the reverse map: U+0080 is not in the table but still becomes byte
// 0x80, the same byte as the euro sign. Two characters can thus share a byte, and decoding gives
// back only the table's one. Characters without a byte, a lone surrogate included, become '?'.
TEST(FontsWinAnsi, EncodeTable) {
    struct Case {
        char16_t c;
        uint8_t code;
    } cases[] = {{0x20AC, 0x80}, {0x0080, 0x80}, {0x00E9, 0xE9}, {0x4E2D, '?'}, {0x0081, 0x81},
                 {0x009E, 0x9E}, {0x017E, 0x9E}, {0x0178, 0x9F}, {0x2122, 0x99}, {0xFFFD, '?'},
                 {0xD83D, '?'},  {u'?', '?'},    {0x00FF, 0xFF}};
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(WinAnsiCodec::Encode(std::u16string(1, cases[i].c)), Bytes{cases[i].code}) << "case " << i;
}

TEST(FontsWinAnsi, ReverseMapCoversTheTableOnly) {
    // Every table character maps back to its code; exactly 27 characters
    // below 256 are missing from the reverse map.
    for (int code = 0; code < 256; ++code) {
        uint8_t back = 0;
        // Getting each of the 256 codes back also proves that no character stands in the table
        // twice.
        ASSERT_TRUE(WinAnsiCodec::TryGetCode(WinAnsiCodec::Table()[code], back)) << code;
        EXPECT_EQ(back, code);
    }
    int lacking = 0;
    for (char16_t c = 0; c < 256; ++c) {
        uint8_t code;
        if (!WinAnsiCodec::TryGetCode(c, code)) ++lacking;
    }
    // The 32 codes from 0x80 to 0x9F account for this: 5 decode to themselves and the other 27 to
    // characters above U+00FF, which leaves the characters with those 27 numbers without a code.
    EXPECT_EQ(lacking, 27);
}

TEST(FontsWinAnsi, ToPdfStr) {
    auto hex = WinAnsiCodec::ToPdfStr(u"Ab", true);
    EXPECT_TRUE(hex->IsHex);
    // A hex string keeps its digits as the value, in upper case, not the bytes they stand for: A
    // is 41 and b is 62.
    EXPECT_EQ(hex->Value, "4162");
    auto lit = WinAnsiCodec::ToPdfStr(u"\u20ACa(\u4E2D", false);
    EXPECT_FALSE(lit->IsHex);
    // A literal keeps the raw bytes, with the parenthesis not escaped in the value. The expected
    // text is written in two pieces because the a would otherwise be read as a further digit of
    // \x80.
    EXPECT_EQ(lit->Value, std::string("\x80" "a(?"));
    EXPECT_EQ(WinAnsiCodec::ToPdfStr(u"\u00E9\u00FF", true)->Value, "E9FF");
    EXPECT_EQ(WinAnsiCodec::ToPdfStr(u"", true)->Value, "");
}

// A leading slash is optional, and anything from a dot on is dropped, which leaves nothing of
// ".notdef". Underscores separate parts that are looked up one by one and joined. One bad piece
// spoils the whole name: "uni0041D835" has no answer although 0041 alone is valid, because D835 is
// half of a surrogate pair.
TEST(FontsGlyphNames, Names) {
    struct Case {
        const char* name;
        std::optional<std::u16string> text;
    } cases[] = {
        {"space", u" "},
        {"/A", u"A"},
        {"a.sc", u"a"},
        {"uni00410042", u"AB"},
        {"uni0041", u"A"},
        {"uniD835", std::nullopt},
        {"uni0041D835", std::nullopt},
        {"uni004", std::nullopt},  // length 6: tried as "u" form, "ni004" is not hex
        {"uni00G1", std::nullopt},
        {"u1F600", u"\U0001F600"},
        {"u0041", u"A"},
        {"u10FFFF", u"\U0010FFFF"},
        {"u110000", std::nullopt},
        {"uD800", std::nullopt},
        {"u41", std::nullopt},
        {"f_i", u"fi"},
        {"f_f_i", u"ffi"},
        {"f_xyz", std::nullopt},
        {"f__i", std::nullopt},  // an empty part has no answer
        {".notdef", std::nullopt},
        {"/.notdef", std::nullopt},
        {"", std::nullopt},
        {"/", std::nullopt},
        {"xyzzy", std::nullopt},
        {"Euro", u"\u20AC"},
        {"dalethatafpatah", u"\u05D3\u05B2"},  // two code points in the list
        {"Space", std::nullopt},               // names are case-sensitive
        {"uni0041.alt", u"A"},
        {"uni0041_uni0042", u"AB"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto text = GlyphNames::GetUnicode(cases[i].name);
        EXPECT_EQ(text.has_value(), cases[i].text.has_value()) << "case " << i << " " << cases[i].name;
        // Both sides must hold a text before they are compared; a mismatch was already reported
        // above.
        if (text && cases[i].text) {
            EXPECT_EQ(Utf8(*text), Utf8(*cases[i].text)) << "case " << i;
        }
    }
}

TEST(FontsGlyphNames, BuiltInListIsLoadedOnce) {
    const GlyphNames::List& list = GlyphNames::GetList();
    EXPECT_EQ(list.size(), 4281u);
    // Comparing addresses shows that the same list object is returned, not an equal copy.
    EXPECT_EQ(&list, &GlyphNames::GetList());
    // Concurrent first lookups all see the same list.
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own element without a lock and the
    // vector never moves. The answers are read only after all joins.
    std::vector<std::optional<std::u16string>> answers(8);
    for (size_t t = 0; t < answers.size(); ++t)
        threads.emplace_back([&answers, t] { answers[t] = GlyphNames::GetUnicode("ampersand"); });
    for (auto& th : threads) th.join();
    for (auto& a : answers) EXPECT_EQ(a, std::u16string(u"&"));
}

// A line counts only if its whole value is valid: one bad code, an empty value or a doubled blank
// drops the entry instead of shortening it.
TEST(FontsGlyphNames, ListLines) {
    struct Case {
        const char* label;
        const char* text;
        const char* name;
        std::optional<std::u16string> value;
    } cases[] = {
        {"plain", "A;0041\n", "A", u"A"},
        {"two code points", "dp;05D3 05B2\n", "dp", u"\u05D3\u05B2"},
        {"above U+FFFF", "smile;1F600\n", "smile", u"\U0001F600"},
        {"comment", "#A;0041\n", "#A", std::nullopt},
        {"no semicolon", "A 0041\n", "A 0041", std::nullopt},
        {"semicolon first", ";0041\n", "", std::nullopt},
        {"doubled blank drops the line", "A;0041  0042\n", "A", std::nullopt},
        {"surrogate drops the line", "A;D800\n", "A", std::nullopt},
        {"too large", "A;110000\n", "A", std::nullopt},
        {"not hex", "A;00G1\n", "A", std::nullopt},
        {"empty value", "A;\n", "A", std::nullopt},
        {"later wins", "A;0041\nA;0042\n", "A", u"B"},
        {"CRLF and CR lines", "A;0041\r\nB;0042\rC;0043", "C", u"C"},
        {"byte-order mark", "\xEF\xBB\xBF" "A;0041\n", "A", u"A"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        GlyphNames::List list = GlyphNames::ParseList(cases[i].text);
        // The pointer is null for an unknown name and otherwise refers to text inside the list, so
        // the list is kept in a local variable while it is used.
        const std::u16string* v = list.Find(cases[i].name);
        EXPECT_EQ(v != nullptr, cases[i].value.has_value()) << "case " << i << " " << cases[i].label;
        if (v && cases[i].value) {
            EXPECT_EQ(Utf8(*v), Utf8(*cases[i].value)) << "case " << i;
        }
    }
    // The table case looks up C only. The count shows that all three line endings worked, that CR
    // LF is one break, and that the last line needs no ending.
    EXPECT_EQ(GlyphNames::ParseList("A;0041\r\nB;0042\rC;0043").size(), 3u);
}
