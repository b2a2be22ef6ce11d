#pragma once

// Public option and result types of image finding and replacement.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/support/Bytes.h"

namespace Vorn::Pagewright {

// How the placements of a replaced image are adjusted.
enum class ImageScaleMode {
    // Placements untouched: the new picture fills the old box.
    MatchOriginalSize = 0,
    // Drawn at the old image's scale per pixel.
    KeepReplacementSize = 1,
    // Its own aspect ratio, centred inside the old box.
    ScaleToFit = 2,
};

// One image XObject that the pages use.
class PdfImageInfo {
public:
    // 0-based position in order of first appearance.
    int32_t Index = 0;
    // 1-based pages that use the image, in page order, one entry per use.
    std::vector<int32_t> PageNumbers;
    int32_t PixelWidth = 0;
    int32_t PixelHeight = 0;
    std::u16string ColorSpace = u"Unknown";
    std::u16string Format = u"Raw";
    int32_t BitsPerComponent = 0;
    // JPEG and JPEG 2000 data as stored; else a BMP file, or the decoded
    // samples (or the stored bytes) when no bitmap could be made.
    Bytes Data;

    // Not printed: the image's object number, and whether Data is a BMP file.
    int32_t ObjectNumber = 0;
    bool DataIsBitmap = false;
};

class PdfImageFinderResult {
public:
    std::vector<PdfImageInfo> Images;
    int32_t TotalImages = 0;
    int32_t PagesSearched = 0;
};

class PdfImageReplaceOptions {
public:
    // Only images used on at least one of these 1-based pages; none: all.
    std::optional<std::vector<int32_t>> PageRange;
    // Only images whose Index is listed; none: all.
    std::optional<std::vector<int32_t>> ImageIndices;
    ImageScaleMode ScaleMode = ImageScaleMode::MatchOriginalSize;
};

class PdfImageReplaceResult {
public:
    int32_t ImagesReplaced = 0;
    int32_t ImagesFound = 0;
    int32_t PagesSearched = 0;
    // Objects a repaired input lost on the way; usually none.
    std::vector<std::u16string> Warnings;
};

}  // namespace Vorn::Pagewright
