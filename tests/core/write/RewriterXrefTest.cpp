/*
 * Checks the cross-reference sections that PdfRewriter appends to a file, as a classic table and
 * as a compressed stream, down to single bytes. The tests hand a writer an output buffer, a list
 * of written objects, the highest object number and an UpdateTrailer made by Source, then read the
 * text back from the buffer. The buffer's length at the call is the section's own offset, so
 * filler put there beforehand sets the startxref value. The stream writer also adds itself to the
 * caller's list, so a list can't be reused as if unchanged. The last test compares
 * WrittenObjectChunks with a plain sorted list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/filters/FlateCodec.h"
#include "core/objects/PdfObjects.h"
#include "core/write/PdfRewriter.h"
#include "core/write/WrittenObjectChunks.h"
#include "WriteTestFiles.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::WriteTest;
using WrittenObject = PdfRewriter::WrittenObject;
using UpdateTrailer = PdfRewriter::UpdateTrailer;

namespace {

// The start offset given here comes out as /Prev in the new section, which is why the expected
// texts hold "/Prev 500" unless a test passes another number.
UpdateTrailer Source(std::shared_ptr<PdfDict> trailer, int64_t startXref = 500,
                     bool encrypted = false) {
    return UpdateTrailer{std::move(trailer), startXref, encrypted};
}

// Without a /Size of its own this trailer leaves the written /Size to follow from the highest
// object number alone.
std::shared_ptr<PdfDict> RootOnly() {
    auto t = MakeObj<PdfDict>();
    t->Set("Root", MakeObj<PdfRef>(1, 0));
    return t;
}

// The decoded rows of the cross-reference stream written into `out`.
Bytes StreamRows(const std::string& out) {
    // The marker is 10 characters long, so adding 10 lands on the first packed byte. The end is
    // searched from the back, since the last "endstream" is the one that closes the data.
    const size_t a = out.find(">>\nstream\n") + 10;
    const size_t b = out.rfind("\nendstream");
    return FlateCodec::Inflate(ToBytes(out.substr(a, b - a)));
}

}  // namespace

TEST(WriteRewriterXref, ClassicSectionBytes) {
    std::string out(1000, 'x');
    // Out of number order on purpose: the writer has to sort before it groups. 7 and 8 then share
    // the subsection "7 2", while 12 stands alone as "12 1".
    std::vector<WrittenObject> written = {{300, 12, 0}, {100, 7, 0}, {200, 8, 2}};
    PdfRewriter::WriteIncrementalClassicXref(out, written, 12, Source(RootOnly()));
    // /Size is the highest number plus one, 12 + 1 = 13, and startxref is 1000, the length of the
    // filler.
    EXPECT_EQ(out.substr(1000),
              "xref\n7 2\n0000000100 00000 n \n0000000200 00002 n \n12 1\n0000000300 00000 n \n"
              "trailer\n<<\n/Size 13\n/Prev 500\n/Root 1 0 R\n>>\nstartxref\n1000\n%%EOF\n");
}

TEST(WriteRewriterXref, StreamBytes) {
    std::string out(1000, 'x');
    std::vector<WrittenObject> written = {{300, 12, 0}, {100, 7, 0}, {200, 8, 0}};
    // The stream is an object too. It takes number 12 + 1 = 13, which raises /Size to 14 and joins
    // 12 in the /Index run "12 2".
    PdfRewriter::WriteIncrementalXrefStream(out, written, 12, Source(RootOnly()));
    const std::string tail = out.substr(1000);
    // The packed length depends on the compressor, so it is taken from the output instead of being
    // fixed in the expected text.
    const std::string packedLength = Between(tail, "/Length ", "\n");
    EXPECT_EQ(tail.substr(0, tail.find("stream\n") + 7),
              "13 0 obj\n<<\n/Type /XRef\n/Size 14\n/W [1 2 1]\n/Index [7 2 12 2 ]\n/Prev 500\n"
              "/Root 1 0 R\n/Length " +
                  packedLength + "\n/Filter /FlateDecode\n>>\nstream\n");
    // 39 is the length of the expected ending, including its first line feed.
    EXPECT_EQ(tail.substr(tail.size() - 39), "\nendstream\nendobj\nstartxref\n1000\n%%EOF\n");
    // Each row has a type byte, two offset bytes and one generation byte, as /W [1 2 1] says.
    // Offset 300 is 1 * 256 + 44, and the stream's own 1000 is 3 * 256 + 232.
    const Bytes expectedRows = {1, 0, 100, 0, 1, 0, 200, 0, 1, 1, 44, 0, 1, 3, 232, 0};
    EXPECT_EQ(StreamRows(out), expectedRows);
    // Three objects went in; the fourth is the stream's own entry, added at the end with the
    // offset where it starts.
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written.back().ObjectNumber, 13);
    EXPECT_EQ(written.back().Offset, 1000);
}

TEST(WriteRewriterXref, SizeRules) {
    // A null size leaves the key out altogether, which differs from a /Size of the wrong type.
    auto withSize = [](PdfObjPtr size) {
        auto t = RootOnly();
        if (size) t->Set("Size", size);
        return t;
    };
    // The written /Size is the larger of the old one and the highest number plus one, or plus two
    // with a stream, which needs a number for itself. With an old size of 50 and a highest number
    // of 60 that gives 61 and 62; with 12 the old 50 stays. Only a direct integer counts as an old
    // size.
    struct Case {
        const char* label;
        std::shared_ptr<PdfDict> trailer;
        int64_t max;
        bool stream;
        std::string size;
    } cases[] = {
        {"old size larger, classic", withSize(MakeObj<PdfInt>(50)), 12, false, "50"},
        {"old size larger, stream", withSize(MakeObj<PdfInt>(50)), 12, true, "50"},
        {"max beyond, classic", withSize(MakeObj<PdfInt>(50)), 60, false, "61"},
        {"max beyond, stream", withSize(MakeObj<PdfInt>(50)), 60, true, "62"},
        {"indirect size ignored", withSize(MakeObj<PdfRef>(9, 0)), 12, false, "13"},
        {"real size ignored", withSize(MakeObj<PdfReal>(80.0)), 12, false, "13"},
        {"no size", withSize(nullptr), 12, true, "14"},
        {"no trailer", nullptr, 3, false, "4"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::string out;
        // The only object is number 1, so the expected sizes show that the highest number comes
        // from the argument and not from this list.
        std::vector<WrittenObject> written = {{10, 1, 0}};
        if (c.stream)
            PdfRewriter::WriteIncrementalXrefStream(out, written, c.max, Source(c.trailer));
        else
            PdfRewriter::WriteIncrementalClassicXref(out, written, c.max, Source(c.trailer));
        EXPECT_EQ(Between(out, "/Size ", "\n"), c.size) << "case " << i << " " << c.label;
    }
}

TEST(WriteRewriterXref, FieldWidths) {
    // Each width is the fewest bytes that hold the largest value of its column. The offset column
    // includes the stream's own offset: at 256 it needs two bytes although the listed object sits
    // at 15. The generation column takes one byte even when all its values are 0.
    struct Case {
        const char* label;
        size_t prefix;  // bytes already in the buffer: the stream's own offset
        std::vector<WrittenObject> written;
        std::string w;
    } cases[] = {
        {"small offsets", 200, {{15, 1, 0}, {100, 2, 0}}, "[1 1 1]"},
        {"own offset counts", 256, {{15, 1, 0}}, "[1 2 1]"},
        {"offset 70000", 10, {{70000, 1, 0}}, "[1 3 1]"},
        {"generation 300", 10, {{15, 1, 300}}, "[1 1 2]"},
        {"offset past 4 GiB", 10, {{0x100000000LL, 1, 0}}, "[1 5 1]"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::string out(c.prefix, ' ');
        // The writer appends to the list it gets, so it works on a copy of the constant case.
        std::vector<WrittenObject> written = c.written;
        PdfRewriter::WriteIncrementalXrefStream(out, written, 5, Source(RootOnly()));
        EXPECT_EQ(Between(out, "/W ", "\n"), c.w) << "case " << i << " " << c.label;
    }
    // Rows follow the widths, big-endian.
    std::string out(10, ' ');
    // 70000 is 0x011170 and 300 is 0x012C, so a row takes 1 + 3 + 2 = 6 bytes. The second row is
    // the stream itself at offset 10, with zeros in front to fill the same widths.
    std::vector<WrittenObject> written = {{70000, 1, 300}};
    PdfRewriter::WriteIncrementalXrefStream(out, written, 1, Source(RootOnly()));
    EXPECT_EQ(StreamRows(out), (Bytes{1, 0x01, 0x11, 0x70, 0x01, 0x2C, 1, 0, 0, 10, 0, 0}));
}

TEST(WriteRewriterXref, ByteWidthAndBigEndian) {
    // The pairs sit on both sides of each step, such as 255 and 256. Zero and negative values
    // still take one byte, so a column never gets width 0.
    const std::pair<int64_t, int> widths[] = {
        {-5, 1},      {0, 1},        {255, 1},       {256, 2},          {0xFFFF, 2},
        {0x10000, 3}, {0xFFFFFF, 3}, {0x1000000, 4}, {0xFFFFFFFFLL, 4}, {0x100000000LL, 5},
    };
    for (size_t i = 0; i < std::size(widths); ++i)
        EXPECT_EQ(PdfRewriter::GetByteWidth(widths[i].first), widths[i].second) << "case " << i;

    // The filler 0xEE shows which bytes were left alone; writing starts at 1, so byte 0 has to
    // keep it.
    Bytes row(8, 0xEE);
    size_t pos = 1;
    PdfRewriter::WriteBigEndian(row, pos, 0x010203, 3);
    // A value too wide for its field keeps only its low bytes: 0x1FF in one byte becomes 0xFF.
    PdfRewriter::WriteBigEndian(row, pos, 0x1FF, 1);
    // A value narrower than its field gets leading zeros, here 0, 0x0A, 0x0B. The position is now
    // 1 + 3 + 1 + 3 = 8, the end of the row.
    PdfRewriter::WriteBigEndian(row, pos, 0x0A0B, 3);
    EXPECT_EQ(pos, 8u);
    EXPECT_EQ(row, (Bytes{0xEE, 1, 2, 3, 0xFF, 0, 0x0A, 0x0B}));
    // Writing past the row's end moves on without touching memory.
    PdfRewriter::WriteBigEndian(row, pos, 0x1234, 2);
    EXPECT_EQ(pos, 10u);
}

TEST(WriteRewriterXref, CarriedTrailerEntries) {
    // The old trailer has more than an update may carry over. /Root, /Info and /ID go across in
    // that fixed order, whatever the order here, and /Encrypt follows only for encrypted output.
    // The old /Prev, /XRefStm and /Custom must not appear.
    auto full = [] {
        auto t = MakeObj<PdfDict>();
        t->Set("Size", MakeObj<PdfInt>(3));
        t->Set("Encrypt", MakeObj<PdfRef>(9, 0));
        t->Set("ID", MakeObj<PdfArray>());
        t->Set("Info", MakeObj<PdfRef>(4, 0));
        t->Set("Prev", MakeObj<PdfInt>(77));
        t->Set("XRefStm", MakeObj<PdfInt>(88));
        t->Set("Root", MakeObj<PdfRef>(1, 0));
        t->Set("Custom", MakeObj<PdfInt>(1));
        return t;
    };
    // An entry holding the null object is treated like a missing one.
    auto nullInfo = full();
    nullInfo->Set("Info", PdfNull::Instance());
    auto noInfo = full();
    noInfo->Remove("Info");
    struct Case {
        const char* label;
        std::shared_ptr<PdfDict> trailer;
        bool encrypted;
        std::string entries;
    } cases[] = {
        {"encrypted", full(), true, "/Root 1 0 R\n/Info 4 0 R\n/ID []\n/Encrypt 9 0 R\n"},
        {"decrypted", full(), false, "/Root 1 0 R\n/Info 4 0 R\n/ID []\n"},
        {"null info", nullInfo, false, "/Root 1 0 R\n/ID []\n"},
        {"no info", noInfo, false, "/Root 1 0 R\n/ID []\n"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        for (bool stream : {false, true}) {
            std::string out;
            std::vector<WrittenObject> written = {{10, 1, 0}};
            if (stream)
                PdfRewriter::WriteIncrementalXrefStream(out, written, 5,
                                                        Source(c.trailer, 123, c.encrypted));
            else
                PdfRewriter::WriteIncrementalClassicXref(out, written, 5,
                                                         Source(c.trailer, 123, c.encrypted));
            // The carried entries follow /Prev directly. In a stream dictionary /Length comes
            // next, in a classic trailer the closing brackets.
            EXPECT_EQ(Between(out, "/Prev 123\n", stream ? "/Length" : ">>"), c.entries)
                << "case " << i << " " << c.label << (stream ? " stream" : " classic");
        }
    }
}

TEST(WriteRewriterXref, DuplicateNumbersKeepWritingOrder) {
    std::string out;
    // Number 7 was written twice, at 10 and then at 20. A run goes on only while the number rises
    // by one, so the second 7 opens a new subsection, which 8 then joins.
    std::vector<WrittenObject> written = {{30, 8, 0}, {10, 7, 0}, {20, 7, 0}};
    PdfRewriter::WriteIncrementalClassicXref(out, written, 8, Source(RootOnly()));
    EXPECT_EQ(Between(out, "xref\n", "trailer"),
              "7 1\n0000000010 00000 n \n7 2\n0000000020 00000 n \n0000000030 00000 n \n");

    out.clear();
    // Filled again so that the stream writer starts from the same unsorted order.
    written = {{30, 8, 0}, {10, 7, 0}, {20, 7, 0}};
    PdfRewriter::WriteIncrementalXrefStream(out, written, 8, Source(RootOnly()));
    // The second run has three entries here because the stream, number 9, follows 7 and 8. Its row
    // has offset 0, since the buffer was emptied first.
    EXPECT_EQ(Between(out, "/Index ", "\n"), "[7 1 7 3 ]");
    EXPECT_EQ(StreamRows(out), (Bytes{1, 10, 0, 1, 20, 0, 1, 30, 0, 1, 0, 0}));
}

// The written list handed over in chunks and kept packed gives back the
// rows of the one list SortByNumber makes, in its order: numbers counting
// up and jumping back, equal numbers in several chunks, and values at the
// ends of their types (the packing stores differences that wrap).
TEST(WriteRewriterXref, PackedChunksGiveTheSortedList) {
    // The fixed seed repeats the same 200 rounds on each run.
    std::mt19937_64 rng(11);
    const int64_t edges[] = {0, 1, -1, INT64_MAX, INT64_MIN, int64_t{1} << 40, INT32_MAX, INT32_MIN};
    for (int round = 0; round < 200; ++round) {
        std::vector<WrittenObject> all;
        int64_t offset = static_cast<int64_t>(rng() % 1000);
        // May be 0, which also covers chunks that never receive anything.
        const size_t n = rng() % 3000;
        for (size_t i = 0; i < n; ++i) {
            WrittenObject w;
            // Each step is at least 1, so offsets rise strictly and can stand for writing order
            // when equal numbers are compared below.
            offset += 1 + static_cast<int64_t>(rng() % (round % 4 == 0 ? 1u << 30 : 700u));
            w.Offset = round % 7 == 6 ? edges[rng() % std::size(edges)] : offset;
            // Odd positions count up from 3, even ones jump to one of 40 numbers from 2000 on,
            // which gives many equal numbers spread over the chunks.
            w.ObjectNumber = round % 5 == 4 ? edges[rng() % std::size(edges)]
                             : i % 2 ? static_cast<int64_t>(3 + i / 2)
                                     : static_cast<int64_t>(rng() % 40 + 2000);
            // Offsets out of writing order with numbers all distinct.
            if (round % 7 == 6) w.ObjectNumber = static_cast<int64_t>(i) * 7919 % 10007;
            w.Generation = round % 6 == 5 ? static_cast<int32_t>(edges[rng() % std::size(edges)])
                                          : static_cast<int32_t>(rng() % 2);
            all.push_back(w);
        }
        // Equal numbers in writing order, which is the offsets' order.
        std::vector<WrittenObject> expected = all;
        std::stable_sort(expected.begin(), expected.end(), [](const WrittenObject& a, const WrittenObject& b) {
            return a.ObjectNumber != b.ObjectNumber ? a.ObjectNumber < b.ObjectNumber : a.Offset < b.Offset;
        });
        WrittenObjectChunks chunks;
        for (size_t at = 0; at < all.size();) {
            // Between 1 and 1500 objects, cut to what is left, so the loop always moves on and
            // equal numbers can fall into different pieces.
            const size_t take = std::min(all.size() - at, static_cast<size_t>(1 + rng() % 1500));
            std::vector<WrittenObject> piece(all.begin() + static_cast<std::ptrdiff_t>(at),
                                             all.begin() + static_cast<std::ptrdiff_t>(at + take));
            chunks.Add(piece);
            at += take;
        }
        ASSERT_EQ(chunks.Count(), all.size());
        const std::vector<WrittenObject> got = chunks.Sorted();
        ASSERT_EQ(got.size(), expected.size()) << "round " << round;
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].ObjectNumber, expected[i].ObjectNumber) << "round " << round << " row " << i;
            ASSERT_EQ(got[i].Offset, expected[i].Offset) << "round " << round << " row " << i;
            ASSERT_EQ(got[i].Generation, expected[i].Generation) << "round " << round << " row " << i;
        }
        // Plain rounds (small steps, no values at the ends of their types):
        // a few bytes an object.
        if (round % 4 == 1 && round % 5 != 4 && round % 6 != 5 && round % 7 != 6) {
            // The extra 64 bytes leave room for fixed costs in rounds with few or no objects.
            EXPECT_LT(chunks.StoredBytes(), all.size() * 8 + 64) << "round " << round;
        }
    }
}
