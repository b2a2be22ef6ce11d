#pragma once

// Finding the images that a document's pages use, and replacing chosen ones
// with a JPEG or PNG picture (an incremental update; each replaced image
// keeps its object number, so every page showing it shows the new picture).
//
//   PdfImageFinderResult found = PdfImageEditor::FindImages("in.pdf");
//   PdfImageReplaceOptions options;
//   options.ImageIndices = std::vector<int32_t>{0};
//   options.ScaleMode = ImageScaleMode::ScaleToFit;
//   PdfImageEditor::ReplaceImages("in.pdf", "out.pdf", jpegBytes, &options);

#include <optional>
#include <string>
#include <vector>

#include "core/support/Bytes.h"
#include "core/write/StreamModification.h"
#include "operations/images/ImageReplacer.h"
#include "operations/images/PdfImageTypes.h"

namespace Vorn::Pagewright {

namespace Engine {
class PdfDocument;
}

class PdfImageEditor {
public:
    // ArgumentNullException ("inputPath"); NotSupportedException for an
    // encrypted document.
    static PdfImageFinderResult FindImages(const std::string& inputPath);
    // FindImages that reads no image data unless `onImage` is given; it sees
    // each image's data once, as the image is first found, and may take it
    // (the result keeps whatever it leaves).
    static PdfImageFinderResult FindImages(const std::string& inputPath,
                                           const Engine::ImageReplacer::ImageVisitor& onImage);
    // ArgumentNullException ("inputPath", "outputPath", then
    // "replacementImage" for none); the encryption refusal; the format and
    // PNG errors. Writes the output (the input bytes when nothing changed).
    static PdfImageReplaceResult ReplaceImages(const std::string& inputPath, const std::string& outputPath,
                                               const std::optional<Bytes>& replacementImage,
                                               const PdfImageReplaceOptions* options = nullptr);
    // The same for bytes that may be a mapped file's: a PNG's data is then
    // read from the file as it is decoded.
    static PdfImageReplaceResult ReplaceImagesWith(const std::string& inputPath, const std::string& outputPath,
                                                   std::span<const uint8_t> replacementImage,
                                                   const PdfImageReplaceOptions* options = nullptr);

    // ---- Internals ----
    struct ReplaceResult {
        Bytes Output;
        int32_t ImagesReplaced = 0;
        int32_t ImagesFound = 0;
        int32_t PagesSearched = 0;
    };
    static PdfImageFinderResult FindImagesCore(Engine::PdfDocument& document, bool readData = true,
                                               const Engine::ImageReplacer::ImageVisitor& onImage = nullptr);
    static ReplaceResult ReplaceImagesCore(Engine::PdfDocument& document, const Bytes& replacementImage,
                                           const PdfImageReplaceOptions& options);
    // The changes ReplaceImagesCore writes, none when nothing is selected;
    // fills the counts of `result`.
    static std::vector<Engine::StreamModification> PlanReplacement(Engine::PdfDocument& document,
                                                                   std::span<const uint8_t> replacementImage,
                                                                   const PdfImageReplaceOptions& options,
                                                                   ReplaceResult& result);
};

}  // namespace Vorn::Pagewright
