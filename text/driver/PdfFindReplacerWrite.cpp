// Writing the changed document: the changed streams, and the font objects of
// page fonts that gained glyphs and of the fallback fonts the new text uses.

#include <utility>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/support/FileIO.h"
#include "core/write/PdfWriter.h"
#include "text/driver/FontEmbedding.h"
#include "text/driver/PdfFindReplacer.h"
#include "text/model/TextReplacerResult.h"

namespace Vorn::Pagewright {

namespace {

struct Changes {
    std::vector<Engine::StreamModification> Streams;
    std::vector<Engine::ObjectModification> Objects;
};

// The font objects to write, and the stream modifications (their data moved
// out of the result: the writers take the modifications alone).
Changes TakeChanges(Engine::PdfDocument& document, Engine::TextReplacerResult& result,
                    const PdfFindReplaceOptions& options) {
    Changes changes;
    Engine::FontEmbedding::UpdateGlyphAddedFonts(document, result, changes.Objects);
    Engine::FontEmbedding::EmbedFallbackFonts(document, result, options.EmbedFallbackFonts, changes.Objects);
    changes.Streams.reserve(result.StreamModifications.size());
    for (Engine::ReplacedStream& stream : result.StreamModifications)
        changes.Streams.push_back(std::move(stream.Modification));
    return changes;
}

Bytes WriteFull(Engine::PdfDocument& document, const Changes& changes) {
    if (!changes.Objects.empty())
        return Engine::PdfWriter::Write(document, Engine::PdfWriteOptions::Full(changes.Streams, changes.Objects));
    return Engine::PdfWriter::Write(document, Engine::PdfWriteOptions::Full(changes.Streams));
}

}  // namespace

Bytes PdfFindReplacer::EmbedReplacementFonts(Engine::PdfDocument& document, Engine::TextReplacerResult& result,
                                             const PdfFindReplaceOptions& options) {
    const Changes changes = TakeChanges(document, result, options);
    if (options.UseIncrementalUpdate)
        return Engine::PdfWriter::Write(document, Engine::PdfWriteOptions::Incremental(changes.Streams, changes.Objects));
    return WriteFull(document, changes);
}

void PdfFindReplacer::WriteReplacement(const std::string& outputPath, Engine::PdfDocument& document,
                                       Engine::TextReplacerResult& result, const PdfFindReplaceOptions& options) {
    const Changes changes = TakeChanges(document, result, options);
    if (options.UseIncrementalUpdate) {
        // The input leaves straight from the document, then what is appended.
        Engine::PdfWriter::WriteFile(outputPath, document,
                                     Engine::PdfWriteOptions::Incremental(changes.Streams, changes.Objects));
        return;
    }
    if (!changes.Objects.empty())
        Engine::PdfWriter::WriteFile(outputPath, document, Engine::PdfWriteOptions::Full(changes.Streams, changes.Objects));
    else
        Engine::PdfWriter::WriteFile(outputPath, document, Engine::PdfWriteOptions::Full(changes.Streams));
}

}  // namespace Vorn::Pagewright
