// Writing the changed document. Page fonts that gained glyphs and fallback
// fonts for characters a page font lacks get their font objects from the
// font embedding; until then the changed streams alone are written.

#include "core/document/PdfDocument.h"
#include "core/write/PdfRewriter.h"
#include "text/driver/PdfFindReplacer.h"
#include "text/model/TextReplacerResult.h"

namespace Vorn::Pagewright {

Bytes PdfFindReplacer::EmbedReplacementFonts(Engine::PdfDocument& document, Engine::TextReplacerResult& result,
                                             const PdfFindReplaceOptions& options) {
    if (options.UseIncrementalUpdate) return Engine::PdfRewriter::WriteIncremental(document, result.StreamModifications);
    return Engine::PdfRewriter::WriteFull(document, result.StreamModifications);
}

}  // namespace Vorn::Pagewright
