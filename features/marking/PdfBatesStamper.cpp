#include "features/marking/PdfBatesStamper.h"

#include <functional>
#include <memory>

#include "core/document/PdfDocument.h"
#include "core/security/EntryDocument.h"
#include "core/support/FileIO.h"
#include "core/write/PdfWriter.h"
#include "core/write/WholeWriteWarning.h"
#include "features/marking/BatesStampEngine.h"

namespace Vorn::Pagewright {

using namespace Engine;

namespace {

constexpr const char* kBatesEncryptedRefusal =
    "Encrypted PDF files are not supported. Remove the password protection and try again.";

}  // namespace

namespace {

// Stamps the document and hands the update to write.
BatesStampResult StampDocument(PdfDocument& document, const BatesStampOptions& options,
                               const std::function<void(const PdfWriteOptions&)>& write) {
    BatesStampEngineResult engine = BatesStampEngine::StampDocument(document, options);

    BatesStampResult result;
    result.FirstNumber = engine.FirstNumber;
    result.LastNumber = engine.LastNumber;
    result.PagesStamped = engine.PagesStamped;
    result.DigitsUsed = engine.DigitsUsed;
    result.Warnings = engine.Warnings;

    write(PdfWriteOptions::Incremental(engine.StreamModifications, engine.ObjectModifications));
    AddLeftOutWarning(document, result.Warnings);
    return result;
}

}  // namespace

BatesStampResult PdfBatesStamper::Stamp(const std::string& inputPath, const std::string& outputPath,
                                        const BatesStampOptions* options) {
    EntryDocument::CheckPath(inputPath, "inputPath");
    EntryDocument::CheckPath(outputPath, "outputPath");
    // Mapped, and written through the file sink: the input is not held twice.
    std::unique_ptr<PdfDocument> document = EntryDocument::Open(
        EntryDocument::ReadInputFile(inputPath, "inputPath"), {.Refusal = EncryptedRefusal{kBatesEncryptedRefusal}});
    return StampDocument(*document, options ? *options : BatesStampOptions{},
                         [&](const PdfWriteOptions& update) { PdfWriter::WriteFile(outputPath, *document, update); });
}

std::pair<Bytes, BatesStampResult> PdfBatesStamper::StampCore(InputBytes bytes, const BatesStampOptions& options) {
    std::unique_ptr<PdfDocument> document =
        EntryDocument::Open(std::move(bytes), {.Refusal = EncryptedRefusal{kBatesEncryptedRefusal}});
    Bytes output;
    BatesStampResult result = StampDocument(
        *document, options, [&](const PdfWriteOptions& update) { output = PdfWriter::Write(*document, update); });
    return {std::move(output), std::move(result)};
}

}  // namespace Vorn::Pagewright
