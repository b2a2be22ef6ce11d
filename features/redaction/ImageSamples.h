#pragma once

// The samples of an image XObject, decoded for overwriting and encoded
// again: every filter of the stream filter set, DCT through libjpeg-turbo.
// JPX, JBIG2 and CCITT data is not decoded.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/objects/PdfObjects.h"
#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;

namespace ImageSamples {

// A convex quadrilateral in pixel space (x to the right from column 0, y
// down from row 0).
struct Quad {
    double X[4];
    double Y[4];
};

struct Image {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Components = 1;
    int32_t Bits = 8;
    // Rows of Width × Components samples, each row padded to a byte.
    Bytes Data;
    // The last filter was DCTDecode: written back as a JPEG.
    bool Jpeg = false;
    // The sample value, per component, written under an area.
    std::vector<uint16_t> Fill;
};

// The decoded image, or none with `reason` set ("JPXDecode", "too many
// samples", ...). `mask` names what the stream is to its image: "" for an
// image, "SMask" for a soft mask, "Mask" for a stencil mask (their fill is
// opaque or painted, so the black samples show).
std::optional<Image> Decode(PdfDocument& document, const PdfStream& stream, const std::string& mask,
                            std::string& reason);

// Sets every sample whose pixel meets one of the quads to the fill value;
// true when any changed.
bool FillQuads(Image& image, const std::vector<Quad>& quads);

// A new stream of the image with the other entries of `previous`: Flate
// for decoded data, a new JPEG for DCT data.
std::shared_ptr<PdfStream> Encode(const Image& image, const PdfDict& previous);

// JPEG data decoded to 1, 3 or 4 components of 8 bits; none when it is not
// a JPEG libjpeg-turbo reads or it holds more samples than the limit.
std::optional<Image> DecodeJpeg(const Bytes& data, std::string& reason);
Bytes EncodeJpeg(const Image& image);

}  // namespace ImageSamples

}  // namespace Vorn::Pagewright::Engine
