#include "text/extract/PdfTextExtractor.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <unordered_map>
#include <unordered_set>

#include "content/interpret/ContentWalker.h"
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
std::unique_ptr<PdfDocument> OpenDocument(Bytes data) {
    return EntryDocument::Open(std::move(data), {.Refusal = EncryptedRefusal{"Encrypted PDF files are not supported."}});
}

// Whether the page is one of those asked for (every page without a list).
class PageFilter {
public:
    explicit PageFilter(const std::optional<std::vector<int32_t>>& numbers) : all_(!numbers) {
        if (numbers) wanted_.insert(numbers->begin(), numbers->end());
    }
    bool Includes(int32_t pageNumber) const { return all_ || wanted_.count(pageNumber) != 0; }

private:
    bool all_;
    std::unordered_set<int32_t> wanted_;
};

}  // namespace

PdfTextResult PdfTextExtractor::ExtractText(const std::string& path) { return ExtractText(path, std::nullopt); }

PdfTextResult PdfTextExtractor::ExtractText(const std::string& path,
                                            const std::optional<std::vector<int32_t>>& pageNumbers) {
    return ExtractPlain(EntryDocument::ReadFile(path, "path"), pageNumbers);
}

PdfStructuredTextResult PdfTextExtractor::ExtractStructuredText(const std::string& path) {
    return ExtractStructuredText(path, std::nullopt);
}

PdfStructuredTextResult PdfTextExtractor::ExtractStructuredText(
    const std::string& path, const std::optional<std::vector<int32_t>>& pageNumbers) {
    return ExtractStructured(EntryDocument::ReadFile(path, "path"), pageNumbers);
}

PdfTextResult PdfTextExtractor::ExtractPlain(Bytes data, const std::optional<std::vector<int32_t>>& pageNumbers) {
    std::unique_ptr<PdfDocument> opened = OpenDocument(std::move(data));
    PdfDocument& doc = *opened;
    PageFilter filter(pageNumbers);
    FontCache fonts;
    PdfTextResult result;
    for (const PdfPage& page : doc.Pages) {
        if (!filter.Includes(page.PageNumber)) continue;
        PdfPageText pageText;
        pageText.PageNumber = page.PageNumber;
        pageText.Text = PageTextExtractor::ExtractPageText(doc, page, &fonts);
        result.Pages.push_back(std::move(pageText));
        doc.ReleasePageContent(page);
    }
    return result;
}

PdfStructuredTextResult PdfTextExtractor::ExtractStructured(Bytes data,
                                                            const std::optional<std::vector<int32_t>>& pageNumbers) {
    std::unique_ptr<PdfDocument> opened = OpenDocument(std::move(data));
    PdfDocument& doc = *opened;
    PageFilter filter(pageNumbers);
    FontCache fonts;
    PdfStructuredTextResult result;
    for (const PdfPage& page : doc.Pages) {
        if (!filter.Includes(page.PageNumber)) continue;
        result.Pages.push_back(ExtractStructuredPage(doc, page, &fonts));
        doc.ReleasePageContent(page);
    }
    return result;
}

namespace {

// One block per non-empty shown text, at the raw sum of the Tm e, f and the
// Td/TD moves since (no matrix applied, shown text does not advance). Each
// stream of the walk (the given one, each form it enters) has its own
// position and base-font names.
class TextBlockVisitor : public ContentVisitor {
public:
    explicit TextBlockVisitor(PdfDocument* doc = nullptr, const PageForms* forms = nullptr)
        : doc_(doc), forms_(forms) {}

    // The next stream given to the walker, at the depth it is walked at.
    void Begin(const PdfTextExtractor::BaseFontNameMap& names, std::vector<PdfTextBlock>& blocks, int depth) {
        blocks_ = &blocks;
        streams_.assign(static_cast<size_t>(depth) + 1, Stream{});
        streams_.back().Names = names;
    }

    std::optional<double> OnShowText(const ShownText& shown) override {
        const std::u16string& text = shown.Text();
        if (text.empty()) return std::nullopt;
        const Stream& stream = At(shown.Depth);
        const TextState& state = shown.State.Graphics().Text;
        PdfTextBlock block;
        block.Text = text;
        block.X = Numbers::ClampToFinite(stream.X);
        block.Y = Numbers::ClampToFinite(stream.Y);
        if (state.FontResourceName) {
            if (const std::string* baseFont = stream.Names.Find(*state.FontResourceName))
                block.FontName = Text::Latin1ToU16(*baseFont);
        }
        block.FontSize = Numbers::ClampToFinite(state.FontSize.value_or(12));
        blocks_->push_back(std::move(block));
        return std::nullopt;
    }

    bool OnForm(const FormDraw& draw) override {
        if (!forms_ || !draw.Enterable || !forms_->EnterWhereDrawn(draw)) return false;
        // The form's own names, else (no /Font of its own) the drawing stream's.
        Stream inner;
        if (doc_) inner.Names = PdfTextExtractor::GetBaseFontNames(*doc_, draw.Resources);
        if (inner.Names.Count() == 0) inner.Names = At(draw.Depth).Names;
        At(draw.Depth + 1) = std::move(inner);
        return true;
    }

    void OnOperator(const ContentOperator& op, const ContentState&, int depth) override {
        const std::string& name = op.Operator;
        const auto& operands = op.Operands;
        Stream& stream = At(depth);
        if (name == "Tm") {
            if (operands.size() >= 6) {
                stream.X = ContentState::ToDouble(operands[4]);
                stream.Y = ContentState::ToDouble(operands[5]);
            }
        } else if (name == "Td" || name == "TD") {
            if (operands.size() >= 2) {
                stream.X += ContentState::ToDouble(operands[0]);
                stream.Y += ContentState::ToDouble(operands[1]);
            }
        } else if (name == "BT") {
            stream.X = 0;
            stream.Y = 0;
        }
    }

private:
    struct Stream {
        PdfTextExtractor::BaseFontNameMap Names;
        double X = 0;
        double Y = 0;
    };

    Stream& At(int depth) {
        const size_t index = static_cast<size_t>(std::max(depth, 0));
        if (streams_.size() <= index) streams_.resize(index + 1);
        return streams_[index];
    }

    PdfDocument* doc_;
    const PageForms* forms_;
    std::vector<PdfTextBlock>* blocks_ = nullptr;
    std::vector<Stream> streams_;
};

// The walker and visitor of one page's structured extraction.
struct TextBlockWalk {
    TextBlockWalk(PdfDocument& doc, const PageForms& forms, FontCache* fonts)
        : Visitor(&doc, &forms), Walker(&doc, Visitor, PageForms::ExtractionWalk(), fonts) {}
    TextBlockVisitor Visitor;
    ContentWalker Walker;
};

}  // namespace

PdfStructuredPage PdfTextExtractor::ExtractStructuredPage(PdfDocument& doc, const PdfPage& page, FontCache* fonts) {
    PdfStructuredPage result;
    result.PageNumber = page.PageNumber;
    const PageForms forms = PageForms::Of(doc, page);
    BaseFontNameMap pageNames = GetBaseFontNames(doc, forms.Resources);
    TextBlockWalk walk(doc, forms, fonts);
    const FontDecoder::FontMap& pageFonts = walk.Walker.Fonts(forms.Resources);

    Bytes content;
    try {
        content = doc.GetPageContent(page);
    } catch (const std::exception&) {
        content.clear();
    }
    if (!content.empty()) {
        walk.Visitor.Begin(pageNames, result.TextBlocks, 0);
        walk.Walker.Walk(ContentStreamParser::Parse(content), forms.Resources, pageFonts);
    }

    // A form named under several keys gives the same blocks each time.
    std::unordered_map<const PdfStream*, std::vector<PdfTextBlock>> done;
    for (const std::shared_ptr<PdfStream>& form : forms.Listed) {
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
                auto formResources = As<PdfDict>(doc.Resolve(form->Dict->Get("Resources")));
                const BaseFontNameMap names = formResources ? GetBaseFontNames(doc, formResources) : pageNames;
                walk.Visitor.Begin(names, blocks, 1);
                walk.Walker.Walk(ContentStreamParser::Parse(data), formResources ? formResources : forms.Resources,
                                 formResources ? walk.Walker.Fonts(formResources) : pageFonts, {}, form.get());
            }
            it = done.emplace(form.get(), std::move(blocks)).first;
        }
        result.TextBlocks.insert(result.TextBlocks.end(), it->second.begin(), it->second.end());
    }

    std::u16string text;
    for (const PdfTextBlock& block : result.TextBlocks) {
        if (!text.empty() && !block.Text.empty()) text.push_back(u' ');
        text += block.Text;
    }
    result.Text = std::u16string(Unicode::Trim(text));
    return result;
}

PdfTextExtractor::BaseFontNameMap PdfTextExtractor::GetPageBaseFontNames(PdfDocument& doc, const PdfPage& page) {
    std::shared_ptr<PdfDict> resources = doc.PageResources(page);
    if (!resources) return {};
    return GetBaseFontNames(doc, resources);
}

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

void PdfTextExtractor::ExtractTextBlocks(const Bytes& data, const FontDecoder::FontMap& fonts,
                                         const BaseFontNameMap& names, std::vector<PdfTextBlock>& blocks) {
    ContentOperatorList operators = ContentStreamParser::Parse(data);
    // One stream, no forms entered.
    TextBlockVisitor visitor;
    visitor.Begin(names, blocks, 0);
    ContentWalker walker(nullptr, visitor, PageForms::ExtractionWalk());
    walker.Walk(operators, nullptr, fonts);
}

}  // namespace Vorn::Pagewright
