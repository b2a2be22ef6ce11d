/*
 * Feeds small byte rows to Predictors::Apply and compares the results as hex text, so a failure
 * shows the bytes. A predictor of 10 or more means PNG rows, where the type byte leading each row,
 * not the predictor number, selects the filter. The value 2 means TIFF rows without type bytes,
 * and the other values tested leave the data as it is. Where a row length is zero, negative or
 * beyond the data, the input comes back untouched.
 */
#include <gtest/gtest.h>

#include "FilterTestUtil.h"
#include "core/filters/Predictors.h"

namespace Vorn::Pagewright::Engine {
namespace {

using Testing::HexBytes;
using Testing::SpacedHex;

struct Case {
    const char* label;
    PredictorParams params;  // predictor, columns, colors, bits per component
    Bytes input;
    Bytes expected;
};

void RunCases(std::span<const Case> cases) {
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(SpacedHex(Predictors::Apply(c.input, c.params)), SpacedHex(c.expected))
            << "case " << i << ": " << c.label;
    }
}

// Rows of 4 bytes, 1 byte per pixel; the first row 10 20 30 40 (type None),
// the second 01 02 03 04 under each row filter.
TEST(FiltersPngPredictor, RowFilters) {
    const PredictorParams p{12, 4, 1, 8};
    // Average, traced in hex with halves rounded down: 10/2 + 01 = 09, (09+20)/2 + 02 = 16,
    // (16+30)/2 + 03 = 26, (26+40)/2 + 04 = 37. Left is the byte already decoded, so a row must be
    // worked from left to right. A partial last row is dropped, but input shorter than a single
    // row returns whole, type byte included.
    const Case cases[] = {
        {"None", p, HexBytes("00 10203040 00 01020304"), HexBytes("10203040 01020304")},
        {"Sub", p, HexBytes("00 10203040 01 01020304"), HexBytes("10203040 0103060A")},
        {"Up", p, HexBytes("00 10203040 02 01020304"), HexBytes("10203040 11223344")},
        {"Average", p, HexBytes("00 10203040 03 01020304"), HexBytes("10203040 09162637")},
        {"Paeth", p, HexBytes("00 10203040 04 01020304"), HexBytes("10203040 11223344")},
        // Predictions: up, upper-left, up, left.
        {"Paeth choosing each neighbour", p, HexBytes("00 A15EF6F1 04 5A1D830B"),
         HexBytes("A15EF6F1 FBBE7984")},
        {"unknown type adds nothing", p, HexBytes("00 10203040 05 01020304"),
         HexBytes("10203040 01020304")},
        {"Up on the first row sees zeros", p, HexBytes("02 01020304"), HexBytes("01020304")},
        {"Average on the first row halves left", p, HexBytes("03 02040608"), HexBytes("0205080C")},
        {"sums wrap at 256", p, HexBytes("00 F0F0F0F0 02 20202020"), HexBytes("F0F0F0F0 10101010")},
        {"trailing partial row dropped", p, HexBytes("00 01020304 00 0506"), HexBytes("01020304")},
        {"data shorter than one row unchanged", p, HexBytes("02 010203"), HexBytes("02 010203")},
        {"empty", p, {}, {}},
    };
    RunCases(cases);
}

TEST(FiltersPngPredictor, PixelLayouts) {
    // Row bytes are columns x colors x bits, rounded up to whole bytes: 3 x 3 x 4 = 36 bits take
    // 5. The distance to the left pixel is rounded up too, so 12 bits count as 2 bytes. The
    // product wraps at 32 bits: 0x20000000 x 8 becomes 0.
    const Case cases[] = {
        {"RGB 8-bit: Sub adds the byte 3 back", {15, 2, 3, 8}, HexBytes("01 010203040506"),
         HexBytes("010203050709")},
        {"16-bit gray: 2 bytes per pixel", {10, 2, 1, 16}, HexBytes("01 00010001"),
         HexBytes("00010002")},
        {"1-bit: rows of 2 bytes for 10 columns, 1 byte per pixel", {12, 10, 1, 1},
         HexBytes("01 F00F 01 0101"), HexBytes("F0FF 0102")},
        // 12-bit pixels take 2 whole bytes: Sub adds the byte two back.
        {"4-bit RGB: 3 columns make rows of 5 bytes", {12, 3, 3, 4}, HexBytes("01 0101010101"),
         HexBytes("0101020203")},
        {"any predictor from 10 up is PNG", {99, 2, 1, 8}, HexBytes("02 0102 02 0102"),
         HexBytes("0102 0204")},
        {"columns default 1", {12, 1, 1, 8}, HexBytes("02 07 02 01"), HexBytes("07 08")},
        // 0x20000001 x 8 bits wraps to 8 bits: rows of one byte.
        {"row length wraps at 32 bits", {12, 0x20000001, 1, 8}, HexBytes("02 05 02 03"),
         HexBytes("05 08")},
        {"row length 0 after wrap: unchanged", {12, 0x20000000, 1, 8}, HexBytes("02 05 02 03"),
         HexBytes("02 05 02 03")},
        {"negative columns: unchanged", {12, -4, 1, 8}, HexBytes("02 05 02 03"),
         HexBytes("02 05 02 03")},
        {"huge row length: unchanged", {12, 0x0FFFFFFF, 1, 8}, HexBytes("02 05 02 03"),
         HexBytes("02 05 02 03")},
        {"negative bits per pixel count as 1 byte", {12, 2, -1, 8}, HexBytes("01 0102"),
         HexBytes("01 0102")},
    };
    RunCases(cases);
}

TEST(FiltersPredictor, OtherPredictorValues) {
    // These bytes also form two valid PNG rows, which would decode to 0102 0204, so a predictor
    // wrongly taken as PNG would show.
    const Bytes data = HexBytes("02 0102 02 0102");
    const Case cases[] = {
        {"1 is no prediction", {1, 2, 1, 8}, data, data},
        {"0 is no prediction", {0, 2, 1, 8}, data, data},
        {"negative is no prediction", {-12, 2, 1, 8}, data, data},
        {"3 is unchanged", {3, 2, 1, 8}, data, data},
        {"9 is unchanged", {9, 2, 1, 8}, data, data},
    };
    RunCases(cases);
}

TEST(FiltersTiffPredictor, AddsTheBytePixelBefore) {
    // Each row starts afresh, so its first pixel stays as it is, and a partial last row is kept,
    // unlike with PNG. With 16 bits, 00FF + 0001 gives 0100; adding byte by byte would lose the
    // carry and give 0000.
    const Case cases[] = {
        {"RGB 8-bit, two rows and a partial one", {2, 2, 3, 8},
         HexBytes("010203040506 102030010101 07"), HexBytes("010203050709 102030112131 07")},
        {"gray 8-bit", {2, 4, 1, 8}, HexBytes("01010101"), HexBytes("01020304")},
        {"sums wrap at 256", {2, 2, 1, 8}, HexBytes("FF02"), HexBytes("FF01")},
        // 16-bit samples add as numbers: the low byte carries into the high one.
        {"16-bit gray carries", {2, 2, 1, 16}, HexBytes("00FF0001"), HexBytes("00FF0100")},
        {"16-bit RGB adds the sample one pixel back", {2, 2, 3, 16},
         HexBytes("000100020003 FFFF00010001"), HexBytes("000100020003 000000030004")},
        {"1-bit components work bytewise", {2, 16, 1, 1}, HexBytes("0102"), HexBytes("0103")},
        {"row longer than the data: unchanged", {2, 8, 1, 8}, HexBytes("0102"), HexBytes("0102")},
        {"row length 0: unchanged", {2, 0, 1, 8}, HexBytes("0102"), HexBytes("0102")},
        {"empty", {2, 2, 1, 8}, {}, {}},
    };
    RunCases(cases);
}

TEST(FiltersPngPredictor, PaethTiesFollowPng) {
    struct P {
        uint8_t left, up, upperLeft, expected;
    };
    // The estimate is left + up - upperLeft, and the neighbour nearest to it wins, with ties going
    // to left, then up, then upperLeft. For 40, 10, 20 it is 30, with distances 10, 20 and 10, so
    // left wins. The last two rows give -255 and 510, which a byte cannot hold.
    const P cases[] = {
        {10, 20, 10, 20},    // pb smallest
        {20, 10, 10, 20},    // pa smallest
        {10, 200, 100, 100}, // pc smallest
        {10, 10, 10, 10},    // all equal: left
        {30, 30, 10, 30},    // pa = pb < pc: left
        {40, 10, 20, 40},    // pa = pc < pb: left
        {10, 40, 20, 40},    // pb = pc < pa: up
        {0, 0, 255, 0},
        {255, 255, 0, 255},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(Predictors::Paeth(c.left, c.up, c.upperLeft), c.expected) << "case " << i;
    }
}

}  // namespace
}  // namespace Vorn::Pagewright::Engine
