#pragma once

// Rewrites a PDF file as a new file with the same object numbers:
// Flate-compresses streams without a filter, drops objects that duplicate a
// lower-numbered one, downsamples large 8-bit images and, on request, leaves
// out the document information. With CompressStreams, ASCII85 and ASCIIHex
// encodings in front of a stream's filters are decoded away, and objects
// other than streams go into object streams behind a cross-reference stream
// (PDF 1.5).
//
//   PdfOptimizeResult r = PdfOptimizer::Optimize("in.pdf", "out.pdf", PdfOptimizeOptions{});
//
// Every object is written with generation 0: a reference (n, g) becomes
// (kept n, 0) when g is the generation of n's entry, and null when it is not
// (it named no object). Object streams, cross-reference streams, dropped
// duplicates and free entries leave gaps in the numbering.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Bytes.h"
#include "core/support/InsertionOrderedMap.h"
#include "operations/optimize/DuplicateObjectFinder.h"
#include "operations/optimize/PdfOptimizeOptions.h"
#include "operations/optimize/PdfOptimizeResult.h"

namespace Vorn::Pagewright {

namespace Engine {
class PdfDocumentWriter;
}  // namespace Engine

class PdfOptimizer {
public:
    // ArgumentNullException "inputPath", then "outputPath", for an empty
    // path, before the file is read; NotSupportedException for an encrypted
    // file. Writes the output and fills the counts and the four sizes.
    static PdfOptimizeResult Optimize(const std::string& inputPath, const std::string& outputPath,
                                      const std::optional<PdfOptimizeOptions>& options = std::nullopt);

    struct Optimized {
        Bytes Data;
        // The counts; the sizes are left 0.
        PdfOptimizeResult Result;
    };
    static Optimized OptimizeCore(Bytes bytes, const PdfOptimizeOptions& options);

    // How references are rewritten for the new file: the duplicate map and
    // the cross-reference map whose generations the references must match.
    struct ReferenceRemap {
        const Engine::DuplicateMap& Duplicates;
        const Engine::PdfDocument::XrefMap& Xref;
    };
    // The object with every reference rewritten (see above); the same object
    // when nothing inside changes. A stream keeps its data and resolver.
    static Engine::PdfObjPtr RemapReferences(const Engine::PdfObjPtr& obj, const ReferenceRemap& remap);
    // One reference: (kept number, 0), null for a generation that is not its
    // entry's, unchanged for a number without an entry in use.
    static Engine::PdfObjPtr RemapReference(const std::shared_ptr<Engine::PdfRef>& ref,
                                            const ReferenceRemap& remap);

    struct DownsampleCandidates {
        InsertionOrderedSet<int32_t> Numbers;
        int32_t TargetWidth = 0;
        int32_t TargetHeight = 0;
    };
    // Images named by a page's own /Resources /XObject (each object once):
    // 8 bits per component, first filter none or FlateDecode, wider or
    // taller than the target, which is the largest page (from 612 x 792) at
    // `dpi` pixels per 72 points, truncated.
    static DownsampleCandidates FindDownsampleCandidates(Engine::PdfDocument& document, int32_t dpi);
    // Writes the image at the target size (Flate-compressed, new /Width and
    // /Height) and counts it; false, writing nothing, when it cannot or need
    // not be made smaller.
    static bool DownsampleImage(Engine::PdfDocumentWriter& writer, int32_t number, const Engine::PdfStream& stream,
                                int32_t targetWidth, int32_t targetHeight, PdfOptimizeResult& result);
    // From /ColorSpace as stored: 1 for DeviceGray, CalGray and Separation
    // arrays, 3 for DeviceRGB and CalRGB, 4 for DeviceCMYK, else 0.
    static int32_t GetColorComponents(const Engine::PdfDict& image);
    // Downsampled when a candidate, Flate-compressed when unfiltered and not
    // empty (with CompressStreams), else written as stored.
    static void WriteStreamObject(Engine::PdfDocumentWriter& writer, int32_t number, const Engine::PdfStream& stream,
                                  const PdfOptimizeOptions& options, PdfOptimizeResult& result,
                                  const DownsampleCandidates* candidates);
};

}  // namespace Vorn::Pagewright
