#include "features/marking/PdfWatermarker.h"

#include "core/security/EntryDocument.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/write/PdfWriter.h"
#include "core/write/WholeWriteWarning.h"
#include "features/marking/WatermarkEngine.h"

namespace Vorn::Pagewright {

using namespace Engine;

PdfWatermarkResult PdfWatermarker::AddWatermark(const std::string& inputPath, const std::string& outputPath,
                                                const std::u16string& text, const PdfWatermarkOptions* options) {
    EntryDocument::CheckPath(inputPath, "inputPath");
    EntryDocument::CheckPath(outputPath, "outputPath");
    CheckText(text);
    Bytes input = EntryDocument::ReadFile(inputPath, "inputPath");
    const PdfWatermarkOptions defaults;
    auto [output, result] = AddWatermarkCore(std::move(input), text, options ? *options : defaults);
    FileIO::WriteAllBytes(outputPath, output);
    return result;
}

std::pair<Bytes, PdfWatermarkResult> PdfWatermarker::AddWatermarkCore(Bytes input, const std::u16string& text,
                                                                      const PdfWatermarkOptions& options) {
    auto document = EntryDocument::Open(
        std::move(input),
        {.Refusal = EncryptedRefusal{
             "Encrypted PDF files are not supported. Remove the password protection and try again."}});
    const WatermarkEngineResult engine = WatermarkEngine::Apply(*document, text, options);
    PdfWatermarkResult result;
    result.PagesWatermarked = engine.PagesWatermarked;
    result.TotalPages = document->PageCount();
    if (engine.StreamModifications.empty() && engine.ObjectModifications.empty()) {
        return {document->Data, result};
    }
    Bytes output =
        PdfWriter::Write(*document, PdfWriteOptions::Incremental(engine.StreamModifications, engine.ObjectModifications));
    AddLeftOutWarning(*document, result.Warnings);
    return {std::move(output), std::move(result)};
}

void PdfWatermarker::CheckText(const std::u16string& text) {
    if (text.empty()) throw ArgumentException(u"Watermark text cannot be null or empty.", u"text");
}

}  // namespace Vorn::Pagewright
