// Writing the changed document. Page fonts that gained glyphs and fallback
// fonts for characters a page font lacks get their font objects from the
// font embedding; until then the changed streams alone are written.

#include <utility>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/write/PdfRewriter.h"
#include "text/driver/PdfFindReplacer.h"
#include "text/model/TextReplacerResult.h"

namespace Vorn::Pagewright {

Bytes PdfFindReplacer::EmbedReplacementFonts(Engine::PdfDocument& document, Engine::TextReplacerResult& result,
                                             const PdfFindReplaceOptions& options) {
    // The writers take the modifications alone; their data moves to them.
    std::vector<Engine::StreamModification> modifications;
    modifications.reserve(result.StreamModifications.size());
    for (Engine::ReplacedStream& stream : result.StreamModifications)
        modifications.push_back(std::move(stream.Modification));
    if (options.UseIncrementalUpdate) return Engine::PdfRewriter::WriteIncremental(document, modifications);
    return Engine::PdfRewriter::WriteFull(document, modifications);
}

}  // namespace Vorn::Pagewright
