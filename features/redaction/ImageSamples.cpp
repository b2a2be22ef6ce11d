/*
 * Decodes an image stream into packed samples, overwrites the pixels that given quads touch, and
 * builds a new stream from the result. Decode works out the image's shape and a fill value per
 * component, and puts both in an Image. FillQuads then writes that fill into Image::Data, and
 * Encode packs the data again with the old dictionary's remaining entries. The fill starts as a
 * colour value from ReadSpace or a mask rule, and SampleValues maps it backwards through /Decode
 * to raw samples. Image is the state the three steps share, so FillQuads relies on the Data and
 * Fill sizes that Decode set up.
 */
#include "features/redaction/ImageSamples.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "content/interpret/ContentState.h"
#include "core/document/PdfDocument.h"
#include "core/filters/FilterChain.h"
#include "core/filters/FlateCodec.h"
#include "core/support/Exceptions.h"
#include "core/support/Limits.h"

namespace Vorn::Pagewright::Engine::ImageSamples {

namespace {

// The colour a component is set to, as a value of the colour space (before
// /Decode maps it to a sample).
struct Target {
    // Stays 0 when the colour space is not understood. Decode then refuses raw samples, while JPEG
    // data can still go on with the component count of the JPEG itself.
    int32_t Components = 0;
    std::vector<double> Value;
    // An Indexed space: Value[0] is the palette index itself.
    bool Index = false;
};

// Returns 0 for a name outside these families, which ReadSpace passes on as an unknown space.
int32_t DeviceComponents(const std::string& name) {
    if (name == "DeviceGray" || name == "G" || name == "CalGray") return 1;
    if (name == "DeviceRGB" || name == "RGB" || name == "CalRGB" || name == "Lab") return 3;
    if (name == "DeviceCMYK" || name == "CMYK") return 4;
    return 0;
}

// Black in a space of n components: no light for gray and RGB, full black
// ink for CMYK, L* 0 for Lab, full tint for Separation and DeviceN.
std::vector<double> BlackFor(const std::string& family, int32_t n) {
    if (family == "Separation" || family == "DeviceN") return std::vector<double>(n, 1.0);
    if (family == "Lab") return {0.0, 0.0, 0.0};
    if (n == 4) return {0.0, 0.0, 0.0, 1.0};
    return std::vector<double>(n, 0.0);
}

// Resolves a reference first, and gives the fallback for a missing value, another type or a number
// out of range. A real is cut towards zero, so 8.9 reads as 8.
int32_t IntOf(PdfDocument& doc, const PdfObjPtr& value, int32_t fallback) {
    PdfObjPtr v = doc.Resolve(value);
    if (auto i = As<PdfInt>(v)) {
        if (i->Value < std::numeric_limits<int32_t>::min() || i->Value > std::numeric_limits<int32_t>::max())
            return fallback;
        return static_cast<int32_t>(i->Value);
    }
    if (auto r = As<PdfReal>(v)) {
        // The bound lies inside the int32_t range, so the cast below is defined. NaN and infinity
        // are turned away first, since casting them is not.
        if (!std::isfinite(r->Value) || std::fabs(r->Value) > 1e9) return fallback;
        return static_cast<int32_t>(r->Value);
    }
    return fallback;
}

// Palettes may be stored as a string or as a stream. Another type, or a stream that fails to
// decode, gives empty bytes, and DarkestIndex then settles on entry 0.
Bytes StringOrStreamBytes(PdfDocument& doc, const PdfObjPtr& value) {
    PdfObjPtr v = doc.Resolve(value);
    if (auto s = As<PdfStr>(v)) return Bytes(s->Value.begin(), s->Value.end());
    if (auto st = As<PdfStream>(v)) {
        try {
            return st->GetDecodedData();
        } catch (const std::exception&) {
        }
    }
    return {};
}

// The darkest palette entry of an Indexed space over a base of n components.
int32_t DarkestIndex(const Bytes& palette, int32_t n, int32_t hival, const std::string& baseFamily) {
    int32_t best = 0;
    double bestLight = std::numeric_limits<double>::max();
    for (int32_t i = 0; i <= hival; ++i) {
        const size_t at = static_cast<size_t>(i) * static_cast<size_t>(n);
        // A palette shorter than hival promises ends the search at its last whole entry, so the
        // reads below stay inside the data.
        if (at + static_cast<size_t>(n) > palette.size()) break;
        double light = 0;
        if (n == 4) {
            // Four components count as inks, where more means darker, so the sum is turned round:
            // 0 0 0 255 gives 1020 - 255 = 765, and 255 in all four gives 0, the darkest possible.
            light = 4 * 255.0 - (palette[at] + palette[at + 1] + palette[at + 2] + palette[at + 3]);
        } else if (baseFamily == "Lab") {
            light = palette[at];
        } else {
            for (int32_t k = 0; k < n; ++k) light += palette[at + static_cast<size_t>(k)];
        }
        // The strict comparison keeps the lowest index among equally dark entries.
        if (light < bestLight) {
            bestLight = light;
            best = i;
        }
    }
    return best;
}

// The colour space's components and black; Components 0 when unknown.
Target ReadSpace(PdfDocument& doc, const PdfObjPtr& value, int depth = 0) {
    Target t;
    PdfObjPtr v = doc.Resolve(value);
    // The depth limit ends the recursion through one-item arrays and Indexed bases, which could
    // otherwise refer back to themselves. Past it the space counts as unknown.
    if (depth > 4 || !v) return t;
    if (auto name = As<PdfName>(v)) {
        t.Components = DeviceComponents(name->Value);
        if (t.Components) t.Value = BlackFor(name->Value, t.Components);
        return t;
    }
    auto array = As<PdfArray>(v);
    if (!array || array->Items.empty()) return t;
    auto family = As<PdfName>(doc.Resolve(array->Items[0]));
    if (!family) return t;
    const std::string& f = family->Value;
    // A family wrapped alone in an array, such as [/DeviceRGB], is read as the bare name.
    // Returning here also guarantees that Items[1] exists in the branches below.
    if (array->Items.size() == 1) return ReadSpace(doc, array->Items[0], depth + 1);
    if (f == "ICCBased") {
        auto stream = As<PdfStream>(doc.Resolve(array->Items[1]));
        // The ICC profile itself is not read. The component count /N alone picks the black: zeros
        // for 1 or 3 components, 0 0 0 1 for 4.
        const int32_t n = stream && stream->Dict ? IntOf(doc, stream->Dict->Get("N"), 0) : 0;
        if (n == 1 || n == 3 || n == 4) {
            t.Components = n;
            t.Value = BlackFor("", n);
        }
        return t;
    }
    if (f == "CalGray" || f == "CalRGB" || f == "Lab" || f == "DeviceGray" || f == "DeviceRGB" || f == "DeviceCMYK") {
        t.Components = DeviceComponents(f);
        t.Value = BlackFor(f, t.Components);
        return t;
    }
    if (f == "Separation") {
        t.Components = 1;
        t.Value = {1.0};
        return t;
    }
    if (f == "DeviceN") {
        auto names = As<PdfArray>(doc.Resolve(array->Items[1]));
        if (names && !names->Items.empty() && names->Items.size() <= 32) {
            t.Components = static_cast<int32_t>(names->Items.size());
            t.Value = BlackFor("DeviceN", t.Components);
        }
        return t;
    }
    if ((f == "Indexed" || f == "I") && array->Items.size() >= 4) {
        Target base = ReadSpace(doc, array->Items[1], depth + 1);
        // Clamped to what an 8-bit index can address, so a negative or huge value in the file
        // cannot drive the palette loop.
        const int32_t hival = std::clamp(IntOf(doc, array->Items[2], 0), 0, 255);
        // Without the base's component count the palette cannot be split into entries, so the
        // whole space stays unknown.
        if (!base.Components) return t;
        std::string baseFamily;
        if (auto bn = As<PdfName>(doc.Resolve(array->Items[1]))) baseFamily = bn->Value;
        const Bytes palette = StringOrStreamBytes(doc, array->Items[3]);
        t.Components = 1;
        t.Index = true;
        // The fill is a palette position and not a colour. SampleValues therefore uses 0 to max as
        // its default range, which maps index 3 to sample 3.
        t.Value = {static_cast<double>(DarkestIndex(palette, base.Components, hival, baseFamily))};
        return t;
    }
    return t;
}

// Sample values for the target through /Decode (default [0 max] per
// component; [0 2^bits-1] for Indexed).
std::vector<uint16_t> SampleValues(PdfDocument& doc, const PdfDict& dict, const Target& t, int32_t bits) {
    // The largest sample: 1 for 1 bit, 255 for 8 bits, 65535 for 16 bits. The callers pass a depth
    // of 1, 2, 4, 8 or 16.
    const double max = static_cast<double>((1u << bits) - 1);
    auto decode = As<PdfArray>(doc.Resolve(dict.Get("Decode")));
    std::vector<uint16_t> out;
    for (int32_t k = 0; k < t.Components; ++k) {
        double dmin = 0, dmax = t.Index ? max : 1.0;
        // Checked per component, so a /Decode array that is too short still serves the pairs it
        // has, and the rest keep the default range.
        if (decode && decode->Items.size() >= static_cast<size_t>(2 * (k + 1))) {
            dmin = ContentState::ToDouble(decode->Items[static_cast<size_t>(2 * k)]);
            dmax = ContentState::ToDouble(decode->Items[static_cast<size_t>(2 * k + 1)]);
        }
        const double v = k < static_cast<int32_t>(t.Value.size()) ? t.Value[static_cast<size_t>(k)] : 0.0;
        // Inverts the linear /Decode mapping. With 8 bits and [1 0], the value 0 gives (0 - 1) /
        // (0 - 1) * 255 = 255; with the default [0 1] it gives 0. An empty range would divide by
        // zero, so it yields 0.
        double s = dmax == dmin ? 0.0 : (v - dmin) / (dmax - dmin) * max;
        if (!std::isfinite(s)) s = 0;
        // A value outside the /Decode range lands on the nearest end: 1.0 through [0 0.5] at 8
        // bits computes as 510 and is stored as 255.
        out.push_back(static_cast<uint16_t>(std::clamp(std::lround(s), 0L, static_cast<long>(max))));
    }
    return out;
}

bool HasAdobeMarker(const Bytes& data) {
    // Markers from SOI up to the first SOS.
    size_t at = 2;
    while (at + 4 <= data.size() && data[at] == 0xFF) {
        const uint8_t marker = data[at + 1];
        // Start of scan or end of image: the header segments are over, and what follows is not
        // laid out as marker and length.
        if (marker == 0xDA || marker == 0xD9) break;
        // The length is big-endian and counts its own two bytes but not the marker's two. A
        // segment of length 14 thus ends 16 bytes after its marker, which is the step taken at the
        // end of the loop.
        const size_t length = (static_cast<size_t>(data[at + 2]) << 8) | data[at + 3];
        // APP14 with the text "Adobe" right after the length. The size test comes before the
        // comparison so that it does not read past the data.
        if (marker == 0xEE && length >= 7 && at + 9 <= data.size() &&
            std::equal(data.begin() + static_cast<std::ptrdiff_t>(at + 4),
                       data.begin() + static_cast<std::ptrdiff_t>(at + 9), "Adobe"))
            return true;
        if (length < 2) break;
        at += 2 + length;
    }
    return false;
}

}  // namespace

std::optional<Image> DecodeJpeg(const Bytes& data, std::string& reason) {
    tjhandle handle = tjInitDecompress();
    if (!handle) {
        reason = "DCTDecode";
        return std::nullopt;
    }
    std::optional<Image> out;
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    auto* source = const_cast<unsigned char*>(data.data());
    const auto size = static_cast<unsigned long>(data.size());
    if (tjDecompressHeader3(handle, source, size, &width, &height, &subsamp, &colorspace) == 0 && width > 0 &&
        height > 0) {
        // YCCK is CMYK in a luma and chroma form and is decoded to CMYK, so both have four
        // components. What is neither gray nor one of these comes out as RGB.
        const int components = colorspace == TJCS_GRAY                                ? 1
                               : (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) ? 4
                                                                                      : 3;
        const int64_t samples = int64_t{width} * height * components;
        // Tested on the header's numbers, before the sample buffer is allocated.
        if (samples > Limits::kMaxImageSamples) {
            reason = "too many samples";
        } else {
            Image image;
            image.Width = width;
            image.Height = height;
            image.Components = components;
            image.Bits = 8;
            image.Jpeg = true;
            image.Data.resize(static_cast<size_t>(samples));
            const int format = components == 1 ? TJPF_GRAY : components == 4 ? TJPF_CMYK : TJPF_RGB;
            // The pitch of 0 means rows without padding, the layout FillQuads expects for 8 bits.
            // A warning also makes the call fail although it has produced an image, so JPEGs with
            // recoverable damage are accepted.
            if (tjDecompress2(handle, source, size, image.Data.data(), width, 0, height, format, 0) == 0 ||
                tjGetErrorCode(handle) == TJERR_WARNING)
                out = std::move(image);
            else
                reason = "DCTDecode";
        }
    } else {
        reason = "DCTDecode";
    }
    tjDestroy(handle);
    return out;
}

// Compresses the whole image again at quality 92, so pixels outside the filled areas are also
// recoded with loss. Throws when the encoder fails, leaving no half-made stream.
Bytes EncodeJpeg(const Image& image) {
    tjhandle handle = tjInitCompress();
    if (!handle) throw InvalidOperationException("JPEG encoder could not be started.");
    // Left null so that TurboJPEG allocates the output itself. That memory has to go back through
    // tjFree, which is why the bytes are copied out first and the error is thrown only after the
    // cleanup.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const int format = image.Components == 1 ? TJPF_GRAY : image.Components == 4 ? TJPF_CMYK : TJPF_RGB;
    // Colour is kept at full resolution (4:4:4), so the encoder does not average a filled pixel's
    // chroma with that of its neighbours.
    const int subsamp = image.Components == 1 ? TJSAMP_GRAY : TJSAMP_444;
    const int rc =
        tjCompress2(handle, image.Data.data(), image.Width, 0, image.Height, format, &buffer, &size, subsamp, 92, 0);
    Bytes out;
    if (rc == 0 && buffer) out.assign(buffer, buffer + size);
    if (buffer) tjFree(buffer);
    tjDestroy(handle);
    if (rc != 0) throw InvalidOperationException("JPEG encoder failed.");
    return out;
}

std::optional<Image> Decode(PdfDocument& document, const PdfStream& stream, const std::string& mask,
                            std::string& reason) {
    if (!stream.Dict) {
        reason = "no dictionary";
        return std::nullopt;
    }
    const PdfDict& dict = *stream.Dict;
    const std::vector<std::string> filters = FilterChain::GetFilters(stream);
    // One such filter anywhere in the chain is enough to give up, and its name becomes the reason
    // reported to the caller.
    for (const std::string& f : filters) {
        if (f == "JPXDecode" || f == "JBIG2Decode" || f == "CCITTFaxDecode" || f == "CCF" || f == "Crypt") {
            reason = f;
            return std::nullopt;
        }
    }
    const int32_t width = IntOf(document, dict.Get("Width"), 0);
    const int32_t height = IntOf(document, dict.Get("Height"), 0);
    if (width <= 0 || height <= 0) {
        reason = "no size";
        return std::nullopt;
    }
    bool imageMask = false;
    if (auto b = As<PdfBool>(document.Resolve(dict.Get("ImageMask")))) imageMask = b->Value;
    Target target;
    int32_t bits = 0;
    if (imageMask) {
        // A stencil: 1 bit, no colour space; under the area nothing is
        // painted through it.
        target.Components = 1;
        // Through /Decode this becomes sample 1 for the default [0 1] and sample 0 for [1 0]; both
        // mean "do not paint" for a stencil.
        target.Value = {1.0};
        bits = 1;
    } else if (mask == "SMask") {
        // Full opacity, so that the fill written into the image itself shows through its soft
        // mask.
        target.Components = 1;
        target.Value = {1.0};
        bits = IntOf(document, dict.Get("BitsPerComponent"), 0);
    } else {
        target = ReadSpace(document, dict.Get("ColorSpace"));
        bits = IntOf(document, dict.Get("BitsPerComponent"), 0);
    }
    // Has to follow the branches above, because a stencil used as a mask has just been given 1.0
    // there. Value 0 is the painting one: sample 0 with the default /Decode, sample 1 with [1 0].
    if (mask == "Mask") target.Value = {0.0};  // an explicit mask paints the image there

    const bool dct = !filters.empty() && (filters.back() == "DCTDecode" || filters.back() == "DCT");
    Image image;
    if (dct) {
        Bytes encoded;
        try {
            // With DCT as the sole filter the raw stream data already is the JPEG.
            if (filters.size() == 1) {
                encoded = stream.Data;
            } else {
                // Undoes the filters before the DCT step on a temporary stream. Its dictionary is
                // a copy, so shortening the filter list leaves the document's own dictionary as it
                // was.
                PdfStream head(std::make_shared<PdfDict>(dict), stream.Data);
                head.Resolver = stream.Resolver;
                auto chain = MakeObj<PdfArray>();
                auto source = As<PdfArray>(document.Resolve(dict.Get("Filter")));
                if (!source) {
                    reason = "DCTDecode";
                    return std::nullopt;
                }
                // Drops the last filter: [/FlateDecode /DCTDecode] becomes [/FlateDecode], whose
                // output is the JPEG file. The parameter array is cut in the same way to keep its
                // entries lined up with the filters.
                chain->Items.assign(source->Items.begin(), source->Items.end() - 1);
                head.Dict->Set("Filter", chain);
                if (auto parms = As<PdfArray>(document.Resolve(dict.Get("DecodeParms")));
                    parms && !parms->Items.empty()) {
                    auto kept = MakeObj<PdfArray>();
                    kept->Items.assign(parms->Items.begin(), parms->Items.end() - 1);
                    head.Dict->Set("DecodeParms", kept);
                }
                encoded = FilterChain::Decode(head);
            }
        } catch (const std::exception&) {
            reason = "DCTDecode";
            return std::nullopt;
        }
        std::optional<Image> jpeg = DecodeJpeg(encoded, reason);
        if (!jpeg) return std::nullopt;
        image = std::move(*jpeg);
        // The fill is written into the samples as decoded, so the JPEG's own component count wins
        // over the dictionary's. This also covers colour spaces that ReadSpace could not make out.
        if (target.Components != image.Components) {
            target.Components = image.Components;
            target.Value = BlackFor("", image.Components);
            if (mask == "SMask") target.Value.assign(1, 1.0);
        }
        // Adobe CMYK JPEGs hold inverted values.
        if (image.Components == 4 && HasAdobeMarker(encoded))
            for (double& v : target.Value) v = 1.0 - v;
        // Decoded JPEG samples have 8 bits, so /BitsPerComponent is not consulted here.
        image.Fill = SampleValues(document, dict, target, 8);
        return image;
    }
    // SampleValues and SetSample depend on these depths: the small ones divide a byte evenly, and
    // shifts by other widths would not fit the packing.
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) {
        reason = bits ? std::to_string(bits) + " bits per component" : "no bits per component";
        return std::nullopt;
    }
    if (target.Components <= 0) {
        reason = "unknown colour space";
        return std::nullopt;
    }
    const int64_t samples = int64_t{width} * height * target.Components;
    if (samples > Limits::kMaxImageSamples) {
        reason = "too many samples";
        return std::nullopt;
    }
    // Rows are padded to whole bytes: 10 pixels of 3 one-bit components take 30 bits, so 4 bytes.
    // Data is resized to exactly this times the height, because FillQuads indexes it without
    // checking its length.
    const int64_t rowBytes = (int64_t{width} * target.Components * bits + 7) / 8;
    const int64_t total = rowBytes * height;
    try {
        image.Data = FilterChain::Decode(stream);
    } catch (const std::exception&) {
        reason = filters.empty() ? "unreadable data" : filters.back();
        return std::nullopt;
    }
    // Missing rows read as 0; bytes past the last row are not part of the image.
    image.Data.resize(static_cast<size_t>(total), 0);
    image.Width = width;
    image.Height = height;
    image.Components = target.Components;
    image.Bits = bits;
    image.Fill = SampleValues(document, dict, target, bits);
    return image;
}

namespace {

// The polygon clipped to the half plane y >= y0 (keepAbove) or y <= y0.
std::vector<std::pair<double, double>> ClipY(const std::vector<std::pair<double, double>>& poly, double y0,
                                             bool keepAbove) {
    // Walks the edges in order, keeping the vertices inside and adding a point where an edge
    // crosses the line. A convex polygon stays convex, and an empty one gives an empty result.
    std::vector<std::pair<double, double>> out;
    const size_t n = poly.size();
    for (size_t i = 0; i < n; ++i) {
        const auto& a = poly[i];
        const auto& b = poly[(i + 1) % n];
        const bool ina = keepAbove ? a.second >= y0 : a.second <= y0;
        const bool inb = keepAbove ? b.second >= y0 : b.second <= y0;
        if (ina) out.push_back(a);
        if (ina != inb) {
            // The ends lie on different sides of y0, so their y values differ and the division is
            // defined. For the edge (0,0) to (4,2) and y0 = 1, t is 0.5 and the new point is
            // (2,1).
            const double t = (y0 - a.second) / (b.second - a.second);
            out.emplace_back(a.first + t * (b.first - a.first), y0);
        }
    }
    return out;
}

// The shoelace sum. Its absolute value makes the winding direction irrelevant, and fewer than
// three points give 0.
double Area(const std::vector<std::pair<double, double>>& poly) {
    double s = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
        const auto& a = poly[i];
        const auto& b = poly[(i + 1) % poly.size()];
        s += a.first * b.second - b.first * a.second;
    }
    return std::fabs(s) / 2;
}

// The index counts samples within the row, not pixels, and the caller passes the byte where the
// row starts.
void SetSample(Bytes& data, size_t rowStart, int64_t index, int32_t bits, uint16_t value) {
    if (bits == 8) {
        data[rowStart + static_cast<size_t>(index)] = static_cast<uint8_t>(value);
    } else if (bits == 16) {
        // 16-bit samples are stored with the high byte first.
        data[rowStart + static_cast<size_t>(2 * index)] = static_cast<uint8_t>(value >> 8);
        data[rowStart + static_cast<size_t>(2 * index + 1)] = static_cast<uint8_t>(value);
    } else {
        const int64_t bit = index * bits;
        uint8_t& byte = data[rowStart + static_cast<size_t>(bit / 8)];
        // Samples are packed from the high bit down. With 2 bits and index 5, the sample starts at
        // bit 10, so it is in byte 1 with shift 8 - 2 - 2 = 4 and mask 0x30; the other bits of
        // that byte are kept.
        const int shift = 8 - bits - static_cast<int>(bit % 8);
        const uint8_t maskBits = static_cast<uint8_t>(((1u << bits) - 1) << shift);
        byte = static_cast<uint8_t>((byte & ~maskBits) | ((value << shift) & maskBits));
    }
}

}  // namespace

// Needs an Image whose Data holds all rows and whose Fill has one value per component, as Decode
// leaves it. Quads may reach outside the image; the part beyond it is ignored.
bool FillQuads(Image& image, const std::vector<Quad>& quads) {
    const int64_t rowBytes = (int64_t{image.Width} * image.Components * image.Bits + 7) / 8;
    bool changed = false;
    for (const Quad& q : quads) {
        std::vector<std::pair<double, double>> poly;
        double ymin = std::numeric_limits<double>::max(), ymax = std::numeric_limits<double>::lowest();
        bool finite = true;
        for (int i = 0; i < 4; ++i) {
            if (!std::isfinite(q.X[i]) || !std::isfinite(q.Y[i])) finite = false;
            poly.emplace_back(q.X[i], q.Y[i]);
            ymin = std::min(ymin, q.Y[i]);
            ymax = std::max(ymax, q.Y[i]);
        }
        // A quad with a NaN or infinite corner, or one collapsed to a line or point, covers no
        // pixels and is skipped.
        if (!finite || Area(poly) <= 1e-12) continue;
        // Clamped while still a double, so the cast is defined even for far-off coordinates. A
        // quad from y 1.2 to 2.5 gives rows 1 and 2, as row1 is exclusive.
        const int32_t row0 = static_cast<int32_t>(std::clamp(std::floor(ymin), 0.0, double(image.Height)));
        const int32_t row1 = static_cast<int32_t>(std::clamp(std::ceil(ymax), 0.0, double(image.Height)));
        for (int32_t j = row0; j < row1; ++j) {
            // Cuts the quad down to the band of this one pixel row, so a slanted quad fills just
            // the columns it crosses there and not its whole bounding box.
            auto strip = ClipY(ClipY(poly, j, true), j + 1, false);
            // The quad merely touches this row's edge, which does not count as meeting its pixels.
            if (strip.size() < 3 || Area(strip) <= 1e-9) continue;
            double xmin = std::numeric_limits<double>::max(), xmax = std::numeric_limits<double>::lowest();
            for (const auto& p : strip) {
                xmin = std::min(xmin, p.first);
                xmax = std::max(xmax, p.first);
            }
            // Rounding outwards takes in partly covered pixels: a band from x 3.4 to 5.0 fills
            // columns 3 and 4. The band is convex, so it meets each column between its two ends.
            const int32_t col0 = static_cast<int32_t>(std::clamp(std::floor(xmin), 0.0, double(image.Width)));
            const int32_t col1 = static_cast<int32_t>(std::clamp(std::ceil(xmax), 0.0, double(image.Width)));
            const size_t rowStart = static_cast<size_t>(rowBytes * j);
            for (int32_t i = col0; i < col1; ++i) {
                for (int32_t k = 0; k < image.Components; ++k)
                    SetSample(image.Data, rowStart, int64_t{i} * image.Components + k, image.Bits,
                              image.Fill[static_cast<size_t>(k)]);
                // Records that a pixel was written, even when it already held the fill value.
                changed = true;
            }
        }
    }
    return changed;
}

std::shared_ptr<PdfStream> Encode(const Image& image, const PdfDict& previous) {
    auto dict = MakeObj<PdfDict>();
    for (const auto& [key, value] : previous.Entries) {
        // These entries describe the old encoded bytes and would be wrong for the new ones. The
        // rest, such as /ColorSpace and /Decode, carries over, which works because the samples
        // keep their component count and depth.
        if (key == "Length" || key == "Filter" || key == "DecodeParms" || key == "DL") continue;
        dict->Set(key, value);
    }
    if (image.Jpeg) {
        // Replaces the whole former chain, so a JPEG that was also wrapped in Flate comes back
        // with DCTDecode alone.
        dict->Set("Filter", MakeObj<PdfName>("DCTDecode"));
        return MakeObj<PdfStream>(dict, EncodeJpeg(image));
    }
    dict->Set("Filter", MakeObj<PdfName>("FlateDecode"));
    return MakeObj<PdfStream>(dict, FlateCodec::Deflate(image.Data));
}

}  // namespace Vorn::Pagewright::Engine::ImageSamples
