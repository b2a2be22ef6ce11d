#include "text/extract/PageTextExtractor.h"

#include <algorithm>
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
#include "text/extract/AnnotationAppearances.h"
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

// What PageTextLength needs of a page's text, tallied as the text is put
// together (the text itself is not kept): its length once trimmed.
struct TrimmedLength {
    size_t Length = 0;
    // White-space units at the start and at the end; while the text is all
    // white space, both are its length.
    size_t Leading = 0;
    size_t Trailing = 0;
    bool Blank = true;
    char16_t Last = 0;

    size_t Trimmed() const { return Blank ? 0 : Length - Leading - Trailing; }
};

void Append(std::u16string& buffer, std::u16string_view text) { buffer.append(text); }

void Append(TrimmedLength& tally, const TrimmedLength& text) {
    if (text.Length == 0) return;
    if (text.Blank) {
        if (tally.Blank) tally.Leading += text.Length;
        tally.Trailing += text.Length;
    } else {
        if (tally.Blank) tally.Leading += text.Leading;
        tally.Blank = false;
        tally.Trailing = text.Trailing;
    }
    tally.Length += text.Length;
    tally.Last = text.Last;
}

void Append(TrimmedLength& tally, std::u16string_view text) {
    TrimmedLength piece;
    piece.Length = text.size();
    piece.Leading = text.size() - Unicode::TrimStart(text).size();
    piece.Blank = piece.Leading == text.size();
    piece.Trailing = piece.Blank ? text.size() : text.size() - Unicode::TrimEnd(text).size();
    piece.Last = text.empty() ? 0 : text.back();
    Append(tally, piece);
}

void AppendLineFeed(std::u16string& buffer) {
    if (!buffer.empty() && buffer.back() != u'\n') buffer.push_back(u'\n');
}

void AppendLineFeed(TrimmedLength& tally) {
    if (tally.Length != 0 && tally.Last != u'\n') Append(tally, u"\n");
}

// The glyphs of the streams one walker walks, one stream (with the forms it
// draws) at a time: Begin, the walk, then Finish appends the text of their
// layout to what is collected (a text, or a tally of it).
template <typename Collected>
class LayoutVisitor : public ContentVisitor {
public:
    LayoutVisitor(PageLayoutStorage& storage, const PageForms* forms = nullptr)
        : builder_(storage.Layouts), text_(storage.Text), forms_(forms) {}

    void Begin(Collected& collected) {
        collected_ = &collected;
        // Whatever a walk that failed left.
        builder_.Clear();
    }

    void Finish() {
        if (!collected_) return;
        text_.clear();
        TextLayout layout = builder_.Build();
        layout.AppendText(text_);
        builder_.Reuse(std::move(layout));
        // The stream's text starts on a line of its own.
        if (!text_.empty()) AppendLineFeed(*collected_);
        Append(*collected_, text_);
        collected_ = nullptr;
    }

    std::optional<double> OnShowText(const ShownText& shown) override {
        if (!clip_)
            return GlyphIterator::Layout(shown.Operator, shown.State, -1, shown.Depth,
                                         [this](const Glyph& g) { builder_.Add(g); });
        return GlyphIterator::Layout(shown.Operator, shown.State, -1, shown.Depth, [this](const Glyph& g) {
            if (Shows(g)) builder_.Add(g);
        });
    }

    // Glyphs are laid out only where their boxes reach into box (x0 y0 x1
    // y1, page space).
    void ClipTo(const double box[4]) {
        clip_ = true;
        std::copy(box, box + 4, box_);
    }

    bool OnForm(const FormDraw& draw) override {
        if (forms_) drawn_.insert(draw.Stream.get());
        return true;
    }

    // Whether a walk since construction drew the form.
    bool Drew(const PdfStream* form) const { return drawn_.count(form) != 0; }

private:
    // Whether the glyph's box, from its descent to its ascent and along its
    // width (half an em when it has none), reaches into the clip box.
    bool Shows(const Glyph& g) const {
        // The origin lies on the box's edge from descent to ascent, so the
        // box reaches wherever its origin is: an origin inside the clip box
        // needs no corners worked out.
        if (g.Start.X >= box_[0] && g.Start.X <= box_[2] && g.Start.Y >= box_[1] && g.Start.Y <= box_[3])
            return true;
        const double em = std::isfinite(g.EmSize) ? std::abs(g.EmSize) : 0;
        const double width = std::isfinite(g.Width) && g.Width != 0 ? std::abs(g.Width) : 0.5 * em;
        const Point d = g.Baseline();
        const Point up{-d.Y, d.X};
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (double along : {0.0, width})
            for (double across : {-0.2 * em, 0.85 * em}) {
                const double x = g.Start.X + d.X * along + up.X * across, y = g.Start.Y + d.Y * along + up.Y * across;
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        // A glyph whose place cannot be told is kept.
        if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return true;
        return x1 >= box_[0] && x0 <= box_[2] && y1 >= box_[1] && y0 <= box_[3];
    }

    TextLayout::Builder& builder_;
    bool clip_ = false;
    double box_[4] = {0, 0, 0, 0};
    // The text of the stream finished last.
    std::u16string& text_;
    const PageForms* forms_;
    Collected* collected_ = nullptr;
    std::unordered_set<const PdfStream*> drawn_;
};

}  // namespace

void PageTextExtractor::ExtractStreamText(std::span<const uint8_t> data, const FontDecoder::FontMap& fonts,
                                          std::u16string& buffer) {
    ContentOperatorList operators = ContentStreamParser::Parse(data);
    PageLayoutStorage storage;
    LayoutVisitor<std::u16string> visitor(storage);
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

void AppendForm(TrimmedLength& page, const TrimmedLength& form) {
    AppendLineFeed(page);
    Append(page, form);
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

// Walks decoded content read one operator at a time.
auto WalkRead(std::span<const uint8_t> content) {
    return [content](auto begin, ContentWalker& walker, const std::shared_ptr<PdfDict>& resources,
                     const FontDecoder::FontMap& fonts) {
        ContentStreamReader reader(content);
        begin();
        walker.Walk(reader, resources, fonts);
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

// The page's media box in page space, normalised; false without a usable
// one. (Readers set the page by it: a crop box narrower than the text is a
// view of the page, not its end.)
bool VisibleBox(PdfDocument& doc, const PdfPage& page, double box[4]) {
    const auto array =
        page.Dict ? As<PdfArray>(doc.Resolve(doc.GetInheritedAttribute(page.Dict, "MediaBox"))) : nullptr;
    if (!array || array->Count() != 4) return false;
    for (size_t i = 0; i < 4; ++i) {
        const std::optional<double> v = NumberValue(doc.Resolve(array->Get(i)));
        if (!v || !std::isfinite(*v)) return false;
        box[i] = *v;
    }
    if (box[0] > box[2]) std::swap(box[0], box[2]);
    if (box[1] > box[3]) std::swap(box[1], box[3]);
    return box[2] > box[0] && box[3] > box[1];
}

// Walks the normal appearance of each annotation a viewer shows on the page,
// placed on its rectangle, with the fonts of its own resources (the page's
// when it has none). An appearance that cannot be read shows nothing.
void WalkAnnotations(PdfDocument& doc, const PdfPage& page, ContentWalker& walker,
                     const std::shared_ptr<PdfDict>& pageResources, const FontDecoder::FontMap& pageFonts) {
    const auto annots = page.Dict ? As<PdfArray>(doc.Resolve(page.Dict->Get("Annots"))) : nullptr;
    if (!annots) return;
    std::unordered_set<const PdfDict*> seen;
    for (const PdfObjPtr& item : annots->Items) {
        const auto annot = As<PdfDict>(doc.Resolve(item));
        if (!annot || !seen.insert(annot.get()).second || !AnnotationAppearances::Visible(doc, *annot)) continue;
        const auto form = As<PdfStream>(doc.Resolve(AnnotationAppearances::NormalAppearance(doc, *annot)));
        if (!form || !form->Dict) continue;
        const std::optional<Matrix> placed = AnnotationAppearances::Placement(doc, *annot, *form);
        if (!placed) continue;
        Bytes data;
        try {
            data = form->GetDecodedData();
        } catch (const std::exception&) {
            continue;
        }
        if (data.empty()) continue;
        auto resources = As<PdfDict>(doc.Resolve(form->Dict->Get("Resources")));
        GraphicsState start;
        start.Ctm = *placed;
        walker.Walk(ContentStreamParser::Parse(data), resources ? resources : pageResources,
                    resources ? walker.Fonts(resources) : pageFonts, start, form.get());
    }
}

// The page's text, untrimmed: its content with the forms it draws, where
// they are drawn, as one layout; then each form the page names but does not
// draw, on lines of its own (a form named under several keys is read once
// and its text repeated; one that cannot be decoded, or is empty, is
// skipped).
template <typename Collected, typename PageWalk>
Collected CollectLayoutText(PdfDocument& doc, const PdfPage& page, FontCache* fonts, PageLayoutStorage& storage,
                            PageWalk walkPage, const PageReading& reading = {}) {
    Collected text;
    const PageForms forms = PageForms::Of(doc, page);
    LayoutVisitor<Collected> visitor(storage, &forms);
    double box[4];
    if (reading.VisibleOnly && VisibleBox(doc, page, box)) visitor.ClipTo(box);
    ContentWalker walker(&doc, visitor, LayoutWalk(), fonts);
    const FontDecoder::FontMap& pageFonts = walker.Fonts(forms.Resources);
    bool begun = false;
    walkPage(
        [&] {
            visitor.Begin(text);
            begun = true;
        },
        walker, forms.Resources, pageFonts);
    if (reading.Annotations) {
        if (!begun) visitor.Begin(text);
        WalkAnnotations(doc, page, walker, forms.Resources, pageFonts);
    }
    visitor.Finish();
    std::unordered_map<const PdfStream*, std::optional<Collected>> done;
    for (const std::shared_ptr<PdfStream>& form : forms.Listed) {
        if (visitor.Drew(form.get())) continue;
        auto it = done.find(form.get());
        if (it == done.end()) {
            std::optional<Collected> formText;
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
std::u16string ExtractPageTextFrom(PdfDocument& doc, const PdfPage& page, FontCache* fonts,
                                   PageLayoutStorage& storage, PageWalk walkPage, const PageReading& reading = {}) {
    const std::u16string text = CollectLayoutText<std::u16string>(doc, page, fonts, storage, walkPage, reading);
    return std::u16string(Unicode::Trim(text));
}

}  // namespace

std::u16string PageTextExtractor::ExtractPageText(PdfDocument& doc, const PdfPage& page, FontCache* fonts,
                                                  bool* contentCut) {
    PageLayoutStorage storage;
    return ExtractPageText(doc, page, fonts, storage, contentCut);
}

std::u16string PageTextExtractor::ExtractPageText(PdfDocument& doc, const PdfPage& page, FontCache* fonts,
                                                  PageLayoutStorage& storage, bool* contentCut,
                                                  const PageReading& reading) {
    if (contentCut) *contentCut = false;
    return ExtractPageTextFrom(doc, page, fonts, storage, WalkPageContent(doc, page, contentCut), reading);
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
    PageLayoutStorage storage;
    return PageTextLength(doc, page, fonts, storage, contentCut);
}

size_t PageTextExtractor::PageTextLength(PdfDocument& doc, const PdfPage& page, FontCache* fonts,
                                         PageLayoutStorage& storage, bool* contentCut) {
    if (contentCut) *contentCut = false;
    return CollectLayoutText<TrimmedLength>(doc, page, fonts, storage, WalkPageContent(doc, page, contentCut)).Trimmed();
}

std::u16string PageTextExtractor::ExtractPageText(PdfDocument& doc, const PdfPage& page,
                                                  const ContentOperatorList* pageOperators, FontCache* fonts) {
    PageLayoutStorage storage;
    return ExtractPageTextFrom(doc, page, fonts, storage, WalkParsed(pageOperators));
}

size_t PageTextExtractor::CountPageCharacters(PdfDocument& doc, const PdfPage& page,
                                              const ContentOperatorList* pageOperators, FontCache* fonts) {
    return CollectPageText<CountVisitor, NonWhiteSpaceCount>(doc, page, fonts, WalkParsed(pageOperators)).Units;
}

size_t PageTextExtractor::CountPageCharacters(PdfDocument& doc, const PdfPage& page,
                                              std::span<const uint8_t> pageContent, FontCache* fonts) {
    return CollectPageText<CountVisitor, NonWhiteSpaceCount>(doc, page, fonts, WalkRead(pageContent)).Units;
}

}  // namespace Vorn::Pagewright::Engine
