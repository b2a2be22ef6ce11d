// Text replacement over a whole document: the selected pages in order, each
// page's content stream and the form XObjects it reaches, turned into
// StreamModification records with their counts, details and warnings.

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "content/cjk/CjkFontLocator.h"
#include "content/fonts/FontDecoder.h"
#include "content/stream/ContentStreamParser.h"
#include "core/document/PdfDocument.h"
#include "core/support/Exceptions.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "text/analysis/PageContentAnalyzer.h"
#include "text/replace/TextReplacer.h"
#include "text/serialize/ContentSerializer.h"

namespace Vorn::Pagewright::Engine {

namespace {

// Forms nested deeper than this below a page are not followed: the visited
// set ends every cycle, this bounds a long chain of distinct forms.
constexpr int kMaxFormNesting = 1000;

// Image coverage above which an invisible text layer is taken for the OCR
// layer of a scanned page.
constexpr double kScannedImageCoverage = 0.4;

// Stops at INT32_MAX, because overflowing a signed int is undefined behaviour.
void AddOne(int32_t& counter) {
    if (counter < INT32_MAX) ++counter;
}

std::u16string PagePrefix(int32_t pageNumber) {
    return u"Page " + Text::Latin1ToU16(Numbers::FormatInt(pageNumber)) + u": ";
}

std::u16string InvisibleLayerWarning(int32_t pageNumber) {
    return PagePrefix(pageNumber) +
           u"the replaced text is part of an invisible OCR text layer behind a scanned image. Search and copy now "
           u"return the replacement, but the visible page pixels were NOT changed \u2014 route this document through "
           u"image redaction/OCR to change what the page displays.";
}

// The form fonts fall back on: the page's own, read once per page and
// outside the document's font cache.
class PageFontsOnDemand {
public:
    PageFontsOnDemand(PdfDocument& doc, const PdfPage& page) : doc_(doc), page_(page) {}
    // The fonts are read on the first call and the same map is returned after that, so a page
    // whose forms all bring their own Resources never pays for it. The reference stays valid only
    // as long as this object lives.
    const FontDecoder::FontMap& Get() {
        if (!fonts_) fonts_ = FontDecoder::GetPageFonts(doc_, page_);
        return *fonts_;
    }

private:
    PdfDocument& doc_;
    const PdfPage& page_;
    std::optional<FontDecoder::FontMap> fonts_;
};

// What one page's form walk shares across all its recursion levels. Almost everything is held by
// reference, so a FormWalk must not outlive the call that builds it.
struct FormWalk {
    PdfDocument& doc;
    const PdfPage& page;
    const std::vector<FindReplacePair>& pairs;
    const PdfFindReplaceOptions& options;
    TextReplacerResult& result;
    // Object numbers of forms already taken. Replace passes the same set for every page, so a form
    // used on several pages is rewritten once and reported under the first page that reaches it.
    TextReplacer::VisitedSet& visited;
    // Not null here: both entry points substitute a context of their own when the caller gives
    // none.
    MatchContext* context;
    PageFontsOnDemand pageFonts;
};

// Walks the forms of one XObject dictionary depth first: each new form is decoded, parsed, run
// through ReplaceInStream and recorded, then the forms in its own resources follow. The page's
// direct forms have depth 1. nested only selects the wording of the warnings.
void ProcessForms(FormWalk& walk, const std::shared_ptr<PdfDict>& xobjects, bool nested, int depth) {
    if (!xobjects || depth > kMaxFormNesting) return;
    const int32_t pageNumber = walk.page.PageNumber;
    // Entries are read from a copy of the keys: a form may be reached again
    // through itself while this dictionary is being enumerated.
    for (const std::string& key : xobjects->Entries.Keys()) {
        // Only indirect entries can be handled, since both the visited set and the modification's
        // StreamRef need an object number.
        const auto ref = As<PdfRef>(xobjects->Get(key));
        if (!ref || walk.visited.Contains(ref->ObjectNumber)) continue;
        const auto stream = As<PdfStream>(walk.doc.ResolveObject(*ref));
        if (!stream || stream->Dict->GetName("Subtype") != std::optional<std::string>("Form")) continue;
        // Marked before decoding and before the recursion below: a form that reaches itself finds
        // its number here and is skipped. A form whose filter is unsupported is also warned about
        // only once.
        walk.visited.TryAdd(ref->ObjectNumber, Empty{});

        Bytes data;
        try {
            data = stream->GetDecodedData();
        } catch (const NotSupportedException& e) {
            walk.result.Warnings.push_back(PagePrefix(pageNumber) + (nested ? u"nested XObject /" : u"XObject /") +
                                           Text::Latin1ToU16(key) + u" has unsupported filter, skipped (" +
                                           e.Message() + u")");
            continue;
        }
        if (data.empty()) continue;

        const auto resources = As<PdfDict>(walk.doc.Resolve(stream->Dict->Get("Resources")));
        FontDecoder::FontMap ownFonts;
        if (resources) ownFonts = FontDecoder::GetFonts(&walk.doc, resources);
        // A form with Resources uses its own fonts alone, even if that map is empty; the page's
        // fonts stand in only when Resources is missing. ownFonts is declared outside the branch
        // so that this reference stays valid.
        const FontDecoder::FontMap& fonts = resources ? ownFonts : walk.pageFonts.Get();

        ContentOperatorList operators = ContentStreamParser::Parse(data);
        std::vector<PdfReplacementDetail> details;
        // No document and a page width of 0 are passed for forms. Without a document
        // ReplaceInStream decodes strings with DecodeText and can set LossyEncoding, which is
        // reported below.
        const TextReplacer::StreamOutcome outcome =
            TextReplacer::ReplaceInStream(operators, fonts, walk.pairs, walk.options, pageNumber, details,
                                          walk.result, nullptr, 0, walk.context);
        if (outcome.Changed) {
            StreamModification mod;
            mod.StreamRef = MakeObj<PdfRef>(ref->ObjectNumber, ref->Generation);
            mod.Data = ContentSerializer::SerializeContent(operators, data);
            mod.PageNumber = pageNumber;
            mod.ReplacementCount = static_cast<int32_t>(std::min<size_t>(details.size(), INT32_MAX));
            mod.ReplacementDetails = details;
            mod.PreviousDict = stream->Dict;
            walk.result.StreamModifications.push_back(std::move(mod));
            // Counts one per rewritten form, in addition to the one Replace counts for the page
            // content: changed content plus two changed forms adds 3.
            AddOne(walk.result.PagesModified);
        }
        if (outcome.LossyEncoding)
            walk.result.Warnings.push_back(PagePrefix(pageNumber) + (nested ? u"nested XObject /" : u"XObject /") +
                                           Text::Latin1ToU16(key) +
                                           u": replacement text has characters its font cannot show");
        // Added even when the form did not change: without styling, a pair whose replacement
        // equals its match yields a detail but no modification.
        walk.result.Details.insert(walk.result.Details.end(), details.begin(), details.end());

        if (resources) {
            if (auto inner = As<PdfDict>(walk.doc.Resolve(resources->Get("XObject"))))
                ProcessForms(walk, inner, true, depth + 1);
        }
    }
}

// The page's fonts, each font dictionary shared with earlier pages through
// the cache (keyed by the font dictionary's object number).
FontDecoder::FontMap PageFontsThroughCache(PdfDocument& doc, const PdfPage& page,
                                           InsertionOrderedMap<int32_t, FontInfoPtr>& cache) {
    // The page's font map is still built each time; the cache then swaps in the FontInfo of the
    // first page that met the same font object. Glyph additions made on different pages so collect
    // in one object, which Replace reads at the end. Fonts without a FontRef stay out of the
    // cache.
    FontDecoder::FontMap fonts = FontDecoder::GetPageFonts(doc, page);
    for (auto& [name, font] : fonts) {
        if (!font || !font->FontRef) continue;
        const int32_t number = font->FontRef->ObjectNumber;
        if (const FontInfoPtr* cached = cache.Find(number))
            font = *cached;
        else
            cache.Set(number, font);
    }
    return fonts;
}

}  // namespace

// Handles each selected page in a fixed order: its content stream, then the page object record for
// fallback fonts, then its forms. The results are gathered as modification records, and fonts that
// gained glyphs are listed after the last page.
TextReplacerResult TextReplacer::Replace(PdfDocument& doc, const std::vector<FindReplacePair>& pairs,
                                         const PdfFindReplaceOptions& options) {
    TextReplacerResult result;
    const std::vector<FindReplacePair> pairList = pairs;
    CjkFontLocator::SetUserFont(options.CjkFontPath, options.CjkFontIndex);
    VisitedSet visited;
    // Page content streams already searched: a stream shared by several
    // pages is searched and rewritten once, for the first of them.
    VisitedSet visitedContent;
    InsertionOrderedMap<int32_t, FontInfoPtr> fontCache;
    MatchContext context(&result.Warnings);

    for (const PdfPage& page : doc.Pages) {
        const int32_t pageNumber = page.PageNumber;
        // PageRange is a list of page numbers, not a pair of bounds: {2, 5} selects pages 2 and 5
        // but not 3 or 4. Without it every page is taken; an empty list selects none.
        if (options.PageRange &&
            std::find(options.PageRange->begin(), options.PageRange->end(), pageNumber) == options.PageRange->end())
            continue;
        // Counted before the content is read, so pages that are empty or cannot be decoded count
        // as searched too.
        AddOne(result.PagesSearched);

        Bytes content;
        try {
            content = doc.GetPageContent(page);
        } catch (const NotSupportedException& e) {
            result.Warnings.push_back(PagePrefix(pageNumber) + u"unsupported content stream filter, skipped (" +
                                      e.Message() + u")");
            continue;
        }
        // Leaves the page altogether, so its forms are not visited either.
        if (content.empty()) continue;

        const std::optional<PdfRef> contentRef = doc.GetPageContentRef(page);
        // Content without a reference of its own cannot be recognised again and is walked each
        // time. A page whose stream was seen still goes on to its forms below, as its resources
        // may differ.
        const bool seen = contentRef && !visitedContent.TryAdd(contentRef->ObjectNumber, Empty{});
        if (!seen) {
            // ReplaceInStream raises the count while it walks, so the old value is kept for
            // undoing: with 4 before and 3 replacements on a page that cannot be rewritten, the
            // count returns to 4.
            const int32_t countMark = result.ReplacementCount;
            FontDecoder::FontMap fonts = PageFontsThroughCache(doc, page, fontCache);
            ContentOperatorList operators = ContentStreamParser::Parse(content);
            std::vector<PdfReplacementDetail> details;
            const bool changed = ReplaceInStream(operators, fonts, pairList, options, pageNumber, details, result,
                                                 &doc, page.Width, &context)
                                     .Changed;
            if (changed && !contentRef && page.Ref.ObjectNumber <= 0) {
                // New content needs a page object to point at it: a page
                // written directly inside its parent has none.
                result.ReplacementCount = countMark;
                // Emptied so that the insertion into result.Details below adds nothing for this
                // page.
                details.clear();
                result.Warnings.push_back(PagePrefix(pageNumber) +
                                          u"the page is not an indirect object, its content cannot be rewritten, "
                                          u"skipped");
            } else if (changed) {
                StreamModification mod;
                // With a content reference the record names that stream; otherwise it names the
                // page object and carries its dictionary, so that new content can be attached
                // there.
                if (contentRef) {
                    mod.StreamRef = MakeObj<PdfRef>(contentRef->ObjectNumber, contentRef->Generation);
                } else {
                    mod.PageRef = MakeObj<PdfRef>(page.Ref.ObjectNumber, page.Ref.Generation);
                    mod.PageDict = page.Dict;
                }
                mod.Data = ContentSerializer::SerializeContent(operators, content);
                mod.PageNumber = pageNumber;
                mod.ReplacementCount = static_cast<int32_t>(std::min<size_t>(details.size(), INT32_MAX));
                mod.ReplacementDetails = details;
                result.StreamModifications.push_back(std::move(mod));
                AddOne(result.PagesModified);

                // Runs only for changed pages and after the modification is stored, so a failing
                // analysis loses the warning but not the replacement.
                try {
                    const PageAnalysis analysis = PageContentAnalyzer::Analyze(doc, page);
                    // The comparison is strict: a coverage of exactly 0.4 gives no warning.
                    if (analysis.HasInvisibleTextLayer && analysis.ImageCoverage > kScannedImageCoverage) {
                        result.InvisibleTextLayerPages.TryAdd(pageNumber, Empty{});
                        result.Warnings.push_back(InvisibleLayerWarning(pageNumber));
                    }
                } catch (const std::exception&) {
                    // No analysis, no invisible-layer check.
                }
            }
            result.Details.insert(result.Details.end(), details.begin(), details.end());
        }

        // ReplaceInStream enters the page in FallbackFontPages when it used such a font. The
        // object number test leaves out pages written directly inside their parent, including
        // those whose replacements were undone above.
        if (result.FallbackFontPages.Contains(pageNumber) && page.Ref.ObjectNumber > 0 &&
            !result.ModifiedPageObjects.Contains(pageNumber))
            result.ModifiedPageObjects.Set(pageNumber, ModifiedPageObject{page.Ref, page.Dict});

        ProcessFormXObjects(doc, page, pairList, options, result, visited, &context);
    }

    // Waits until all pages are done, since any of them may add glyphs to a shared font. The cache
    // is keyed by object number, so a font object is listed once.
    for (const auto& [number, font] : fontCache)
        if (font && font->GlyphsAdded) result.GlyphAddedFonts.push_back(font);
    return result;
}

// Starts the form walk from the page's own Resources and returns without a warning when there are
// none or they hold no XObject dictionary.
void TextReplacer::ProcessFormXObjects(PdfDocument& doc, const PdfPage& page,
                                       const std::vector<FindReplacePair>& pairs,
                                       const PdfFindReplaceOptions& options, TextReplacerResult& result,
                                       VisitedSet& visited, MatchContext* context) {
    if (!page.Dict) return;
    const auto resources = As<PdfDict>(doc.Resolve(page.Dict->Get("Resources")));
    if (!resources) return;
    const auto xobjects = As<PdfDict>(doc.Resolve(resources->Get("XObject")));
    if (!xobjects) return;
    // Used only when the caller passes no context; it must live until ProcessForms returns because
    // the walk keeps a pointer to it.
    MatchContext ownContext(&result.Warnings);
    FormWalk walk{doc, page, pairs, options, result, visited, context ? context : &ownContext,
                  PageFontsOnDemand(doc, page)};
    ProcessForms(walk, xobjects, false, 1);
}

// Enters the same walk one level down: depth starts at 2 and warnings say "nested XObject", as if
// xobjects came from a form's resources. A null dictionary does nothing.
void TextReplacer::ProcessNestedFormXObjects(PdfDocument& doc, const std::shared_ptr<PdfDict>& xobjects,
                                             const PdfPage& page, const std::vector<FindReplacePair>& pairs,
                                             const PdfFindReplaceOptions& options, TextReplacerResult& result,
                                             VisitedSet& visited, MatchContext* context) {
    MatchContext ownContext(&result.Warnings);
    FormWalk walk{doc, page, pairs, options, result, visited, context ? context : &ownContext,
                  PageFontsOnDemand(doc, page)};
    ProcessForms(walk, xobjects, true, 2);
}

}  // namespace Vorn::Pagewright::Engine
