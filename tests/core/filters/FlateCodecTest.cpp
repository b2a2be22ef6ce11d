/*
 * Holds FlateCodec to zlib: compressed bytes must match compress2 exactly, and decoded bytes must
 * match the original data. Inflate first decodes behind what looks like a zlib header, retries
 * from offset 0 if that fails, and reports the first error when both attempts fail. Wrong or
 * missing trailers are tolerated, and truncated input gives what was decoded so far. InflateError
 * flattens an exception into text so that tables can compare errors as strings, and InflatedSize
 * is held to the results of Inflate.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>

#include "FilterTestUtil.h"
#include "core/filters/FlateCodec.h"
#include "core/support/Exceptions.h"

namespace Vorn::Pagewright::Engine {
namespace {

using Testing::B;
using Testing::HexBytes;
using Testing::PseudoRandomBytes;
using Testing::SpacedHex;

constexpr char kCorrupt[] = "The archive entry was compressed using an unsupported compression method.";

Bytes Compress2(const Bytes& data, int level = 6) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level), Z_OK);
    out.resize(size);
    return out;
}

// Lines are 33 or 34 bytes long and repeat after 97 of them, that is every 3288 bytes. That lies
// well inside deflate's 32 KB window, so long matches are found.
Bytes Text(size_t n) {
    std::string s;
    for (int i = 0; s.size() < n; ++i) s += "line " + std::to_string(i % 97) + " of some PDF content BT ET\n";
    s.resize(n);
    return B(s);
}

// The error an inflation raises: kind name and message.
std::string InflateError(const Bytes& data, size_t limit = kMaxDecodedSize) {
    try {
        FlateCodec::Inflate(data, limit);
    } catch (const Exception& e) {
        return std::string(e.KindName()) + ": " + e.what();
    }
    return "no error";
}

TEST(FiltersFlate, DeflateKnownAnswers) {
    // 78 9C is the zlib header and the last four bytes are the Adler-32, high byte first. For abc
    // its sums are 1+97+98+99 = 295 (0x127) and 98+196+295 = 589 (0x24D). Empty input still needs
    // an empty final block, 03 00, and the checksum 1.
    EXPECT_EQ(SpacedHex(FlateCodec::Deflate(B("abc"))), "78 9C 4B 4C 4A 06 00 02 4D 01 27");
    EXPECT_EQ(SpacedHex(FlateCodec::Deflate({})), "78 9C 03 00 00 00 00 01");
}

TEST(FiltersFlate, DeflateEqualsZlibLevel6) {
    struct Case {
        const char* label;
        Bytes data;
    };
    Bytes allBytes(256);
    for (int i = 0; i < 256; ++i) allBytes[i] = static_cast<uint8_t>(i);
    const Case cases[] = {
        {"one byte", HexBytes("00")},
        {"all byte values", allBytes},
        {"repetitive text", Text(200000)},
        {"incompressible", PseudoRandomBytes(300000, 7)},
        {"long run", Bytes(100000, 'x')},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        Bytes mine = FlateCodec::Deflate(c.data);
        // Equal bytes are stricter than a round trip: another match choice or block split would
        // still inflate correctly but fail here. EXPECT_TRUE on the comparison keeps a failure
        // from printing the whole buffers.
        EXPECT_TRUE(mine == Compress2(c.data)) << "case " << i << ": " << c.label;
        EXPECT_TRUE(FlateCodec::Inflate(mine) == c.data) << "round trip, case " << i << ": " << c.label;
        // Every other level as compress2 writes it, header included.
        for (int level = 1; level <= 9; ++level)
            EXPECT_TRUE(FlateCodec::Deflate(c.data, level) == Compress2(c.data, level))
                << "level " << level << ", case " << i << ": " << c.label;
    }
    EXPECT_THROW(FlateCodec::Deflate(allBytes, 0), ArgumentOutOfRangeException);
    EXPECT_THROW(FlateCodec::Deflate(allBytes, 10), ArgumentOutOfRangeException);
}

TEST(FiltersFlate, Adler32) {
    EXPECT_EQ(FlateCodec::Adler32({}), 1u);
    EXPECT_EQ(FlateCodec::Adler32(B("abc")), 0x024D0127u);
    EXPECT_EQ(FlateCodec::Adler32(B("Wikipedia")), 0x11E60398u);
    Bytes big = PseudoRandomBytes(100000, 3);
    EXPECT_EQ(FlateCodec::Adler32(big), adler32(1, big.data(), static_cast<uInt>(big.size())));
    // Unreduced, the second sum over 0xFF bytes passes 2^32 after about 5800 bytes and would wrap
    // to a wrong remainder, so 70000 bytes show that the reduction by 65521 comes early enough.
    Bytes ones(70000, 0xFF);  // sums that need the modulo inside a block
    EXPECT_EQ(FlateCodec::Adler32(ones), adler32(1, ones.data(), static_cast<uInt>(ones.size())));
}

TEST(FiltersFlate, InflateTolerantInput) {
    const Bytes text = Text(50000);
    const Bytes z = FlateCodec::Deflate(text);
    const Bytes raw(z.begin() + 2, z.end() - 4);  // no header, no trailer

    // The next two variants touch only the Adler-32 behind the deflate data. Their cases expect
    // the full text, so Inflate may not reject a stream over its checksum.
    Bytes badTrailer = z;
    badTrailer.back() ^= 0xFF;
    Bytes noTrailer(z.begin(), z.end() - 4);
    Bytes trailing = z;
    trailing.insert(trailing.end(), {'g', 'a', 'r', 'b', 'a', 'g', 'e'});
    // A raw stored non-final block whose first byte 08 looks like a zlib
    // header: from offset 2 it fails, the retry from 0 gives "abc".
    Bytes storedRaw = HexBytes("08 03 00 FC FF 61 62 63 01 00 00 FF FF");

    // In storedRaw, decoding from offset 2 reads 00 as a stored block with length FFFC and check
    // 6261. The check is not the complement of the length, so that attempt fails. From offset 0
    // the length is 0003 and the check FFFC, which fit.
    struct Case {
        const char* label;
        Bytes input;
        Bytes expected;
    };
    const Case cases[] = {
        {"zlib stream", z, text},
        {"raw deflate without header", raw, text},
        {"wrong Adler-32 trailer", badTrailer, text},
        {"trailer cut off", noTrailer, text},
        {"bytes after the stream ignored", trailing, text},
        {"raw stream that looks like a header", storedRaw, B("abc")},
        {"header alone", HexBytes("78 9C"), {}},
        {"single byte 08 is too short for a header", HexBytes("08"), {}},
        {"empty", {}, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        Bytes got;
        ASSERT_NO_THROW(got = FlateCodec::Inflate(c.input)) << "case " << i << ": " << c.label;
        EXPECT_TRUE(got == c.expected) << "case " << i << ": " << c.label << " got " << got.size() << " bytes";
    }
}

TEST(FiltersFlate, TruncatedStreamGivesWhatWasProduced) {
    const Bytes text = Text(100000);
    const Bytes z = FlateCodec::Deflate(text);
    // Each cut makes the input run out before the final block ends. The result has to be a
    // non-empty, shorter prefix of the text, not an error.
    for (size_t cut : {z.size() / 2, z.size() / 3, size_t{200}}) {
        Bytes part(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(cut));
        Bytes got = FlateCodec::Inflate(part);
        EXPECT_GT(got.size(), 0u) << "cut at " << cut;
        EXPECT_LT(got.size(), text.size()) << "cut at " << cut;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), text.begin())) << "cut at " << cut;
    }
}

TEST(FiltersFlate, CorruptDataErrors) {
    struct Case {
        const char* label;
        Bytes input;
        std::string expected;
    };
    // FF sets the final bit and block type 3, which deflate reserves. After 78 9C, the retry from
    // 0 takes 78 as a stored block but finds three of its four length bytes, so it ends without
    // output. In 08 00 01 00 00 00 00 both starts meet a stored length whose check does not fit:
    // 0000 with 0000 from offset 2, 0100 with 0000 from offset 0.
    const Case cases[] = {
        {"reserved block type", HexBytes("FF"), std::string("InvalidDataException: ") + kCorrupt},
        {"reserved block type after a header", HexBytes("78 9C FF FF"),
         // The retry from 0 reads 78 as a stored block that simply ends.
         "no error"},
        {"both starts fail", HexBytes("08 00 01 00 00 00 00"),
         std::string("InvalidDataException: ") + kCorrupt},
        {"bad stored length", HexBytes("01 05 00 00 00 41 42 43 44"), std::string("InvalidDataException: ") + kCorrupt},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(InflateError(c.input), c.expected) << "case " << i << ": " << c.label;
    }
    // InflateRaw raises the inflater's error itself.
    try {
        // The same bytes pass through Inflate without an error, because its retry from 0 succeeds.
        // InflateRaw makes no second attempt, so the reserved block at offset 2 is reported.
        FlateCodec::InflateRaw(HexBytes("78 9C FF FF"), 2);
        FAIL() << "no error";
    } catch (const InvalidDataException& e) {
        EXPECT_STREQ(e.what(), kCorrupt);
    }
}

TEST(FiltersFlate, InflateRawStartsAtTheGivenIndex) {
    const Bytes z = FlateCodec::Deflate(B("hello hello hello"));
    EXPECT_TRUE(FlateCodec::InflateRaw(z, 2) == B("hello hello hello"));
    EXPECT_TRUE(FlateCodec::InflateRaw(z, z.size()).empty());
    EXPECT_THROW(FlateCodec::InflateRaw(z, z.size() + 1), ArgumentOutOfRangeException);
}

TEST(FiltersFlate, OutputIsCapped) {
    const Bytes zeros(10000, 0);
    const Bytes z = FlateCodec::Deflate(zeros);
    // The cap is inclusive: 10000 bytes pass at 10000 and fail at 9999. InflateRaw lets the
    // IOException through, whereas Inflate turns it into an InvalidDataException with a prefix.
    EXPECT_EQ(FlateCodec::Inflate(z, 10000).size(), 10000u);
    try {
        FlateCodec::InflateRaw(z, 2, 9999);
        FAIL() << "no error";
    } catch (const IOException& e) {
        EXPECT_STREQ(e.what(), "Stream was too long.");
    }
    // The retry from 0 fails too (78 9C is a bad stored block), so the first
    // error is reported, wrapped.
    EXPECT_EQ(InflateError(z, 9999), "InvalidDataException: FlateDecode failed: Stream was too long.");
    EXPECT_EQ(InflateError(z, 100), "InvalidDataException: FlateDecode failed: Stream was too long.");
    // A larger output crosses several internal chunks before the cap.
    const Bytes big = FlateCodec::Deflate(Bytes(1 << 20, 'a'));
    EXPECT_EQ(InflateError(big, (1 << 20) - 1),
              "InvalidDataException: FlateDecode failed: Stream was too long.");
    EXPECT_EQ(FlateCodec::Inflate(big, 1 << 20).size(), size_t{1} << 20);
}

// Outputs past the kept scratch go through separate pieces: every size
// around the scratch's end and the pieces' ends comes back whole, in both
// directions, and the cap and truncation hold inside the pieces.
TEST(FiltersFlate, LargeOutputsAcrossPieces) {
    // The cases land on the boundaries only while these values, 4 MiB each, match the codec's own
    // buffer sizes.
    constexpr size_t kScratch = 4 << 20, kPiece = 4 << 20;
    struct Case {
        const char* label;
        size_t size;
    };
    const Case cases[] = {
        {"scratch exactly", kScratch},
        {"one byte into the pieces", kScratch + 1},
        {"one piece and a bit", kScratch + kPiece + 12345},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Text with a stretch of noise, so both the literal and the match
        // paths of the inflater write across the boundaries.
        Bytes data = Text(c.size);
        // The noise covers the middle third; the 3 MiB limit does not bind at these sizes. In the
        // last case, 8400953 bytes, it runs from 2800317 to 5600634 and so spans the scratch's end
        // at 4194304, with text on both sides. The seed is the case index, which keeps runs
        // repeatable.
        const Bytes noise = PseudoRandomBytes(std::min<size_t>(c.size / 3, 3 << 20), static_cast<uint32_t>(i));
        std::copy(noise.begin(), noise.end(), data.begin() + static_cast<std::ptrdiff_t>(c.size / 3));
        const Bytes z = FlateCodec::Deflate(data);
        EXPECT_TRUE(z == Compress2(data)) << "case " << i << ": " << c.label;
        EXPECT_TRUE(FlateCodec::Inflate(z) == data) << "case " << i << ": " << c.label;
        EXPECT_EQ(FlateCodec::InflatedSize(z), c.size) << "case " << i << ": " << c.label;
        EXPECT_EQ(InflateError(z, c.size - 1), "InvalidDataException: FlateDecode failed: Stream was too long.")
            << "case " << i << ": " << c.label;
        const Bytes part(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(z.size() * 9 / 10));
        const Bytes got = FlateCodec::Inflate(part);
        EXPECT_LT(got.size(), data.size()) << "case " << i << ": " << c.label;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin())) << "case " << i << ": " << c.label;
    }
}

}  // namespace
// Counting inflation agrees with inflation on every input: sizes and errors.
TEST(FiltersFlate, InflatedSizeCountsWhatInflateProduces) {
    const Bytes text = Text(300000);
    const Bytes z = FlateCodec::Deflate(text);
    const Bytes zeros = FlateCodec::Deflate(Bytes(1 << 20, 0));
    const Bytes inputs[] = {
        z,
        Bytes(z.begin() + 2, z.end() - 4),
        Bytes(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(z.size() / 2)),
        HexBytes("08 03 00 FC FF 61 62 63 01 00 00 FF FF"),
        HexBytes("78 9C FF FF"),
        HexBytes("FF"),
        HexBytes("08 00 01 00 00 00 00"),
        zeros,
        {},
    };
    for (size_t i = 0; i < std::size(inputs); ++i) {
        for (size_t limit : {kMaxDecodedSize, size_t{100000}}) {
            // Inflate itself supplies the expected error, so this loop proves agreement, not
            // correctness. The limit of 100000 lies below the 300000 bytes of text and the 1 MiB
            // of zeros, so both also fail by the cap.
            std::string expected = InflateError(inputs[i], limit);
            std::string got = "no error";
            size_t size = 0;
            try {
                size = FlateCodec::InflatedSize(inputs[i], limit);
            } catch (const Exception& e) {
                got = std::string(e.KindName()) + ": " + e.what();
            }
            EXPECT_EQ(got, expected) << "input " << i << " limit " << limit;
            if (expected == "no error") {
                EXPECT_EQ(size, FlateCodec::Inflate(inputs[i], limit).size()) << "input " << i;
            }
        }
    }
}

}  // namespace Vorn::Pagewright::Engine

namespace Vorn::Pagewright::Engine {
namespace {

// zlib's own one-call inflation, the oracle for whole streams.
Bytes Uncompress(const Bytes& z, size_t size) {
    // With one spare byte, a stream that yields a byte too many comes back longer and fails the
    // comparison. uncompress sets got to the length it wrote.
    Bytes out(size + 1);
    uLongf got = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(out.data(), &got, z.data(), static_cast<uLong>(z.size())), Z_OK);
    out.resize(got);
    return out;
}

}  // namespace

// Complete streams are inflated in one call, whatever their ratio (the
// output room grows from four times the input) and whatever follows them.
TEST(FiltersFlate, WholeStreamsInflateAsZlibDoes) {
    struct Case {
        const char* label;
        Bytes data;
        int level;
    };
    // The zeros shrink to about 3 KB, so a first room of four times the input holds about 12 KB of
    // the 3 MiB and has to grow. At level 0 the 150000 bytes take at least three stored blocks,
    // since one holds at most 65535.
    const Case cases[] = {
        {"text", Text(200000), 6},
        {"pseudo-random bytes", PseudoRandomBytes(70000, 5), 9},
        {"zeros at a ratio near 1000", Bytes(3 << 20, 0), 9},
        {"one byte", B("x"), 1},
        {"stored blocks", Text(150000), 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const Bytes z = Compress2(c.data, c.level);
        Bytes got;
        ASSERT_NO_THROW(got = FlateCodec::Inflate(z)) << "case " << i << ": " << c.label;
        EXPECT_TRUE(got == Uncompress(z, c.data.size())) << "case " << i << ": " << c.label;
        EXPECT_TRUE(got == c.data) << "case " << i << ": " << c.label;
        // Bytes after the end of the stream are not read.
        Bytes trailed = z;
        trailed.insert(trailed.end(), {'\r', '\n', 'e', 'n', 'd'});
        EXPECT_TRUE(FlateCodec::Inflate(trailed) == c.data) << "case " << i << ": " << c.label;
    }
}

}  // namespace Vorn::Pagewright::Engine
