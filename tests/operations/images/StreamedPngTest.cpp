// A large PNG decoded row by row gives the bytes the whole decoding gives,
// and damaged data is left to the whole decoding, whose answer stands.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/filters/FlateCodec.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "operations/images/ImageReplacer.h"
#include "operations/images/PdfImageEditor.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using namespace Vorn::Pagewright::Testing;

namespace {

// Bytes go out high byte first, the order PNG uses for its integers: 1500 is 0x5DC and becomes 00
// 00 05 DC.
void PutU32(Bytes& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

// The length field counts the data alone, while the CRC runs over type and data together, so body
// joins those two before the checksum is taken. The type must have at least four characters.
void PutChunk(Bytes& png, const char* type, const Bytes& data) {
    PutU32(png, static_cast<uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    PutU32(png, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// Rows of a gradient with some texture, each row's filter taken in turn
// (None, Sub, Up, Average, Paeth; type 5 is unknown and read as None).
Bytes FilteredRows(uint32_t w, uint32_t h, uint32_t bpp) {
    const size_t rowBytes = static_cast<size_t>(w) * bpp;
    // PNG filters treat the row before the first as zeros, hence the starting value of above.
    Bytes out, above(rowBytes, 0), row(rowBytes);
    uint32_t seed = 7;
    for (uint32_t y = 0; y < h; ++y) {
        for (size_t j = 0; j < rowBytes; ++j) {
            // The generator restarts from 7 on each call, so the same size gives the same bytes.
            // Its top four bits add 0 to 15 to the gradient.
            seed = seed * 1103515245 + 12345;
            row[j] = static_cast<uint8_t>(j / bpp * 255 / w + y / 3 + (j % bpp) * 40 + (seed >> 28));
        }
        const uint8_t type = static_cast<uint8_t>(y % 6);
        out.push_back(type);
        for (size_t j = 0; j < rowBytes; ++j) {
            // Neighbours left of the first pixel count as 0. The distance back is bpp bytes, so a
            // sample is predicted from the same channel of the pixel before.
            const int a = j >= bpp ? row[j - bpp] : 0, b = above[j], c = j >= bpp ? above[j - bpp] : 0;
            int p = 0;
            if (type == 1) p = a;
            if (type == 2) p = b;
            if (type == 3) p = (a + b) / 2;
            if (type == 4) {
                // The Paeth distances of a + b - c from a, b and c, simplified. With a = 10, b =
                // 20, c = 12 they are 8, 2 and 6, so b is taken; ties go to a, then to b.
                const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
                p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            // The difference wraps modulo 256, and a decoder's addition wraps back: 10 predicted
            // as 20 is stored as 246.
            out.push_back(static_cast<uint8_t>(row[j] - p));
        }
        // Prediction uses the unfiltered bytes of the row above, so row is kept here and not what
        // was written to out.
        above = row;
    }
    return out;
}

// The defaults describe an RGB image whose filtered rows take 760 * (1 + 4500) = 3,420,760 bytes.
// Zlib is not derived from the size or colour type, so a test can make them disagree.
struct PngParts {
    uint32_t Width = 1500, Height = 760;
    uint8_t ColorType = 2;
    Bytes Zlib;  // the IDAT data, cut into chunks of 30,000 bytes
    // Read for colour type 3 alone; false leaves out both PLTE and tRNS.
    bool Palette = true;
};

Bytes MakePng(const PngParts& p) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    PutU32(ihdr, p.Width);
    PutU32(ihdr, p.Height);
    // Bit depth 8, the colour type, then compression, filter method and interlacing all 0. With
    // the two sizes this makes the 13 bytes of an IHDR.
    ihdr.insert(ihdr.end(), {8, p.ColorType, 0, 0, 0});
    PutChunk(png, "IHDR", ihdr);
    if (p.ColorType == 3 && p.Palette) {
        Bytes plte, trns;
        // The palette stops at 200 entries although the rows hold indices up to 255, so both
        // decodings must also agree on indices past its end.
        for (int i = 0; i < 200; ++i) plte.insert(plte.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
        // Alpha is given for the first 100 entries, the rest being opaque by the PNG rules. Every
        // third one has its own index as alpha: 0, 3, 6 and so on to 99.
        for (int i = 0; i < 100; ++i) trns.push_back(i % 3 ? 255 : uint8_t(i));
        PutChunk(png, "PLTE", plte);
        PutChunk(png, "tRNS", trns);
    }
    // Cuts fall at fixed distances, wherever that is in the deflate data, so a reader must carry
    // its state across chunks. The last chunk may be shorter, and an empty Zlib writes no IDAT at
    // all.
    for (size_t at = 0; at < p.Zlib.size(); at += 30000)
        PutChunk(png, "IDAT", Bytes(p.Zlib.begin() + at, p.Zlib.begin() + std::min(p.Zlib.size(), at + 30000)));
    PutChunk(png, "IEND", {});
    return png;
}

// A zlib stream of data flushed but never finished: no last block, no checksum.
Bytes Unfinished(const Bytes& data) {
    z_stream s{};
    deflateInit(&s, 6);
    // The spare 1024 bytes leave room for the header and block overhead, as deflate is called a
    // single time and must get everything out.
    Bytes out(data.size() + 1024);
    s.next_in = const_cast<Bytef*>(data.data());
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    // A sync flush pushes out all pending data up to a byte boundary without marking a last block,
    // so the rows can be inflated in full although the stream has no end.
    deflate(&s, Z_SYNC_FLUSH);
    out.resize(out.size() - s.avail_out);
    deflateEnd(&s);
    return out;
}

uint32_t Bpp(uint8_t colorType) {
    return colorType == 0 || colorType == 3 ? 1 : colorType == 4 ? 2 : colorType == 2 ? 3 : 4;
}

// "ok <Flate data size>", or the kind and message of the error.
std::string Whole(const Bytes& png, Bytes* data) {
    // The data is set on success alone; after an error the caller's buffer stays as it was.
    try {
        ImageStreamReplacement r = ImageReplacer::FromPng(png);
        *data = r.Data;
        return "ok";
    } catch (const Exception& e) {
        return std::string(e.KindName()) + ": " + e.what();
    }
}

}  // namespace

// The sink collects what the streamed decoding hands out, and that must equal the Data of the
// whole decoding. The result itself then carries an empty Data, and its dictionary is compared as
// written PDF text.
TEST(StreamedPng, SameBytesAsTheWholeDecodingForEveryColourType) {
    for (const uint8_t type : {0, 2, 3, 4, 6}) {
        PngParts p;
        p.ColorType = type;
        p.Zlib = FlateCodec::Deflate(FilteredRows(p.Width, p.Height, Bpp(type)));
        const Bytes png = MakePng(p);
        Bytes whole, streamed;
        ASSERT_EQ(Whole(png, &whole), "ok") << int(type);
        const std::optional<ImageStreamReplacement> r =
            ImageReplacer::FromPngStreamed(png, [&](std::span<const uint8_t> s) { streamed.insert(streamed.end(), s.begin(), s.end()); });
        ASSERT_TRUE(r) << int(type);
        EXPECT_EQ(streamed, whole) << int(type);
        EXPECT_TRUE(r->Data.empty());
        EXPECT_TRUE(r->IsDeflated);
        std::string dict, expected;
        r->Dict->AppendPdf(dict);
        ImageReplacer::FromPng(png).Dict->AppendPdf(expected);
        EXPECT_EQ(dict, expected) << int(type);
    }
}

// Damaged or hostile data: the streamed decoding gives up (the caller then
// takes the whole decoding's answer), or gives that answer's bytes.
TEST(StreamedPng, DamagedDataLeftToTheWholeDecoding) {
    PngParts base;
    const Bytes rows = FilteredRows(base.Width, base.Height, 3);
    const Bytes zlib = FlateCodec::Deflate(rows);
    auto withZlib = [&](Bytes z) {
        PngParts p = base;
        p.Zlib = std::move(z);
        return MakePng(p);
    };
    Bytes corrupt = zlib;
    // One changed byte in the middle leaves the header and the first part of the data intact, so
    // decoding starts normally before it meets the damage.
    corrupt[corrupt.size() / 2] ^= 0x5A;
    Bytes longer = rows;
    // Half as much again is accepted by both decodings, while three times the rows, below, is
    // refused by both: the two cases lie on either side of the size limit.
    longer.resize(rows.size() * 3 / 2, 0);
    Bytes bomb = rows;
    bomb.resize(rows.size() * 3, 0);
    PngParts taller = base;
    // The header asks for 761 rows while the data holds 760.
    taller.Height += 1;
    taller.Zlib = zlib;
    PngParts noPalette = base;
    noPalette.ColorType = 3;
    noPalette.Palette = false;
    noPalette.Zlib = FlateCodec::Deflate(FilteredRows(base.Width, base.Height, 1));
    const Bytes full = withZlib(zlib);
    Bytes badCrc = full;
    // Offset 29: 8 bytes of signature, 8 of length and type, 13 of IHDR data.
    badCrc[8 + 8 + 13] ^= 0xFF;  // the IHDR's CRC, which is not checked
    const struct {
        const char* name;
        Bytes png;
        bool streams;
        std::string outcome;
    } cases[] = {
        {"truncated data", withZlib(Bytes(zlib.begin(), zlib.begin() + zlib.size() / 2)), false,
         "InvalidDataException: PNG replacement image data ends before its last row"},
        {"file cut in the middle", Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(full.size() / 2)), false,
         "InvalidDataException: PNG replacement image data ends before its last row"},
        {"corrupt deflate data", withZlib(corrupt), false, ""},
        {"more rows than the data", MakePng(taller), false,
         "InvalidDataException: PNG replacement image data ends before its last row"},
        {"data past the rows", withZlib(FlateCodec::Deflate(longer)), true, "ok"},
        {"a deflate bomb past the rows", withZlib(FlateCodec::Deflate(bomb)), false,
         "InvalidDataException: FlateDecode failed: Stream was too long."},
        {"no zlib header", withZlib(Bytes(zlib.begin() + 2, zlib.end())), false, "ok"},
        {"no checksum", withZlib(Bytes(zlib.begin(), zlib.end() - 4)), true, "ok"},
        {"no end of stream", withZlib(Unfinished(rows)), true, "ok"},
        {"palette without PLTE", MakePng(noPalette), false,
         "ArgumentException: Palette-indexed PNG replacement image is missing its PLTE chunk."},
        {"bad CRC", badCrc, true, "ok"},
        {"empty IDAT", withZlib({}), false, "InvalidDataException: PNG replacement image data ends before its last row"},
    };
    for (const auto& c : cases) {
        Bytes whole, streamed;
        const std::string outcome = Whole(c.png, &whole);
        // An empty outcome leaves the whole decoding's answer open. Otherwise the start of the
        // text is compared, so a longer message still passes.
        if (!c.outcome.empty()) {
            EXPECT_EQ(outcome.substr(0, c.outcome.size()), c.outcome) << c.name;
        }
        std::optional<ImageStreamReplacement> r;
        // Giving up must show as an empty optional, not as an exception. What the sink received
        // before that is not compared.
        EXPECT_NO_THROW(r = ImageReplacer::FromPngStreamed(
                            c.png, [&](std::span<const uint8_t> s) { streamed.insert(streamed.end(), s.begin(), s.end()); }))
            << c.name;
        EXPECT_EQ(r.has_value(), c.streams) << c.name;
        if (r) {
            EXPECT_EQ(streamed, whole) << c.name;
        }
    }
    // The header's own errors come as the whole decoding's.
    PngParts huge = base;
    // The size is refused by an exception here, unlike damaged data, for which an empty optional
    // comes back.
    huge.Width = huge.Height = 100000;
    huge.Zlib = zlib;
    EXPECT_THROW(ImageReplacer::FromPngStreamed(MakePng(huge), [](std::span<const uint8_t>) {}), ArgumentException);
    // Small images are left to the whole decoding.
    PngParts small = base;
    // 4,800 bytes of pixels against 3,420,000 in the base image.
    small.Width = small.Height = 40;
    small.Zlib = FlateCodec::Deflate(FilteredRows(40, 40, 3));
    EXPECT_FALSE(ImageReplacer::FromPngStreamed(MakePng(small), [](std::span<const uint8_t>) {}));
}

// Through the file writer: every replaced stream is written from the one
// scratch file, the same file as one made from the whole decoding.
TEST(StreamedPng, ReplacementWritesEachStreamFromTheScratchFile) {
    PngParts p;
    p.Zlib = FlateCodec::Deflate(FilteredRows(p.Width, p.Height, 3));
    const Bytes png = MakePng(p);
    const std::string dir = TempDir();
    const std::string pngPath = dir + "/big.png", out = dir + "/out.pdf";
    WriteFile(pngPath, png);
    const std::string input = SourcePath("tests/fixtures/images/images.pdf");
    const InputBytes mapped = FileIO::ReadInput(pngPath);
    mapped.PreferRanges();
    const PdfImageReplaceResult result = PdfImageEditor::ReplaceImagesWith(input, out, mapped.Span());
    // More than one replacement is needed, or reuse of the same data for several streams would go
    // untested.
    ASSERT_GT(result.ImagesReplaced, 1);
    // In memory the small-file route is taken for none of it: compare with
    // the stream data the whole decoding makes.
    const Bytes written = ReadFile(out);
    const Bytes deflated = ImageReplacer::FromPng(png).Data;
    size_t found = 0;
    // Counts matches that do not overlap by stepping a full match length ahead, which needs
    // deflated to be non-empty. One copy per replaced image is expected.
    for (auto it = written.begin(); (it = std::search(it, written.end(), deflated.begin(), deflated.end())) != written.end();
         it += static_cast<std::ptrdiff_t>(deflated.size()))
        ++found;
    EXPECT_EQ(found, static_cast<size_t>(result.ImagesReplaced));
    // Runs the same replacement on a loaded document in memory; its output must equal the written
    // file byte for byte.
    const PdfImageEditor::ReplaceResult core = [&] {
        auto doc = std::make_unique<PdfDocument>(ReadFile(input));
        doc->Load();
        return PdfImageEditor::ReplaceImagesCore(*doc, png, PdfImageReplaceOptions{});
    }();
    EXPECT_EQ(core.Output, written);
}
