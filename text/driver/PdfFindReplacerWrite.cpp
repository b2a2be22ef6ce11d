// Writing the changed document: the changed streams, and the font objects of
// page fonts that gained glyphs and of the fallback fonts the new text uses.

#include <utility>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/write/PdfRewriter.h"
#include "text/driver/FontEmbedding.h"
#include "text/driver/PdfFindReplacer.h"
#include "text/model/TextReplacerResult.h"

namespace Vorn::Pagewright {

Bytes PdfFindReplacer::EmbedReplacementFonts(Engine::PdfDocument& document, Engine::TextReplacerResult& result,
                                             const PdfFindReplaceOptions& options) {
    std::vector<Engine::ObjectModification> objects;
    Engine::FontEmbedding::UpdateGlyphAddedFonts(document, result, objects);
    Engine::FontEmbedding::EmbedFallbackFonts(document, result, options.EmbedFallbackFonts, objects);

    // The writers take the modifications alone; their data moves to them.
    std::vector<Engine::StreamModification> modifications;
    modifications.reserve(result.StreamModifications.size());
    for (Engine::ReplacedStream& stream : result.StreamModifications)
        modifications.push_back(std::move(stream.Modification));
    if (!objects.empty()) {
        if (options.UseIncrementalUpdate)
            return Engine::PdfRewriter::WriteIncrementalWithObjectMods(document, modifications, objects);
        return Engine::PdfRewriter::WriteFullWithObjectMods(document, modifications, objects);
    }
    if (options.UseIncrementalUpdate) return Engine::PdfRewriter::WriteIncremental(document, modifications);
    return Engine::PdfRewriter::WriteFull(document, modifications);
}

}  // namespace Vorn::Pagewright
