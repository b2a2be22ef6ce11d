#include "features/marking/PdfStamper.h"

#include <functional>
#include <memory>

#include "core/security/EntryDocument.h"
#include "core/support/FileIO.h"
#include "core/write/PdfWriter.h"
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
    return Stamp(inputPath, outputPath, stampBytes, false, options);
}

namespace {

// Stamps the target and hands the update to write (null when nothing
// changed: the output is the input).
PdfStampResult StampDocument(PdfDocument& target, InputBytes stamp, bool overlay, const PdfStampOptions* options,
                             const std::function<void(const PdfWriteOptions*)>& write) {
    const PdfStampOptions defaults;
    const PdfStampOptions& opts = options ? *options : defaults;
    auto stampDoc = EntryDocument::Open(std::move(stamp), {.Refusal = EncryptedRefusal{"Stamp PDF is encrypted."}});
    const StampEngineResult engine =
        StampEngine::Apply(target, *stampDoc, opts.StampPageNumber, overlay, opts.PageRange, opts.Opacity);
    PdfStampResult result;
    result.PagesStamped = engine.PagesStamped;
    result.Warnings = engine.Warnings;
    if (engine.StreamModifications.empty() && engine.ObjectModifications.empty()) {
        write(nullptr);
        return result;
    }
    const PdfWriteOptions update = PdfWriteOptions::Incremental(engine.StreamModifications, engine.ObjectModifications);
    write(&update);
    AddLeftOutWarning(target, result.Warnings);
    return result;
}

std::unique_ptr<PdfDocument> OpenTarget(InputBytes target) {
    return EntryDocument::Open(std::move(target),
                               {.Refusal = EncryptedRefusal{"Encrypted PDF files are not supported."}});
}

}  // namespace

PdfStampResult PdfStamper::Stamp(const std::string& inputPath, const std::string& outputPath,
                                 const Bytes& stampBytes, bool overlay, const PdfStampOptions* options) {
    // Mapped, and written through the file sink: the input is not held twice.
    auto targetDoc = OpenTarget(FileIO::ReadInput(inputPath));
    return StampDocument(*targetDoc, stampBytes, overlay, options, [&](const PdfWriteOptions* update) {
        if (update)
            PdfWriter::WriteFile(outputPath, *targetDoc, *update);
        else
            FileIO::WriteAllBytes(outputPath, targetDoc->Data);
    });
}

std::pair<Bytes, PdfStampResult> PdfStamper::StampCore(InputBytes target, Bytes stamp, bool overlay,
                                                       const PdfStampOptions* options) {
    auto targetDoc = OpenTarget(std::move(target));
    Bytes output;
    PdfStampResult result =
        StampDocument(*targetDoc, std::move(stamp), overlay, options, [&](const PdfWriteOptions* update) {
            output = update ? PdfWriter::Write(*targetDoc, *update)
                            : Bytes(targetDoc->Data.begin(), targetDoc->Data.end());
        });
    return {std::move(output), std::move(result)};
}

}  // namespace Vorn::Pagewright
