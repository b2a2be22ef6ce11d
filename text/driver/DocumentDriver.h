#pragma once

// Text replacement over a whole loaded (unencrypted) document: the selected
// pages in order, each page's content and the form XObjects it reaches
// (each form once per document), turned into ReplacedStream records with
// their details, plus the warnings and counts of the run. Writes nothing.
//
//   TextReplacerResult result = DocumentDriver::Replace(document, pairs, options);

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/fonts/FontCache.h"
#include "core/document/PdfPage.h"
#include "core/filters/BackgroundDeflater.h"
#include "core/objects/PdfDict.h"
#include "core/support/InsertionOrderedMap.h"
#include "text/model/FindReplacePair.h"
#include "text/model/PdfFindReplaceOptions.h"
#include "text/model/TextReplacerResult.h"
#include "text/replace/RunContext.h"

namespace Vorn::Pagewright::Engine {
class PdfDocument;
}

namespace Vorn::Pagewright::Engine::TextReplacer {

class DocumentDriver {
public:
    static TextReplacerResult Replace(PdfDocument& document, const std::vector<FindReplacePair>& pairs,
                                      const PdfFindReplaceOptions& options);

    DocumentDriver(PdfDocument& document, RunContext& run);
    DocumentDriver(const DocumentDriver&) = delete;
    DocumentDriver& operator=(const DocumentDriver&) = delete;

    // Every selected page in order, then the font bookkeeping of the run.
    void Run();
    // The form XObjects named by the page's (inherited) /Resources
    // /XObject, and those they name in turn; `drawn` holds the names the
    // page's content draws.
    void ProcessFormXObjects(const PdfPage& page, const InsertionOrderedSet<std::string>& drawn);

private:
    class PageFonts;
    void ReplacePage(const PdfPage& page);
    void SetNewContent(StreamModification& mod, const ContentOperatorList& operators, std::span<const uint8_t> source,
                       size_t index);
    void ProcessForms(const PdfPage& page, PageFonts& pageFonts, const std::shared_ptr<PdfDict>& xobjects,
                      const InsertionOrderedSet<std::string>& drawn, bool nested, int depth);
    // A page that draws a stream already rewritten for an earlier page.
    void NoteSharedRewrite(int32_t objectNumber, int32_t pageNumber);
    // One warning for each rewritten stream later pages draw as well.
    void WarnSharedRewrites();
    // Names the searches a reader finds only across the page's content and
    // the forms it draws (each searched alone).
    void WarnAcrossStreams(const PdfPage& page, size_t warningsBefore);
    // Once per font: a composite font whose text cannot be read.
    void WarnUnreadableFonts(int32_t pageNumber, const FontDecoder::FontMap& fonts);
    // Notes the forms a stream (drawn inside `open`, may be null) draws
    // inside an /ActualText sequence, by object number (their names looked
    // up in resources); forms drawn inside `open` itself carry no text of
    // their own.
    void NoteFormsInActualText(const ContentOperatorList& operators, const NamedActualTexts& named,
                               const ActualTextSpan* open, const std::shared_ptr<PdfDict>& resources);

    PdfDocument& document_;
    RunContext& run_;
    BackgroundDeflater deflater_;
    // Form XObjects already processed, by object number.
    InsertionOrderedSet<int32_t> visitedForms_;
    // Forms drawn inside an /ActualText sequence, with the first sequence
    // met (NoteFormsInActualText).
    std::unordered_map<int32_t, ActualTextSpan> drawnInActualText_;
    // Page content streams already searched: a stream shared by several
    // pages is searched and rewritten once, for the first of them.
    InsertionOrderedSet<int32_t> visitedContent_;
    // A stream (form or page content) whose rewrite replaced something: the
    // page it was rewritten for, the replacements it holds (with those of
    // the forms it draws), and the later pages that draw it too, where the
    // same replacements show and are not counted again.
    struct SharedRewrite {
        int32_t Page = 0;
        int32_t Count = 0;
        std::u16string Name;
        std::vector<int32_t> AlsoOn;
    };
    InsertionOrderedMap<int32_t, SharedRewrite> rewrites_;
    // Fonts already warned of by WarnUnreadableFonts.
    InsertionOrderedSet<const FontInfo*> unreadableWarned_;
    // The fonts page content and forms with their own resources are
    // replaced through, shared by all pages: they gain glyphs as
    // replacement needs them.
    FontCache pageFontCache_;
    // The fonts as the file has them, for forms drawn with the page's
    // resources (searched through their own code maps, never changed) and
    // the page analysis.
    FontCache fileFontCache_;
};

}  // namespace Vorn::Pagewright::Engine::TextReplacer
