#include "text/extract/PageTextExtractor.h"

#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "content/stream/ContentStreamParser.h"
#include "core/document/PdfDocument.h"
#include "core/objects/PdfNumber.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Limits.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/support/Unicode.h"
#include "text/extract/PageForms.h"
#include "content/layout/TextLayout.h"

namespace Vorn::Pagewright::Engine {

namespace {

// The walk of the layout: text state saved by q as PDF has it; the streams
// given are bounded by their size, the forms they draw by the walker's
// limits.
WalkOptions LayoutWalk() {
    WalkOptions options;
    options.BudgetGivenStreams = false;
    return options;
}

void AppendLineFeed(std::u16string& buffer) {
    if (!buffer.empty() && buffer.back() != u'\n') buffer.push_back(u'\n');
}

// The glyphs of the streams one walker walks, one stream (with the forms it
// draws) at a time: Begin, the walk, then Finish appends the text of their
// layout to the buffer.
class LayoutVisitor : public ContentVisitor {
public:
    explicit LayoutVisitor(const PageForms* forms = nullptr) : forms_(forms) {}

    void Begin(std::u16string& buffer) {
        buffer_ = &buffer;
        builder_ = TextLayout::Builder();
    }

    void Finish() {
        if (!buffer_) return;
        const LayoutText text = builder_.Build().ReadText();
        // The stream's text starts on a line of its own.
        if (!text.Text.empty()) AppendLineFeed(*buffer_);
        buffer_->append(text.Text);
        buffer_ = nullptr;
    }

    std::optional<double> OnShowText(const ShownText& shown) override {
        return GlyphIterator::Layout(shown.Operator, shown.State, -1, shown.Depth,
                                     [this](const Glyph& g) { builder_.Add(g); });
    }

    bool OnForm(const FormDraw& draw) override {
        if (forms_) drawn_.insert(draw.Stream.get());
        return true;
    }

    // Whether a walk since construction drew the form.
    bool Drew(const PdfStream* form) const { return drawn_.count(form) != 0; }

private:
    const PageForms* forms_;
    std::u16string* buffer_ = nullptr;
    TextLayout::Builder builder_;
    std::unordered_set<const PdfStream*> drawn_;
};

}  // namespace

void PageTextExtractor::ExtractStreamText(std::span<const uint8_t> data, const FontDecoder::FontMap& fonts,
                                          std::u16string& buffer) {
    ContentOperatorList operators = ContentStreamParser::Parse(data);
    LayoutVisitor visitor;
    visitor.Begin(buffer);
    ContentWalker walker(nullptr, visitor, LayoutWalk());
    walker.Walk(operators, nullptr, fonts);
    visitor.Finish();
}

namespace {

// What a walk of the page's streams collects: their text, or its count of
// units that are not white space (no line feeds, word gaps or positions
// needed).
struct NonWhiteSpaceCount {
    size_t Units = 0;
};

class CountVisitor : public ContentVisitor {
public:
    explicit CountVisitor(const PageForms* forms) : forms_(forms) {}

    void Begin(NonWhiteSpaceCount& count) { count_ = &count; }

    std::optional<double> OnShowText(const ShownText& shown) override {
        count_->Units += Unicode::CountNonWhiteSpace(shown.Text());
        return std::nullopt;
    }

    bool OnForm(const FormDraw& draw) override { return forms_->EnterWhereDrawn(draw); }

private:
    const PageForms* forms_;
    NonWhiteSpaceCount* count_ = nullptr;
};

// A form's text after the page's: on a line of its own.
void AppendForm(std::u16string& page, const std::u16string& form) {
    AppendLineFeed(page);
    page += form;
}

void AppendForm(NonWhiteSpaceCount& page, const NonWhiteSpaceCount& form) { page.Units += form.Units; }

// What a visitor collects from the page (Visitor collecting Collected): its
// content, then each form the page names in its own turn. walkPage
// walks the page's own content once the page's forms and fonts are read,
// calling begin() first when there is content to walk.
template <typename Visitor, typename Collected, typename PageWalk>
Collected CollectPageText(PdfDocument& doc, const PdfPage& page, FontCache* fonts, PageWalk walkPage) {
    Collected collected;
    const PageForms forms = PageForms::Of(doc, page);
    Visitor visitor(&forms);
    ContentWalker walker(&doc, visitor, PageForms::ExtractionWalk(), fonts);
    const FontDecoder::FontMap& pageFonts = walker.Fonts(forms.Resources);

    walkPage([&] { visitor.Begin(collected); }, walker, forms.Resources, pageFonts);
    // A form named under several keys is read once and its text repeated.
    // A form whose data cannot be decoded, or is empty, is skipped (none).
    std::unordered_map<const PdfStream*, std::optional<Collected>> done;
    for (const std::shared_ptr<PdfStream>& form : forms.Listed) {
        auto it = done.find(form.get());
        if (it == done.end()) {
            std::optional<Collected> text;
            Bytes data;
            try {
                data = form->GetDecodedData();
            } catch (const std::exception&) {
                data.clear();
            }
            if (!data.empty()) {
                text.emplace();
                auto formResources = As<PdfDict>(doc.Resolve(form->Dict->Get("Resources")));
                visitor.Begin(*text);
                walker.Walk(ContentStreamParser::Parse(data), formResources ? formResources : forms.Resources,
                            formResources ? walker.Fonts(formResources) : pageFonts, {}, form.get());
            }
            it = done.emplace(form.get(), std::move(text)).first;
        }
        // A decoded, non-empty form always gets its separator, even when it
        // shows nothing.
        if (it->second) AppendForm(collected, *it->second);
    }
    return collected;
}

// Walks operators already parsed (null: unreadable or empty content).
auto WalkParsed(const ContentOperatorList* operators) {
    return [operators](auto begin, ContentWalker& walker, const std::shared_ptr<PdfDict>& resources,
                       const FontDecoder::FontMap& fonts) {
        if (!operators) return;
        begin();
        walker.Walk(*operators, resources, fonts);
    };
}

// Bytes of the strings the content's text operators show, counted as the
// stream streams; stops once past `limit`.
int64_t ShownTextBytes(std::span<const uint8_t> content, int64_t limit) {
    ContentStreamReader reader(content);
    int64_t bytes = 0;
    auto add = [&](const PdfObjPtr& operand) {
        if (auto str = As<PdfStr>(operand))
            bytes += static_cast<int64_t>(str->IsHex ? str->Value.size() / 2 : str->Value.size());
    };
    while (const ContentOperator* op = reader.Next()) {
        const std::string& name = op->Operator;
        if (op->Operands.empty()) continue;
        if (name == "Tj" || name == "'" || name == "\"") {
            add(op->Operands.back());
        } else if (name == "TJ") {
            if (auto array = As<PdfArray>(op->Operands.back()))
                for (const PdfObjPtr& item : array->Items) add(item);
        }
        if (bytes > limit) break;
    }
    return bytes;
}

// Reads the page's own content and walks it one operator at a time: the
// text visitors keep nothing of an operator, but the layout keeps every
// glyph, so content showing more than Limits::kMaxLaidOutTextBytes is
// refused (PageTextLimitException) before any glyph is kept. Unreadable
// content is none; content past the decoded-size limit is read up to it,
// and `cut` (when given) says so.
auto WalkPageContent(PdfDocument& doc, const PdfPage& page, bool* cut = nullptr) {
    return [&doc, &page, cut](auto begin, ContentWalker& walker, const std::shared_ptr<PdfDict>& resources,
                              const FontDecoder::FontMap& fonts) {
        Bytes content;
        try {
            bool wasCut = false;
            content = doc.GetPageContent(page, wasCut);
            if (cut) *cut = wasCut;
        } catch (const std::exception&) {
            content.clear();
        }
        if (content.empty()) return;
        PageTextExtractor::RefuseOverlongText(content, page.PageNumber);
        ContentStreamReader reader(content);
        begin();
        walker.Walk(reader, resources, fonts);
    };
}

// The page's text, untrimmed: its content with the forms it draws, where
// they are drawn, as one layout; then each form the page names but does not
// draw, on lines of its own (a form named under several keys is read once
// and its text repeated; one that cannot be decoded, or is empty, is
// skipped).
template <typename PageWalk>
std::u16string CollectLayoutText(PdfDocument& doc, const PdfPage& page, FontCache* fonts, PageWalk walkPage) {
    std::u16string text;
    const PageForms forms = PageForms::Of(doc, page);
    LayoutVisitor visitor(&forms);
    ContentWalker walker(&doc, visitor, LayoutWalk(), fonts);
    const FontDecoder::FontMap& pageFonts = walker.Fonts(forms.Resources);
    walkPage([&] { visitor.Begin(text); }, walker, forms.Resources, pageFonts);
    visitor.Finish();
    std::unordered_map<const PdfStream*, std::optional<std::u16string>> done;
    for (const std::shared_ptr<PdfStream>& form : forms.Listed) {
        if (visitor.Drew(form.get())) continue;
        auto it = done.find(form.get());
        if (it == done.end()) {
            std::optional<std::u16string> formText;
            Bytes data;
            try {
                data = form->GetDecodedData();
            } catch (const std::exception&) {
                data.clear();
            }
            if (!data.empty()) {
                formText.emplace();
                auto formResources = As<PdfDict>(doc.Resolve(form->Dict->Get("Resources")));
                visitor.Begin(*formText);
                walker.Walk(ContentStreamParser::Parse(data), formResources ? formResources : forms.Resources,
                            formResources ? walker.Fonts(formResources) : pageFonts, {}, form.get());
                visitor.Finish();
            }
            it = done.emplace(form.get(), std::move(formText)).first;
        }
        if (it->second) AppendForm(text, *it->second);
    }
    return text;
}

template <typename PageWalk>
std::u16string ExtractPageTextFrom(PdfDocument& doc, const PdfPage& page, FontCache* fonts, PageWalk walkPage) {
    const std::u16string text = CollectLayoutText(doc, page, fonts, walkPage);
    return std::u16string(Unicode::Trim(text));
}

}  // namespace

std::u16string PageTextExtractor::ExtractPageText(PdfDocument& doc, const PdfPage& page, FontCache* fonts,
                                                  bool* contentCut) {
    if (contentCut) *contentCut = false;
    return ExtractPageTextFrom(doc, page, fonts, WalkPageContent(doc, page, contentCut));
}

PageTextLimitException::PageTextLimitException(int32_t pageNumber)
    : InvalidDataException("Page " + Numbers::FormatInt(pageNumber) + ": the content shows more than " +
                           Numbers::FormatInt(Limits::kMaxLaidOutTextBytes) + " bytes of text.") {}

void PageTextExtractor::RefuseOverlongText(std::span<const uint8_t> content, int32_t pageNumber) {
    // A string shows at most one glyph a byte: only longer content can pass
    // the limit.
    constexpr int64_t limit = Limits::kMaxLaidOutTextBytes;
    if (content.size() > static_cast<uint64_t>(limit) && ShownTextBytes(content, limit) > limit)
        throw PageTextLimitException(pageNumber);
}

std::u16string PageTextExtractor::ContentCutWarning(int32_t pageNumber) {
    const std::u16string limit = Text::Latin1ToU16(Numbers::FormatInt(static_cast<int64_t>(Limits::kMaxContentSize)));
    return u"Page " + Text::Latin1ToU16(Numbers::FormatInt(pageNumber)) + u": the content decodes to more than " +
           limit + u" bytes; only the first " + limit + u" were read.";
}

size_t PageTextExtractor::PageTextLength(PdfDocument& doc, const PdfPage& page, FontCache* fonts, bool* contentCut) {
    if (contentCut) *contentCut = false;
    const std::u16string text = CollectLayoutText(doc, page, fonts, WalkPageContent(doc, page, contentCut));
    return Unicode::Trim(text).size();
}

std::u16string PageTextExtractor::ExtractPageText(PdfDocument& doc, const PdfPage& page,
                                                  const ContentOperatorList* pageOperators, FontCache* fonts) {
    return ExtractPageTextFrom(doc, page, fonts, WalkParsed(pageOperators));
}

size_t PageTextExtractor::CountPageCharacters(PdfDocument& doc, const PdfPage& page,
                                              const ContentOperatorList* pageOperators, FontCache* fonts) {
    return CollectPageText<CountVisitor, NonWhiteSpaceCount>(doc, page, fonts, WalkParsed(pageOperators)).Units;
}

}  // namespace Vorn::Pagewright::Engine
