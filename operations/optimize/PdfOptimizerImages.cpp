// Image downsampling of the optimiser: the candidates, one image, and the
// component count of a colour space.

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "core/filters/FilterChain.h"
#include "core/support/Limits.h"
#include "core/support/Numbers.h"
#include "core/write/PdfDocumentWriter.h"
#include "operations/optimize/ImageResampler.h"
#include "operations/optimize/PdfOptimizer.h"

namespace Vorn::Pagewright {

using namespace Engine;

namespace {

// A direct integer entry, else 0.
int64_t ImageInt(const PdfDict& dict, const char* key) {
    int64_t value = 0;
    // The 0 needs no separate failure test: the candidate search wants exactly 8 bits and sides
    // above 0, so a missing entry rules the image out.
    return dict.TryGetInt(key, value) ? value : 0;
}

// The /Filter name, or the first item of a /Filter array when it is a name;
// none for any other form.
std::optional<std::string> FirstImageFilter(const PdfDict& dict) {
    PdfObjPtr filter = dict.Get("Filter");
    if (auto name = As<PdfName>(filter)) return name->Value;
    if (auto array = As<PdfArray>(filter))
        if (!array->Items.empty())
            if (auto first = As<PdfName>(array->Items.front())) return first->Value;
    return std::nullopt;
}

// Filters whose data decoding passes through unchanged: what they give is
// no array of samples.
bool DecodesToNoSamples(const std::string& filter) {
    static const char* const kNames[] = {"DCTDecode", "DCT", "JPXDecode", "JBIG2Decode", "CCITTFaxDecode", "CCF"};
    return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return filter == n; });
}

}  // namespace

// Nothing is resolved here, so a colour space given as a reference counts as 0, and
// DownsampleImage then leaves the image alone.
int32_t PdfOptimizer::GetColorComponents(const PdfDict& image) {
    PdfObjPtr space = image.Get("ColorSpace");
    if (auto name = As<PdfName>(space)) {
        const std::string& n = name->Value;
        if (n == "DeviceGray" || n == "CalGray") return 1;
        if (n == "DeviceRGB" || n == "CalRGB") return 3;
        if (n == "DeviceCMYK") return 4;
        return 0;
    }
    // Separation has one tint value per pixel and can be averaged like gray. Other arrays give 0,
    // among them Indexed, whose samples are palette positions that must not be blended.
    if (auto array = As<PdfArray>(space))
        if (!array->Items.empty())
            if (auto first = As<PdfName>(array->Items.front()); first && first->Value == "Separation") return 1;
    return 0;
}

PdfOptimizer::DownsampleCandidates PdfOptimizer::FindDownsampleCandidates(PdfDocument& document, int32_t dpi) {
    // Width and height grow independently, so they can come from different pages: 1000 x 500 and
    // 600 x 900 give 1000 x 900.
    double largestWidth = 612;
    double largestHeight = 792;
    for (const PdfPage& page : document.Pages) {
        largestWidth = std::max(largestWidth, page.Width);
        largestHeight = std::max(largestHeight, page.Height);
    }
    DownsampleCandidates found;
    // With the starting page size and a dpi of 150 the target is 612 * 150 / 72 = 1275 by 792 *
    // 150 / 72 = 1650 pixels.
    found.TargetWidth = Numbers::SaturateToInt32(std::trunc(largestWidth * dpi / 72.0));
    found.TargetHeight = Numbers::SaturateToInt32(std::trunc(largestHeight * dpi / 72.0));

    InsertionOrderedSet<int32_t> seen;
    for (const PdfPage& page : document.Pages) {
        if (!page.Dict) continue;
        auto resources = As<PdfDict>(document.Resolve(page.Dict->Get("Resources")));
        if (!resources) continue;
        auto xobjects = As<PdfDict>(document.Resolve(resources->Get("XObject")));
        if (!xobjects) continue;
        for (const auto& [name, value] : xobjects->Entries) {
            auto ref = As<PdfRef>(value);
            // The number is marked before the object is examined, so one that fails the tests
            // below is not examined again for later pages. Direct values have no number to list
            // and are passed over.
            if (!ref || !seen.TryAdd(ref->ObjectNumber, {})) continue;
            auto image = As<PdfStream>(document.ResolveObject(*ref));
            if (!image || !image->Dict || image->Dict->GetName("Subtype") != "Image") continue;
            const std::optional<std::string> filter = FirstImageFilter(*image->Dict);
            if (filter && *filter != "FlateDecode") continue;
            if (ImageInt(*image->Dict, "BitsPerComponent") != 8) continue;
            const int64_t w = ImageInt(*image->Dict, "Width");
            const int64_t h = ImageInt(*image->Dict, "Height");
            // One side over the target is enough: 2000 x 100 is listed against 1275 x 1650.
            if (w > 0 && h > 0 && (w > found.TargetWidth || h > found.TargetHeight))
                found.Numbers.TryAdd(ref->ObjectNumber, {});
        }
    }
    return found;
}

// Each false return comes before anything is written, because WriteStreamObject then writes the
// same object number itself.
bool PdfOptimizer::DownsampleImage(PdfDocumentWriter& writer, int32_t number, const PdfStream& stream,
                                   int32_t targetWidth, int32_t targetHeight, PdfOptimizeResult& result) {
    if (!stream.Dict) return false;
    const PdfDict& dict = *stream.Dict;
    int64_t w = 0, h = 0, bits = 0;
    if (!dict.TryGetInt("Width", w) || !dict.TryGetInt("Height", h) || !dict.TryGetInt("BitsPerComponent", bits))
        return false;
    if (w <= 0 || h <= 0 || bits != 8 || w > INT32_MAX || h > INT32_MAX) return false;
    const int32_t components = GetColorComponents(dict);
    if (components <= 0) return false;
    // The sample count is bounded before anything is decoded: an image past
    // the image limit is written as stored.
    const int64_t limit = Limits::kMaxImageSamples;
    // Dividing the limit keeps the products from overflowing: w * h is computed only once it is
    // known to fit the limit, and the same holds for the component factor.
    if (w > limit / h || w * h > limit / components) return false;
    const int64_t need = w * h * components;

    Bytes resampled;
    int32_t newWidth = 0;
    int32_t newHeight = 0;
    try {
        const std::vector<std::string> chain = FilterChain::GetFilters(stream);
        // The candidate search looked at the first filter only, so a chain such as FlateDecode
        // then DCTDecode is turned away here.
        if (std::any_of(chain.begin(), chain.end(), DecodesToNoSamples)) return false;
        const Bytes pixels = stream.GetDecodedData();
        if (static_cast<int64_t>(pixels.size()) < need) return false;

        // The smaller ratio fits both sides and keeps the proportions: 2550 x 2000 against 1275 x
        // 1650 gives min(0.5, 0.825) = 0.5, so 1275 x 1000.
        const double scale = std::min(static_cast<double>(targetWidth) / static_cast<double>(w),
                                      static_cast<double>(targetHeight) / static_cast<double>(h));
        if (!(scale < 1.0)) return false;
        // Truncation can reach 0 on a thin image: 10000 x 3 at scale 0.1275 has a height of 0.38,
        // which is raised to 1.
        newWidth = std::max(1, Numbers::SaturateToInt32(std::trunc(static_cast<double>(w) * scale)));
        newHeight = std::max(1, Numbers::SaturateToInt32(std::trunc(static_cast<double>(h) * scale)));
        if (newWidth >= w && newHeight >= h) return false;

        resampled = ImageResampler::Resample(std::span<const uint8_t>(pixels), static_cast<int32_t>(w),
                                                         static_cast<int32_t>(h), components, newWidth, newHeight);
    } catch (const std::exception&) {
        return false;  // an image that cannot be decoded or resampled is written as stored
    }
    // A new dictionary leaves the loaded one unchanged. /ColorSpace and /BitsPerComponent carry
    // over, as the component count stays the same.
    auto newDict = MakeObj<PdfDict>();
    for (const auto& [key, value] : dict.Entries)
        if (key != "Width" && key != "Height") newDict->Set(key, value);
    newDict->Set("Width", MakeObj<PdfInt>(newWidth));
    newDict->Set("Height", MakeObj<PdfInt>(newHeight));
    // This stands outside the try block, so a failed write reaches the caller and is not taken for
    // an image to be written as stored.
    writer.WriteFlateStream(number, newDict, resampled, true);
    ++result.ImagesDownsampled;
    return true;
}

}  // namespace Vorn::Pagewright
