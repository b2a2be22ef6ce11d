// Listing the images of a document's pages, their labels, and the
// replacement image streams.

#include "operations/images/ImageReplacer.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/document/PdfDocument.h"
#include "core/filters/DecodedReader.h"
#include "core/filters/FilterChain.h"
#include "core/filters/FlateCodec.h"
#include "core/objects/PdfObjects.h"
#include "core/support/FileIO.h"
#include "core/support/Exceptions.h"
#include "core/support/Limits.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"

namespace Vorn::Pagewright::Engine {

namespace {

constexpr const char* kNotJpegOrPng = "Replacement image must be JPEG (FF D8) or PNG (89 50 4E 47) format.";

// A direct integer entry, else 0.
int64_t ImageDictInt(const PdfDict& dict, const char* key) {
    int64_t value = 0;
    return dict.TryGetInt(key, value) ? value : 0;
}

bool IsJpeg(std::span<const uint8_t> d) { return d.size() >= 2 && d[0] == 0xFF && d[1] == 0xD8; }
bool IsPng(std::span<const uint8_t> d) {
    return d.size() >= 4 && d[0] == 0x89 && d[1] == 0x50 && d[2] == 0x4E && d[3] == 0x47;
}

std::shared_ptr<PdfName> ImageName(const char* value) { return MakeObj<PdfName>(value); }
std::shared_ptr<PdfInt> ImageInteger(int64_t value) { return MakeObj<PdfInt>(value); }

// /Type /XObject /Subtype /Image /Width /Height /BitsPerComponent 8 /ColorSpace.
std::shared_ptr<PdfDict> ImageDict(int64_t width, int64_t height, const char* colorSpace) {
    auto dict = MakeObj<PdfDict>();
    dict->Set("Type", ImageName("XObject"));
    dict->Set("Subtype", ImageName("Image"));
    dict->Set("Width", ImageInteger(width));
    dict->Set("Height", ImageInteger(height));
    dict->Set("BitsPerComponent", ImageInteger(8));
    dict->Set("ColorSpace", ImageName(colorSpace));
    return dict;
}

// General-purpose filters that may wrap an image codec's data.
bool IsWrapperFilter(std::string_view name) {
    return name == "ASCIIHexDecode" || name == "AHx" || name == "ASCII85Decode" || name == "A85" ||
           name == "FlateDecode" || name == "Fl" || name == "LZWDecode" || name == "LZW" ||
           name == "RunLengthDecode" || name == "RL";
}

bool IsAsciiFilter(std::string_view name) {
    return name == "ASCIIHexDecode" || name == "AHx" || name == "ASCII85Decode" || name == "A85";
}

// The name items of /Filter, in order.
std::vector<std::string> FilterNames(const PdfDict& image) {
    std::vector<std::string> names;
    PdfObjPtr filter = image.Get("Filter");
    if (auto name = As<PdfName>(filter)) names.push_back(name->Value);
    if (auto array = As<PdfArray>(filter))
        for (const PdfObjPtr& item : array->Items)
            if (auto n = As<PdfName>(item)) names.push_back(n->Value);
    return names;
}

// The stored data decoded through the wrapper filters in front of the image
// codec: the codec's own bytes (a JPEG or JPEG 2000 file).
Bytes UnwrapCodecData(const PdfStream& stream) {
    const std::vector<std::string> filters = FilterChain::GetFilters(stream);
    const std::vector<std::shared_ptr<PdfDict>> parms = FilterChain::GetDecodeParms(stream);
    Bytes data = stream.Data;
    for (size_t i = 0; i < filters.size() && IsWrapperFilter(filters[i]); ++i)
        data = FilterChain::ApplyFilter(filters[i], data, i < parms.size() ? parms[i].get() : nullptr, filters);
    return data;
}

// Components and conversion label of a palette's base space, or 0 when the
// base is not one the export can show.
int64_t IndexedBase(PdfDocument& document, const PdfObjPtr& base, std::u16string& label) {
    PdfObjPtr space = document.Resolve(base);
    std::string name;
    if (auto n = As<PdfName>(space)) name = n->Value;
    if (auto array = As<PdfArray>(space); array && !array->Items.empty()) {
        auto first = As<PdfName>(array->Items.front());
        if (first && first->Value == "ICCBased" && array->Items.size() >= 2) {
            auto profile = As<PdfStream>(document.Resolve(array->Items[1]));
            const int64_t n = profile && profile->Dict ? ImageDictInt(*profile->Dict, "N") : 0;
            name = n == 1 ? "DeviceGray" : n == 3 ? "DeviceRGB" : n == 4 ? "DeviceCMYK" : "";
        } else if (first && (first->Value == "CalRGB" || first->Value == "CalGray")) {
            name = first->Value;
        }
    }
    if (name == "DeviceGray" || name == "CalGray") { label = u"Gray"; return 1; }
    if (name == "DeviceRGB" || name == "CalRGB") { label = u"RGB"; return 3; }
    if (name == "DeviceCMYK") { label = u"CMYK"; return 4; }
    return 0;
}

// An /Indexed image's palette as the export reads it: entries of the base
// space's 8-bit samples, with the base's conversion label.
struct IndexedPalette {
    Bytes Entries;
    int64_t Count = 0;
    int64_t Components = 0;
    int64_t Width = 0;
    int64_t Height = 0;
    int64_t Bits = 8;
    // Bytes one row of indices takes.
    int64_t RowBytes = 0;
};

// None when the colour space or the depth do not allow the look-up.
std::optional<IndexedPalette> ReadIndexedPalette(PdfDocument& document, const PdfDict& image, std::u16string& label) {
    auto space = As<PdfArray>(document.Resolve(image.Get("ColorSpace")));
    if (!space || space->Items.size() < 4) return std::nullopt;
    auto first = As<PdfName>(space->Items.front());
    if (!first || first->Value != "Indexed") return std::nullopt;
    IndexedPalette palette;
    palette.Components = IndexedBase(document, space->Items[1], label);
    auto hival = As<PdfInt>(document.Resolve(space->Items[2]));
    if (palette.Components == 0 || !hival || hival->Value < 0) return std::nullopt;
    PdfObjPtr lookup = document.Resolve(space->Items[3]);
    if (auto str = As<PdfStr>(lookup)) {
        palette.Entries = str->GetBytes();
    } else if (auto stream = As<PdfStream>(lookup)) {
        try {
            palette.Entries = stream->GetDecodedData();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    palette.Count = std::min<int64_t>(hival->Value, 255) + 1;
    palette.Entries.resize(static_cast<size_t>(palette.Count * palette.Components), 0);
    palette.Width = ImageDictInt(image, "Width");
    palette.Height = ImageDictInt(image, "Height");
    palette.Bits = ImageDictInt(image, "BitsPerComponent");
    const int64_t bits = palette.Bits;
    if (palette.Width <= 0 || palette.Height <= 0 || (bits != 1 && bits != 2 && bits != 4 && bits != 8))
        return std::nullopt;
    const int64_t limit = static_cast<int64_t>(Limits::kMaxDecodedSize);
    if (palette.Width > limit / palette.Components / palette.Height) return std::nullopt;
    palette.RowBytes = (palette.Width * bits + 7) / 8;
    return palette;
}

// One row of indices looked up: Width x Components bytes into out.
void ExpandIndexedRow(const IndexedPalette& palette, const uint8_t* row, uint8_t* out) {
    const int64_t bits = palette.Bits;
    for (int64_t x = 0; x < palette.Width; ++x) {
        const int64_t bit = x * bits;
        int64_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
        index = std::min(index, palette.Count - 1);
        std::copy_n(palette.Entries.data() + index * palette.Components, palette.Components, out);
        out += palette.Components;
    }
}

// An /Indexed image's samples looked up in its palette. None when the colour
// space, the depth or the data do not allow it.
std::optional<Bytes> ExpandIndexed(PdfDocument& document, const PdfDict& image, std::span<const uint8_t> samples,
                                   std::u16string& label) {
    const std::optional<IndexedPalette> palette = ReadIndexedPalette(document, image, label);
    if (!palette) return std::nullopt;
    if (static_cast<int64_t>(samples.size()) / palette->Height < palette->RowBytes) return std::nullopt;
    const int64_t outRow = palette->Width * palette->Components;
    Bytes pixels(static_cast<size_t>(outRow * palette->Height));
    for (int64_t r = 0; r < palette->Height; ++r)
        ExpandIndexedRow(*palette, samples.data() + r * palette->RowBytes, pixels.data() + r * outRow);
    return pixels;
}

enum class Streamed { Done, NotStreamed, Undecodable };

// The BMP file made row by row as the samples are decoded, so that they are
// never held whole. NotStreamed when the chain is not read so, no file can
// be made, or the data ends short: the whole samples then decide, as they
// always have. Undecodable when the data cannot be decoded whole either.
Streamed StreamBitmap(PdfDocument& document, const PdfStream& stream, Bytes& file) {
    std::unique_ptr<DecodedReader> reader;
    std::u16string label;
    std::optional<IndexedPalette> palette;
    std::optional<BitmapPlan> plan;
    try {
        reader = DecodedReader::Open(stream);
        if (!reader) return Streamed::NotStreamed;
        const PdfDict& dict = *stream.Dict;
        palette = ReadIndexedPalette(document, dict, label);
        plan = palette ? BitmapPlan::For(palette->Width, palette->Height, 8, label)
                       : BitmapPlan::For(ImageDictInt(dict, "Width"), ImageDictInt(dict, "Height"),
                                         ImageDictInt(dict, "BitsPerComponent"),
                                         ImageReplacer::GetConversionLabel(document, dict));
    } catch (const std::exception&) {
        return Streamed::NotStreamed;
    }
    if (!plan) return Streamed::NotStreamed;
    try {
        const auto rowBytes = static_cast<size_t>(palette ? palette->RowBytes : plan->SourceRowBytes());
        Bytes source(rowBytes), looked(palette ? static_cast<size_t>(plan->SourceRowBytes()) : 0), work;
        file = plan->NewFile();
        for (int64_t r = 0; r < plan->Height(); ++r) {
            if (reader->Read(source.data(), rowBytes) < rowBytes) {
                Bytes().swap(file);
                return Streamed::NotStreamed;
            }
            const uint8_t* row = source.data();
            if (palette) {
                ExpandIndexedRow(*palette, row, looked.data());
                row = looked.data();
            }
            plan->PutRow(r, row, file, work);
        }
        // The rest is decoded too, for the errors whole decoding raises.
        reader->Drain();
        return Streamed::Done;
    } catch (const std::exception&) {
        Bytes().swap(file);
    }
    // Whole decoding retries from the other zlib offset; counted, not kept.
    try {
        (void)FlateCodec::InflatedSize(stream.Data.Span());
    } catch (const std::exception&) {
        return Streamed::Undecodable;
    }
    return Streamed::NotStreamed;
}

// The image's own data as the listing gives it: the codec's bytes for JPEG
// and JPEG 2000, otherwise the decoded samples as a BMP file.
void ReadImageData(PdfDocument& document, const PdfStream& stream, PdfImageInfo& info) {
    if (info.Format == u"JPEG" || info.Format == u"JPEG2000") {
        try {
            info.Data = UnwrapCodecData(stream);
        } catch (const std::exception&) {
            info.Data = stream.Data;
        }
        return;
    }
    switch (StreamBitmap(document, stream, info.Data)) {
        case Streamed::Done: info.DataIsBitmap = true; return;
        case Streamed::Undecodable:
            info.Data = stream.Data;
            info.DataIsBitmap = false;
            return;
        case Streamed::NotStreamed: break;
    }
    try {
        const Bytes decoded = stream.GetDecodedData();
        bool converted = false;
        std::u16string label;
        if (std::optional<Bytes> expanded = ExpandIndexed(document, *stream.Dict, decoded, label)) {
            info.Data = ImageReplacer::ToBmp(*expanded, ImageDictInt(*stream.Dict, "Width"),
                                             ImageDictInt(*stream.Dict, "Height"), 8, label, &converted);
        } else {
            info.Data = ImageReplacer::ToBmp(decoded, ImageDictInt(*stream.Dict, "Width"),
                                             ImageDictInt(*stream.Dict, "Height"),
                                             ImageDictInt(*stream.Dict, "BitsPerComponent"),
                                             ImageReplacer::GetConversionLabel(document, *stream.Dict), &converted);
        }
        info.DataIsBitmap = converted;
    } catch (const std::exception&) {
        info.Data = stream.Data;
        info.DataIsBitmap = false;
    }
}

}  // namespace

namespace {

// One listing over the pages: the images a page's resources name (its own
// or inherited from the page tree), and those of the form XObjects they
// name, form inside form, each form entered once a page.
class ImageListing {
public:
    ImageListing(PdfDocument& document, bool readData, const ImageReplacer::ImageVisitor& onFound)
        : document_(document), readData_(readData), onFound_(onFound) {}

    void Page(const PdfPage& page) {
        std::unordered_set<int32_t> forms;
        XObjects(ImageReplacer::PageXObjects(document_, page), page.PageNumber, forms, 0);
    }

    std::vector<PdfImageInfo> Images;

private:
    void XObjects(const std::shared_ptr<PdfDict>& xobjects, int32_t pageNumber, std::unordered_set<int32_t>& forms,
                  int depth) {
        if (!xobjects) return;
        for (const auto& [name, value] : xobjects->Entries) {
            auto ref = As<PdfRef>(value);
            if (!ref) continue;
            if (auto seen = byNumber_.find(ref->ObjectNumber); seen != byNumber_.end()) {
                Images[seen->second].PageNumbers.push_back(pageNumber);
                continue;
            }
            if (forms.contains(ref->ObjectNumber)) continue;
            // An object resolved here only for the listing is dropped from the
            // cache once listed, so its stored bytes are not held to the end.
            const bool cached = document_.ObjectCache().Contains(ref->ObjectNumber);
            auto stream = As<PdfStream>(document_.ResolveObject(*ref));
            if (stream && stream->Dict) {
                const std::optional<std::string> subtype = stream->Dict->GetName("Subtype");
                if (subtype == "Image") {
                    Add(*stream, ref->ObjectNumber, pageNumber);
                } else if (subtype == "Form" && depth < Limits::kMaxObjectNesting) {
                    forms.insert(ref->ObjectNumber);
                    auto resources = As<PdfDict>(document_.Resolve(stream->Dict->Get("Resources")));
                    if (resources)
                        XObjects(As<PdfDict>(document_.Resolve(resources->Get("XObject"))), pageNumber, forms,
                                 depth + 1);
                }
            }
            if (!cached) document_.ForgetObject(ref->ObjectNumber);
        }
    }

    void Add(const PdfStream& stream, int32_t objectNumber, int32_t pageNumber) {
        PdfImageInfo info;
        info.Index = static_cast<int32_t>(Images.size());
        info.ObjectNumber = objectNumber;
        info.PageNumbers.push_back(pageNumber);
        const PdfDict& dict = *stream.Dict;
        info.PixelWidth = Numbers::SaturateToInt32(ImageDictInt(dict, "Width"));
        info.PixelHeight = Numbers::SaturateToInt32(ImageDictInt(dict, "Height"));
        info.BitsPerComponent = Numbers::SaturateToInt32(ImageDictInt(dict, "BitsPerComponent"));
        info.ColorSpace = ImageReplacer::GetColorSpaceLabel(document_, dict);
        info.Format = ImageReplacer::GetFormatLabel(dict);
        if (readData_) {
            // Decoded from a copy read by range: the mapped input's pages
            // stay untouched, and the copy goes with the image.
            PdfStream copy(stream.Dict, StreamData(FileIO::CopyOut(stream.Data.Span())), stream.DataOffset);
            copy.Resolver = stream.Resolver;
            ReadImageData(document_, copy, info);
        }
        if (onFound_) onFound_(info);
        byNumber_.emplace(objectNumber, Images.size());
        Images.push_back(std::move(info));
    }

    PdfDocument& document_;
    const bool readData_;
    const ImageReplacer::ImageVisitor& onFound_;
    std::unordered_map<int32_t, size_t> byNumber_;
};

}  // namespace

std::vector<PdfImageInfo> ImageReplacer::ListImages(PdfDocument& document, bool readData,
                                                    const ImageVisitor& onFound) {
    ImageListing listing(document, readData, onFound);
    for (const PdfPage& page : document.Pages) listing.Page(page);
    return std::move(listing.Images);
}

std::shared_ptr<PdfDict> ImageReplacer::PageXObjects(PdfDocument& document, const PdfPage& page) {
    if (!page.Dict) return nullptr;
    auto resources = As<PdfDict>(document.Resolve(document.GetInheritedAttribute(page.Dict, "Resources")));
    return resources ? As<PdfDict>(document.Resolve(resources->Get("XObject"))) : nullptr;
}

std::u16string ImageReplacer::GetColorSpaceLabel(PdfDocument& document, const PdfDict& image) {
    PdfObjPtr space = document.Resolve(image.Get("ColorSpace"));
    if (!space) return u"Unknown";
    if (auto name = As<PdfName>(space)) {
        if (name->Value == "DeviceRGB") return u"RGB";
        if (name->Value == "DeviceGray") return u"Gray";
        if (name->Value == "DeviceCMYK") return u"CMYK";
        return Text::Latin1ToU16(name->Value);
    }
    if (auto array = As<PdfArray>(space); array && !array->Items.empty()) {
        if (auto first = As<PdfName>(array->Items.front())) {
            if (first->Value == "ICCBased") return u"RGB";
            if (first->Value == "Indexed") return u"Indexed";
            return Text::Latin1ToU16(first->Value);
        }
    }
    return u"Unknown";
}

std::u16string ImageReplacer::GetConversionLabel(PdfDocument& document, const PdfDict& image) {
    if (auto array = As<PdfArray>(document.Resolve(image.Get("ColorSpace"))); array && array->Items.size() >= 2) {
        auto first = As<PdfName>(array->Items.front());
        if (first && first->Value == "ICCBased") {
            if (auto profile = As<PdfStream>(document.Resolve(array->Items[1])); profile && profile->Dict) {
                const int64_t n = ImageDictInt(*profile->Dict, "N");
                if (n == 1) return u"Gray";
                if (n == 4) return u"CMYK";
            }
        }
    }
    return GetColorSpaceLabel(document, image);
}

std::u16string ImageReplacer::GetFormatLabel(const PdfDict& image) {
    // The image codec after the general-purpose wrappers; without one, the
    // last filter that is not an ASCII encoding.
    const std::vector<std::string> filters = FilterNames(image);
    const std::string* chosen = nullptr;
    for (const std::string& name : filters) {
        if (!IsWrapperFilter(name)) {
            chosen = &name;
            break;
        }
        if (!IsAsciiFilter(name)) chosen = &name;
    }
    if (!chosen) return u"Raw";
    if (*chosen == "DCTDecode") return u"JPEG";
    if (*chosen == "FlateDecode") return u"Flate";
    if (*chosen == "JPXDecode") return u"JPEG2000";
    return Text::Latin1ToU16(*chosen);
}

ImageReplacer::ImageSize ImageReplacer::GetImageSize(std::span<const uint8_t> image) {
    ImageSize size;
    if (IsJpeg(image)) {
        const JpegInfo info = ReadJpegInfo(image);
        size.Width = info.Width;
        size.Height = info.Height;
    } else if (IsPng(image)) {
        const PngHeader header = ReadPngHeader(image);
        size.Width = Numbers::SaturateToInt32(header.Width);
        size.Height = Numbers::SaturateToInt32(header.Height);
    }
    return size;
}

std::shared_ptr<PdfDict> ImageReplacer::NewImageDict(int64_t width, int64_t height, const char* colorSpace) {
    return ImageDict(width, height, colorSpace);
}

ImageStreamReplacement ImageReplacer::FromJpeg(std::span<const uint8_t> jpeg) {
    const JpegInfo info = ReadJpegFrame(jpeg);
    const char* space = info.Components == 1 ? "DeviceGray" : info.Components == 4 ? "DeviceCMYK" : "DeviceRGB";
    ImageStreamReplacement r;
    r.Dict = ImageDict(info.Width, info.Height, space);
    r.Dict->Set("Filter", ImageName("DCTDecode"));
    r.Dict->Set("Length", ImageInteger(static_cast<int64_t>(jpeg.size())));
    // Read by range when the file is mapped, leaving its pages untouched.
    r.Data = FileIO::CopyOut(jpeg);
    r.IsEncoded = true;
    return r;
}

ImageStreamReplacement ImageReplacer::FromPng(std::span<const uint8_t> png) {
    DecodedPng decoded = DecodePng(png);
    ImageStreamReplacement r;
    r.Dict = ImageDict(decoded.Width, decoded.Height, decoded.ColorSpace.c_str());
    const size_t components = decoded.ColorSpace == "DeviceGray" ? 1 : 3;
    decoded.Pixels.resize(static_cast<size_t>(decoded.Width) * static_cast<size_t>(decoded.Height) * components);
    r.Data = FlateCodec::Deflate(decoded.Pixels);
    r.IsEncoded = false;
    r.IsDeflated = true;
    return r;
}

namespace {

// A large PNG is deflated into a scratch file as it is decoded; a small one,
// one whose data does not decode whole, or one made where no scratch file
// can be, in memory as FromPng makes it.
ImageStreamReplacement PngReplacement(std::span<const uint8_t> png) {
    auto file = std::make_shared<FileIO::ScratchFile>();
    std::optional<ImageStreamReplacement> streamed;
    try {
        streamed = ImageReplacer::FromPngStreamed(png, [&file](std::span<const uint8_t> piece) { file->Append(piece); });
    } catch (const std::exception&) {
        // The header's errors, or a scratch file that cannot be written:
        // FromPng answers.
        streamed.reset();
    }
    if (!streamed) return ImageReplacer::FromPng(png);
    streamed->DeflatedFile = std::move(file);
    return std::move(*streamed);
}

}  // namespace

std::vector<ImageStreamReplacement> ImageReplacer::CreateReplacement(PdfDocument& document,
                                                                     std::span<const uint8_t> image,
                                                                     const std::vector<int32_t>& objectNumbers) {
    std::vector<ImageStreamReplacement> replacements;
    std::optional<ImageStreamReplacement> built;
    for (int32_t number : objectNumbers) {
        CrossRefEntryRef entry = document.Xref().Find(number);
        if (!entry) continue;
        // Only whether it is a stream matters: one resolved for this look is
        // not kept in the cache, so the old images' data is not held.
        const bool cached = document.ObjectCache().Contains(number);
        const bool isStream = Is<PdfStream>(document.ResolveObject(number, entry->Generation));
        if (!cached && isStream) document.ForgetObject(number);
        if (!isStream) continue;
        if (!built) {
            if (IsJpeg(image))
                built = FromJpeg(image);
            else if (IsPng(image))
                built = PngReplacement(image);
            else
                throw ArgumentException(kNotJpegOrPng);
        }
        ImageStreamReplacement r = *built;
        r.Dict = MakeObj<PdfDict>();
        for (const auto& [key, value] : built->Dict->Entries) r.Dict->Set(key, value);
        r.ObjectNumber = number;
        r.Generation = entry->Generation;
        replacements.push_back(std::move(r));
    }
    return replacements;
}

}  // namespace Vorn::Pagewright::Engine
