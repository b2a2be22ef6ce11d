// The codecs of ImageReplacer: JPEG frame headers, 8-bit PNG decoding and
// BMP export of decoded image samples.

#include <algorithm>
#include <cmath>
#include <string>

#include "core/filters/FlateCodec.h"
#include "core/support/FileIO.h"
#include "core/support/BigEndianReader.h"
#include "core/support/Exceptions.h"
#include "core/support/Limits.h"
#include "core/support/Numbers.h"
#include "operations/images/ImageReplacer.h"

namespace Vorn::Pagewright::Engine {

namespace {

constexpr int64_t kPixelLimit = static_cast<int64_t>(Limits::kMaxDecodedSize);

uint32_t PngU32(std::span<const uint8_t> d, size_t at) {
    return static_cast<uint32_t>(d[at]) << 24 | static_cast<uint32_t>(d[at + 1]) << 16 |
           static_cast<uint32_t>(d[at + 2]) << 8 | d[at + 3];
}

bool PngTypeAt(std::span<const uint8_t> d, size_t at, std::string_view type) {
    for (size_t i = 0; i < 4; ++i)
        if (d[at + i] != static_cast<uint8_t>(type[i])) return false;
    return true;
}

// Walks the chunks from offset 8: fn(type, data offset, length, fits)
// returns true to stop. With byRange the chunk headers of a mapped file are
// read from the file, so the walk leaves the mapping's pages untouched.
template <class Fn>
void WalkPngChunks(std::span<const uint8_t> d, Fn&& fn, bool byRange = false) {
    if (d.size() <= 15) return;
    const int64_t size = static_cast<int64_t>(d.size());
    int64_t offset = 8;
    while (offset + 8 <= size) {
        uint8_t head[8];
        const std::span<const uint8_t> at = d.subspan(static_cast<size_t>(offset), 8);
        if (byRange) {
            const Bytes read = FileIO::CopyOut(at);
            std::copy_n(read.begin(), 8, head);
        } else {
            std::copy_n(at.begin(), 8, head);
        }
        const int64_t length = PngU32(head, 0);
        const std::string_view type(reinterpret_cast<const char*>(head + 4), 4);
        const bool fits = offset + 8 + length <= size;
        if (fn(type, offset + 8, length, fits)) return;
        if (type == "IEND" || offset + length + 20 > size) return;
        offset += 12 + length;
    }
}

// v x f + (1 - f) x 255, truncated: a sample composited onto white.
uint8_t OverWhite(uint8_t v, double f) {
    return static_cast<uint8_t>(std::trunc(static_cast<double>(v) * f + (1 - f) * 255));
}

// The bits-wide field from bit `bit` of a row, counted from the most
// significant bit of its first byte; fields of 3, 5, 6 or 7 bits may cross
// into the next byte.
int64_t SampleField(const uint8_t* row, int64_t bit, int64_t bits) {
    int64_t v = 0;
    for (int64_t k = bit; k < bit + bits; ++k) v = v << 1 | ((row[k / 8] >> (7 - k % 8)) & 1);
    return v;
}

void PutLE(Bytes& out, size_t at, uint32_t value, int n) {
    for (int i = 0; i < n; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

enum class JpegFrame { None, Truncated, Found };

// The first baseline, extended or progressive frame header (FF C0, C1, C2)
// of a file beginning FF D8: at is the offset of its marker.
JpegFrame FindJpegFrame(std::span<const uint8_t> data, int64_t& at) {
    if (data.size() < 2 || data[0] != 0xFF || data[1] != 0xD8) return JpegFrame::None;
    const BigEndianReader in(data);
    const int64_t size = in.Size();
    int64_t offset = 2;
    while (offset + 4 < size) {
        if (data[static_cast<size_t>(offset)] != 0xFF) {
            ++offset;
            continue;
        }
        const uint8_t marker = data[static_cast<size_t>(offset) + 1];
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            if (offset + 9 >= size) return JpegFrame::Truncated;
            at = offset;
            return JpegFrame::Found;
        }
        if (marker == 0xD8 || marker == 0xD9)
            offset += 2;
        else
            offset += 2 + in.U16(offset + 2);
    }
    return JpegFrame::None;
}

InvalidDataException SamplesOverLimit(const char* format, int64_t w, int64_t h, int64_t channels) {
    return InvalidDataException(std::string(format) + " replacement image of " + Numbers::FormatInt(w) + " x " +
                                Numbers::FormatInt(h) + " pixels x " + Numbers::FormatInt(channels) +
                                " samples exceeds the limit of " + Numbers::FormatInt(Limits::kMaxImageSamples) +
                                " samples.");
}

}  // namespace

ImageReplacer::JpegInfo ImageReplacer::ReadJpegInfo(std::span<const uint8_t> data) {
    JpegInfo info;
    int64_t at = 0;
    if (FindJpegFrame(data, at) != JpegFrame::Found) return info;
    const BigEndianReader in(data);
    info.Height = in.U16(at + 5);
    info.Width = in.U16(at + 7);
    info.Components = in.U8(at + 9);
    return info;
}

ImageReplacer::JpegInfo ImageReplacer::ReadJpegFrame(std::span<const uint8_t> data) {
    int64_t at = 0;
    if (FindJpegFrame(data, at) == JpegFrame::Truncated)
        throw InvalidDataException("JPEG replacement image ends inside its frame header.");
    const JpegInfo info = ReadJpegInfo(data);
    const int64_t w = info.Width, h = info.Height, c = info.Components;
    if (w == 0 || h == 0 || c == 0)
        throw InvalidDataException("JPEG replacement image frame header declares " + Numbers::FormatInt(w) + " x " +
                                   Numbers::FormatInt(h) + " pixels of " + Numbers::FormatInt(c) + " components.");
    if (w * h * c > Limits::kMaxImageSamples) throw SamplesOverLimit("JPEG", w, h, c);
    return info;
}

ImageReplacer::PngHeader ImageReplacer::ReadPngHeader(std::span<const uint8_t> data) {
    PngHeader header;
    if (data.size() < 29 || !PngTypeAt(data, 12, "IHDR")) return header;
    header.Width = PngU32(data, 16);
    header.Height = PngU32(data, 20);
    header.BitDepth = data[24];
    header.ColorType = data[25];
    header.Interlace = data[28];
    return header;
}

std::optional<Bytes> ImageReplacer::FindPngChunk(std::span<const uint8_t> data, std::string_view type) {
    std::optional<Bytes> found;
    WalkPngChunks(data, [&](std::string_view chunk, int64_t at, int64_t length, bool fits) {
        if (chunk != type) return false;
        if (fits) found = Bytes(data.begin() + at, data.begin() + at + length);
        return true;
    });
    return found;
}

Bytes ImageReplacer::ConcatIdat(std::span<const uint8_t> data) {
    Bytes joined;
    WalkPngChunks(data, [&](std::string_view type, int64_t at, int64_t length, bool fits) {
        if (fits && type == "IDAT") joined.insert(joined.end(), data.begin() + at, data.begin() + at + length);
        return false;
    });
    return joined;
}

namespace {

// The PNG predictor of filter `type` from the bytes left (a), above (b) and
// above-left (c); 0 for None and unknown types.
inline int PngPredicted(uint8_t type, int a, int b, int c) {
    switch (type) {
    case 1: return a;
    case 2: return b;
    case 3: return (a + b) / 2;
    case 4: {
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
    default: return 0;
    }
}

// One whole row: filtered (its type byte, then rowBytes) into row, with the
// row above (null for the first).
void UnfilterPngRow(const uint8_t* filtered, uint8_t* row, const uint8_t* above, size_t rowBytes, size_t bpp) {
    const uint8_t type = filtered[0];
    const uint8_t* in = filtered + 1;
    for (size_t j = 0; j < rowBytes; ++j) {
        const int a = j >= bpp ? row[j - bpp] : 0;
        const int b = above ? above[j] : 0;
        const int c = above && j >= bpp ? above[j - bpp] : 0;
        row[j] = static_cast<uint8_t>((in[j] + PngPredicted(type, a, b, c)) & 0xFF);
    }
}

struct PngPalette {
    Bytes Entries;
    std::optional<Bytes> Alpha;
};

// PLTE (at least one entry) and tRNS; none without a palette.
std::optional<PngPalette> ReadPngPalette(std::span<const uint8_t> data) {
    std::optional<Bytes> entries = ImageReplacer::FindPngChunk(data, "PLTE");
    if (!entries || entries->size() < 3) return std::nullopt;
    return PngPalette{std::move(*entries), ImageReplacer::FindPngChunk(data, "tRNS")};
}

const char* PngColorSpace(int32_t colorType) { return colorType == 0 || colorType == 4 ? "DeviceGray" : "DeviceRGB"; }

// Unfiltered samples of `pixels` pixels into the image's: gray and alpha
// (4) or RGBA (6) blended over white, palette indices (3) looked up. Pixel
// i is read whole before i times its new size is written, so src may be dst.
void ConvertPngPixels(int32_t colorType, const uint8_t* src, uint8_t* dst, size_t pixels, const PngPalette* palette) {
    if (colorType == 4) {
        for (size_t i = 0; i < pixels; ++i) dst[i] = OverWhite(src[2 * i], src[2 * i + 1] / 255.0);
        return;
    }
    if (colorType == 6) {
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t r = src[4 * i], g = src[4 * i + 1], b = src[4 * i + 2];
            const double f = src[4 * i + 3] / 255.0;
            dst[3 * i] = OverWhite(r, f);
            dst[3 * i + 1] = OverWhite(g, f);
            dst[3 * i + 2] = OverWhite(b, f);
        }
        return;
    }
    const Bytes& entries = palette->Entries;
    const std::optional<Bytes>& trns = palette->Alpha;
    const size_t count = entries.size() / 3;
    for (size_t i = 0; i < pixels; ++i) {
        size_t index = src[i];
        if (index >= count) index = 0;
        uint8_t rgb[3] = {entries[3 * index], entries[3 * index + 1], entries[3 * index + 2]};
        if (trns && index < trns->size() && (*trns)[index] != 255) {
            const double f = (*trns)[index] / 255.0;
            for (uint8_t& v : rgb) v = OverWhite(v, f);
        }
        std::copy_n(rgb, 3, dst + 3 * i);
    }
}

}  // namespace

Bytes ImageReplacer::UnfilterPng(Bytes filtered, int32_t width, int32_t height, int32_t bytesPerPixel) {
    // Undone in place: row r's samples go to r * rowBytes, below the filtered
    // bytes of the row still to be read (from r * (rowBytes + 1) + 1 on) and
    // above the row before, so every byte is read before it is written over.
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel);
    const size_t bpp = static_cast<size_t>(bytesPerPixel);
    const size_t total = rowBytes * static_cast<size_t>(height);
    const size_t size = filtered.size();
    uint8_t* data = filtered.data();
    size_t made = 0;
    for (size_t r = 0; r < static_cast<size_t>(height); ++r) {
        const size_t start = r * (rowBytes + 1);
        if (start >= size) break;
        const uint8_t type = data[start];
        uint8_t* row = data + r * rowBytes;
        const uint8_t* above = r > 0 ? row - rowBytes : nullptr;
        for (size_t j = 0; j < rowBytes; ++j) {
            const size_t at = start + 1 + j;
            if (at >= size) break;
            const int a = j >= bpp ? row[j - bpp] : 0;
            const int b = above ? above[j] : 0;
            const int c = above && j >= bpp ? above[j - bpp] : 0;
            row[j] = static_cast<uint8_t>((data[at] + PngPredicted(type, a, b, c)) & 0xFF);
            made = r * rowBytes + j + 1;
        }
    }
    // Samples the data does not reach are 0.
    std::fill(data + made, data + std::min(size, total), uint8_t{0});
    filtered.resize(total, 0);
    return filtered;
}

namespace {

// The header a decoding is planned from: its errors come before any data is read.
struct PngLayout {
    ImageReplacer::PngHeader Header;
    int32_t Bpp = 0;
};

PngLayout CheckPngLayout(std::span<const uint8_t> data) {
    const ImageReplacer::PngHeader header = ImageReplacer::ReadPngHeader(data);
    if (header.Interlace != 0)
        throw NotSupportedException(
            "Interlaced (Adam7) PNG replacement images are not supported. Re-save the PNG without interlacing.");
    if (header.BitDepth != 8)
        throw NotSupportedException("PNG replacement images with bit depth " + Numbers::FormatInt(header.BitDepth) +
                                    " are not supported. Only 8-bit-per-channel PNGs are supported.");
    int32_t bpp = 0;
    switch (header.ColorType) {
    case 0: bpp = 1; break;
    case 2: bpp = 3; break;
    case 3: bpp = 1; break;
    case 4: bpp = 2; break;
    case 6: bpp = 4; break;
    default:
        throw ArgumentException("Unsupported PNG color type " + Numbers::FormatInt(header.ColorType) +
                                " in replacement image.");
    }
    // The pixel buffers are bounded before the data is inflated: the
    // unfiltered samples, and with them the converted pixels.
    const int64_t w = header.Width, h = header.Height;
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX || w * 4 + 1 > kPixelLimit / h)
        throw ArgumentException("PNG replacement image size " + Numbers::FormatInt(w) + " x " + Numbers::FormatInt(h) +
                                " is out of range.");
    if (w * h * bpp > Limits::kMaxImageSamples) throw SamplesOverLimit("PNG", w, h, bpp);
    return {header, bpp};
}

}  // namespace

ImageReplacer::DecodedPng ImageReplacer::DecodePng(std::span<const uint8_t> data) {
    const PngLayout layout = CheckPngLayout(data);
    const PngHeader& header = layout.Header;
    const int32_t bpp = layout.Bpp;
    const int64_t w = header.Width, h = header.Height;
    // The rows the header promises must all be there, so that the pixels
    // made stay proportional to the data read. Data past them is ignored up
    // to as much again; more (a deflate bomb) is the codec's "Stream was too
    // long." error.
    const int64_t need = (w * bpp + 1) * h;
    Bytes inflated = FlateCodec::Inflate(ConcatIdat(data), static_cast<size_t>(2 * need + 4096));
    if (static_cast<int64_t>(inflated.size()) < need)
        throw InvalidDataException("PNG replacement image data ends before its last row: " +
                                   Numbers::FormatInt(static_cast<int64_t>(inflated.size())) + " of the " +
                                   Numbers::FormatInt(need) + " bytes its " + Numbers::FormatInt(w) + " x " +
                                   Numbers::FormatInt(h) + " pixels need.");
    Bytes raw = UnfilterPng(std::move(inflated), static_cast<int32_t>(w), static_cast<int32_t>(h), bpp);

    DecodedPng png;
    png.Width = static_cast<int32_t>(w);
    png.Height = static_cast<int32_t>(h);
    const auto pixels = static_cast<size_t>(w * h);
    png.ColorSpace = PngColorSpace(header.ColorType);
    switch (header.ColorType) {
    case 0:
    case 2:
        png.Pixels = std::move(raw);
        break;
    // With alpha, each pixel is blended over white in place: pixel i is
    // read whole before it is written at i times its new size.
    case 4:
    case 6:
        ConvertPngPixels(header.ColorType, raw.data(), raw.data(), pixels, nullptr);
        raw.resize(pixels * (header.ColorType == 4 ? 1 : 3));
        png.Pixels = std::move(raw);
        break;
    default: {
        const std::optional<PngPalette> palette = ReadPngPalette(data);
        if (!palette)
            throw ArgumentException("Palette-indexed PNG replacement image is missing its PLTE chunk.");
        png.Pixels.resize(pixels * 3);
        ConvertPngPixels(header.ColorType, raw.data(), png.Pixels.data(), pixels, &*palette);
        break;
    }
    }
    return png;
}

std::optional<ImageStreamReplacement> ImageReplacer::FromPngStreamed(
    std::span<const uint8_t> data, const std::function<void(std::span<const uint8_t>)>& sink) {
    const PngLayout layout = CheckPngLayout(data);
    const PngHeader& header = layout.Header;
    const auto bpp = static_cast<size_t>(layout.Bpp);
    const int64_t w = header.Width, h = header.Height;
    const int64_t need = (w * layout.Bpp + 1) * h;
    // Smaller images are inflated in one call by DecodePng, whose answer for
    // damaged data may differ from zlib's; past this, its answer is zlib's.
    if (need <= kStreamedPngBytes) return std::nullopt;
    std::optional<PngPalette> palette;
    if (header.ColorType == 3) {
        palette = ReadPngPalette(data);
        if (!palette) return std::nullopt;
    }
    const auto width = static_cast<size_t>(w);
    const size_t rowBytes = width * bpp;
    const size_t outBytes = width * (header.ColorType == 0 || header.ColorType == 4 ? 1 : 3);
    // As DecodePng: data past the rows is inflated (and dropped) up to as
    // much again; more is its error.
    const auto limit = static_cast<size_t>(2 * need + 4096);
    Bytes filtered(rowBytes + 1), above(rowBytes), row(rowBytes), out(outBytes);
    FlateDecoder inflater;
    FlateEncoder encoder(6, sink);
    size_t fill = 0, produced = 0, skip = 2;
    int64_t rows = 0;
    bool failed = false;
    // Inflated in windows of many rows, deflated in batches of rows: fewer,
    // longer codec calls than a row each.
    constexpr size_t kBatch = 256 * 1024;
    Bytes window(kBatch), pending;
    pending.reserve(kBatch + outBytes);
    auto takeRow = [&] {
        UnfilterPngRow(filtered.data(), row.data(), rows > 0 ? above.data() : nullptr, rowBytes, bpp);
        const uint8_t* pixels = row.data();
        if (header.ColorType != 0 && header.ColorType != 2) {
            ConvertPngPixels(header.ColorType, row.data(), out.data(), width, palette ? &*palette : nullptr);
            pixels = out.data();
        }
        pending.insert(pending.end(), pixels, pixels + outBytes);
        if (pending.size() >= kBatch) {
            encoder.Write(pending);
            pending.clear();
        }
        row.swap(above);
        fill = 0;
        ++rows;
    };
    // One inflation into the window: the rows it completes are unfiltered,
    // converted and deflated; past the rows its bytes are only counted.
    // Returns whether the window was filled (more output may be waiting).
    auto step = [&](std::span<const uint8_t>& in, size_t& used) {
        const size_t made = inflater.Run(in, used, window);
        in = in.subspan(used);
        produced += made;
        if (produced > limit) failed = true;
        for (size_t at = 0; at < made && rows < h && !failed;) {
            const size_t n = std::min(made - at, filtered.size() - fill);
            std::copy_n(window.data() + at, n, filtered.data() + fill);
            fill += n;
            at += n;
            if (fill == filtered.size()) takeRow();
        }
        return made == window.size();
    };
    bool first = true;
    try {
        // The IDAT chunks as the walk reaches them, so the file is read once
        // from start to end.
        WalkPngChunks(data, [&](std::string_view type, int64_t at, int64_t length, bool fits) {
            if (!fits || type != "IDAT" || length == 0) return false;
            const std::span<const uint8_t> piece = data.subspan(static_cast<size_t>(at), static_cast<size_t>(length));
            FileIO::ReadThrough(piece, [&](std::span<const uint8_t> in) {
                // DecodePng inflates from offset 2 after a zlib header, else
                // from 0 with a retry from 2: only the first way is taken here.
                if (first && (in[0] & 0x0F) != 8) failed = true;
                first = false;
                if (failed) return;
                const size_t skipped = std::min(skip, in.size());
                skip -= skipped;
                in = in.subspan(skipped);
                // Until the input is used up and no output waits for room.
                while (!inflater.Ended() && !failed) {
                    size_t used = 0;
                    const bool full = step(in, used);
                    if (full) continue;
                    if (in.empty()) break;
                    if (used == 0) failed = true;
                }
            });
            return inflater.Ended() || failed;
        }, FileIO::IsReadByRange(data));
    } catch (const std::exception&) {
        // Damaged data: DecodePng gives its answer.
        return std::nullopt;
    }
    if (failed || rows < h) return std::nullopt;
    encoder.Write(pending);
    encoder.Finish();
    ImageStreamReplacement r;
    r.Dict = NewImageDict(w, h, PngColorSpace(header.ColorType));
    r.IsEncoded = false;
    r.IsDeflated = true;
    return r;
}

std::optional<BitmapPlan> BitmapPlan::For(int64_t width, int64_t height, int64_t bitsPerComponent,
                                          const std::u16string& colorSpace) {
    if (width <= 0 || height <= 0 || bitsPerComponent <= 0 || width > kPixelLimit || height > kPixelLimit)
        return std::nullopt;
    BitmapPlan plan;
    plan.width_ = width;
    plan.height_ = height;
    std::u16string label = colorSpace;
    // 16-bit samples of the device spaces keep their high byte; others are
    // taken byte by byte.
    const bool wide = bitsPerComponent == 16 && (label == u"RGB" || label == u"CMYK" || label == u"Gray");
    int64_t components = 0;
    if (bitsPerComponent < 8 || wide) {
        components = label == u"RGB" ? 3 : label == u"CMYK" ? 4 : 1;
        if (width > kPixelLimit / components || width * components > kPixelLimit / height) return std::nullopt;
        const int64_t perRow = width * components;
        plan.expandedRow_ = perRow;
        if (wide) {
            plan.wide_ = true;
            plan.sourceRow_ = 2 * perRow;
        } else {
            plan.bits_ = bitsPerComponent;
            plan.sourceRow_ = (perRow * bitsPerComponent + 7) / 8;
            if (label != u"RGB" && label != u"CMYK") label = u"Gray";
        }
    }
    plan.cmyk_ = label == u"CMYK";
    plan.pixelBytes_ = label == u"Gray" ? 1 : 3;
    if (!components) {
        // The samples are read as they are, at the bytes a pixel takes.
        const int64_t perPixel = plan.cmyk_ ? 4 : plan.pixelBytes_;
        if (width * perPixel > kPixelLimit / height) return std::nullopt;
        plan.sourceRow_ = width * perPixel;
    }
    plan.rowSize_ = (width * plan.pixelBytes_ + 3) / 4 * 4;
    plan.header_ = plan.pixelBytes_ == 3 ? 54 : 1078;
    if (plan.rowSize_ > (kPixelLimit - plan.header_) / height) return std::nullopt;
    return plan;
}

Bytes BitmapPlan::NewFile() const {
    const int64_t imageSize = rowSize_ * height_;
    Bytes out(static_cast<size_t>(header_ + imageSize), 0);
    out[0] = 'B';
    out[1] = 'M';
    PutLE(out, 2, static_cast<uint32_t>(header_ + imageSize), 4);
    PutLE(out, 10, static_cast<uint32_t>(header_), 4);
    PutLE(out, 14, 40, 4);
    PutLE(out, 18, static_cast<uint32_t>(width_), 4);
    PutLE(out, 22, static_cast<uint32_t>(height_), 4);
    PutLE(out, 26, 1, 2);
    PutLE(out, 28, pixelBytes_ == 3 ? 24 : 8, 2);
    PutLE(out, 34, static_cast<uint32_t>(imageSize), 4);
    if (pixelBytes_ == 1) {
        PutLE(out, 46, 256, 4);
        PutLE(out, 50, 256, 4);
        for (int i = 0; i < 256; ++i) {
            const size_t at = 54 + static_cast<size_t>(i) * 4;
            out[at] = out[at + 1] = out[at + 2] = static_cast<uint8_t>(i);
        }
    }
    return out;
}

void BitmapPlan::PutRow(int64_t r, const uint8_t* source, Bytes& file, Bytes& work) const {
    const uint8_t* data = source;
    if (expandedRow_) {
        work.resize(static_cast<size_t>(expandedRow_));
        if (wide_) {
            for (size_t i = 0; i < work.size(); ++i) work[i] = source[2 * i];
        } else {
            const int64_t scale = 255 / ((int64_t{1} << bits_) - 1);
            for (int64_t j = 0; j < expandedRow_; ++j)
                work[static_cast<size_t>(j)] = static_cast<uint8_t>(SampleField(source, j * bits_, bits_) * scale);
        }
        data = work.data();
    }
    uint8_t* dst = file.data() + header_ + (height_ - 1 - r) * rowSize_;
    const auto width = static_cast<size_t>(width_);
    if (cmyk_) {
        for (size_t x = 0; x < width; ++x) {
            const uint8_t* p = data + 4 * x;
            const int k = p[3];
            // Blue, green, red of 255 - c - k, 255 - m - k, 255 - y - k.
            for (size_t c = 0; c < 3; ++c) dst[3 * x + 2 - c] = static_cast<uint8_t>(std::max(0, 255 - p[c] - k));
        }
        return;
    }
    if (pixelBytes_ == 1) {
        std::copy_n(data, width, dst);
        return;
    }
    for (size_t x = 0; x < width; ++x) {
        dst[3 * x] = data[3 * x + 2];
        dst[3 * x + 1] = data[3 * x + 1];
        dst[3 * x + 2] = data[3 * x];
    }
}

Bytes ImageReplacer::ToBmp(std::span<const uint8_t> samples, int64_t width, int64_t height, int64_t bitsPerComponent,
                           const std::u16string& colorSpace, bool* converted) {
    if (converted) *converted = false;
    const std::optional<BitmapPlan> plan = BitmapPlan::For(width, height, bitsPerComponent, colorSpace);
    // The samples come back unchanged when they do not fill the image.
    if (!plan || static_cast<int64_t>(samples.size()) / plan->Height() < plan->SourceRowBytes())
        return Bytes(samples.begin(), samples.end());
    Bytes file = plan->NewFile();
    Bytes work;
    const auto rowBytes = static_cast<size_t>(plan->SourceRowBytes());
    for (int64_t r = 0; r < plan->Height(); ++r) plan->PutRow(r, samples.data() + static_cast<size_t>(r) * rowBytes, file, work);
    if (converted) *converted = true;
    return file;
}

}  // namespace Vorn::Pagewright::Engine
