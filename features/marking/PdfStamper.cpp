/*
 * Draws one page of a stamp PDF over or under the pages of a target and writes the target's update
 * to a file or to memory. The entry points meet in StampInput, which opens the target, ties a
 * PdfUpdateWriter to it and has StampDocument run the engine and finish the writer. The `written`
 * flag steers the loop: a pass that Finish does not complete is dropped, and the next mode starts
 * from a freshly opened target.
 */
#include "features/marking/PdfStamper.h"

#include <memory>
#include <optional>

#include "core/security/EntryDocument.h"
#include "core/support/FileIO.h"
#include "core/support/Exceptions.h"
#include "core/write/PdfUpdateWriter.h"
#include "core/write/WholeWriteWarning.h"
#include "features/marking/StampEngine.h"

namespace Vorn::Pagewright {

using namespace Engine;

PdfStampResult PdfStamper::StampOverlay(const std::string& inputPath, const std::string& outputPath,
                                        const Bytes& stampBytes, const PdfStampOptions* options) {
    return Stamp(inputPath, outputPath, stampBytes, true, options);
}

PdfStampResult PdfStamper::StampUnderlay(const std::string& inputPath, const std::string& outputPath,
                                         const Bytes& stampBytes, const PdfStampOptions* options) {
    // The stamp goes before the page's content, so the page paints over it; the q and Q around the
    // prepared stamp keep its state off the page.
    return Stamp(inputPath, outputPath, stampBytes, false, options);
}

namespace {

// Stamps the target, each page's records written as the page is done.
PdfStampResult StampDocument(PdfDocument& target, const InputBytes& stamp, bool overlay,
                             const PdfStampOptions& opts, PdfUpdateWriter& writer, bool& written) {
    // Opened after the target, so when both are encrypted the target's refusal is the one thrown.
    auto stampDoc = EntryDocument::Open(stamp, {.Refusal = EncryptedRefusal{"Stamp PDF is encrypted."}});
    const StampEngineResult engine = StampEngine::Apply(target, *stampDoc, opts.StampPageNumber, overlay,
                                                        opts.PageRange, opts.Opacity, &writer);
    PdfStampResult result;
    result.PagesStamped = engine.PagesStamped;
    result.Warnings = engine.Warnings;
    // The page records went to the writer during Apply; what is left are the copied stamp
    // resources those pages refer to.
    written = writer.Finish(engine.ObjectModifications);
    if (writer.Count() != 0 || !engine.ObjectModifications.empty()) AddLeftOutWarning(target, result.Warnings);
    return result;
}

// Takes its own InputBytes, so the caller's stays usable for a second pass.
std::unique_ptr<PdfDocument> OpenTarget(InputBytes target) {
    return EntryDocument::Open(std::move(target),
                               {.Refusal = EncryptedRefusal{"Encrypted PDF files are not supported."},
                                .ReadByRange = true});
}

// Opens the target and stamps it into the output (a path, or memory); a
// document that turns out to need a whole write is stamped again, holding
// its records for it.
PdfStampResult StampInput(const InputBytes& target, const InputBytes& stamp, bool overlay,
                          const PdfStampOptions* options, const std::optional<std::string>& outputPath,
                          Bytes* output) {
    // A named local, since `opts` is a reference and must outlive both passes.
    const PdfStampOptions defaults;
    const PdfStampOptions& opts = options ? *options : defaults;
    for (const PdfUpdateWriter::Mode mode : {PdfUpdateWriter::Mode::Streaming, PdfUpdateWriter::Mode::Holding}) {
        auto targetDoc = OpenTarget(target);
        PdfUpdateWriter writer(*targetDoc, outputPath, mode);
        bool written = false;
        PdfStampResult result = StampDocument(*targetDoc, stamp, overlay, opts, writer, written);
        // The dropped pass takes its result along, so page counts and warnings are not doubled.
        if (!written) continue;
        if (output) *output = writer.TakeBytes();
        return result;
    }
    throw InvalidOperationException("The update could not be written.");
}

}  // namespace

PdfStampResult PdfStamper::Stamp(const std::string& inputPath, const std::string& outputPath,
                                 const Bytes& stampBytes, bool overlay, const PdfStampOptions* options) {
    // Mapped, and written through the file sink page by page: neither the
    // input nor the pages' new objects are held.
    const InputBytes target = FileIO::ReadInput(inputPath);
    return StampInput(target, stampBytes, overlay, options, outputPath, nullptr);
}

std::pair<Bytes, PdfStampResult> PdfStamper::StampCore(InputBytes target, Bytes stamp, bool overlay,
                                                       const PdfStampOptions* options) {
    Bytes output;
    // Without a path the writer works in memory, and `output` is filled from TakeBytes.
    PdfStampResult result = StampInput(target, std::move(stamp), overlay, options, std::nullopt, &output);
    return {std::move(output), std::move(result)};
}

}  // namespace Vorn::Pagewright
