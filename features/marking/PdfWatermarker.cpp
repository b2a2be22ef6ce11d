#include "features/marking/PdfWatermarker.h"

#include <memory>
#include <optional>

#include "core/security/EntryDocument.h"
#include "core/support/Exceptions.h"
#include "core/write/PdfUpdateWriter.h"
#include "core/write/WholeWriteWarning.h"
#include "features/marking/WatermarkEngine.h"

namespace Vorn::Pagewright {

using namespace Engine;

namespace {

std::unique_ptr<PdfDocument> OpenForWatermark(InputBytes input) {
    return EntryDocument::Open(
        std::move(input),
        {.Refusal = EncryptedRefusal{
             "Encrypted PDF files are not supported. Remove the password protection and try again."},
         .ReadByRange = true});
}

// Marks the document, each page's record written as the page is done.
PdfWatermarkResult Watermark(PdfDocument& document, const std::u16string& text, const PdfWatermarkOptions& options,
                             PdfUpdateWriter& writer, bool& written) {
    const WatermarkEngineResult engine = WatermarkEngine::Apply(document, text, options, &writer);
    PdfWatermarkResult result;
    result.PagesWatermarked = engine.PagesWatermarked;
    result.TotalPages = document.Pages.Filled() ? document.PageCount() : engine.TotalPages;
    written = writer.Finish(engine.ObjectModifications);
    if (writer.Count() != 0 || !engine.ObjectModifications.empty()) AddLeftOutWarning(document, result.Warnings);
    return result;
}

// Opens the input and marks it into the output (a path, or memory); a
// document that turns out to need a whole write is marked again, holding
// its records for it.
PdfWatermarkResult WatermarkInput(const InputBytes& input, const std::optional<std::string>& outputPath,
                                  const std::u16string& text, const PdfWatermarkOptions& options, Bytes* output) {
    for (const PdfUpdateWriter::Mode mode : {PdfUpdateWriter::Mode::Streaming, PdfUpdateWriter::Mode::Holding}) {
        auto document = OpenForWatermark(input);
        PdfUpdateWriter writer(*document, outputPath, mode);
        bool written = false;
        PdfWatermarkResult result = Watermark(*document, text, options, writer, written);
        if (!written) continue;
        if (output) *output = writer.TakeBytes();
        return result;
    }
    throw InvalidOperationException("The update could not be written.");
}

}  // namespace

PdfWatermarkResult PdfWatermarker::AddWatermark(const std::string& inputPath, const std::string& outputPath,
                                                const std::u16string& text, const PdfWatermarkOptions* options) {
    EntryDocument::CheckPath(inputPath, "inputPath");
    EntryDocument::CheckPath(outputPath, "outputPath");
    CheckText(text);
    // Mapped, and written through the file sink page by page: neither the
    // input nor the pages' new objects are held.
    const InputBytes input = EntryDocument::ReadInputFile(inputPath, "inputPath");
    const PdfWatermarkOptions defaults;
    return WatermarkInput(input, outputPath, text, options ? *options : defaults, nullptr);
}

std::pair<Bytes, PdfWatermarkResult> PdfWatermarker::AddWatermarkCore(InputBytes input, const std::u16string& text,
                                                                      const PdfWatermarkOptions& options) {
    Bytes output;
    PdfWatermarkResult result = WatermarkInput(input, std::nullopt, text, options, &output);
    return {std::move(output), std::move(result)};
}

void PdfWatermarker::CheckText(const std::u16string& text) {
    if (text.empty()) throw ArgumentException(u"Watermark text cannot be null or empty.", u"text");
}

}  // namespace Vorn::Pagewright
