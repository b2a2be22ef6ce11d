#include "features/marking/PdfStamper.h"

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

PdfStampResult PdfStamper::Stamp(const std::string& inputPath, const std::string& outputPath,
                                 const Bytes& stampBytes, bool overlay, const PdfStampOptions* options) {
    Bytes input = FileIO::ReadAllBytes(inputPath);
    auto [output, result] = StampCore(std::move(input), stampBytes, overlay, options);
    FileIO::WriteAllBytes(outputPath, output);
    return result;
}

std::pair<Bytes, PdfStampResult> PdfStamper::StampCore(Bytes target, Bytes stamp, bool overlay,
                                                       const PdfStampOptions* options) {
    const PdfStampOptions defaults;
    const PdfStampOptions& opts = options ? *options : defaults;
    auto targetDoc =
        EntryDocument::Open(std::move(target), {.Refusal = EncryptedRefusal{"Encrypted PDF files are not supported."}});
    auto stampDoc = EntryDocument::Open(std::move(stamp), {.Refusal = EncryptedRefusal{"Stamp PDF is encrypted."}});
    const StampEngineResult engine =
        StampEngine::Apply(*targetDoc, *stampDoc, opts.StampPageNumber, overlay, opts.PageRange, opts.Opacity);
    PdfStampResult result;
    result.PagesStamped = engine.PagesStamped;
    if (engine.StreamModifications.empty() && engine.ObjectModifications.empty()) return {targetDoc->Data, result};
    Bytes output =
        PdfWriter::Write(*targetDoc, PdfWriteOptions::Incremental(engine.StreamModifications, engine.ObjectModifications));
    AddLeftOutWarning(*targetDoc, result.Warnings);
    return {std::move(output), std::move(result)};
}

}  // namespace Vorn::Pagewright
