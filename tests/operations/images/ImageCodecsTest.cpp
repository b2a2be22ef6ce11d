/*
 * Tests the codec side of ImageReplacer on fixture files and hand-made samples, passing bytes
 * straight to its static functions without building a PDF. PNG decoding is held against reference
 * pixels and against headers that claim too much, JPEG headers are read, and raw samples are
 * exported as BMP. One test looks at the numbers ImageScaler makes. The BMP offsets follow from
 * the format: pixels start at 54 (headers of 14 + 40 bytes) in 24-bit colour and at 1078 (a colour
 * table of 256 x 4 more) in 8-bit gray, with rows padded to a multiple of four bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/Exceptions.h"
#include "operations/images/ImageReplacer.h"
#include "operations/images/ImageScaler.h"
#include "core/objects/PdfObjects.h"
#include "support/TestSupport.h"

using namespace Vorn::Pagewright;
using namespace Vorn::Pagewright::Engine;
using Vorn::Pagewright::Testing::ReadFile;
using Vorn::Pagewright::Testing::SourcePath;

namespace {

Bytes ImageFixture(const std::string& name) { return ReadFile(SourcePath("tests/fixtures/images/" + name)); }

// Truncates and does not round, so the decoder must do the same to match: v 10 at alpha 100 gives
// 3.92 + 155 = 158.92, stored as 158.
uint8_t OverWhiteRef(uint8_t v, uint8_t a) {
    const double f = a / 255.0;
    return static_cast<uint8_t>(v * f + (1 - f) * 255);
}

}  // namespace

// Our decoding against PIL's pixels of the same files (alpha composited by
// the documented formula).
TEST(ImageCodecs, PngDecodingMatchesPil) {
    // channels counts the samples of a pixel in the .raw file, alpha last; the decoder returns the
    // colour samples alone, so rgba.png has 4 there and 3 in Pixels.
    struct Case { const char* file; int channels; bool alpha; const char* space; };
    const Case cases[] = {{"rgb.png", 3, false, "DeviceRGB"}, {"rgba.png", 4, true, "DeviceRGB"},
                          {"gray.png", 1, false, "DeviceGray"}, {"graya.png", 2, true, "DeviceGray"},
                          {"palette_trns.png", 4, true, "DeviceRGB"}};
    for (const Case& c : cases) {
        const ImageReplacer::DecodedPng png = ImageReplacer::DecodePng(ImageFixture(c.file));
        const Bytes pil = ImageFixture(std::string(c.file) + ".raw");
        EXPECT_EQ(png.ColorSpace, c.space) << c.file;
        const size_t pixels = static_cast<size_t>(png.Width) * png.Height;
        const size_t colour = c.channels - (c.alpha ? 1 : 0);
        ASSERT_EQ(pil.size(), pixels * c.channels) << c.file;
        ASSERT_EQ(png.Pixels.size(), pixels * colour) << c.file;
        for (size_t i = 0; i < pixels; ++i)
            for (size_t k = 0; k < colour; ++k) {
                const uint8_t v = pil[i * c.channels + k];
                const uint8_t want = c.alpha ? OverWhiteRef(v, pil[i * c.channels + colour]) : v;
                ASSERT_EQ(png.Pixels[i * colour + k], want) << c.file << " pixel " << i;
            }
    }
}

TEST(ImageCodecs, PngRefusals) {
    try {
        ImageReplacer::DecodePng(ImageFixture("interlaced.png"));
        FAIL();
    } catch (const NotSupportedException& e) {
        EXPECT_STREQ(e.what(), "Interlaced (Adam7) PNG replacement images are not supported. Re-save the PNG without interlacing.");
    }
    try {
        ImageReplacer::DecodePng(ImageFixture("gray16.png"));
        FAIL();
    } catch (const NotSupportedException& e) {
        EXPECT_STREQ(e.what(), "PNG replacement images with bit depth 16 are not supported. Only 8-bit-per-channel PNGs are supported.");
    }
    // A header claiming 2^31 x 2^31 pixels is refused before any allocation.
    Bytes huge = ImageFixture("rgb.png");
    // Bytes 16 to 23 hold width and height, big-endian, after the signature (8), chunk length (4)
    // and chunk type (4); both become 0x7FFFFFFF.
    for (int i = 16; i < 24; ++i) huge[i] = i % 4 == 0 ? 0x7F : 0xFF;
    EXPECT_THROW(ImageReplacer::DecodePng(huge), ArgumentException);
    // A header claiming more rows or wider rows than the image data holds is
    // refused after inflating, before the pixels are made.
    for (int byte : {18, 22}) {
        Bytes longer = ImageFixture("rgb.png");
        // Byte 18 is the third of the width and 22 the third of the height, so 0x10 there claims
        // at least 4096.
        longer[byte] = 0x10;
        try {
            ImageReplacer::DecodePng(longer);
            FAIL() << "byte " << byte;
        } catch (const InvalidDataException& e) {
            EXPECT_EQ(std::string(e.what()).substr(0, 52), "PNG replacement image data ends before its last row:")
                << "byte " << byte;
        }
    }
}

TEST(ImageCodecs, JpegHeaders) {
    const ImageReplacer::JpegInfo baseline = ImageReplacer::ReadJpegInfo(ImageFixture("photo.jpg"));
    EXPECT_EQ(baseline.Width, 40);
    EXPECT_EQ(baseline.Height, 30);
    EXPECT_EQ(baseline.Components, 3);
    EXPECT_EQ(ImageReplacer::ReadJpegInfo(ImageFixture("progressive.jpg")).Width, 40);
    // A frame header of the lossless kind (FF C3), 16 high and 32 wide. The reader does not take
    // its size and answers 1 x 1 with three components, without throwing.
    const Bytes lossless = {0xFF, 0xD8, 0xFF, 0xC3, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x20, 0x03, 0, 0, 0};
    const ImageReplacer::JpegInfo none = ImageReplacer::ReadJpegInfo(lossless);
    EXPECT_EQ(none.Width, 1);
    EXPECT_EQ(none.Height, 1);
    EXPECT_EQ(none.Components, 3);
}

TEST(ImageCodecs, BmpExport) {
    bool converted = false;
    const Bytes rgb(18, 7);
    EXPECT_EQ(ImageReplacer::ToBmp(rgb, 3, 2, 8, u"RGB", &converted).size(), 78u);
    EXPECT_TRUE(converted);
    EXPECT_EQ(ImageReplacer::ToBmp(Bytes(6, 1), 3, 2, 8, u"Gray").size(), 1086u);
    // Too short for three bytes a pixel: the samples unchanged.
    const Bytes indexed(6, 1);
    // converted is still true from the first call, so the check below shows that the function
    // clears it.
    EXPECT_EQ(ImageReplacer::ToBmp(indexed, 3, 2, 8, u"Indexed", &converted), indexed);
    EXPECT_FALSE(converted);
    const Bytes bits = {0b10100000};
    const Bytes gray = ImageReplacer::ToBmp(bits, 3, 1, 1, u"Gray");
    ASSERT_EQ(gray.size(), 1078u + 4);
    EXPECT_EQ(gray[1078], 255);
    EXPECT_EQ(gray[1079], 0);
    EXPECT_EQ(gray[1080], 255);
    // Each colour is 255 less its ink less black, held at 0: red is 255 - 200 - 100, so 0, while
    // green and blue are 255 - 0 - 100 = 155.
    const Bytes cmyk = ImageReplacer::ToBmp(Bytes{200, 0, 0, 100}, 1, 1, 8, u"CMYK");
    ASSERT_EQ(cmyk.size(), 58u);
    EXPECT_EQ(cmyk[54], 155);  // blue
    EXPECT_EQ(cmyk[55], 155);
    EXPECT_EQ(cmyk[56], 0);  // red
    // A claimed size far beyond the samples is no bitmap.
    EXPECT_FALSE((ImageReplacer::ToBmp(rgb, 1 << 30, 1 << 30, 8, u"RGB", &converted), converted));
}

TEST(ImageScaling, NumbersAndPlacements) {
    // Just above a whole number gives an integer object, just below it a real, though both come
    // out as 300.
    auto three = As<PdfInt>(ImageScaler::MakeNumber(300.00003));
    ASSERT_TRUE(three);
    EXPECT_EQ(three->Value, 300);
    auto real = As<PdfReal>(ImageScaler::MakeNumber(299.99996));
    ASSERT_TRUE(real);
    EXPECT_DOUBLE_EQ(real->Value, 300);
}

// Samples below 8 bits (fields of 3 bits cross byte edges) scale to
// v x floor(255 / (2^bits - 1)); 16-bit device samples keep their high byte.
TEST(ImageCodecs, BmpSampleDepths) {
    struct Case { int bits; Bytes samples; int width; std::vector<int> gray; };
    // Worked through: 0, 1, 2, 3 times 85; 0, 15, 8 times 17; 1, 2, 7 times 36, so the largest
    // 3-bit sample gives 252 and not 255.
    const Case cases[] = {
        {2, {0b00011011}, 4, {0, 85, 170, 255}},
        {4, {0x0F, 0x80}, 3, {0, 255, 136}},
        {3, {0b00101011, 0b10000000}, 3, {36, 72, 252}},  // 001 010 11|1: 1, 2, 7
        {16, {0x12, 0x34, 0xFE, 0x01}, 2, {0x12, 0xFE}},
    };
    for (const Case& c : cases) {
        bool converted = false;
        const Bytes bmp = ImageReplacer::ToBmp(c.samples, c.width, 1, c.bits, u"Gray", &converted);
        ASSERT_TRUE(converted) << c.bits;
        ASSERT_EQ(bmp.size(), 1078u + (c.width + 3) / 4 * 4) << c.bits;
        for (size_t i = 0; i < c.gray.size(); ++i) EXPECT_EQ(bmp[1078 + i], c.gray[i]) << c.bits << " sample " << i;
    }
    // Two 2-bit RGB pixels: 3 components each; an indexed 1-bit image exports as gray levels.
    const Bytes rgb = ImageReplacer::ToBmp(Bytes{0b11000111, 0b00100000}, 2, 1, 2, u"RGB");
    ASSERT_EQ(rgb.size(), 54u + 8);
    // Bits 11 00 01 and 11 00 10 are (3, 0, 1) and (3, 0, 2) in red, green, blue; they are
    // multiplied by 85 and stored blue first.
    EXPECT_EQ((Bytes{rgb[54], rgb[55], rgb[56], rgb[57], rgb[58], rgb[59]}), (Bytes{85, 0, 255, 170, 0, 255}));
    EXPECT_EQ(ImageReplacer::ToBmp(Bytes{0b01000000}, 2, 1, 1, u"Indexed").size(), 1078u + 4);
}
