/*
 * Runs LzwCodec over hand-packed code sequences and over round trips. Codes9 packs short sequences
 * for exact edge cases, while LzwEncode turns the pseudo-random text of VariedText into streams
 * long enough to change the code width. Encoder and decoder must be given the same early-change
 * value, as it decides at which table size the width grows. Codes that fit no table entry end
 * decoding quietly, but passing the output cap raises an IOException.
 */
#include <gtest/gtest.h>

#include <string>

#include "FilterTestUtil.h"
#include "LzwTestEncoder.h"
#include "core/filters/LzwCodec.h"
#include "core/support/Exceptions.h"

namespace Vorn::Pagewright::Engine {
namespace {

using Testing::B;
using Testing::HexBytes;
using Testing::LzwBitWriter;
using Testing::LzwEncode;
using Testing::SpacedHex;

// Every code is written at 9 bits, so a sequence must end before the table would widen the codes.
// The extra bits go in after the last whole code, and Finish fills the last byte with zeros.
Bytes Codes9(std::initializer_list<uint32_t> codes, uint32_t extraBits = 0, int extraCount = 0) {
    LzwBitWriter w;
    for (uint32_t c : codes) w.Put(c, 9);
    if (extraCount > 0) w.Put(extraBits, extraCount);
    return w.Finish();
}

// Text with enough distinct strings to grow the table through every width.
Bytes VariedText(size_t n) {
    Bytes out;
    uint32_t x = 12345;
    while (out.size() < n) {
        x = x * 1103515245u + 12345u;
        out.push_back(static_cast<uint8_t>('a' + (x >> 16) % 20));
        if ((x >> 24) % 7 == 0) out.push_back(' ');
    }
    out.resize(n);
    return out;
}

TEST(FiltersLzw, DecodesKnownCodes) {
    struct Case {
        const char* label;
        Bytes input;
        int32_t earlyChange;
        Bytes expected;
    };
    // Code 258 is the first free table entry. In 256 65 258 259 257, 65 gives A; 258 is not stored
    // yet and so means the previous string plus its own first letter, AA; 259 means AAA in the
    // same way, which makes six letters.
    const Case cases[] = {
        {"ISO example", HexBytes("80 0B 60 50 22 0C 0C 85 01"), 1, B("-----A---B")},
        {"ISO example, early change 0", HexBytes("80 0B 60 50 22 0C 0C 85 01"), 0, B("-----A---B")},
        {"no clear code first", Codes9({65, 66, 258, 257}), 1, B("ABAB")},
        {"code equal to table size repeats previous", Codes9({256, 65, 258, 259, 257}), 1,
         B("AAAAAA")},
        {"clear forgets the old table", Codes9({65, 66, 258, 256, 67, 258, 257}), 1, B("ABABCCC")},
        {"code above table size ends quietly", Codes9({256, 65, 66, 300, 67}), 1, B("AB")},
        {"table-size code without previous ends", Codes9({256, 258, 65}), 1, {}},
        {"after clear no previous entry", Codes9({65, 256, 258, 66}), 1, B("A")},
        {"data after end-of-data ignored", Codes9({65, 257, 66}), 1, B("A")},
        // 27 bits of codes, then 5 bits 00100: a last code 001000000 (64).
        {"leftover bits form a last code", Codes9({256, 65, 66}, 0b00100, 5), 1, B("AB@")},
        {"single byte is a padded clear code", HexBytes("80"), 1, {}},
        {"empty", {}, 1, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(SpacedHex(LzwCodec::Decode(c.input, c.earlyChange)), SpacedHex(c.expected))
            << "case " << i << ": " << c.label;
    }
}

TEST(FiltersLzw, BitReaderPadsTheLastCode) {
    // Two bytes: one 9-bit code and 7 leftover bits.
    const Bytes data = HexBytes("FF 81");
    LzwCodec::BitReader r(data);
    int32_t code = 0;
    ASSERT_TRUE(r.ReadBits(9, code));
    EXPECT_EQ(code, 0x1FF);
    ASSERT_TRUE(r.ReadBits(9, code));
    EXPECT_EQ(code, 0x01 << 2);  // 0000001 followed by two zero bits
    EXPECT_FALSE(r.ReadBits(9, code));
}

// Round trips through every code width, with and without clear codes and with
// a full table, for both early-change values. A reader that widens at the
// wrong entry garbles everything after the first width change.
TEST(FiltersLzw, RoundTripsAcrossWidthChanges) {
    struct Case {
        const char* label;
        size_t length;
        int clearEvery;
    };
    // Width 10 starts near 512 entries and width 12 near 2048, so clearing at 400 keeps the codes
    // at 9 bits, and clearing at 3000 happens at 12.
    const Case cases[] = {
        {"to 10 bits", 1200, 4096},
        {"to 12 bits and a full table", 40000, 4096},
        {"clear codes while at 12 bits", 40000, 3000},
        {"clear codes at 9 bits", 3000, 400},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        Bytes text = VariedText(c.length);
        for (int ec : {0, 1}) {
            Bytes encoded = LzwEncode(text, ec, c.clearEvery);
            EXPECT_EQ(LzwCodec::Decode(encoded, ec), text)
                << "case " << i << ": " << c.label << ", early change " << ec;
        }
    }
    // The early-change value matters once the width changes.
    Bytes text = VariedText(3000);
    EXPECT_NE(LzwCodec::Decode(LzwEncode(text, 0), 1), text);
    EXPECT_NE(LzwCodec::Decode(LzwEncode(text, 1), 0), text);
}

TEST(FiltersLzw, OddEarlyChangeValuesAreSafe) {
    Bytes text = VariedText(20000);
    Bytes encoded = LzwEncode(text, 1);
    // INT32_MIN is the hard case for a threshold such as 512 minus the value, which overflows 32
    // bits. What is checked is the absence of an exception, not the decoded text.
    for (int32_t ec : {-1000, 2, 511, INT32_MAX, INT32_MIN}) {
        EXPECT_NO_THROW(LzwCodec::Decode(encoded, ec)) << "early change " << ec;
    }
}

TEST(FiltersLzw, OutputIsCapped) {
    Bytes text(5000, 'x');
    // The strings grow by one letter per code: lengths 1 to 99 make 4950 letters and the last data
    // code adds 50. A cap of 4999 is thus crossed within a single code's string.
    Bytes encoded = LzwEncode(text, 1);
    EXPECT_EQ(LzwCodec::Decode(encoded, 1, 5000).size(), 5000u);
    try {
        LzwCodec::Decode(encoded, 1, 4999);
        FAIL() << "no error";
    } catch (const IOException& e) {
        EXPECT_STREQ(e.what(), "Stream was too long.");
    }
}

}  // namespace
}  // namespace Vorn::Pagewright::Engine
