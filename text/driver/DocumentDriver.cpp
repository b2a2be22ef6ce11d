#include "text/driver/DocumentDriver.h"

#include "content/interpret/ContentWalker.h"
#include "content/layout/TextLayout.h"
#include "text/match/LayoutMatches.h"
#include "text/match/MatchFinder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "content/fonts/FontDecoder.h"
#include "content/layout/TextLayout.h"
#include "content/stream/ContentSerializer.h"
#include "content/stream/ContentStreamParser.h"
#include "core/document/PdfDocument.h"
#include "core/objects/PdfNumber.h"
#include "core/support/Exceptions.h"
#include "core/support/Limits.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/support/WarningList.h"
#include "text/analysis/PageContentAnalyzer.h"
#include "text/driver/AppearanceText.h"
#include "text/driver/CheckedWalk.h"
#include "text/driver/StreamWalk.h"
#include "text/extract/PageForms.h"
#include "text/match/MatchFinder.h"
#include "text/replace/FallbackRuns.h"

namespace Vorn::Pagewright::Engine::TextReplacer {

namespace {

// Forms nested deeper than this below a page are not followed: the visited
// set ends every cycle, this bounds a long chain of distinct forms.
constexpr int kMaxFormNesting = Limits::kMaxReplaceFormNesting;

// Image coverage above which an invisible text layer is taken for the OCR
// layer of a scanned page.
constexpr double kScannedImageCoverage = 0.4;

void CountOne(int32_t& counter) {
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

// The stream's record: its modification, page, the count of its details and
// where they will start among the result's (AppendDetails adds them next).
ReplacedStream Record(StreamModification modification, const StreamContext& stream,
                      const TextReplacerResult& result) {
    ReplacedStream record;
    record.Modification = std::move(modification);
    record.PageNumber = stream.PageNumber;
    record.ReplacementCount = static_cast<int32_t>(std::min<size_t>(stream.Details.size(), INT32_MAX));
    record.FirstDetail = result.Details.size();
    return record;
}

// Whether the stream can show an image: an inline image, or a Do (an image
// XObject, or a form that may draw one).
bool MayDrawImages(const ContentOperatorList& operators) {
    return std::any_of(operators.begin(), operators.end(),
                       [](const ContentOperatorPtr& op) {
                           const std::string_view name = op->Operator;
                           return name == "BI" || name == "Do";
                       });
}

// Whether every glyph of the occurrence that an operator of the stream shows
// comes from one the rewrite left as it was (and some does).
bool Untouched(const TextLayout& layout, const ContentOperatorList& operators, const LayoutOccurrence& o) {
    bool any = false;
    for (const LayoutOccurrence::Piece& piece : o.Pieces) {
        const LayoutLine& line = layout.Lines()[static_cast<size_t>(piece.Line)];
        const int32_t first = layout.Glyphs()[static_cast<size_t>(piece.FirstGlyph)].LinePos;
        const int32_t last = layout.Glyphs()[static_cast<size_t>(piece.LastGlyph)].LinePos;
        for (int32_t p = first; p <= last; ++p) {
            const LayoutGlyph& g = layout.Glyphs()[static_cast<size_t>(line.Glyphs[static_cast<size_t>(p)])];
            if (g.OperatorIndex < 0 || static_cast<size_t>(g.OperatorIndex) >= operators.size()) continue;
            any = true;
            if (operators[static_cast<size_t>(g.OperatorIndex)]->Modified) return false;
        }
    }
    return any;
}

// Occurrences of each search that the page still shows after the rewrite,
// as a reader sees the page (the text layout: across word gaps, line
// breaks and letter spacing), all of whose glyphs come from operators the
// rewrite left as they were: the engine did not reach them. Each search
// that has any is named in one warning, so that no occurrence is missed
// in silence; so is each search that a reader who takes the page row by
// row across its columns reads over lines of separate blocks, which the
// matching, block by block, does not join. A search replaced by itself, or
// already named by a warning about the page (from warningsBefore on),
// needs none. Occurrences read
// through marked content's /ActualText (or drawn by glyphs that have one)
// are never rewritten: they are named in a warning of their own, also for
// a form (where names its XObject; only those are named there).
void WarnUnreplaced(RunContext& run, const ContentOperatorList& operators, const FontMap& fonts,
                    const NamedActualTexts* named, int32_t pageNumber, size_t warningsBefore,
                    const std::optional<TextLayout>& laidOut, const LayoutMatches* known, const LayoutText* read,
                    const std::u16string& where = {}, const ActualTextSpan* open = nullptr) {
    if (run.Pairs.empty()) return;
    std::optional<TextLayout> own;
    if (!laidOut) own = TextLayout::OfOperators(operators, fonts, {}, named, open);
    const TextLayout& layout = laidOut ? *laidOut : *own;
    // The occurrences already found in this layout are not searched again,
    // nor is its text read again (read, when given, is laidOut's).
    std::optional<LayoutMatches> searched;
    if (!known || &known->Layout() != &layout)
        searched.emplace(read && laidOut ? LayoutMatches::Find(layout, *read, run.Pairs, run.Options, run.Match)
                                         : LayoutMatches::Find(layout, run.Pairs, run.Options, run.Match));
    const LayoutMatches& found = searched ? *searched : *known;
    const std::u16string& text = found.Text().Text;
    if (text.empty() && found.DrawnUnderActualText().empty()) return;
    const bool regexAll = run.Options.UseRegex;
    const bool formOnly = !where.empty();
    // The occurrences read across blocks, found when first needed.
    std::optional<std::vector<LayoutOccurrence>> across;
    const std::vector<std::u16string>& warnings = run.Result.Warnings;
    for (size_t k = 0; k < run.Pairs.size(); ++k) {
        const FindReplacePair& pair = run.Pairs[k];
        if (pair.Search.empty() || (!pair.IsRegex && !regexAll && pair.Search == pair.Replace)) continue;
        int64_t actual = 0;
        for (const LayoutOccurrence& o : found.Occurrences())
            if (o.Pair == static_cast<int32_t>(k) && o.ThroughActualText) ++actual;
        for (const LayoutOccurrence& o : found.DrawnUnderActualText())
            if (o.Pair == static_cast<int32_t>(k)) ++actual;
        const std::u16string quoted = u"'" + pair.Search + u"'";
        const bool named =
            std::any_of(warnings.begin() + static_cast<std::ptrdiff_t>(std::min(warningsBefore, warnings.size())),
                        warnings.end(), [&](const std::u16string& w) { return w.find(quoted) != std::u16string::npos; });
        if (actual > 0)
            WarningList::Add(run.Result.Warnings,
                             PagePrefix(pageNumber) + where + quoted + u" lies " +
                                 Text::Latin1ToU16(Numbers::FormatInt(actual)) +
                                 u" time(s) in marked content with an /ActualText (the text readers take for its "
                                 u"glyphs), which a rewrite of the glyphs would not keep true; those were left "
                                 u"unchanged.");
        if (formOnly || named) continue;
        int64_t missed = 0;
        for (const LayoutOccurrence& o : found.Occurrences()) {
            if (o.Pair != static_cast<int32_t>(k) || o.ThroughActualText) continue;
            // An occurrence that reads as its replacement needs no change.
            if (std::u16string_view(text).substr(static_cast<size_t>(o.Start), static_cast<size_t>(o.Length)) ==
                o.Replacement)
                continue;
            if (Untouched(layout, operators, o)) ++missed;
        }
        if (missed > 0)
            WarningList::Add(run.Result.Warnings,
                             PagePrefix(pageNumber) + u"'" + pair.Search + u"' is shown " +
                                 Text::Latin1ToU16(Numbers::FormatInt(missed)) +
                                 u" more time(s) where it could not be replaced (across a word gap, a line break or "
                                 u"letter spacing); those were left unchanged.");
        // Lines are read parted by a space: a plain search without one
        // never runs from one line into another.
        if (!pair.IsRegex && !regexAll && pair.Search.find(u' ') == std::u16string::npos) continue;
        if (!across) across = LayoutMatches::AcrossBlocks(layout, run.Pairs, run.Options, run.Match);
        int64_t apart = 0;
        for (const LayoutOccurrence& o : *across)
            if (o.Pair == static_cast<int32_t>(k) && !o.ThroughActualText && Untouched(layout, operators, o)) ++apart;
        if (apart > 0)
            WarningList::Add(run.Result.Warnings,
                             PagePrefix(pageNumber) + quoted + u" reads " +
                                 Text::Latin1ToU16(Numbers::FormatInt(apart)) +
                                 u" more time(s) only when the page is read row by row across separate blocks of "
                                 u"text (columns, or the cells of a table); find-replace does not join separate "
                                 u"blocks into one phrase, so those were left unchanged.");
    }
}

// The glyphs of a page as a reader sees it, the forms its content draws
// laid out where they are drawn, each glyph tagged with the draw of a
// stream that showed it: 0 for the page's own content, a new number for
// every form each time it is drawn.
class StreamDrawVisitor : public ContentVisitor {
public:
    std::optional<double> OnShowText(const ShownText& shown) override {
        const int32_t draw = DrawAt(shown.Depth);
        return GlyphIterator::Layout(shown.Operator, shown.State, -1, shown.Depth, [&](const Glyph& g) {
            builder_.Add(g);
            draws_.push_back(draw);
        });
    }

    bool OnForm(const FormDraw& draw) override {
        forms_ = true;
        const size_t inside = static_cast<size_t>(std::max(0, draw.Depth)) + 1;
        if (drawsAt_.size() <= inside) drawsAt_.resize(inside + 1, 0);
        drawsAt_[inside] = ++last_;
        return true;
    }

    bool DrewForms() const { return forms_; }
    TextLayout Build() { return builder_.Build(); }
    // The draw of the index-th glyph added (glyphs keep the order of Add).
    int32_t DrawOf(int32_t index) const {
        return index >= 0 && static_cast<size_t>(index) < draws_.size() ? draws_[static_cast<size_t>(index)] : 0;
    }

private:
    int32_t DrawAt(int depth) const {
        const size_t at = static_cast<size_t>(std::max(0, depth));
        return at < drawsAt_.size() ? drawsAt_[at] : 0;
    }

    TextLayout::Builder builder_;
    std::vector<int32_t> draws_;
    // The draw in force at each depth of the walk.
    std::vector<int32_t> drawsAt_{0};
    int32_t last_ = 0;
    bool forms_ = false;
};

// Whether the page's resources name a form XObject.
bool NamesForms(PdfDocument& document, const std::shared_ptr<PdfDict>& resources) {
    if (!resources) return false;
    const auto xobjects = As<PdfDict>(document.Resolve(resources->Get("XObject")));
    if (!xobjects) return false;
    for (const std::string& key : xobjects->Entries.Keys()) {
        const auto form = As<PdfStream>(document.Resolve(xobjects->Get(key)));
        if (form && form->Dict && form->Dict->GetName("Subtype") == std::optional<std::string>("Form")) return true;
    }
    return false;
}

// A rectangle from a PDF array of four numbers, corners in order; none
// without four numbers or with no area.
std::optional<StreamBox> BoxOf(PdfDocument& document, const PdfObjPtr& object) {
    const auto array = As<PdfArray>(document.Resolve(object));
    if (!array || array->Count() < 4) return std::nullopt;
    double v[4];
    for (size_t i = 0; i < 4; ++i) {
        const std::optional<double> n = NumberValue(document.Resolve(array->Get(i)));
        if (!n || !std::isfinite(*n)) return std::nullopt;
        v[i] = *n;
    }
    StreamBox box{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
    if (box.X1 - box.X0 <= 0 || box.Y1 - box.Y0 <= 0) return std::nullopt;
    return box;
}

// What a viewer shows of the page: its crop box within its media box.
std::optional<StreamBox> VisibleBox(PdfDocument& document, const PdfPage& page) {
    if (!page.Dict) return std::nullopt;
    std::optional<StreamBox> media = BoxOf(document, document.GetInheritedAttribute(page.Dict, "MediaBox"));
    if (!media) return std::nullopt;
    if (const auto crop = BoxOf(document, document.GetInheritedAttribute(page.Dict, "CropBox"))) {
        StreamBox both{std::max(media->X0, crop->X0), std::max(media->Y0, crop->Y0), std::min(media->X1, crop->X1),
                       std::min(media->Y1, crop->Y1)};
        if (both.X1 > both.X0 && both.Y1 > both.Y0) return both;
    }
    return media;
}

// The names a stream draws with Do.
InsertionOrderedSet<std::string> DrawnNames(const ContentOperatorList& operators) {
    InsertionOrderedSet<std::string> names;
    for (const ContentOperatorPtr& op : operators)
        if (op && op->Operator == "Do" && !op->Operands.empty())
            if (const auto name = As<PdfName>(op->Operands[0])) names.TryAdd(name->Value, Empty{});
    return names;
}

void AppendDetails(TextReplacerResult& result, std::vector<PdfReplacementDetail>& details) {
    for (const PdfReplacementDetail& d : details) result.Details.Add(d.PageNumber, d.OriginalText, d.ReplacementText);
    details.clear();
}

}  // namespace

// The fonts a form without resources of its own falls back on: the page's,
// looked up once per page among the fonts as the file has them.
class DocumentDriver::PageFonts {
public:
    PageFonts(PdfDocument& document, const PdfPage& page, FontCache& cache)
        : document_(document), page_(page), cache_(cache) {}
    const FontMap& Get() {
        if (!fonts_) fonts_ = cache_.PageFonts(document_, page_);
        return *fonts_;
    }

private:
    PdfDocument& document_;
    const PdfPage& page_;
    FontCache& cache_;
    std::optional<FontMap> fonts_;
};

TextReplacerResult DocumentDriver::Replace(PdfDocument& document, const std::vector<FindReplacePair>& pairs,
                                           const PdfFindReplaceOptions& options) {
    TextReplacerResult result;
    RunContext run(pairs, options, result);
    DocumentDriver(document, run).Run();
    return result;
}

DocumentDriver::DocumentDriver(PdfDocument& document, RunContext& run) : document_(document), run_(run) {}

void DocumentDriver::Run() {
    const PdfFindReplaceOptions& options = run_.Options;
    TextReplacerResult& result = run_.Result;
    for (const PdfPage& page : document_.Pages) {
        if (options.PageRange && std::find(options.PageRange->begin(), options.PageRange->end(), page.PageNumber) ==
                                     options.PageRange->end())
            continue;
        CountOne(result.PagesSearched);
        try {
            const size_t warningsBefore = result.Warnings.size();
            ReplacePage(page);
            WarnAcrossStreams(page, warningsBefore);
            WarnAppearanceText(document_, page, run_, fileFontCache_, visitedForms_);
        } catch (const ContentOperatorLimitException& e) {
            throw e.ForPage(page.PageNumber);
        }
        // The changes are recorded apart from the cached objects.
        document_.ReleasePageContent(page);
    }
    WarnSharedRewrites();
    for (auto& [index, data] : deflater_.Finish()) result.StreamModifications[index].Modification.Data = std::move(data);
    for (const FontInfoPtr& font : pageFontCache_.All())
        if (font->FontRef && font->GlyphsAdded) result.GlyphAddedFonts.push_back(font);
    for (const auto& [script, unused] : result.MissingCjkScripts)
        WarningList::Add(result.Warnings, MissingCjkFontWarning(script));
}

// The new data is deflated while the next pages are searched: it waits for
// the writer compressed, with every other changed stream's.
void DocumentDriver::SetNewContent(StreamModification& mod, const ContentOperatorList& operators,
                                   std::span<const uint8_t> source, size_t index) {
    mod.IsDeflated = true;
    deflater_.Submit(index, ContentSerializer::SerializeContent(operators, source));
}

void DocumentDriver::ReplacePage(const PdfPage& page) {
    TextReplacerResult& result = run_.Result;
    const int32_t pageNumber = page.PageNumber;
    Bytes content;
    try {
        content = document_.GetPageContent(page);
    } catch (const NotSupportedException& e) {
        WarningList::Add(result.Warnings,
                         PagePrefix(pageNumber) + u"unsupported content stream filter, skipped (" + e.Message() + u")");
        return;
    } catch (const InvalidDataException& e) {
        WarningList::Add(result.Warnings,
                         PagePrefix(pageNumber) + u"content stream cannot be decoded, skipped (" + e.Message() + u")");
        return;
    }
    if (content.empty()) return;

    const std::optional<PdfRef> contentRef = document_.GetPageContentRef(page);
    const bool seen = contentRef && !visitedContent_.TryAdd(contentRef->ObjectNumber, Empty{});
    // The forms the content draws: those already rewritten for an earlier
    // page show their replacements here too.
    InsertionOrderedSet<std::string> drawn;
    if (seen) {
        NoteSharedRewrite(contentRef->ObjectNumber, pageNumber);
        if (!rewrites_.empty()) drawn = DrawnNames(ContentStreamParser::Parse(content));
    }
    if (!seen) {
        const int32_t countMark = result.ReplacementCount;
        const size_t warningsBefore = result.Warnings.size();
        const FontMap fonts = pageFontCache_.PageFonts(document_, page);
        WarnUnreadableFonts(pageNumber, fonts);
        ContentOperatorList operators = ContentStreamParser::Parse(content);
        drawn = DrawnNames(operators);
        // An invisible text layer lies over an image: without one the page
        // needs no analysis. It reads the operators before they change.
        std::optional<PageAnalysis> layers;
        if (MayDrawImages(operators))
            layers = PageContentAnalyzer::AnalyzeImageLayers(document_, page, operators, &fileFontCache_);
        const NamedActualTexts named = ReadNamedActualTexts(&document_, document_.PageResources(page));
        NoteFormsInActualText(operators, named, nullptr, document_.PageResources(page));
        std::optional<StreamContext> walked;
        const CheckedOutcome checked = WalkChecked(
            [&] {
                StreamContext stream = StreamContext::PageContent(run_, document_, pageNumber, page.Width, fonts);
                stream.Named = &named;
                return stream;
            },
            walked, operators, content, fonts, VisibleBox(document_, page), pageNumber);
        StreamContext& stream = *walked;
        const bool changed = checked.Outcome.Changed;
        WarnUnreplaced(run_, operators, fonts, &named, pageNumber, warningsBefore,
                       checked.After ? checked.After : checked.Before, checked.Found.get(),
                       checked.After && checked.AfterText ? &*checked.AfterText : nullptr);
        if (changed && !contentRef && page.Ref.ObjectNumber <= 0) {
            // New content needs a page object to point at it: a page written
            // directly inside its parent has none.
            result.ReplacementCount = countMark;
            stream.Details.clear();
            WarningList::Add(result.Warnings,
                             PagePrefix(pageNumber) +
                                 u"the page is not an indirect object, its content cannot be rewritten, "
                                 u"skipped");
        } else if (changed) {
            StreamModification mod;
            if (contentRef) {
                mod.StreamRef = MakeObj<PdfRef>(contentRef->ObjectNumber, contentRef->Generation);
            } else {
                mod.PageRef = MakeObj<PdfRef>(page.Ref.ObjectNumber, page.Ref.Generation);
                mod.PageDict = page.Dict;
            }
            SetNewContent(mod, operators, content, result.StreamModifications.size());
            result.StreamModifications.push_back(Record(std::move(mod), stream, result));
            CountOne(result.PagesModified);
            if (contentRef && result.ReplacementCount > countMark)
                rewrites_.Set(contentRef->ObjectNumber,
                              SharedRewrite{pageNumber, result.ReplacementCount - countMark, u"the content stream", {}});

            if (layers && layers->HasInvisibleTextLayer && layers->ImageCoverage > kScannedImageCoverage) {
                result.InvisibleTextLayerPages.TryAdd(pageNumber, Empty{});
                WarningList::Add(result.Warnings, InvisibleLayerWarning(pageNumber));
            }
        }
        AppendDetails(result, stream.Details);
    }

    if (result.FallbackFontPages.Contains(pageNumber) && page.Ref.ObjectNumber > 0 &&
        !result.ModifiedPageObjects.Contains(pageNumber))
        result.ModifiedPageObjects.Set(pageNumber, ModifiedPageObject{page.Ref, page.Dict});

    ProcessFormXObjects(page, drawn);
}

void DocumentDriver::NoteSharedRewrite(int32_t objectNumber, int32_t pageNumber) {
    SharedRewrite* rewrite = rewrites_.Find(objectNumber);
    if (!rewrite || rewrite->Page == pageNumber) return;
    if (rewrite->AlsoOn.empty() || rewrite->AlsoOn.back() != pageNumber) rewrite->AlsoOn.push_back(pageNumber);
}

void DocumentDriver::WarnSharedRewrites() {
    constexpr size_t kPagesNamed = 10;
    for (const auto& [number, rewrite] : rewrites_) {
        if (rewrite.AlsoOn.empty()) continue;
        std::u16string pages;
        for (size_t k = 0; k < rewrite.AlsoOn.size() && k < kPagesNamed; ++k)
            pages += (k ? u", " : u"") + Text::Latin1ToU16(Numbers::FormatInt(rewrite.AlsoOn[k]));
        if (rewrite.AlsoOn.size() > kPagesNamed) pages += u", \u2026";
        WarningList::Add(run_.Result.Warnings,
                         PagePrefix(rewrite.Page) + rewrite.Name + u" is drawn on " +
                             Text::Latin1ToU16(Numbers::FormatInt(static_cast<int64_t>(rewrite.AlsoOn.size()))) +
                             u" more page(s) (" + pages + u"): its " +
                             Text::Latin1ToU16(Numbers::FormatInt(rewrite.Count)) +
                             u" replacement(s) show there too and are counted once, for this page.");
    }
}

// The page's content and each form it draws are searched one stream at a
// time; a reader sees them together, so a phrase may run from the text of
// one into the text of another (a line the page shows after a form's, two
// forms stacked on the page). No stream holds such an occurrence whole and
// none was changed: each search a reader finds that way is named in one
// warning, unless a warning about the page since warningsBefore names it.
void DocumentDriver::WarnAcrossStreams(const PdfPage& page, size_t warningsBefore) {
    if (run_.Pairs.empty()) return;
    const std::shared_ptr<PdfDict> resources = document_.PageResources(page);
    if (!NamesForms(document_, resources)) return;
    Bytes content;
    try {
        content = document_.GetPageContent(page);
    } catch (const std::exception&) {
        return;
    }
    if (content.empty()) return;
    StreamDrawVisitor visitor;
    ContentWalker walker(&document_, visitor, PageForms::ExtractionWalk(), &fileFontCache_);
    try {
        walker.Walk(ContentStreamParser::Parse(content), resources, walker.Fonts(resources));
    } catch (const std::exception&) {
        // The replacement read the same content: what it could not walk,
        // it reported.
        return;
    }
    if (!visitor.DrewForms()) return;
    const TextLayout layout = visitor.Build();
    MatchContext match;
    const LayoutMatches found = LayoutMatches::Find(layout, run_.Pairs, run_.Options, match);
    std::vector<int64_t> across(run_.Pairs.size(), 0);
    for (const LayoutOccurrence& o : found.Occurrences()) {
        if (o.Pair < 0 || static_cast<size_t>(o.Pair) >= across.size()) continue;
        std::optional<int32_t> first;
        bool apart = false;
        for (const LayoutOccurrence::Piece& piece : o.Pieces) {
            if (piece.Line < 0 || static_cast<size_t>(piece.Line) >= layout.Lines().size()) continue;
            const LayoutLine& line = layout.Lines()[static_cast<size_t>(piece.Line)];
            const int32_t from = layout.Glyphs()[static_cast<size_t>(piece.FirstGlyph)].LinePos;
            const int32_t to = layout.Glyphs()[static_cast<size_t>(piece.LastGlyph)].LinePos;
            for (int32_t p = from; p <= to && !apart; ++p) {
                const int32_t index = line.Glyphs[static_cast<size_t>(p)];
                const LayoutGlyph& g = layout.Glyphs()[static_cast<size_t>(index)];
                if (g.Space || g.DuplicateOf >= 0) continue;
                const int32_t draw = visitor.DrawOf(index);
                if (!first) first = draw;
                apart = *first != draw;
            }
        }
        if (apart) ++across[static_cast<size_t>(o.Pair)];
    }
    const std::vector<std::u16string>& warnings = run_.Result.Warnings;
    for (size_t k = 0; k < across.size(); ++k) {
        if (across[k] == 0) continue;
        const FindReplacePair& pair = run_.Pairs[k];
        const std::u16string quoted = u"'" + pair.Search + u"'";
        const bool named =
            std::any_of(warnings.begin() + static_cast<std::ptrdiff_t>(std::min(warningsBefore, warnings.size())),
                        warnings.end(), [&](const std::u16string& w) { return w.find(quoted) != std::u16string::npos; });
        if (named) continue;
        WarningList::Add(run_.Result.Warnings,
                         PagePrefix(page.PageNumber) + quoted + u" reads " +
                             Text::Latin1ToU16(Numbers::FormatInt(across[k])) +
                             u" more time(s) only across text drawn by separate content streams (the page's own "
                             u"and the forms it draws), which find-replace searches one at a time; those were left "
                             u"unchanged.");
    }
}

void DocumentDriver::NoteFormsInActualText(const ContentOperatorList& operators, const NamedActualTexts& named,
                                           const ActualTextSpan* open, const std::shared_ptr<PdfDict>& resources) {
    const std::vector<DrawInActualText> draws = FormsInActualText(operators, &named, open);
    if (draws.empty() || !resources) return;
    const auto xobjects = As<PdfDict>(document_.Resolve(resources->Get("XObject")));
    if (!xobjects) return;
    for (const DrawInActualText& draw : draws) {
        const auto ref = As<PdfRef>(xobjects->Get(draw.Name));
        if (!ref) continue;
        ActualTextSpan span = draw.Span;
        // A form drawn by a form inside the sequence, or after text the
        // sequence shows, holds later glyphs of it: the sequence's text was
        // read at its first.
        if (open || draw.AfterText) span.Text.clear();
        drawnInActualText_.try_emplace(ref->ObjectNumber, std::move(span));
    }
}

void DocumentDriver::WarnUnreadableFonts(int32_t pageNumber, const FontDecoder::FontMap& fonts) {
    for (const auto& [name, font] : fonts) {
        if (!font || !font->TextUnreadable || !unreadableWarned_.TryAdd(font.get(), Empty{})) continue;
        WarningList::Add(run_.Result.Warnings,
                         PagePrefix(pageNumber) + u"font /" + Text::Latin1ToU16(name) +
                             u" has no ToUnicode map and the table of its character collection is not installed; "
                             u"its text cannot be read");
    }
}

void DocumentDriver::ProcessFormXObjects(const PdfPage& page, const InsertionOrderedSet<std::string>& drawn) {
    if (!page.Dict) return;
    const auto resources = document_.PageResources(page);
    if (!resources) return;
    const auto xobjects = As<PdfDict>(document_.Resolve(resources->Get("XObject")));
    if (!xobjects) return;
    PageFonts pageFonts(document_, page, fileFontCache_);
    ProcessForms(page, pageFonts, xobjects, drawn, false, 1);
}

void DocumentDriver::ProcessForms(const PdfPage& page, PageFonts& pageFonts, const std::shared_ptr<PdfDict>& xobjects,
                                  const InsertionOrderedSet<std::string>& drawn, bool nested, int depth) {
    if (!xobjects || depth > kMaxFormNesting) return;
    TextReplacerResult& result = run_.Result;
    const int32_t pageNumber = page.PageNumber;
    // Entries are read from a copy of the keys: a form may be reached again
    // through itself while this dictionary is being enumerated.
    for (const std::string& key : xobjects->Entries.Keys()) {
        const auto ref = As<PdfRef>(xobjects->Get(key));
        if (!ref) continue;
        if (visitedForms_.Contains(ref->ObjectNumber)) {
            if (drawn.Contains(key)) NoteSharedRewrite(ref->ObjectNumber, pageNumber);
            continue;
        }
        const auto form = As<PdfStream>(document_.ResolveObject(*ref));
        if (!form || form->Dict->GetName("Subtype") != std::optional<std::string>("Form")) continue;
        visitedForms_.TryAdd(ref->ObjectNumber, Empty{});
        const int32_t countMark = result.ReplacementCount;

        const std::u16string name = (nested ? u"nested XObject /" : u"XObject /") + Text::Latin1ToU16(key);
        Bytes data;
        try {
            data = form->GetDecodedData();
        } catch (const NotSupportedException& e) {
            WarningList::Add(result.Warnings, PagePrefix(pageNumber) + name + u" has unsupported filter, skipped (" +
                                                  e.Message() + u")");
            continue;
        } catch (const InvalidDataException& e) {
            WarningList::Add(result.Warnings, PagePrefix(pageNumber) + name + u" cannot be decoded, skipped (" +
                                                  e.Message() + u")");
            continue;
        }
        if (data.empty()) continue;

        const auto resources = As<PdfDict>(document_.Resolve(form->Dict->Get("Resources")));
        // A form with its own resources gains glyphs as page content does,
        // in the records the pages share.
        FontMap ownFonts;
        if (resources) ownFonts = pageFontCache_.Fonts(&document_, resources);
        const FontMap& fonts = resources ? ownFonts : pageFonts.Get();

        ContentOperatorList operators = ContentStreamParser::Parse(data);
        const InsertionOrderedSet<std::string> formDraws = DrawnNames(operators);
        // Forms are searched with no page width. A form with its own
        // resources is written as a page is (glyphs added to its fonts,
        // fallback fonts for what they lack, put in its own /Resources);
        // one that draws with the page's resources only through its fonts'
        // own code maps.
        const bool pageWasFallback = result.FallbackFontPages.Contains(pageNumber);
        // Named properties are the form's resources', or the page's for a
        // form without its own.
        const NamedActualTexts named =
            ReadNamedActualTexts(&document_, resources ? resources : document_.PageResources(page));
        // Drawn inside an /ActualText sequence: its glyphs read as that text
        // wherever it is drawn, so they are matched inside it (and left as
        // they are where it holds a search). Only a copy for that use could
        // be rewritten alone.
        std::optional<ActualTextSpan> open;
        if (const auto at = drawnInActualText_.find(ref->ObjectNumber); at != drawnInActualText_.end())
            open = at->second;
        NoteFormsInActualText(operators, named, open ? &*open : nullptr,
                              resources ? resources : document_.PageResources(page));
        std::optional<StreamContext> walked;
        const CheckedOutcome checked = WalkChecked(
            [&] {
                StreamContext stream = resources ? StreamContext::PageContent(run_, document_, pageNumber, 0, fonts)
                                                 : StreamContext::OwnCodeMap(run_, pageNumber, 0, fonts);
                stream.Named = &named;
                stream.Open = open ? &*open : nullptr;
                return stream;
            },
            walked, operators, data, fonts, BoxOf(document_, form->Dict->Get("BBox")), pageNumber);
        StreamContext& stream = *walked;
        const StreamOutcome& outcome = checked.Outcome;
        if (checked.Before && checked.Before->HasActualText())
            WarnUnreplaced(run_, operators, fonts, &named, pageNumber, result.Warnings.size(),
                           checked.After ? checked.After : checked.Before, checked.Found.get(),
                           checked.After && checked.AfterText ? &*checked.AfterText : nullptr, name + u": ",
                           open ? &*open : nullptr);
        // The form's fallback fonts go into its own resources, not the page's.
        if (outcome.UsedFallbackFonts && !pageWasFallback) result.FallbackFontPages.Remove(pageNumber);
        if (outcome.Changed) {
            StreamModification mod;
            mod.StreamRef = MakeObj<PdfRef>(ref->ObjectNumber, ref->Generation);
            SetNewContent(mod, operators, data, result.StreamModifications.size());
            mod.PreviousDict = form->Dict;
            if (outcome.UsedFallbackFonts)
                result.FallbackFontForms.Set(ref->ObjectNumber, result.StreamModifications.size());
            result.StreamModifications.push_back(Record(std::move(mod), stream, result));
            CountOne(result.PagesModified);
        }
        if (outcome.LossyEncoding)
            WarningList::Add(result.Warnings,
                             PagePrefix(pageNumber) + name + u": replacement text has characters its font cannot show");
        AppendDetails(result, stream.Details);

        if (resources) {
            if (auto inner = As<PdfDict>(document_.Resolve(resources->Get("XObject"))))
                ProcessForms(page, pageFonts, inner, formDraws, true, depth + 1);
        }
        if (result.ReplacementCount > countMark)
            rewrites_.Set(ref->ObjectNumber, SharedRewrite{pageNumber, result.ReplacementCount - countMark,
                                                           u"XObject /" + Text::Latin1ToU16(key), {}});
    }
}

}  // namespace Vorn::Pagewright::Engine::TextReplacer
