/*
 * Compares DecodedReader, which hands out decoded stream data piece by piece, with
 * FilterChain::Decode, which decodes it whole. The helpers build streams with a filter, parameters
 * and PNG-predicted rows, and ReadAll collects a reader's output for the comparison. The second
 * test covers chains for which Open gives no reader, and errors that appear only while reading or
 * draining.
 */
#include <gtest/gtest.h>

#include <string>

#include "FilterTestUtil.h"
#include "core/filters/DecodedReader.h"
#include "core/filters/FilterChain.h"
#include "core/filters/FlateCodec.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Exceptions.h"
#include "support/ObjectBuilders.h"

namespace Vorn::Pagewright::Engine {
namespace {

using Vorn::Pagewright::Testing::Objects::Array;
using Vorn::Pagewright::Testing::Objects::Dict;
using Vorn::Pagewright::Testing::Objects::Int;
using Vorn::Pagewright::Testing::Objects::Name;

using Testing::B;
using Testing::PseudoRandomBytes;

// A null filter or parms leaves the key out of the dictionary altogether.
PdfStream ReaderStream(Bytes data, PdfObjPtr filter, PdfObjPtr parms = nullptr) {
    auto dict = MakeObj<PdfDict>();
    if (filter) dict->Set("Filter", filter);
    if (parms) dict->Set("DecodeParms", parms);
    return PdfStream(dict, std::move(data));
}

// PNG-predicted rows of `length` bytes, the row types cycling through
// `types`, `rows` whole rows then `tail` bytes of one more.
Bytes PredictedRows(size_t length, size_t rows, size_t tail, const Bytes& types) {
    const Bytes samples = PseudoRandomBytes(length * rows + tail, 11);
    Bytes out;
    // The loop also takes the started row: length 30, rows 5 and tail 17 give 167 samples, so a
    // sixth row runs from 150 to 167 and holds 17 samples behind its type byte.
    for (size_t r = 0; r * length < samples.size(); ++r) {
        out.push_back(types[r % types.size()]);
        const size_t end = std::min(samples.size(), (r + 1) * length);
        out.insert(out.end(), samples.begin() + static_cast<std::ptrdiff_t>(r * length),
                   samples.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return out;
}

// Columns, colors and bits must agree with the length given to PredictedRows: 10 columns of 3
// colors at 8 bits make 30 bytes, and 20 columns of 1 bit round up to 3.
std::shared_ptr<PdfDict> Png(int64_t predictor, int64_t columns, int64_t colors, int64_t bits) {
    return Dict({{"Predictor", Int(predictor)},
                 {"Columns", Int(columns)},
                 {"Colors", Int(colors)},
                 {"BitsPerComponent", Int(bits)}});
}

// All the reader gives, in reads of `piece` bytes.
Bytes ReadAll(DecodedReader& reader, size_t piece) {
    Bytes out, buffer(piece);
    for (;;) {
        const size_t n = reader.Read(buffer.data(), piece);
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        // A short read is taken as the end, so the reader must fill the buffer as long as data
        // remains. When the size is an exact multiple of the piece, one more read returns 0.
        if (n < piece) return out;
    }
}

// Read in pieces of any size, the reader gives what whole decoding gives.
TEST(FiltersDecodedReader, GivesWhatWholeDecodingGives) {
    const Bytes text = PseudoRandomBytes(300000, 5);
    const Bytes z = FlateCodec::Deflate(text);
    const Bytes cut(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(z.size() / 2));
    struct Case {
        const char* label;
        PdfStream stream;
    };
    // The expected bytes come from whole decoding, so the truncated and partial-row cases only
    // require both ways to agree. The raw deflate case cuts off the 2-byte zlib header and the
    // 4-byte checksum at the end. Type 7 in the row types is outside the PNG range 0 to 4, so
    // unknown types must be treated alike too.
    const Case cases[] = {
        {"no filter", ReaderStream(B("stored bytes"), nullptr)},
        {"flate", ReaderStream(z, Name("FlateDecode"))},
        {"flate abbreviated, in an array", ReaderStream(z, Array({Name("Fl")}))},
        {"truncated flate", ReaderStream(cut, Name("FlateDecode"))},
        {"raw deflate without a header", ReaderStream(Bytes(z.begin() + 2, z.end() - 4), Name("FlateDecode"))},
        {"png rows of every type, three colours",
         ReaderStream(FlateCodec::Deflate(PredictedRows(30, 40, 0, {0, 1, 2, 3, 4, 7})),
                      Name("FlateDecode"), Png(15, 10, 3, 8))},
        {"png rows with a partial last row dropped",
         ReaderStream(FlateCodec::Deflate(PredictedRows(30, 5, 17, {4, 2})), Name("FlateDecode"),
                      Png(12, 10, 3, 8))},
        {"png data shorter than one row, kept as it is",
         ReaderStream(FlateCodec::Deflate(B("short")), Name("FlateDecode"), Png(10, 100, 1, 8))},
        {"png 1-bit rows", ReaderStream(FlateCodec::Deflate(PredictedRows(3, 9, 0, {1, 4})),
                                        Name("FlateDecode"), Png(11, 20, 1, 1))},
        {"predictor 1 leaves the data", ReaderStream(z, Name("FlateDecode"), Png(1, 10, 3, 8))},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const Bytes whole = FilterChain::Decode(c.stream);
        // Pieces of 1 and 7 bytes stop in the middle of rows, while 1 MiB is more than the largest
        // case and takes everything in one read.
        for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, size_t{1} << 20}) {
            std::unique_ptr<DecodedReader> reader = DecodedReader::Open(c.stream);
            ASSERT_TRUE(reader) << "case " << i << ": " << c.label;
            EXPECT_TRUE(ReadAll(*reader, piece) == whole) << "pieces of " << piece << ", case " << i << ": " << c.label;
            // Draining a reader already at its end must not raise, even for the truncated stream.
            EXPECT_NO_THROW(reader->Drain()) << "case " << i << ": " << c.label;
        }
    }
}

// Chains the reader does not read, and the errors of the ones it does.
TEST(FiltersDecodedReader, OtherChainsAndErrors) {
    const Bytes z = FlateCodec::Deflate(Bytes(1 << 20, 'a'));
    // Open answers these with an empty pointer, not an exception: another codec, two filters, the
    // TIFF predictor and an image filter.
    const PdfStream others[] = {
        ReaderStream(z, Name("LZWDecode")),
        ReaderStream(z, Array({Name("FlateDecode"), Name("FlateDecode")})),
        ReaderStream(z, Name("FlateDecode"), Png(2, 10, 3, 8)),
        ReaderStream(z, Name("DCTDecode")),
    };
    for (size_t i = 0; i < std::size(others); ++i) EXPECT_FALSE(DecodedReader::Open(others[i])) << "case " << i;

    Bytes buffer(1 << 16);
    // Corrupt data raises as it is reached.
    const PdfStream corruptStream = ReaderStream(B("\xFF\xFF\xFF"), Name("FlateDecode"));
    // Open must still succeed, because the filter itself is supported and the bad bytes are only
    // met by the first Read.
    std::unique_ptr<DecodedReader> corrupt = DecodedReader::Open(corruptStream);
    ASSERT_TRUE(corrupt);
    EXPECT_THROW(corrupt->Read(buffer.data(), buffer.size()), InvalidDataException);
    // Past the limit: a read short of it gives its bytes, the drain raises.
    const PdfStream cappedStream = ReaderStream(z, Name("FlateDecode"));
    // The data decodes to 1048576 bytes against a limit of 100000. The first 1000 bytes come out
    // normally, and Drain fails as it runs on past the limit.
    std::unique_ptr<DecodedReader> capped = DecodedReader::Open(cappedStream, 100000);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->Read(buffer.data(), 1000), 1000u);
    try {
        capped->Drain();
        FAIL() << "no error";
    } catch (const IOException& e) {
        EXPECT_STREQ(e.what(), "Stream was too long.");
    }
}

}  // namespace
}  // namespace Vorn::Pagewright::Engine
