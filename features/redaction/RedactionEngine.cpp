// The text pass over pages and their form XObjects.

#include "features/redaction/RedactionEngine.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "content/interpret/ContentState.h"
#include "content/interpret/ContentWalker.h"
#include "content/stream/ContentSerializer.h"
#include "content/stream/ContentStreamParser.h"
#include "core/document/PdfDocument.h"
#include "core/filters/FlateCodec.h"
#include "core/support/Exceptions.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/support/Limits.h"
#include "core/support/WarningList.h"
#include "features/redaction/AreaImages.h"
#include "content/layout/TextLayout.h"

namespace Vorn::Pagewright::Engine {
namespace RedactionEngine {

namespace {

std::u16string MessageOf(const Exception& e) { return e.Message(); }

// Where the operators draw images: the unit square through the matrix of
// each image XObject's Do and each inline image.
void ImagesDrawn(PdfDocument& doc, const ContentOperatorList& ops, const std::shared_ptr<PdfDict>& resources,
                 TextOverImages& images) {
    auto xobjects = resources ? As<PdfDict>(doc.Resolve(resources->Get("XObject"))) : nullptr;
    bool draws = false, inlineImages = false;
    for (const ContentOperatorPtr& op : ops) {
        inlineImages = inlineImages || op->Operator == "BI";
        draws = draws || op->Operator == "Do";
    }
    if (!inlineImages && !(draws && xobjects)) return;
    ContentState state;
    const FontDecoder::FontMap none;
    for (size_t i = 0; i < ops.size(); ++i) {
        const ContentOperatorPtr& op = ops[i];
        state.Apply(*op, none);
        bool image = op->Operator == "BI";
        if (op->Operator == "Do" && !op->Operands.empty() && xobjects) {
            auto name = As<PdfName>(op->Operands[0]);
            auto ref = name ? As<PdfRef>(xobjects->Get(name->Value)) : nullptr;
            auto stream = ref ? As<PdfStream>(doc.ResolveObject(*ref)) : nullptr;
            auto subtype = stream && stream->Dict ? As<PdfName>(doc.Resolve(stream->Dict->Get("Subtype"))) : nullptr;
            image = subtype && subtype->Value == "Image";
        }
        if (!image) continue;
        const Matrix& m = state.Graphics().Ctm;
        auto at = [&m](double x, double y) { return Point{m.A * x + m.C * y + m.E, m.B * x + m.D * y + m.F}; };
        images.Images.push_back({at(0, 0), at(1, 0), at(1, 1), at(0, 1)});
        images.Operators.push_back(static_cast<int32_t>(i));
    }
}

// What the matches over a page's images did there: their terms and the
// images that could not be rewritten.
struct ImageNote {
    std::vector<std::u16string> Terms;
    std::vector<std::string> Left;
};

std::u16string ImageWarning(int32_t page, const ImageNote& note) {
    std::u16string terms;
    for (const std::u16string& term : note.Terms) {
        if (!terms.empty()) terms += u", ";
        terms += u"'" + term + u"'";
    }
    std::u16string text = PageWarning(page) + terms + (note.Terms.size() > 1 ? u" were" : u" was") +
                          u" drawn where the page draws an image: the page is an image with a text layer. The text "
                          u"was removed and ";
    if (note.Left.empty())
        return text + u"the image was overwritten under the text layer's boxes, but where the layer does not lie "
                      u"exactly over the image's pixels, some of the term may remain visible in the image.";
    std::u16string left;
    for (const std::string& image : note.Left) {
        if (!left.empty()) left += u", ";
        left += Text::Latin1ToU16(image);
    }
    const bool one = note.Left.size() == 1;
    return text.substr(0, text.size() - 5) + u", but " + left + u" could not be decoded and " +
           (one ? u"was left as it was: the image still holds" : u"were left as they were: the images still hold") +
           u" the term's pixels and may show them.";
}

// A form XObject the pages reach, with the first page that reaches it and
// the items of every page that does (each item once, in first-met order).
struct FormUse {
    PdfRef Ref;
    std::string Key;
    int32_t FirstPage = 0;
    std::vector<const PdfRedaction*> Items;
    std::shared_ptr<PdfDict> PageResources;
};

class TextPass {
public:
    TextPass(PdfDocument& document, RedactionResult& result) : doc_(document), result_(result), draws_(document) {}

    void Run(const std::vector<PdfRedaction>& items) {
        items_ = items.data();
        applied_.assign(items.size(), ObjectNumberSet());
        // Every page's items, then the forms they reach: a form shared by
        // several pages is redacted once, with all their items. The pages
        // are visited one at a time, once for the forms and once for their
        // own content.
        auto itemsOf = [&items](const PdfPage& page) {
            std::vector<const PdfRedaction*> own;
            for (const PdfRedaction& item : items)
                if (!item.PageNumber || *item.PageNumber == page.PageNumber) own.push_back(&item);
            return own;
        };
        doc_.VisitPages([&](const PdfPage& page) {
            const std::vector<const PdfRedaction*> own = itemsOf(page);
            if (own.empty()) return;
            auto resources = doc_.PageResources(page);
            if (!resources) return;
            CollectForms(resources, page.PageNumber, own, resources);
        });
        // Matches over each page as drawn that no one stream holds whole
        // (a phrase the page's content begins and a form it draws ends).
        if (!forms_.empty()) {
            for (size_t i = 0; i < forms_.size(); ++i)
                if (auto stream = As<PdfStream>(doc_.ResolveObject(forms_[i].Ref))) formOf_[stream.get()] = i;
            std::unordered_set<int32_t> contents;
            doc_.VisitPages([&](const PdfPage& page) {
                const std::optional<PdfRef> ref = doc_.GetPageContentRef(page);
                // A content stream shared with an earlier page is read as
                // that page's result there: only its first page is planned.
                const bool first = !ref || contents.insert(ref->ObjectNumber).second;
                if (!first || !drawsForms_.contains(page.PageNumber)) return;
                const std::vector<const PdfRedaction*> own = itemsOf(page);
                if (own.empty()) return;
                try {
                    PlanAcrossStreams(page, own);
                } catch (const ContentOperatorLimitException& e) {
                    throw e.ForPage(page.PageNumber);
                }
                doc_.ReleasePageContent(page);
            });
        }
        for (FormUse& use : forms_) {
            try {
                RedactForm(use);
            } catch (const ContentOperatorLimitException& e) {
                throw e.ForPage(use.FirstPage);
            }
        }
        doc_.VisitPages([&](const PdfPage& page) {
            const std::vector<const PdfRedaction*> own = itemsOf(page);
            if (own.empty()) return;
            try {
                RedactPage(page, own);
            } catch (const ContentOperatorLimitException& e) {
                throw e.ForPage(page.PageNumber);
            }
            // Its streams are parsed again if a later pass needs them.
            doc_.ReleasePageContent(page);
        });
        for (const auto& [page, note] : imageNotes_) WarningList::Add(result_.Warnings, ImageWarning(page, note));
        // An original whose every placement drew a redacted copy loses its
        // name, so that only the copies stay in the file.
        draws_.Finish(result_);
    }

private:
    // The samples of the stream's images under the boxes of the matches
    // over them overwritten; noted for the page's warning. True when the
    // operators changed (a copy drawn in place of a shared image).
    bool OverwriteImages(ContentOperatorList& ops, const std::shared_ptr<PdfDict>& resources,
                         const TextOverImages& images, int32_t page) {
        if (images.Boxes.empty()) return false;
        std::vector<std::string> left;
        const bool changed = draws_.OverwriteUnder(ops, resources, images.Boxes, page, result_, left);
        ImageNote& note = imageNotes_[page];
        for (const std::u16string& term : images.Terms)
            if (std::find(note.Terms.begin(), note.Terms.end(), term) == note.Terms.end()) note.Terms.push_back(term);
        for (const std::string& image : left)
            if (std::find(note.Left.begin(), note.Left.end(), image) == note.Left.end()) note.Left.push_back(image);
        return changed;
    }

    // Walks an /XObject tree from a resources dictionary (explicit stack; the
    // set of forms met ends cycles and shared subtrees).
    void CollectForms(const std::shared_ptr<PdfDict>& resources, int32_t page,
                      const std::vector<const PdfRedaction*>& items, const std::shared_ptr<PdfDict>& pageResources) {
        std::vector<std::shared_ptr<PdfDict>> stack{resources};
        std::unordered_set<int32_t> seenThisPage;
        while (!stack.empty()) {
            std::shared_ptr<PdfDict> res = stack.back();
            stack.pop_back();
            auto xobjects = As<PdfDict>(doc_.Resolve(res->Get("XObject")));
            if (!xobjects) continue;
            for (const auto& [key, value] : xobjects->Entries) {
                auto ref = As<PdfRef>(value);
                if (!ref || !seenThisPage.insert(ref->ObjectNumber).second) continue;
                auto stream = As<PdfStream>(doc_.ResolveObject(*ref));
                if (!stream || !stream->Dict) continue;
                auto subtype = As<PdfName>(doc_.Resolve(stream->Dict->Get("Subtype")));
                if (!subtype || subtype->Value != "Form") continue;
                drawsForms_.insert(page);
                auto [it, added] = formIndex_.try_emplace(ref->ObjectNumber, forms_.size());
                if (added) forms_.push_back(FormUse{*ref, key, page, {}, pageResources});
                FormUse& use = forms_[it->second];
                for (const PdfRedaction* item : items)
                    if (std::find(use.Items.begin(), use.Items.end(), item) == use.Items.end())
                        use.Items.push_back(item);
                if (auto own = As<PdfDict>(doc_.Resolve(stream->Dict->Get("Resources")))) stack.push_back(own);
            }
        }
    }

    void RedactForm(const FormUse& use) {
        auto stream = As<PdfStream>(doc_.ResolveObject(use.Ref));
        Bytes data;
        try {
            data = stream->GetDecodedData();
        } catch (const NotSupportedException& e) {
            WarningList::Add(result_.Warnings, PageWarning(use.FirstPage) + u"XObject /" + Text::Latin1ToU16(use.Key) +
                                                   u" has an unsupported filter and could NOT be redacted (" +
                                                   MessageOf(e) + u") \u2014 output may still contain the term.");
            return;
        }
        if (data.empty()) return;
        auto own = As<PdfDict>(doc_.Resolve(stream->Dict->Get("Resources")));
        const FontDecoder::FontMap fonts = FontDecoder::GetFonts(&doc_, own ? own : use.PageResources);
        const NamedActualTexts named = ReadNamedActualTexts(&doc_, own ? own : use.PageResources);
        ContentOperatorList ops = ContentStreamParser::Parse(data);
        TextOverImages images;
        ImagesDrawn(doc_, ops, own ? own : use.PageResources, images);
        bool changed = false;
        for (const PdfRedaction* item : use.Items)
            changed = RedactOperators(ops, fonts, *item, use.FirstPage, result_, &named, nullptr,
                                      Across(use.Ref.ObjectNumber, item), &images) ||
                      changed;
        changed = OverwriteImages(ops, own ? own : use.PageResources, images, use.FirstPage) || changed;
        // Before their /ActualText loses the terms.
        changed = CopyFormsInActualText(ops, own ? own : use.PageResources, named, nullptr, use.Items, use.FirstPage,
                                        1) ||
                  changed;
        changed = RedactMarkedContent(ops, use.Items, result_) || changed;
        if (!changed) return;
        StreamModification mod;
        mod.StreamRef = MakeObj<PdfRef>(use.Ref);
        result_.SetData(mod, ContentSerializer::SerializeContent(ops, data));
        mod.PreviousDict = stream->Dict;
        result_.AddStream(std::move(mod), use.FirstPage);
        result_.ModifiedPages.insert(use.FirstPage);
    }

    void RedactPage(const PdfPage& page, const std::vector<const PdfRedaction*>& items) {
        // A content stream shared with an earlier page goes on from that
        // page's result, so that it ends with the items of every page.
        const std::optional<PdfRef> contentRef = doc_.GetPageContentRef(page);
        StreamModification* shared = contentRef ? result_.FindStream(contentRef->ObjectNumber) : nullptr;
        std::vector<const PdfRedaction*> pending = items;
        if (contentRef) {
            // Items already applied to a shared stream are not applied again
            // (a replacement may hold the term).
            const int32_t stream = contentRef->ObjectNumber;
            std::erase_if(pending, [&](const PdfRedaction* item) {
                return !applied_[static_cast<size_t>(item - items_)].insert(stream);
            });
            if (shared) result_.ModifiedPages.insert(page.PageNumber);
            if (pending.empty()) return;
        }
        Bytes content;
        if (shared) {
            content = result_.DataOf(*shared);
        } else {
            try {
                content = doc_.GetPageContent(page);
            } catch (const NotSupportedException& e) {
                WarningList::Add(result_.Warnings, PageWarning(page.PageNumber) +
                                                       u"unsupported content stream filter, skipped (" + MessageOf(e) +
                                                       u").");
                return;
            }
        }
        if (content.empty()) return;
        const FontDecoder::FontMap fonts = FontDecoder::GetPageFonts(doc_, page);
        const NamedActualTexts named = ReadNamedActualTexts(&doc_, doc_.PageResources(page));
        ContentOperatorList ops = ContentStreamParser::Parse(content);
        TextOverImages images;
        ImagesDrawn(doc_, ops, doc_.PageResources(page), images);
        bool changed = false;
        for (const PdfRedaction* item : pending)
            changed = RedactOperators(ops, fonts, *item, page.PageNumber, result_, &named, nullptr,
                                      shared ? nullptr : Across(-1 - page.PageNumber, item), &images) ||
                      changed;
        changed = OverwriteImages(ops, doc_.PageResources(page), images, page.PageNumber) || changed;
        changed = CopyFormsInActualText(ops, doc_.PageResources(page), named, nullptr, pending, page.PageNumber, 0) ||
                  changed;
        changed = RedactMarkedContent(ops, pending, result_) || changed;
        if (changed && EnclosedForAppend(ops))
            result_.EnclosedContents.insert(PageContentKey(contentRef, page.Ref.ObjectNumber));
        if (shared) {
            if (changed) result_.SetData(*shared, ContentSerializer::SerializeContent(ops, content));
            return;
        }
        if (!changed) return;
        AddPageContent(doc_, page, ContentSerializer::SerializeContent(ops, content), result_);
    }

    // A form drawn inside marked content whose /ActualText holds a term
    // reads, with every glyph it draws, as that text: all of them go with
    // the match. The form is redacted for that use in a copy of its own
    // (other uses keep it whole), laid out inside the sequence; the Do is
    // renamed to the copy. Forms the copy draws are inside the sequence as
    // well and are copied in turn. True when a Do of `ops` was renamed.
    bool CopyFormsInActualText(ContentOperatorList& ops, const std::shared_ptr<PdfDict>& resources,
                               const NamedActualTexts& named, const ActualTextSpan* open,
                               const std::vector<const PdfRedaction*>& items, int32_t page, int depth) {
        const std::vector<DrawInActualText> draws = FormsInActualText(ops, &named, open);
        if (draws.empty() || !resources) return false;
        auto xobjects = As<PdfDict>(doc_.Resolve(resources->Get("XObject")));
        if (!xobjects) return false;
        bool renamed = false;
        for (const DrawInActualText& draw : draws) {
            bool matched = false;
            for (const PdfRedaction* item : items) {
                TermMatcher matcher(*item);
                bool limit = false;
                matched = matched || (matcher.Valid() && !matcher.Find(draw.Span.Text, limit).empty());
            }
            if (!matched) continue;
            auto ref = As<PdfRef>(xobjects->Get(draw.Name));
            auto stream = ref ? As<PdfStream>(doc_.ResolveObject(*ref)) : nullptr;
            if (!stream || !stream->Dict) continue;
            auto subtype = As<PdfName>(doc_.Resolve(stream->Dict->Get("Subtype")));
            if (!subtype || subtype->Value != "Form") continue;
            const std::u16string name = u"XObject /" + Text::Latin1ToU16(draw.Name);
            if (depth >= Limits::kMaxAnalysisFormDepth) {
                WarningList::Add(result_.Warnings, PageWarning(page) + name +
                                                       u" is drawn inside marked content whose /ActualText holds a "
                                                       u"term, nested too deeply to be redacted; its glyphs stay.");
                continue;
            }
            Bytes data;
            try {
                data = stream->GetDecodedData();
            } catch (const NotSupportedException& e) {
                WarningList::Add(result_.Warnings, PageWarning(page) + name +
                                                       u" has an unsupported filter and could NOT be redacted (" +
                                                       MessageOf(e) + u") \u2014 output may still contain the term.");
                continue;
            }
            // Counted before the first copy, from the file as it is.
            (void)draws_.Placements(ref->ObjectNumber);
            auto own = As<PdfDict>(doc_.Resolve(stream->Dict->Get("Resources")));
            const std::shared_ptr<PdfDict> drawn = own ? own : resources;
            const FontDecoder::FontMap fonts = FontDecoder::GetFonts(&doc_, drawn);
            const NamedActualTexts inner = ReadNamedActualTexts(&doc_, drawn);
            ContentOperatorList formOps = ContentStreamParser::Parse(data);
            // A form drawn by a copy, or after text of the sequence, lies in
            // a sequence whose match was counted already, and what it draws
            // was counted in the form itself.
            const int32_t counted = result_.RedactionsApplied;
            for (const PdfRedaction* item : items)
                RedactOperators(formOps, fonts, *item, page, result_, &inner, &draw.Span);
            if (open || draw.AfterText) result_.RedactionsApplied = counted;
            CopyFormsInActualText(formOps, drawn, inner, &draw.Span, items, page, depth + 1);
            RedactMarkedContent(formOps, items, result_);
            const int32_t number = doc_.NewObjectNumber();
            auto copy = MakeObj<PdfStream>(MakeObj<PdfDict>(*stream->Dict), stream->Data);
            copy->Resolver = stream->Resolver;
            doc_.ReplaceObject(number, copy);
            const std::string fresh = draws_.AddName(resources, xobjects, draw.Name, number);
            draws_.NoteRedacted(ref->ObjectNumber, xobjects, draw.Name);
            draws_.AddPlacements(data, drawn);
            StreamModification mod;
            mod.StreamRef = MakeObj<PdfRef>(number, 0);
            result_.SetData(mod, ContentSerializer::SerializeContent(formOps, data));
            mod.PreviousDict = copy->Dict;
            result_.AddStream(std::move(mod), page);
            result_.ModifiedPages.insert(page);
            auto changed = std::make_shared<ContentOperator>(*ops[draw.OperatorIndex]);
            changed->Operands[0] = MakeObj<PdfName>(fresh);
            changed->Modified = true;
            ops[draw.OperatorIndex] = changed;
            renamed = true;
        }
        return renamed;
    }

    // The page's content and the forms it draws, walked together and laid
    // out as one text: the matches whose glyphs lie in more than one of
    // those streams are planned for each stream (Across). A form drawn more
    // than once in the document keeps its glyphs (taking them out would take
    // them from its other placements too), and the match is named.
    void PlanAcrossStreams(const PdfPage& page, const std::vector<const PdfRedaction*>& items) {
        Bytes content;
        try {
            content = doc_.GetPageContent(page);
        } catch (const NotSupportedException&) {
            return;  // named by the page's own pass
        }
        if (content.empty()) return;
        const ContentOperatorList ops = ContentStreamParser::Parse(content);
        const FontDecoder::FontMap fonts = FontDecoder::GetPageFonts(doc_, page);
        // The stream each glyph is drawn by (null: the page's content), by
        // the depth of the stream being walked.
        std::vector<const PdfStream*> path{nullptr};
        struct Origin {
            const PdfStream* Stream;
            int32_t SourceOffset;
            // The forms the glyph is drawn inside, outermost first (an
            // index into chains; glyphs in a row share theirs).
            size_t Forms;
        };
        std::vector<std::vector<const PdfStream*>> chains{{}};
        std::vector<const PdfStream*> chain;
        std::vector<Origin> origins;
        TextLayout::Builder builder;
        class Forms : public ContentVisitor {
        public:
            explicit Forms(std::vector<const PdfStream*>& path) : path_(path) {}
            bool OnForm(const FormDraw& draw) override {
                if (!draw.Enterable) return true;
                path_.resize(static_cast<size_t>(draw.Depth) + 1);
                path_.push_back(draw.Stream.get());
                return true;
            }

        private:
            std::vector<const PdfStream*>& path_;
        } forms(path);
        GlyphVisitorAdapter adapter(
            [&](const Glyph& g) {
                builder.Add(g);
                const size_t depth = static_cast<size_t>(std::max(g.Depth, 0));
                chain.clear();
                for (size_t d = 1; d <= depth && d < path.size(); ++d) chain.push_back(path[d]);
                if (chain != chains.back()) chains.push_back(chain);
                origins.push_back(Origin{depth < path.size() ? path[depth] : nullptr,
                                         g.Operator && g.Operator->SourceLength > 0 ? g.Operator->SourceOffset : -1,
                                         chains.size() - 1});
            },
            &forms);
        ContentWalker walker(&doc_, adapter);
        walker.Walk(ops, doc_.PageResources(page), fonts);
        if (origins.empty()) return;
        const TextLayout layout = builder.Build();
        LayoutTextOptions options;
        options.JoinHyphenated = true;
        options.LinesAsSpaces = true;
        const LayoutText text = layout.ReadText(options);
        const std::u16string_view all(text.Text);
        for (const PdfRedaction* item : items) {
            TermMatcher matcher(*item);
            if (!matcher.Valid()) continue;
            for (size_t from = 0; from < all.size();) {
                size_t to = from;
                while (to < all.size() && text.Blocks[to] == text.Blocks[from]) ++to;
                bool limit = false;
                for (const TextMatch& m : matcher.Find(all.substr(from, to - from), limit))
                    PlanMatch(page, *item, layout, layout.SpansOf(text, static_cast<int32_t>(from) + m.Start, m.Length),
                              origins, chains);
                from = to;
            }
        }
    }

    template <class Origins>
    void PlanMatch(const PdfPage& page, const PdfRedaction& item, const TextLayout& layout,
                   const std::vector<GlyphSpan>& spans, const Origins& origins,
                   const std::vector<std::vector<const PdfStream*>>& chains) {
        std::vector<int32_t> ids;
        for (const GlyphSpan& span : spans) {
            const LayoutLine& line = layout.Lines()[static_cast<size_t>(span.Line)];
            for (int32_t p = span.First; p <= span.Last; ++p) ids.push_back(line.Glyphs[static_cast<size_t>(p)]);
        }
        // The streams the match's glyphs lie in: one alone is that stream's
        // own pass's match.
        std::vector<const PdfStream*> streams;
        for (const int32_t id : ids) {
            const auto* s = origins[static_cast<size_t>(id)].Stream;
            if (std::find(streams.begin(), streams.end(), s) == streams.end()) streams.push_back(s);
        }
        if (streams.size() < 2) return;
        std::u16string names;
        for (const PdfStream* s : streams) {
            if (!s) continue;
            const auto at = formOf_.find(s);
            if (!names.empty()) names += u", ";
            names += u"XObject /" + Text::Latin1ToU16(at == formOf_.end() ? std::string("?") : forms_[at->second].Key);
        }
        // Sound only where each form a glyph lies in, and every form around
        // it, is drawn once in the whole document.
        bool sound = true;
        for (const int32_t id : ids) {
            const auto& origin = origins[static_cast<size_t>(id)];
            sound = sound && origin.SourceOffset >= 0;
            for (const PdfStream* s : chains[origin.Forms]) {
                const auto at = formOf_.find(s);
                sound = sound && at != formOf_.end() && draws_.Placements(forms_[at->second].Ref.ObjectNumber) == 1;
            }
        }
        if (!sound) {
            WarningList::Add(result_.Warnings,
                             PageWarning(page.PageNumber) + u"'" + item.Text.value_or(u"") +
                                 u"' reads across the page's content and " + names +
                                 u", drawn more than once; its glyphs there were left as they are.");
            return;
        }
        bool first = true;
        for (const int32_t id : ids) {
            const LayoutGlyph& g = layout.Glyphs()[static_cast<size_t>(id)];
            const auto& origin = origins[static_cast<size_t>(id)];
            const int64_t key = origin.Stream ? forms_[formOf_.at(origin.Stream)].Ref.ObjectNumber
                                              : -1 - int64_t{page.PageNumber};
            StreamRemovals& removals = across_[{key, &item}];
            removals.Glyphs.push_back({origin.SourceOffset, g.Item, g.ByteStart, first});
            first = false;
        }
        StreamRemovals& own = across_[{-1 - int64_t{page.PageNumber}, &item}];
        ++own.Matches;
        if (!item.DrawBox) return;
        for (const GlyphSpan& span : spans) {
            std::array<Point, 4> quad;
            if (layout.SpanQuad(span, quad.data())) own.Boxes.push_back(quad);
        }
    }

    // The removals planned for a stream (a form's number, or -1 - a page's
    // number for its content) and item; null when there are none.
    const StreamRemovals* Across(int64_t key, const PdfRedaction* item) const {
        const auto at = across_.find({key, item});
        return at == across_.end() ? nullptr : &at->second;
    }

    PdfDocument& doc_;
    RedactionResult& result_;
    std::map<std::pair<int64_t, const PdfRedaction*>, StreamRemovals> across_;
    std::unordered_map<const PdfStream*, size_t> formOf_;
    PageNumberSet drawsForms_;
    // Placements of the forms drawn, their copies' names.
    AreaImagePass draws_;
    std::vector<FormUse> forms_;
    // The content streams each item was applied to (by the item's index in
    // items_), by stream number.
    const PdfRedaction* items_ = nullptr;
    std::vector<ObjectNumberSet> applied_;
    std::unordered_map<int32_t, size_t> formIndex_;
    // By page: the terms found over images and what was left of them.
    std::map<int32_t, ImageNote> imageNotes_;
};

}  // namespace

std::u16string PageWarning(int32_t pageNumber) {
    return u"Page " + Text::Latin1ToU16(Numbers::FormatInt(pageNumber)) + u": ";
}

bool KeptByRewrite(std::string_view key) {
    return key != "Length" && key != "Filter" && key != "DecodeParms" && key != "DL";
}

void AddPageContent(PdfDocument& document, const PdfPage& page, Bytes data, RedactionResult& result) {
    StreamModification mod;
    const std::optional<PdfRef> ref = document.GetPageContentRef(page);
    if (ref)
        mod.StreamRef = MakeObj<PdfRef>(*ref);
    else
        mod.PageRef = MakeObj<PdfRef>(page.Ref);
    result.SetData(mod, std::move(data));
    if (ref) {
        if (auto stream = As<PdfStream>(document.ResolveObject(*ref)); stream && stream->Dict) {
            mod.PreviousDict = stream->Dict;
            // Held until the write: only what the rewrite keeps, and
            // nothing when it keeps no entry (the write reads the stream's
            // own dictionary again then).
            if (result.PackData) {
                mod.PreviousDict = nullptr;
                for (const auto& [key, value] : stream->Dict->Entries) {
                    if (!KeptByRewrite(key)) continue;
                    if (!mod.PreviousDict) mod.PreviousDict = MakeObj<PdfDict>();
                    mod.PreviousDict->Set(key, value);
                }
            }
        }
    } else {
        mod.PageDict = page.Dict;
    }
    result.AddStream(std::move(mod), page.PageNumber);
    result.ModifiedPages.insert(page.PageNumber);
}

RedactionResult Apply(PdfDocument& document, const std::vector<PdfRedaction>& items, bool packData) {
    RedactionResult result;
    result.PackData = packData;
    std::vector<PdfRedaction> texts, areas;
    for (const PdfRedaction& item : items) {
        if (item.Area)
            areas.push_back(item);
        else if (item.Text && !item.Text->empty())
            texts.push_back(item);
        else
            WarningList::Add(result.Warnings, u"Redaction has neither Text nor Area specified; skipped.");
    }
    if (!texts.empty()) {
        RedactPageText(document, texts, result);
        RedactFormFields(document, texts, result);
    }
    if (!areas.empty()) ApplyAreaRedactions(document, areas, result);
    if (!texts.empty()) RedactDocumentStrings(document, texts, result);
    if (!result.NoStreamRecords() || !result.ObjectModifications.empty()) MendAnnotationPages(document, result);
    return result;
}

void RedactPageText(PdfDocument& document, const std::vector<PdfRedaction>& items, RedactionResult& result) {
    TextPass(document, result).Run(items);
}

}  // namespace RedactionEngine

std::optional<int64_t> RedactionResult::KeyOf(const StreamModification& mod) {
    if (mod.StreamRef) return mod.StreamRef->ObjectNumber;
    if (mod.PageRef) return -int64_t{mod.PageRef->ObjectNumber} - 1;
    return std::nullopt;
}

Bytes RedactionResult::DataOf(const StreamModification& mod) const {
    if (!mod.IsDeflated) return mod.Data;
    Bytes encoded;
    const std::optional<int64_t> key = KeyOf(mod);
    auto at = key && mod.Data.empty() ? stored_.find(*key) : stored_.end();
    if (at == stored_.end()) return FlateCodec::Inflate(mod.Data, std::numeric_limits<size_t>::max());
    encoded.resize(at->second.second);
    scratch_->ReadAt(at->second.first, encoded.data(), encoded.size());
    return FlateCodec::Inflate(encoded, std::numeric_limits<size_t>::max());
}

Bytes RedactionResult::TakeDeflated(StreamModification& mod) const {
    if (!mod.IsDeflated) return FlateCodec::Deflate(mod.Data);
    const std::optional<int64_t> key = KeyOf(mod);
    auto at = key && mod.Data.empty() ? stored_.find(*key) : stored_.end();
    if (at == stored_.end()) return std::move(mod.Data);
    Bytes encoded(at->second.second);
    scratch_->ReadAt(at->second.first, encoded.data(), encoded.size());
    return encoded;
}

void RedactionResult::SetData(StreamModification& mod, Bytes data) {
    mod.IsDeflated = PackData;
    mod.Data = PackData ? FlateCodec::Deflate(data) : std::move(data);
    const std::optional<int64_t> key = KeyOf(mod);
    if (!PackData || !key) return;
    // Set aside; a scratch file that cannot be written leaves the data here.
    try {
        if (!scratch_) scratch_ = std::make_shared<FileIO::ScratchFile>();
        const size_t offset = scratch_->Size();
        scratch_->Append(mod.Data);
        stored_[*key] = {offset, mod.Data.size()};
        mod.Data = Bytes();
    } catch (const std::exception&) {
        stored_.erase(*key);
    }
}

std::optional<std::pair<size_t, size_t>> RedactionResult::SetAsidePlace(const StreamModification& mod) const {
    const std::optional<int64_t> key = KeyOf(mod);
    if (!mod.IsDeflated || !key || !mod.Data.empty()) return std::nullopt;
    auto at = stored_.find(*key);
    if (at == stored_.end()) return std::nullopt;
    return at->second;
}

Bytes RedactionResult::ReadSetAside(std::pair<size_t, size_t> place) const {
    Bytes encoded(place.second);
    scratch_->ReadAt(place.first, encoded.data(), encoded.size());
    return encoded;
}

void RedactionResult::KeepOnly(std::vector<StreamModification> kept, std::vector<int32_t> pages) {
    std::unordered_map<int64_t, std::pair<size_t, size_t>> stored;
    for (const StreamModification& mod : kept)
        if (const auto place = SetAsidePlace(mod)) stored.emplace(*KeyOf(mod), *place);
    stored_ = std::move(stored);
    // Their room is given back too (assigning {} would keep it).
    PlacedList().swap(placed_);
    StreamModifications = std::move(kept);
    StreamPages = std::move(pages);
    byStream_.clear();
    std::unordered_map<int32_t, size_t>().swap(byPage_);
    indexed_ = 0;
}

void RedactionResult::AddStream(StreamModification mod, int32_t page) {
    const std::optional<std::pair<size_t, size_t>> place =
        mod.StreamRef && !mod.PreviousDict && !mod.PageRef && !mod.PageDict && !mod.IsEncoded ? SetAsidePlace(mod)
                                                                                             : std::nullopt;
    // Only the first record of a number is placed (an earlier one may read
    // the same place).
    if (place && mod.StreamRef->ObjectNumber != 0 && (Index(), !byStream_.contains(mod.StreamRef->ObjectNumber))) {
        const int32_t number = mod.StreamRef->ObjectNumber;
        if (placed_.size() < static_cast<size_t>(INT32_MAX)) {
            stored_.erase(number);
            byStream_[number] = -1 - static_cast<int32_t>(placed_.size());
            placed_.push_back({number, mod.StreamRef->Generation, page, *place});
            return;
        }
    }
    StreamModifications.push_back(std::move(mod));
    StreamPages.push_back(page);
}

RedactionResult::PlacedList RedactionResult::TakePlaced() {
    PlacedList taken;
    taken.swap(placed_);
    // The index keeps the records alone.
    byStream_.clear();
    byPage_.clear();
    indexed_ = 0;
    Index();
    return taken;
}

bool RedactionResult::NoStreamRecords() const {
    return StreamModifications.empty() &&
           std::all_of(placed_.begin(), placed_.end(), [](const PlacedRecord& p) { return p.Number == 0; });
}

void RedactionResult::Index() {
    for (; indexed_ < StreamModifications.size(); ++indexed_) {
        const StreamModification& mod = StreamModifications[indexed_];
        if (mod.StreamRef)
            byStream_[mod.StreamRef->ObjectNumber] = static_cast<int32_t>(indexed_);
        else if (mod.PageRef)
            byPage_[mod.PageRef->ObjectNumber] = indexed_;
    }
}

StreamModification* RedactionResult::FindStream(int32_t number) {
    Index();
    auto it = byStream_.find(number);
    if (it == byStream_.end()) return nullptr;
    if (it->second >= 0) return &StreamModifications[static_cast<size_t>(it->second)];
    // A placed record becomes a record again, its data where it was.
    PlacedRecord& placed = placed_[static_cast<size_t>(-1 - it->second)];
    StreamModification mod;
    mod.StreamRef = MakeObj<PdfRef>(placed.Number, placed.Generation);
    mod.IsDeflated = true;
    stored_[placed.Number] = placed.Place;
    StreamModifications.push_back(std::move(mod));
    StreamPages.push_back(placed.Page);
    placed.Number = 0;
    Index();
    return &StreamModifications.back();
}

StreamModification* RedactionResult::FindNewPageContent(int32_t pageObjectNumber) {
    Index();
    auto it = byPage_.find(pageObjectNumber);
    return it == byPage_.end() ? nullptr : &StreamModifications[it->second];
}

}  // namespace Vorn::Pagewright::Engine
