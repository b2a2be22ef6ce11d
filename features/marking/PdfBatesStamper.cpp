#include "features/marking/PdfBatesStamper.h"

#include <memory>
#include <optional>

#include "core/document/PdfDocument.h"
#include "core/security/EntryDocument.h"
#include "core/support/Exceptions.h"
#include "core/write/PdfUpdateWriter.h"
#include "core/write/WholeWriteWarning.h"
#include "features/marking/BatesStampEngine.h"

namespace Vorn::Pagewright {

using namespace Engine;

namespace {

constexpr const char* kBatesEncryptedRefusal =
    "Encrypted PDF files are not supported. Remove the password protection and try again.";

}  // namespace

namespace {

// Stamps the document, each page's record written as the page is done.
BatesStampResult StampDocument(PdfDocument& document, const BatesStampOptions& options, PdfUpdateWriter& writer,
                               bool& written) {
    BatesStampEngineResult engine = BatesStampEngine::StampDocument(document, options, &writer);

    BatesStampResult result;
    result.FirstNumber = engine.FirstNumber;
    result.LastNumber = engine.LastNumber;
    result.PagesStamped = engine.PagesStamped;
    result.DigitsUsed = engine.DigitsUsed;
    result.Warnings = engine.Warnings;

    written = writer.Finish(engine.ObjectModifications);
    AddLeftOutWarning(document, result.Warnings);
    return result;
}

// Opens the input and stamps it into the output (a path, or memory); a
// document that turns out to need a whole write is stamped again, holding
// its records for it.
BatesStampResult StampInput(const InputBytes& input, const std::optional<std::string>& outputPath,
                            const BatesStampOptions& options, Bytes* output) {
    for (const PdfUpdateWriter::Mode mode : {PdfUpdateWriter::Mode::Streaming, PdfUpdateWriter::Mode::Holding}) {
        std::unique_ptr<PdfDocument> document =
            EntryDocument::Open(input, {.Refusal = EncryptedRefusal{kBatesEncryptedRefusal}, .ReadByRange = true});
        PdfUpdateWriter writer(*document, outputPath, mode);
        bool written = false;
        BatesStampResult result = StampDocument(*document, options, writer, written);
        if (!written) continue;
        if (output) *output = writer.TakeBytes();
        return result;
    }
    throw InvalidOperationException("The update could not be written.");
}

}  // namespace

BatesStampResult PdfBatesStamper::Stamp(const std::string& inputPath, const std::string& outputPath,
                                        const BatesStampOptions* options) {
    EntryDocument::CheckPath(inputPath, "inputPath");
    EntryDocument::CheckPath(outputPath, "outputPath");
    // Mapped, and written through the file sink page by page: neither the
    // input nor the pages' new objects are held.
    const InputBytes input = EntryDocument::ReadInputFile(inputPath, "inputPath");
    return StampInput(input, outputPath, options ? *options : BatesStampOptions{}, nullptr);
}

std::pair<Bytes, BatesStampResult> PdfBatesStamper::StampCore(InputBytes bytes, const BatesStampOptions& options) {
    Bytes output;
    BatesStampResult result = StampInput(bytes, std::nullopt, options, &output);
    return {std::move(output), std::move(result)};
}

}  // namespace Vorn::Pagewright
