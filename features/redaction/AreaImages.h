#pragma once

// What a stream paints under redaction areas, taken out: paths wholly
// inside an area are removed, image samples under an area are overwritten
// (soft and stencil masks too) and an image that cannot be decoded loses
// its Do. An image drawn anywhere else as well is copied first, so that the
// other placements keep it whole.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "content/stream/ContentOperator.h"
#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "features/redaction/ImageSamples.h"
#include "features/redaction/RedactionEngine.h"

namespace Vorn::Pagewright::Engine::RedactionEngine {

class AreaImagePass {
public:
    explicit AreaImagePass(PdfDocument& document) : doc_(document) {}
    AreaImagePass(const AreaImagePass&) = delete;
    AreaImagePass& operator=(const AreaImagePass&) = delete;

    // Edits one stream's operators; the areas are in its user space and
    // `resources` are those its names refer to. True when the list changed.
    bool Edit(ContentOperatorList& ops, const std::shared_ptr<PdfDict>& resources, const std::vector<PdfRect>& areas,
              int32_t page, RedactionResult& result);
    // Overwrites the samples of the images the stream draws under the quads
    // (its user space; lower left, lower right, upper right, upper left).
    // An image that cannot be decoded is left as it was, drawn where it was,
    // and named in `left` with the reason. True when the list changed.
    bool OverwriteUnder(ContentOperatorList& ops, const std::shared_ptr<PdfDict>& resources,
                        const std::vector<std::array<Point, 4>>& quads, int32_t page, RedactionResult& result,
                        std::vector<std::string>& left);
    // Adds the overwritten images as object changes; an image whose every
    // placement was redacted loses its old resource names, so only the
    // redacted copies stay in the file.
    void Finish(RedactionResult& result);

    // Placements of an XObject counted over the document; -1 when the count
    // is not complete.
    int32_t Placements(int32_t number);
    // Adds the direct Do's of a copied stream to the counts.
    void AddPlacements(const Bytes& data, const std::shared_ptr<PdfDict>& resources);
    // A new name in the XObject dictionary for object `number`, from `base`.
    std::string AddName(const std::shared_ptr<PdfDict>& resources, const std::shared_ptr<PdfDict>& xobjects,
                        const std::string& base, int32_t number);
    // One placement of `original` (named `name` there) redacted: by a copy,
    // or removed.
    void NoteRedacted(int32_t original, const std::shared_ptr<PdfDict>& xobjects, const std::string& name);

private:
    struct Pending {
        int32_t Number = 0;
        int32_t Generation = 0;
        std::shared_ptr<PdfStream> Source;
        // What the image is to its parent ("", "SMask", "Mask").
        std::string Kind;
        // Decoded until the first fill; after each fill only the stream
        // written is kept.
        ImageSamples::Image Image;
        std::shared_ptr<PdfStream> Written;
        // Soft mask and stencil mask written with the image: the mask
        // entry's key and its own pending number (0: none).
        std::vector<std::pair<std::string, int32_t>> Masks;
    };
    struct OldName {
        std::shared_ptr<PdfDict> XObjects;
        std::string Name;
        int32_t Number;
    };

    // Placements of every image XObject in the pages, their forms and
    // annotation appearances.
    void CountPlacements();
    void CountStream(const Bytes& data, const std::shared_ptr<PdfDict>& resources, int depth);
    // The pending image for a new copy or the image itself; null when the
    // image or one of its masks cannot be decoded (reason set).
    Pending* Prepare(int32_t number, int32_t generation, const std::shared_ptr<PdfStream>& stream, bool copy,
                     const std::string& mask, std::string& reason);
    // Overwrites one pending image under the unit-square quads and encodes it.
    void Fill(size_t index, const std::vector<ImageSamples::Quad>& unit);
    bool RemovePaths(ContentOperatorList& ops, const std::vector<PdfRect>& areas);
    // The images under the quads overwritten; one that cannot be decoded
    // loses its Do, or with `left` stays and is named there.
    bool EditImages(ContentOperatorList& ops, const std::shared_ptr<PdfDict>& resources,
                    const std::vector<std::array<Point, 4>>& quads, int32_t page, RedactionResult& result,
                    std::vector<std::string>* left);

    PdfDocument& doc_;
    bool counted_ = false;
    bool countsComplete_ = true;
    int64_t countBudget_ = 0;
    std::unordered_map<int32_t, int32_t> placements_;
    std::unordered_set<int32_t> countedForms_;
    // Placements redacted (overwritten or removed), per original image.
    std::unordered_map<int32_t, int32_t> redacted_;
    std::vector<Pending> pending_;
    std::unordered_map<int32_t, size_t> pendingIndex_;
    std::vector<OldName> oldNames_;
    int32_t nameCounter_ = 0;
};

}  // namespace Vorn::Pagewright::Engine::RedactionEngine
