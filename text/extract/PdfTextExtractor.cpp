/*
 * Reads a PDF's text page by page, as plain text or as blocks, one per line of the layout. Both
 * readings open the document, pass over pages not asked for and keep one font cache and one layout
 * storage for the whole run. Plain text is left to PageTextExtractor. For blocks, a content walker
 * reports shown text and drawn forms to a visitor, which collects glyphs with their font names and
 * sizes; Begin must come before each walk and Finish after it. Forms the page names without
 * drawing are walked last.
 */
#include "text/extract/PdfTextExtractor.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <unordered_map>
#include <unordered_set>

#include "content/interpret/ContentWalker.h"
#include "content/layout/TextLayout.h"
#include "content/stream/ContentStreamParser.h"
#include "core/document/PdfDocument.h"
#include "core/security/EntryDocument.h"
#include "core/support/Exceptions.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/support/Unicode.h"
#include "text/extract/PageForms.h"
#include "text/extract/PageTextExtractor.h"

namespace Vorn::Pagewright {

using namespace Engine;

std::u16string PdfTextResult::FullText() const {
    std::u16string text;
    size_t length = 0;
    // The lengths come from the list's entries without unpacking. One separator is counted per
    // page, one more than is written, so the reserved room suffices.
    for (size_t i = 0; i < Pages.size(); ++i) length += Pages.TextLengthAt(i) + kPageSeparator.size();
    text.reserve(length);
    bool first = true;
    for (const PdfPageText& page : Pages) {
        if (!first) text += kPageSeparator;
        first = false;
        text += page.Text;
    }
    return text;
}

namespace {

// Loads the document and refuses one that stays encrypted.
std::unique_ptr<PdfDocument> OpenDocument(InputBytes data) {
    return EntryDocument::Open(std::move(data), {.Refusal = EncryptedRefusal{"Encrypted PDF files are not supported."}});
}

// Whether the page is one of those asked for (every page without a list).
class PageFilter {
public:
    // No list asks for every page, but an empty list asks for none. Order and repeats do not
    // matter: {3, 1, 3} gives pages 1 and 3 in document order, and a number the document lacks
    // matches nothing.
    explicit PageFilter(const std::optional<std::vector<int32_t>>& numbers) : all_(!numbers) {
        if (numbers) wanted_.insert(numbers->begin(), numbers->end());
    }
    bool Includes(int32_t pageNumber) const { return all_ || wanted_.count(pageNumber) != 0; }

private:
    bool all_;
    std::unordered_set<int32_t> wanted_;
};

}  // namespace

namespace {

// ExtractStructuredPage with the layouts built in `layouts`.
PdfStructuredPage StructuredPage(PdfDocument& doc, const PdfPage& page, FontCache* fonts, bool* contentCut,
                                 TextLayout::Builder& layouts);

}  // namespace

PdfTextResult PdfTextExtractor::ExtractText(const std::string& path) { return ExtractText(path, std::nullopt); }

PdfTextResult PdfTextExtractor::ExtractText(const std::string& path,
                                            const std::optional<std::vector<int32_t>>& pageNumbers) {
    return ExtractPlain(EntryDocument::ReadInputFile(path, "path"), pageNumbers);
}

PdfStructuredTextResult PdfTextExtractor::ExtractStructuredText(const std::string& path) {
    return ExtractStructuredText(path, std::nullopt);
}

PdfStructuredTextResult PdfTextExtractor::ExtractStructuredText(
    const std::string& path, const std::optional<std::vector<int32_t>>& pageNumbers) {
    return ExtractStructured(EntryDocument::ReadInputFile(path, "path"), pageNumbers);
}

// An exception from one page ends the whole reading without a partial result; a page cut at the
// content limit is still added, with a warning.
PdfTextResult PdfTextExtractor::ExtractPlain(InputBytes data, const std::optional<std::vector<int32_t>>& pageNumbers) {
    std::unique_ptr<PdfDocument> opened = OpenDocument(std::move(data));
    PdfDocument& doc = *opened;
    PageFilter filter(pageNumbers);
    FontCache fonts;
    PageLayoutStorage layouts;
    PdfTextResult result;
    for (const PdfPage& page : doc.Pages) {
        if (!filter.Includes(page.PageNumber)) continue;
        PdfPageText pageText;
        pageText.PageNumber = page.PageNumber;
        bool cut = false;
        pageText.Text =
            PageTextExtractor::ExtractPageText(doc, page, &fonts, layouts, &cut, PageReading::AsShown());
        if (cut) result.Warnings.push_back(PageTextExtractor::ContentCutWarning(page.PageNumber));
        result.Pages.push_back(std::move(pageText));
        doc.ReleasePageContent(page);
    }
    return result;
}

PdfStructuredTextResult PdfTextExtractor::ExtractStructured(InputBytes data,
                                                            const std::optional<std::vector<int32_t>>& pageNumbers) {
    std::unique_ptr<PdfDocument> opened = OpenDocument(std::move(data));
    PdfDocument& doc = *opened;
    PageFilter filter(pageNumbers);
    FontCache fonts;
    // The layouts' storage, allocated for the largest page once.
    TextLayout::Builder layouts;
    PdfStructuredTextResult result;
    for (const PdfPage& page : doc.Pages) {
        if (!filter.Includes(page.PageNumber)) continue;
        try {
            bool cut = false;
            result.Pages.push_back(StructuredPage(doc, page, &fonts, &cut, layouts));
            if (cut) result.Warnings.push_back(PageTextExtractor::ContentCutWarning(page.PageNumber));
        } catch (const ContentOperatorLimitException& e) {
            // The parser is given only a stream's bytes, so the page number is added here.
            // PageTextLimitException passes as it is, since it already names its page.
            throw e.ForPage(page.PageNumber);
        }
        doc.ReleasePageContent(page);
    }
    return result;
}

namespace {

// The glyphs of one page's streams for its layout, each with the base-font
// name of the font resource it was shown with (per stream of the walk: the
// given one, each form it enters, with their own names).
class StructuredVisitor : public ContentVisitor {
public:
    // The layouts are built in builder (kept from page to page by a caller
    // reading several).
    explicit StructuredVisitor(TextLayout::Builder& builder, PdfDocument* doc = nullptr)
        : doc_(doc), builder_(builder) {}

    // The next stream given to the walker, at the depth it is walked at.
    void Begin(const PdfTextExtractor::BaseFontNameMap& names, int depth) {
        // One map per depth, the given stream's last: a form begun at depth 1 gets an empty map
        // and then its names, so shown text finds its map by its own depth. drawn_ is not reset,
        // because Drew answers for all walks of the page so far.
        streams_.assign(static_cast<size_t>(depth) + 1, PdfTextExtractor::BaseFontNameMap{});
        streams_.back() = names;
        // Whatever a walk that failed left.
        builder_.Clear();
        names_.clear();
        sizes_.clear();
    }

    // Adds one name and one size per glyph, so names_ and sizes_ run parallel to the builder's
    // glyphs and Finish can look them up by glyph index. The name stays empty when no font is
    // selected or this depth's map lacks the resource name.
    std::optional<double> OnShowText(const ShownText& shown) override {
        const TextState& state = shown.State.Graphics().Text;
        std::optional<std::u16string> name;
        if (state.FontResourceName) {
            if (const std::string* baseFont = At(shown.Depth).Find(*state.FontResourceName))
                name = Text::Latin1ToU16(*baseFont);
        }
        const double size = state.FontSize.value_or(12);
        return GlyphIterator::Layout(shown.Operator, shown.State, -1, shown.Depth, [&](const Glyph& g) {
            builder_.Add(g);
            names_.push_back(name);
            sizes_.push_back(size);
        });
    }

    bool OnForm(const FormDraw& draw) override {
        // A form that is not entered is not recorded as drawn, so if the page's resources name it,
        // it is still read on its own later.
        if (!draw.Enterable) return false;
        drawn_.insert(draw.Stream.get());
        // The form's own names, else (no /Font of its own) the drawing stream's.
        PdfTextExtractor::BaseFontNameMap inner;
        if (doc_) inner = PdfTextExtractor::GetBaseFontNames(*doc_, draw.Resources);
        if (inner.Count() == 0) inner = At(draw.Depth);
        // Replaces the names of any form drawn earlier at this depth. The drawing stream's own map
        // stays untouched for the text that follows the form.
        At(draw.Depth + 1) = std::move(inner);
        return true;
    }

    bool Drew(const PdfStream* form) const { return drawn_.count(form) != 0; }

    // One block per line of the layout of what was walked since the last
    // call, in reading order.
    void Finish(std::vector<PdfTextBlock>& blocks) {
        TextLayout layout = builder_.Build();
        for (int32_t b : layout.ReadingOrder()) {
            for (int32_t id : layout.Blocks()[static_cast<size_t>(b)].Lines) {
                const LayoutLine& line = layout.Lines()[static_cast<size_t>(id)];
                if (line.Words.empty()) continue;
                // The word gives a place in the line's glyph list, and that list gives the glyph's
                // index in the layout, which also serves for names_ and sizes_. With First 0 and a
                // line holding glyphs 14, 15 and 16, first is 14 and the name is names_[14].
                const int32_t first = line.Glyphs[static_cast<size_t>(line.Words.front().First)];
                const LayoutGlyph& g = layout.Glyphs()[static_cast<size_t>(first)];
                PdfTextBlock block;
                block.Text = layout.LineText(id);
                block.X = Numbers::ClampToFinite(g.Origin.X);
                block.Y = Numbers::ClampToFinite(g.Origin.Y);
                block.FontName = names_[static_cast<size_t>(first)];
                block.FontSize = Numbers::ClampToFinite(sizes_[static_cast<size_t>(first)]);
                blocks.push_back(std::move(block));
            }
        }
        // Emptied along with the glyphs, since the three must stay in step for the next walk.
        names_.clear();
        sizes_.clear();
        builder_.Reuse(std::move(layout));
    }

private:
    // Grows the list on demand; a negative depth counts as 0. The reference holds only until a
    // call that grows the list.
    PdfTextExtractor::BaseFontNameMap& At(int depth) {
        const size_t index = static_cast<size_t>(std::max(depth, 0));
        if (streams_.size() <= index) streams_.resize(index + 1);
        return streams_[index];
    }

    PdfDocument* doc_;
    std::vector<PdfTextExtractor::BaseFontNameMap> streams_;
    TextLayout::Builder& builder_;
    std::vector<std::optional<std::u16string>> names_;
    std::vector<double> sizes_;
    std::unordered_set<const PdfStream*> drawn_;
};

// The walk of the layout: text state saved by q as PDF has it.
WalkOptions StructuredWalk() {
    WalkOptions options;
    options.BudgetGivenStreams = false;
    return options;
}

}  // namespace

// For a caller with a single page: the layout storage lives for this call only, and a
// ContentOperatorLimitException leaves here without the page number that ExtractStructured adds.
PdfStructuredPage PdfTextExtractor::ExtractStructuredPage(PdfDocument& doc, const PdfPage& page, FontCache* fonts,
                                                          bool* contentCut) {
    TextLayout::Builder layouts;
    return StructuredPage(doc, page, fonts, contentCut, layouts);
}

namespace {

PdfStructuredPage StructuredPage(PdfDocument& doc, const PdfPage& page, FontCache* fonts, bool* contentCut,
                                 TextLayout::Builder& layouts) {
    using BaseFontNameMap = PdfTextExtractor::BaseFontNameMap;
    PdfStructuredPage result;
    result.PageNumber = page.PageNumber;
    const PageForms forms = PageForms::Of(doc, page);
    BaseFontNameMap pageNames = PdfTextExtractor::GetBaseFontNames(doc, forms.Resources);
    StructuredVisitor visitor(layouts, &doc);
    ContentWalker walker(&doc, visitor, StructuredWalk(), fonts);
    const FontDecoder::FontMap& pageFonts = walker.Fonts(forms.Resources);

    Bytes content;
    if (contentCut) *contentCut = false;
    try {
        // A local flag, so *contentCut stays false when the read throws. Unreadable content then
        // counts as empty, and the listed forms are still read.
        bool cut = false;
        content = doc.GetPageContent(page, cut);
        if (contentCut) *contentCut = cut;
    } catch (const std::exception&) {
        content.clear();
    }
    if (!content.empty()) {
        // Checked on the raw bytes, before the operators are parsed and the glyphs laid out, so
        // overlong text costs neither.
        PageTextExtractor::RefuseOverlongText(content, page.PageNumber);
        visitor.Begin(pageNames, 0);
        walker.Walk(ContentStreamParser::Parse(content), forms.Resources, pageFonts);
        visitor.Finish(result.TextBlocks);
    }

    // Forms the page names but does not draw, after it; a form named under
    // several keys gives the same blocks each time.
    std::unordered_map<const PdfStream*, std::vector<PdfTextBlock>> done;
    for (const std::shared_ptr<PdfStream>& form : forms.Listed) {
        // Forms drawn inside an earlier listed form count as well: with A and B listed in that
        // order and A drawing B, B is skipped here, having been read within A.
        if (visitor.Drew(form.get())) continue;
        auto it = done.find(form.get());
        if (it == done.end()) {
            std::vector<PdfTextBlock> blocks;
            Bytes data;
            try {
                data = form->GetDecodedData();
            } catch (const std::exception&) {
                data.clear();
            }
            if (!data.empty()) {
                // A form without a /Resources dictionary takes the page's names, resources and
                // fonts together. The three must agree, since a resource name such as F1 can mean
                // different fonts in different dictionaries.
                auto formResources = As<PdfDict>(doc.Resolve(form->Dict->Get("Resources")));
                const BaseFontNameMap names =
                    formResources ? PdfTextExtractor::GetBaseFontNames(doc, formResources) : pageNames;
                visitor.Begin(names, 1);
                walker.Walk(ContentStreamParser::Parse(data), formResources ? formResources : forms.Resources,
                            formResources ? walker.Fonts(formResources) : pageFonts, {}, form.get());
                visitor.Finish(blocks);
            }
            // Stored even when the form gave nothing, so an undecodable form named twice is tried
            // once.
            it = done.emplace(form.get(), std::move(blocks)).first;
        }
        result.TextBlocks.insert(result.TextBlocks.end(), it->second.begin(), it->second.end());
    }

    std::u16string text;
    for (const PdfTextBlock& block : result.TextBlocks) {
        // A block without text adds no separator: "A", "" and "B" give "A B".
        if (!text.empty() && !block.Text.empty()) text.push_back(u' ');
        text += block.Text;
    }
    result.Text = std::u16string(Unicode::Trim(text));
    return result;
}

}  // namespace

PdfTextExtractor::BaseFontNameMap PdfTextExtractor::GetPageBaseFontNames(PdfDocument& doc, const PdfPage& page) {
    std::shared_ptr<PdfDict> resources = doc.PageResources(page);
    if (!resources) return {};
    return GetBaseFontNames(doc, resources);
}

// An entry F1 with /BaseFont Helvetica maps to Helvetica, and one without /BaseFont maps to F1
// itself. One that is no dictionary is left out, so text shown with it has no font name. Missing
// resources or a missing /Font give an empty map, which OnForm takes as the sign to use the
// drawing stream's names.
PdfTextExtractor::BaseFontNameMap PdfTextExtractor::GetBaseFontNames(PdfDocument& doc,
                                                                     const std::shared_ptr<PdfDict>& resources) {
    BaseFontNameMap names;
    if (!resources) return names;
    auto fonts = As<PdfDict>(doc.Resolve(resources->Get("Font")));
    if (!fonts) return names;
    for (const auto& [key, value] : fonts->Entries) {
        auto font = As<PdfDict>(doc.Resolve(value));
        if (!font) continue;
        std::optional<std::string> baseFont = font->GetName("BaseFont");
        names.Set(key, baseFont ? *baseFont : key);
    }
    return names;
}

// Appends to blocks, keeping what is there. Fonts and names come from the caller alone, as there
// is no document to look resources up in.
void PdfTextExtractor::ExtractTextBlocks(const Bytes& data, const FontDecoder::FontMap& fonts,
                                         const BaseFontNameMap& names, std::vector<PdfTextBlock>& blocks) {
    ContentOperatorList operators = ContentStreamParser::Parse(data);
    // One stream, no forms entered.
    TextLayout::Builder layouts;
    StructuredVisitor visitor(layouts);
    visitor.Begin(names, 0);
    ContentWalker walker(nullptr, visitor, StructuredWalk());
    walker.Walk(operators, nullptr, fonts);
    visitor.Finish(blocks);
}

}  // namespace Vorn::Pagewright
