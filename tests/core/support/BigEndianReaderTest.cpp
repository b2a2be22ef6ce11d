/*
 * Checks reading and writing of unsigned big-endian fields whose width in bytes is chosen at run
 * time. The reader is given an offset with each call, while the writer moves its own position
 * forward, so the order of its calls is the order of the fields.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <vector>

#include "core/support/BigEndianReader.h"
#include "core/support/Bytes.h"
#include "core/support/Exceptions.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;

TEST(SupportBigEndian, VariableWidthFields) {
    const Bytes data = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
    const BigEndianReader r(data);
    struct Case {
        int64_t offset;
        int64_t width;
        uint64_t value;
    };
    const Case cases[] = {
        {0, 0, 0},                     // no field: 0
        {10, 0, 0},                    // an empty field at the end is inside the data
        {0, 1, 0x01},
        {1, 3, 0x020304},
        {2, 8, 0x030405060708090AULL},
        {0, 10, 0x030405060708090AULL},  // wider than eight bytes: the low 64 bits
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(r.UInt(cases[i].offset, cases[i].width), cases[i].value) << "case " << i;

    // A field of 3 bytes at 8 would end at 11 in data of 10 bytes. At 11 even an empty field is
    // outside, though at 10 it is allowed.
    const std::pair<int64_t, int64_t> outside[] = {{-1, 1}, {8, 3}, {11, 0}, {0, INT64_MAX}};
    for (size_t i = 0; i < std::size(outside); ++i)
        EXPECT_THROW(r.UInt(outside[i].first, outside[i].second), InvalidDataException)
            << "case " << i;
}

TEST(SupportBigEndian, WriterPutsFieldsInOrderAndRefusesToOverrun) {
    Bytes row(7, 0xEE);
    BigEndianWriter w(row);
    w.UInt(1, 1);
    w.UInt(0x0A0B0C, 3);
    w.UInt(0x1FF, 1);         // the low byte only
    w.UInt(0x1234, 2);
    EXPECT_EQ(w.Position(), 7);
    EXPECT_EQ(row, (Bytes{1, 0x0A, 0x0B, 0x0C, 0xFF, 0x12, 0x34}));
    // The widths 1, 3, 1 and 2 have filled the row of seven. The refused write must leave the last
    // byte as it was.
    EXPECT_THROW(w.UInt(0, 1), InvalidOperationException);
    EXPECT_EQ(row.back(), 0x34);

    Bytes wide(10, 0xEE);
    // The value has eight bytes, so a field of ten starts with two zeros.
    BigEndianWriter(wide).UInt(0x0102030405060708ULL, 10);
    EXPECT_EQ(wide, (Bytes{0, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(BigEndianReader(wide).UInt(0, 10), 0x0102030405060708ULL);
}
