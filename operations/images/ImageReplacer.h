#pragma once

// Listing the image XObjects of a document's pages and building replacement
// image streams, with the small codecs behind them: JPEG frame headers, 8-bit
// PNG decoding (unfiltering, palettes, transparency composited onto white)
// and BMP export of decoded image samples.
//
//   std::vector<PdfImageInfo> images = ImageReplacer::ListImages(doc);
//   auto replacements = ImageReplacer::CreateReplacement(doc, jpegBytes, {12, 15});
//
// Only each page's own /Resources /XObject is searched; forms are not entered.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/objects/PdfDict.h"
#include "core/support/Bytes.h"
#include "core/support/FileIO.h"
#include "core/support/InsertionOrderedMap.h"
#include "operations/images/PdfImageTypes.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;
struct PdfPage;

// The new stream of one replaced image.
class ImageStreamReplacement {
public:
    std::shared_ptr<PdfDict> Dict;
    Bytes Data;
    int32_t ObjectNumber = 0;
    // The object's own generation, under which the new stream is written.
    int32_t Generation = 0;
    // Data is in its filter's form already; otherwise the writer compresses it.
    bool IsEncoded = false;
    // Data is the Flate encoding of the samples, made once for every stream
    // replaced (the writer's own compression of them), so that the decoded
    // samples are not copied for each.
    bool IsDeflated = false;
    // With IsDeflated: the Flate data is in this file instead of Data (a
    // large PNG's samples, deflated as they were decoded).
    std::shared_ptr<const FileIO::ScratchFile> DeflatedFile;
};

// How the rows of an image's decoded samples become the rows of its BMP
// file: 24-bit BGR for colour (CMYK converted), 8-bit with a gray palette
// for gray; rows bottom-up, padded to 4 bytes. Samples under 8 bits are
// scaled up, 16-bit ones of the device spaces keep their high byte.
class BitmapPlan {
public:
    // None when no file can be made of such an image, whatever its data.
    static std::optional<BitmapPlan> For(int64_t width, int64_t height, int64_t bitsPerComponent,
                                         const std::u16string& colorSpace);
    // Bytes one row of samples takes, and the rows.
    int64_t SourceRowBytes() const { return sourceRow_; }
    int64_t Height() const { return height_; }
    // The file with its header (and palette) and every row black.
    Bytes NewFile() const;
    // Row r (from the top) of samples into its place in the file; `work`
    // holds an expanded row between calls.
    void PutRow(int64_t r, const uint8_t* source, Bytes& file, Bytes& work) const;

private:
    int64_t width_ = 0, height_ = 0, sourceRow_ = 0;
    // Samples expanded to a byte each first: the bytes of an expanded row,
    // from 16-bit samples or from packed ones of bits_ bits.
    int64_t expandedRow_ = 0;
    bool wide_ = false;
    int64_t bits_ = 8;
    bool cmyk_ = false;
    int pixelBytes_ = 3;
    int64_t rowSize_ = 0, header_ = 0;
};

class ImageReplacer {
public:
    struct JpegInfo {
        int32_t Width = 1;
        int32_t Height = 1;
        int32_t Components = 3;
    };
    struct PngHeader {
        int64_t Width = 1;
        int64_t Height = 1;
        int32_t BitDepth = 8;
        int32_t ColorType = 2;
        int32_t Interlace = 0;
    };
    struct DecodedPng {
        int32_t Width = 0;
        int32_t Height = 0;
        Bytes Pixels;
        // "DeviceGray" or "DeviceRGB".
        std::string ColorSpace;
    };
    struct ImageSize {
        int32_t Width = 1;
        int32_t Height = 1;
    };

    // Sees each image once, as it is first found (its first page only), and
    // may take its data.
    using ImageVisitor = std::function<void(PdfImageInfo&)>;
    // The images every page's resources name, its own or inherited, and
    // those of the form XObjects they name (forms within forms), in order
    // of first appearance, each listed once with its page list and labels;
    // with `readData`, also its data, which `onFound` (when given) sees
    // before it is kept.
    static std::vector<PdfImageInfo> ListImages(PdfDocument& document, bool readData = true,
                                                const ImageVisitor& onFound = nullptr);
    // The /XObject dictionary of the page's resources, its own or inherited
    // from the page tree (references resolved), or null.
    static std::shared_ptr<PdfDict> PageXObjects(PdfDocument& document, const PdfPage& page);
    // One replacement per listed number (in the given order) that names an
    // object of the cross-reference map resolving to a stream. ArgumentException
    // for bytes neither JPEG nor PNG (at the first image to be replaced);
    // the PNG decoding errors.
    static std::vector<ImageStreamReplacement> CreateReplacement(PdfDocument& document,
                                                                 std::span<const uint8_t> image,
                                                                 const std::vector<int32_t>& objectNumbers);
    // JPEG or PNG header size; 1 x 1 for anything else.
    static ImageSize GetImageSize(std::span<const uint8_t> image);

    static std::u16string GetColorSpaceLabel(PdfDocument& document, const PdfDict& image);
    static std::u16string GetFormatLabel(const PdfDict& image);
    // The label BMP conversion uses: the printed label, except that an
    // ICCBased space converts by its /N (1 gray, 4 CMYK).
    static std::u16string GetConversionLabel(PdfDocument& document, const PdfDict& image);

    // /Type /XObject /Subtype /Image, the size, /BitsPerComponent 8 and the space.
    static std::shared_ptr<PdfDict> NewImageDict(int64_t width, int64_t height, const char* colorSpace);
    static ImageStreamReplacement FromJpeg(std::span<const uint8_t> jpeg);
    static ImageStreamReplacement FromPng(std::span<const uint8_t> png);
    // FromPng made row by row: the samples are deflated as they are
    // inflated and unfiltered, the Flate data going to `sink`, so that
    // neither the samples nor their encoding is held whole (the PNG's own
    // data is read by range when it is mapped). The same bytes as FromPng's
    // Data, and Dict; Data is left empty. None (after any bytes given to the
    // sink, which the caller then drops) for images of at most
    // kStreamedPngBytes of rows and for data that does not decode whole as
    // a zlib stream of all the rows: FromPng then decides, with its errors.
    // The header's errors are DecodePng's.
    static std::optional<ImageStreamReplacement> FromPngStreamed(std::span<const uint8_t> png,
                                                                 const std::function<void(std::span<const uint8_t>)>& sink);
    static constexpr int64_t kStreamedPngBytes = 1024 * 1024;

    // ---- Codecs ----
    static JpegInfo ReadJpegInfo(std::span<const uint8_t> data);
    // ReadJpegInfo for a file to be embedded: InvalidDataException when the
    // frame header is cut off, declares no pixels or components, or more
    // samples than Limits::kMaxImageSamples.
    static JpegInfo ReadJpegFrame(std::span<const uint8_t> data);
    static PngHeader ReadPngHeader(std::span<const uint8_t> data);
    // NotSupportedException for interlaced and non-8-bit files, ArgumentException
    // for unknown colour types, a missing palette and sizes out of range;
    // InvalidDataException for more samples than Limits::kMaxImageSamples,
    // data that ends before the last row or inflates to far more; the Flate
    // codec's errors.
    static DecodedPng DecodePng(std::span<const uint8_t> data);
    static std::optional<Bytes> FindPngChunk(std::span<const uint8_t> data, std::string_view type);
    static Bytes ConcatIdat(std::span<const uint8_t> data);
    // width x bytesPerPixel x height bytes, made in the filtered data's own
    // buffer; the caller has bounded the size.
    static Bytes UnfilterPng(Bytes filtered, int32_t width, int32_t height, int32_t bytesPerPixel);
    // A BMP file of the samples, or the samples unchanged when they do not
    // fill the image. `converted` tells which.
    static Bytes ToBmp(std::span<const uint8_t> samples, int64_t width, int64_t height, int64_t bitsPerComponent,
                       const std::u16string& colorSpace, bool* converted = nullptr);
};

}  // namespace Vorn::Pagewright::Engine
