/*
 * Drives the ASCIIHex, ASCII85 and RunLength decoders with tables of encoded input and expected
 * bytes. Besides well-formed data, the tables fix the lenient side: the text formats skip foreign
 * characters, a missing end marker is accepted, data after the marker is ignored, and a cut-off
 * last unit gives what it can. Results are compared as spaced hex, so a mismatch can be read byte
 * by byte. The last test passes small caps to all three decoders and expects an IOException once
 * the output would exceed them.
 */
#include <gtest/gtest.h>

#include "core/filters/StreamDecoders.h"
#include "core/support/Exceptions.h"
#include "FilterTestUtil.h"

namespace Vorn::Pagewright::Engine {
namespace {

using namespace std::string_literals;
using Testing::B;
using Testing::HexBytes;
using Testing::S;
using Testing::SpacedHex;

struct TextCase {
    const char* label;
    std::string input;
    Bytes expected;
};

TEST(FiltersAsciiHex, DecodesTable) {
    // A lone last digit is taken as the high half of a byte, so 7 gives 70 and 414 gives 41 40. In
    // the whitespace case the literal is split after \x00, because a hex escape would swallow the
    // digits that follow, and the s suffix keeps the zero byte at which a plain C string would
    // end.
    const TextCase cases[] = {
        {"hello with end marker", "48656C6C6F>", B("Hello")},
        {"odd digit padded with 0", "7>", HexBytes("70")},
        {"odd digit at end of data", "414", HexBytes("41 40")},
        {"lower and upper case", "aBcD", HexBytes("AB CD")},
        {"whitespace inside pairs", "4 8\n6\t5\r\f6C\x00" "6C"s, B("Hell")},
        {"non-hex letters skipped", "4g8xz6..5", B("He")},
        {"data after > ignored", "48>65", B("H")},
        {"odd digit then >", "4>8", HexBytes("40")},
        {"only end marker", ">", {}},
        {"empty", "", {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(SpacedHex(StreamDecoders::AsciiHexDecode(S(c.input))), SpacedHex(c.expected))
            << "case " << i << ": " << c.label;
    }
}

// Encoded texts from Python's base64.a85encode(data, adobe=True), with the
// "<~" opening removed (PDF streams carry only the "~>" end marker).
TEST(FiltersAscii85, DecodesPythonVectors) {
    // Each character stands for its code minus 33, and five make a 32-bit number in base 85. A
    // last group of n characters gives n-1 bytes, as if filled up with u, the digit 84: BE becomes
    // 1745343249, whose top byte is 104, the letter h. Filled with zero digits it would be
    // 1744729125 and give g. Expected data with zero bytes needs an explicit length, such as 8 or
    // 28.
    const TextCase cases[] = {
        {"empty", "~>", {}},
        {"one byte", "BE~>", B("h")},
        {"two bytes", "BP@~>", B("hi")},
        {"three bytes", "BPAU~>", B("hi!")},
        {"four bytes", "BPAV5~>", B("hi!!")},
        {"five bytes", "87cURDZ~>", B("Hello")},
        {"zero group", "z~>", HexBytes("00000000")},
        {"zero group then partial", "z!!~>", HexBytes("00 00 00 00 00")},
        {"zeros in the middle", "@:B3:!!$M>~>", B(std::string_view("ab\0\0\0\0cd", 8))},
        {"all ones", "s8W-!~>", HexBytes("FFFFFFFF")},
        {"all ones plus one", "s8W-!rr~>", HexBytes("FFFFFFFF FF")},
        {"high bytes", "qYU3hrr2~>", HexBytes("FA FB FC FD FE FF")},
        {"single zero byte", "!!~>", HexBytes("00")},
        {"two zero groups", "zzGQ~>", HexBytes("0000000000000000 78")},
        {"long text", "9jqo^BlbD-BleB1DJ+*+F(f,q~>", B("Man is distinguished")},
        {"wrapped lines",
         "9jqo^BlbD-BleB1DJ+\n*+F(f,q/0JhKF<GL>Cj@\n.4Gp$d7F!,L7@<6@)~>",
         B("Man is distinguished, not only by his reason")},
        {"mixed",
         "87cURD_*#4DfTZ)+TMKBz!-DX`D#aM5~>",
         B(std::string_view("Hello, World!\0\0\0\0\0\0\0\0tail\xff\xfe\xfd", 28))},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(SpacedHex(StreamDecoders::Ascii85Decode(S(c.input))), SpacedHex(c.expected))
            << "case " << i << ": " << c.label;
    }
}

TEST(FiltersAscii85, LenientInput) {
    // A tilde in mid-data does not end it unless > follows. uuuuu is 85^5 - 1 = 4437053124, and
    // taking off 2^32 leaves 142085828, or 08780EC4. A z inside a group first closes the partial
    // one, so BP gives 68 before the four zero bytes, while a single B gives nothing.
    const TextCase cases[] = {
        {"single z", "z", HexBytes("00000000")},
        {"five exclamation marks", "!!!!!", HexBytes("00000000")},
        {"no end marker", "87cURDZ", B("Hello")},
        {"text after end marker ignored", "BE~>87cURDZ", B("h")},
        {"whitespace anywhere", " B\tE\r\n\f\x00~>"s, B("h")},
        {"lone tilde ignored", "B~E~>", B("h")},
        {"tilde at the very end", "BE~", B("h")},
        {"characters outside ! to u ignored", "B{vE\x7f\xff~>", B("h")},
        {"single leftover character writes nothing", "87cURB", B("Hell")},
        {"z inside a group flushes the partial group first", "BPz", HexBytes("68 00000000")},
        {"z after three characters", "BPAz!!", HexBytes("6869 00000000 00")},
        {"group value wraps at 32 bits", "uuuuu", HexBytes("08780EC4")},
        {"partial group value wraps", "uuuu", HexBytes("08780E")},
        {"whole groups broken by white space", "87cU\nRD]i,\"Ebo80", B("Hello World!")},
        {"whole groups up to the end marker", "87cURD]i,\"Ebo80~>", B("Hello World!")},
        {"an ignored character inside a group", "87c{URDZ", B("Hello")},
        {"z right after a whole group", "87cURz", HexBytes("48656C6C 00000000")},
        {"a whole group after a partial one and z", "Bz87cUR", HexBytes("00000000 48656C6C")},
        {"empty", "", {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(SpacedHex(StreamDecoders::Ascii85Decode(S(c.input))), SpacedHex(c.expected))
            << "case " << i << ": " << c.label;
    }
}

struct BytesCase {
    const char* label;
    Bytes input;
    Bytes expected;
};

TEST(FiltersRunLength, DecodesTable) {
    Bytes literal128(128);
    for (size_t i = 0; i < literal128.size(); ++i) literal128[i] = static_cast<uint8_t>(i);
    Bytes literalInput{0x7F};
    literalInput.insert(literalInput.end(), literal128.begin(), literal128.end());
    literalInput.push_back(0x80);

    // A length byte L below 80 copies L+1 bytes, and one above it repeats the next byte 257-L
    // times: 02 copies three, FE (254) repeats three times, and 81 (129) reaches the maximum of
    // 128. 80 itself is the end marker. A literal run cut short keeps the bytes that are there.
    const BytesCase cases[] = {
        {"literal then repeat then end", HexBytes("02 41 42 43 FE 44 80"), HexBytes("41 42 43 44 44 44")},
        {"end marker first", HexBytes("80 41 42"), {}},
        {"one literal byte", HexBytes("00 41"), HexBytes("41")},
        {"longest literal run", literalInput, literal128},
        {"longest repeat run", HexBytes("81 7A"), Bytes(128, 0x7A)},
        {"shortest repeat run", HexBytes("FF 7A"), HexBytes("7A 7A")},
        {"no end marker", HexBytes("01 41 42 FD 43"), HexBytes("41 42 43 43 43 43")},
        {"truncated literal", HexBytes("FE 44 05 41 42"), HexBytes("44 44 44 41 42")},
        {"repeat without its byte", HexBytes("00 41 FF"), HexBytes("41")},
        {"data after end marker ignored", HexBytes("00 41 80 00 42"), HexBytes("41")},
        {"empty", {}, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(SpacedHex(StreamDecoders::RunLengthDecode(c.input)), SpacedHex(c.expected))
            << "case " << i << ": " << c.label;
    }
}

// Decoded output is capped; the cap is a parameter so the limit can be shown
// without gigabytes of data.
TEST(FiltersDecodeLimit, SimpleCodecsStopAtTheCap) {
    auto tooLong = [](auto&& decode) {
        try {
            decode();
        } catch (const IOException& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    // Exactly at the cap is fine; one byte more is refused.
    EXPECT_EQ(StreamDecoders::RunLengthDecode(HexBytes("81 7A"), 128).size(), 128u);
    EXPECT_EQ(tooLong([] { StreamDecoders::RunLengthDecode(HexBytes("81 7A"), 127); }),
              "Stream was too long.");
    EXPECT_EQ(tooLong([] { StreamDecoders::RunLengthDecode(HexBytes("02 41 42 43"), 2); }),
              "Stream was too long.");
    EXPECT_EQ(StreamDecoders::Ascii85Decode(S("zz"), 8).size(), 8u);
    EXPECT_EQ(tooLong([] { StreamDecoders::Ascii85Decode(S("zz"), 7); }), "Stream was too long.");
    // 87cUR already fills the four bytes, so the cap is passed by the one byte of the partial
    // group DZ, which is due at the end of the data.
    EXPECT_EQ(tooLong([] { StreamDecoders::Ascii85Decode(S("87cURDZ"), 4); }),
              "Stream was too long.");
    EXPECT_EQ(StreamDecoders::AsciiHexDecode(S("414243"), 3).size(), 3u);
    // Three pairs reach the cap, and the padded odd digit would be the fourth byte, so the cap has
    // to cover that last step too.
    EXPECT_EQ(tooLong([] { StreamDecoders::AsciiHexDecode(S("4142434"), 3); }),
              "Stream was too long.");
}

}  // namespace
}  // namespace Vorn::Pagewright::Engine
