#include "features/marking/PdfWatermarker.h"

#include <functional>
#include <memory>

#include "core/security/EntryDocument.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/write/PdfWriter.h"
#include "core/write/WholeWriteWarning.h"
#include "features/marking/WatermarkEngine.h"

namespace Vorn::Pagewright {

using namespace Engine;

namespace {

std::unique_ptr<PdfDocument> OpenForWatermark(InputBytes input) {
    return EntryDocument::Open(
        std::move(input),
        {.Refusal = EncryptedRefusal{
             "Encrypted PDF files are not supported. Remove the password protection and try again."}});
}

// Marks the document and hands the update to write (null when nothing
// changed: the output is the input).
PdfWatermarkResult Watermark(PdfDocument& document, const std::u16string& text, const PdfWatermarkOptions& options,
                             const std::function<void(const PdfWriteOptions*)>& write) {
    const WatermarkEngineResult engine = WatermarkEngine::Apply(document, text, options);
    PdfWatermarkResult result;
    result.PagesWatermarked = engine.PagesWatermarked;
    result.TotalPages = document.PageCount();
    if (engine.StreamModifications.empty() && engine.ObjectModifications.empty()) {
        write(nullptr);
        return result;
    }
    const PdfWriteOptions update = PdfWriteOptions::Incremental(engine.StreamModifications, engine.ObjectModifications);
    write(&update);
    AddLeftOutWarning(document, result.Warnings);
    return result;
}

}  // namespace

PdfWatermarkResult PdfWatermarker::AddWatermark(const std::string& inputPath, const std::string& outputPath,
                                                const std::u16string& text, const PdfWatermarkOptions* options) {
    EntryDocument::CheckPath(inputPath, "inputPath");
    EntryDocument::CheckPath(outputPath, "outputPath");
    CheckText(text);
    // Mapped, and written through the file sink: the input is not held twice.
    auto document = OpenForWatermark(EntryDocument::ReadInputFile(inputPath, "inputPath"));
    const PdfWatermarkOptions defaults;
    return Watermark(*document, text, options ? *options : defaults, [&](const PdfWriteOptions* update) {
        if (update)
            PdfWriter::WriteFile(outputPath, *document, *update);
        else
            FileIO::WriteAllBytes(outputPath, document->Data);
    });
}

std::pair<Bytes, PdfWatermarkResult> PdfWatermarker::AddWatermarkCore(InputBytes input, const std::u16string& text,
                                                                      const PdfWatermarkOptions& options) {
    auto document = OpenForWatermark(std::move(input));
    Bytes output;
    PdfWatermarkResult result = Watermark(*document, text, options, [&](const PdfWriteOptions* update) {
        output = update ? PdfWriter::Write(*document, *update) : Bytes(document->Data.begin(), document->Data.end());
    });
    return {std::move(output), std::move(result)};
}

void PdfWatermarker::CheckText(const std::u16string& text) {
    if (text.empty()) throw ArgumentException(u"Watermark text cannot be null or empty.", u"text");
}

}  // namespace Vorn::Pagewright
