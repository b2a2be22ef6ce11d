/*
 * Checks how a PdfStr turns its stored value into bytes and text, and how text becomes a PdfStr
 * again. A string keeps either raw bytes or hex digits, told apart by IsHex; GetBytes decodes the
 * digits and GetText picks an encoding from the leading bytes. The last test sends the written
 * form through the tokenizer to prove that it reads back unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/objects/PdfStr.h"
#include "core/syntax/PdfTokenizer.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace std::string_literals;

// Hex digits are taken in pairs, and a missing last digit counts as 0, so ABC gives AB C0. A
// character that is no hex digit is not skipped but holds its place as 0: G1zZ gives 01 00.
// Literal strings return their bytes untouched.
TEST(ObjectsPdfStr, Bytes) {
    struct Case {
        const char* label;
        std::string value;
        bool hex;
        Bytes bytes;
    } cases[] = {
        {"hex even", "48656c", true, {0x48, 0x65, 0x6C}},
        {"hex odd pads 0", "ABC", true, {0xAB, 0xC0}},
        {"hex non-digit counts 0", "4G", true, {0x40}},
        {"hex stray characters", "G1zZ", true, {0x01, 0x00}},
        {"hex mixed case", "aBcD", true, {0xAB, 0xCD}},
        {"hex empty", "", true, {}},
        {"hex single", "7", true, {0x70}},
        {"literal", "Hi\xFF\x00"s, false, {'H', 'i', 0xFF, 0x00}},
        {"literal empty", "", false, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        PdfStr s(cases[i].value, cases[i].hex);
        EXPECT_EQ(s.GetBytes(), cases[i].bytes) << "case " << i << " (" << cases[i].label << ")";
    }
}

// FE FF selects UTF-16BE and EF BB BF selects UTF-8, with the mark dropped from the result;
// otherwise each byte is read as PDFDocEncoding. The reversed mark FF FE is not recognised, so its
// bytes become ordinary characters. Broken input, such as an odd last byte, yields U+FFFD.
TEST(ObjectsPdfStr, Text) {
    struct Case {
        const char* label;
        std::string value;
        bool hex;
        std::u16string text;
    } cases[] = {
        {"hex UTF-16BE", "FEFF00480069", true, u"Hi"},
        {"hex plain", "4869", true, u"Hi"},
        {"hex high bytes", "C8E9", true, u"\u00C8\u00E9"},
        {"literal UTF-16BE", "\xFE\xFF\x00\x41"s, false, u"A"},
        {"literal plain", "Caf\xE9", false, u"Caf\u00E9"},
        {"odd trailing byte", "FEFF004100", true, u"A\uFFFD"},
        {"mark alone", "FEFF", true, u""},
        {"one byte FE", "FE", true, u"\u00FE"},
        {"reversed mark", "FFFE0041", true, u"\u00FF\u00FE\0A"s},
        {"UTF-8 mark", "EFBBBF41C3A9", true, u"A\u00E9"},
        {"UTF-8 mark, bad sequence", "EFBBBF41FF", true, u"A\uFFFD"},
        {"UTF-8 mark alone", "EFBBBF", true, u""},
        {"PDFDocEncoding differences", "181F80848D8E93A09FAD", true,
         u"\u02D8\u02DC\u2022\u2014\u201C\u201D\uFB01\u20AC\u009F\u00AD"},
        {"literal PDFDocEncoding", "\x95\x9A" "b"s, false, u"\u0141\u0131b"},
        {"surrogate pair kept", "FEFFD83DDE00", true, u"\xD83D\xDE00"},
        {"lowercase mark", "feff0041", true, u"A"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        PdfStr s(cases[i].value, cases[i].hex);
        EXPECT_EQ(s.GetText(), cases[i].text) << "case " << i << " (" << cases[i].label << ")";
    }
}

// Text whose characters all fit the single-byte form stays literal; one character that does not
// turns the whole string into UTF-16BE hex with a mark. The euro sign takes this path even though
// GetText can read it from the single byte A0.
TEST(ObjectsPdfStr, FromText) {
    struct Case {
        const char* label;
        std::u16string text;
        bool hex;
        std::string value;
        std::string pdf;
    } cases[] = {
        {"ascii", u"Hello", false, "Hello", "(Hello)"},
        {"latin-1", u"Caf\u00E9", false, "Caf\xE9", "(Caf\xE9)"},
        {"escapes", u"a(b)", false, "a(b)", "(a\\(b\\))"},
        {"omega", u"\u03A9", true, "FEFF03A9", "<FEFF03A9>"},
        {"euro", u"\u20AC", true, "FEFF20AC", "<FEFF20AC>"},
        {"mixed", u"A\u20AC", true, "FEFF004120AC", "<FEFF004120AC>"},
        {"lone surrogate per unit", u"\xD800", true, "FEFFD800", "<FEFFD800>"},
        {"empty", u"", false, "", "()"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto s = PdfStr::FromText(cases[i].text);
        EXPECT_EQ(s->IsHex, cases[i].hex) << "case " << i << " (" << cases[i].label << ")";
        EXPECT_EQ(s->Value, cases[i].value) << "case " << i << " (" << cases[i].label << ")";
        EXPECT_EQ(s->ToPdfString(), cases[i].pdf) << "case " << i << " (" << cases[i].label << ")";
        // Reading back must restore the same UTF-16 units, including a lone surrogate.
        EXPECT_EQ(s->GetText(), cases[i].text) << "case " << i << " round trip";
    }
}

TEST(ObjectsPdfStr, HexTextReadsBackAsTheSameString) {
    // Digit text is kept as read, so "< <41>" holds "<41"; written back it
    // must not open a dictionary.
    struct Case {
        const char* value;
        const char* text;
    } cases[] = {
        {"48656C", "<48656C>"},
        {"<41", "< <41>"},
        {"", "<>"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto s = MakeObj<PdfStr>();
        // Fills the fields directly with the digit text as a reader would leave it, stray
        // characters included.
        s->Value = cases[i].value;
        s->IsHex = true;
        const std::string written = s->ToPdfString();
        EXPECT_EQ(written, cases[i].text) << "case " << i;
        // For the value <41 the written text is < <41>. The space stops the two opening brackets
        // from forming a dictionary start, and the tokenizer drops it while keeping the second
        // bracket as part of the value.
        Bytes bytes(written.begin(), written.end());
        PdfTokenizer tokenizer(bytes);
        PdfToken token = tokenizer.NextToken();
        EXPECT_EQ(token.Type, PdfTokenType::HexString) << "case " << i;
        EXPECT_EQ(token.Value, cases[i].value) << "case " << i;
    }
}
