#include "features/marking/PdfBatesStamper.h"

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

BatesStampResult PdfBatesStamper::Stamp(const std::string& inputPath, const std::string& outputPath,
                                        const BatesStampOptions* options) {
    EntryDocument::CheckPath(inputPath, "inputPath");
    EntryDocument::CheckPath(outputPath, "outputPath");
    Bytes bytes = EntryDocument::ReadFile(inputPath, "inputPath");
    auto [output, result] = StampCore(std::move(bytes), options ? *options : BatesStampOptions{});
    FileIO::WriteAllBytes(outputPath, output);
    return result;
}

std::pair<Bytes, BatesStampResult> PdfBatesStamper::StampCore(Bytes bytes, const BatesStampOptions& options) {
    std::unique_ptr<PdfDocument> document =
        EntryDocument::Open(std::move(bytes), {.Refusal = EncryptedRefusal{kBatesEncryptedRefusal}});
    BatesStampEngineResult engine = BatesStampEngine::StampDocument(*document, options);

    BatesStampResult result;
    result.FirstNumber = engine.FirstNumber;
    result.LastNumber = engine.LastNumber;
    result.PagesStamped = engine.PagesStamped;
    result.DigitsUsed = engine.DigitsUsed;
    result.Warnings = engine.Warnings;

    Bytes output = PdfWriter::Write(*document, PdfWriteOptions::Incremental(engine.StreamModifications,
                                                                                       engine.ObjectModifications));
    AddLeftOutWarning(*document, result.Warnings);
    return {std::move(output), std::move(result)};
}

}  // namespace Vorn::Pagewright
