/*
 * Lists the images of a PDF and swaps chosen ones for a new picture, saved as an incremental
 * update. The calls that take a path open the document and hand it to shared code: FindImagesCore
 * for listing, PlanReplacement for replacing. PlanReplacement makes its own listing, keeps the
 * images the options select and turns them into stream modifications, which ReplaceImagesWith
 * writes to a file and ReplaceImagesCore to memory. No state is kept between calls, so an index
 * taken from FindImages fits a later replacement through the listing order alone.
 */
#include "operations/images/PdfImageEditor.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/document/PdfDocument.h"
#include "core/security/EntryDocument.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/write/PdfWriter.h"
#include "core/write/WholeWriteWarning.h"
#include "operations/images/ImageReplacer.h"
#include "operations/images/ImageScaler.h"

namespace Vorn::Pagewright {

using namespace Engine;

namespace {

constexpr const char* kImageEncryptedRefusal =
    "Encrypted PDF files are not supported. Remove the password protection and try again.";

// Opened from the file, so the input need not be copied into memory.
std::unique_ptr<PdfDocument> OpenImageDocument(const std::string& inputPath) {
    // Finding and replacing by path both open the input here, so an encrypted file is refused with
    // the same text before its images are listed.
    return EntryDocument::OpenFile(inputPath, "inputPath", {.Refusal = EncryptedRefusal{kImageEncryptedRefusal}});
}

bool Holds(const std::vector<int32_t>& list, int32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Both filters must pass, and one that is not set lets everything through. With ImageIndices {0,
// 2} and PageRange {3}, image 2 used on pages 1 and 3 is selected, while image 1 fails at the
// first test. A list that is set but empty selects nothing.
bool IsSelected(const PdfImageInfo& image, const PdfImageReplaceOptions& options) {
    if (options.ImageIndices && !Holds(*options.ImageIndices, image.Index)) return false;
    if (!options.PageRange) return true;
    return std::any_of(image.PageNumbers.begin(), image.PageNumbers.end(),
                       [&](int32_t page) { return Holds(*options.PageRange, page); });
}

}  // namespace

PdfImageFinderResult PdfImageEditor::FindImages(const std::string& inputPath) {
    std::unique_ptr<PdfDocument> document = OpenImageDocument(inputPath);
    return FindImagesCore(*document);
}

PdfImageFinderResult PdfImageEditor::FindImages(const std::string& inputPath,
                                                const ImageReplacer::ImageVisitor& onImage) {
    std::unique_ptr<PdfDocument> document = OpenImageDocument(inputPath);
    // An empty visitor turns data reading off, so the listing then carries numbers, pages and
    // sizes without loading pictures.
    return FindImagesCore(*document, static_cast<bool>(onImage), onImage);
}

PdfImageReplaceResult PdfImageEditor::ReplaceImages(const std::string& inputPath, const std::string& outputPath,
                                                    const std::optional<Bytes>& replacementImage,
                                                    const PdfImageReplaceOptions* options) {
    // The paths are checked before the picture, so a call missing several arguments reports
    // inputPath first, then outputPath, then replacementImage.
    EntryDocument::CheckPath(inputPath, "inputPath");
    EntryDocument::CheckPath(outputPath, "outputPath");
    if (!replacementImage) throw ArgumentNullException("replacementImage");
    return ReplaceImagesWith(inputPath, outputPath, *replacementImage, options);
}

PdfImageReplaceResult PdfImageEditor::ReplaceImagesWith(const std::string& inputPath, const std::string& outputPath,
                                                        std::span<const uint8_t> replacementImage,
                                                        const PdfImageReplaceOptions* options) {
    // Checked here too because this method can be called directly. A missing output path is thus
    // reported before the input is opened.
    EntryDocument::CheckPath(inputPath, "inputPath");
    EntryDocument::CheckPath(outputPath, "outputPath");
    std::unique_ptr<PdfDocument> document = OpenImageDocument(inputPath);
    ReplaceResult core;
    const std::vector<StreamModification> mods =
        PlanReplacement(*document, replacementImage, options ? *options : PdfImageReplaceOptions{}, core);
    // The input and the update go to the file as they are written, not
    // first joined in memory; without changes the file is the input.
    PdfWriter::WriteFile(outputPath, *document, PdfWriteOptions::Incremental(mods));
    PdfImageReplaceResult result;
    result.ImagesReplaced = core.ImagesReplaced;
    result.ImagesFound = core.ImagesFound;
    result.PagesSearched = core.PagesSearched;
    // Without modifications the output is the input itself, so no objects can be lost and no
    // warning is due.
    if (!mods.empty()) AddLeftOutWarning(*document, result.Warnings);
    return result;
}

PdfImageFinderResult PdfImageEditor::FindImagesCore(PdfDocument& document, bool readData,
                                                    const ImageReplacer::ImageVisitor& onImage) {
    PdfImageFinderResult result;
    result.Images = ImageReplacer::ListImages(document, readData, onImage);
    result.TotalImages = static_cast<int32_t>(result.Images.size());
    result.PagesSearched = document.PageCount();
    return result;
}

// The in-memory counterpart of ReplaceImagesWith: the same plan, but the bytes land in Output.
// With nothing to change, Output is the document's own data and the writer is not run.
PdfImageEditor::ReplaceResult PdfImageEditor::ReplaceImagesCore(PdfDocument& document, const Bytes& replacementImage,
                                                                 const PdfImageReplaceOptions& options) {
    ReplaceResult result;
    const std::vector<StreamModification> mods = PlanReplacement(document, replacementImage, options, result);
    if (mods.empty())
        result.Output = document.Data;
    else
        result.Output = PdfWriter::Write(document, PdfWriteOptions::Incremental(mods));
    return result;
}

std::vector<StreamModification> PdfImageEditor::PlanReplacement(PdfDocument& document,
                                                                std::span<const uint8_t> replacementImage,
                                                                const PdfImageReplaceOptions& options,
                                                                ReplaceResult& result) {
    // Selection needs the numbers, pages and sizes only.
    const std::vector<PdfImageInfo> images = ImageReplacer::ListImages(document, false);
    // The two counts are set before the selection is examined, so they are right even when no
    // image matches and the plan comes back empty.
    result.ImagesFound = static_cast<int32_t>(images.size());
    result.PagesSearched = document.PageCount();

    std::vector<int32_t> selected;
    // These pointers refer to elements of images, which is const and outlives them; a change that
    // resizes that vector would leave them dangling.
    std::vector<const PdfImageInfo*> selectedInfo;
    for (const PdfImageInfo& image : images)
        if (IsSelected(image, options)) {
            selected.push_back(image.ObjectNumber);
            selectedInfo.push_back(&image);
        }
    std::vector<StreamModification> mods;
    // Leaving here keeps ImagesReplaced at 0 and means the replacement picture is not parsed, so
    // its format is not checked when no image matches.
    if (selected.empty()) return mods;

    std::vector<ImageStreamReplacement> replacements =
        ImageReplacer::CreateReplacement(document, replacementImage, selected);
    result.ImagesReplaced = static_cast<int32_t>(replacements.size());

    for (ImageStreamReplacement& r : replacements) {
        StreamModification mod;
        // The modification is addressed to the existing object number and generation, so
        // references from pages stay valid and show the new picture.
        mod.StreamRef = MakeObj<PdfRef>(r.ObjectNumber, r.Generation);
        // The data is moved out to avoid a second copy of the picture, so r.Data must not be read
        // after this line.
        mod.Data = std::move(r.Data);
        mod.DataFile = r.DeflatedFile;
        mod.PreviousDict = r.Dict;
        mod.IsEncoded = r.IsEncoded;
        mod.IsDeflated = r.IsDeflated;
        mods.push_back(std::move(mod));
    }

    // MatchOriginalSize needs no change to page content, because an image fills the unit square
    // and the existing matrix still gives the old box. The other modes need the old and new pixel
    // sizes to work out new operands.
    if (options.ScaleMode != ImageScaleMode::MatchOriginalSize && !replacements.empty()) {
        const ImageReplacer::ImageSize size = ImageReplacer::GetImageSize(replacementImage);
        ImageScaler::Infos infos;
        for (const PdfImageInfo* image : selectedInfo) {
            ImageScalingInfo info;
            info.ObjectNumber = image->ObjectNumber;
            info.OldWidth = image->PixelWidth;
            info.OldHeight = image->PixelHeight;
            info.NewWidth = size.Width;
            info.NewHeight = size.Height;
            // Keyed by object number, since that is how ScalePlacements relates a name in a page's
            // resources to an image.
            infos.Set(image->ObjectNumber, info);
        }
        // The page content changes follow the image changes in the same list, so one incremental
        // write carries both.
        for (StreamModification& mod : ImageScaler::ScalePlacements(document, options.ScaleMode, infos))
            mods.push_back(std::move(mod));
    }
    return mods;
}

}  // namespace Vorn::Pagewright
