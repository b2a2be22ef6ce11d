#include "text/extract/PageTextExtractor.h"

#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <unordered_map>

#include "content/stream/ContentStreamParser.h"
#include "core/document/PdfDocument.h"
#include "core/objects/PdfNumber.h"
#include "core/support/Unicode.h"
#include "text/extract/PageForms.h"
#include "text/match/WordGaps.h"

namespace Vorn::Pagewright::Engine {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Line matrix y moves up to this stay on the line.
constexpr double kSameLine = 0.01;

void AppendLineFeed(std::u16string& buffer) {
    if (!buffer.empty() && buffer.back() != u'\n') buffer.push_back(u'\n');
}

// Where a shown piece ended and how long an em of its font is along its
// baseline, in device space.
struct PieceEnd {
    double X = 0, Y = 0;
    double EmX = 0, EmY = 0;
};

// A shown piece as it stood when shown, enough to tell where it ended once
// that is asked for (only the next piece on the same line asks): its
// advance is measured then, or by the walker when the text matrix is next
// read, or never.
struct ShownPiece {
    DeferredAdvance Advance;
    Matrix Text;
    Matrix Ctm;
    // The TJ numbers after the last string, scaled.
    double AfterScaled = 0;
    double Size = 0;
    double HorizontalScaling = 100;
    // A font with widths and a size above 0: the end can be told.
    bool Measurable = false;
};

// Line breaks and word gaps of the streams one walker walks, one stream at a
// time (Begin): see the header.
class LineBreakVisitor : public ContentVisitor {
public:
    explicit LineBreakVisitor(const PageForms* forms = nullptr) : forms_(forms) {}

    void Begin(std::u16string& buffer) {
        buffer_ = &buffer;
        lineY_ = kNaN;
        textDepth_ = 0;
        hasPiece_ = false;
        piece_.Advance.Clear();
    }

    std::optional<double> OnShowText(const ShownText& shown) override {
        const ContentState& state = shown.State;
        const TextState& textState = state.Graphics().Text;
        std::u16string& buffer = *buffer_;
        // TJ numbers before the first string and after the last move the
        // glyphs' start and end: they are part of the gaps around the piece.
        double before = 0, after = 0;
        if (shown.Array) EdgeNumbers(*shown.Array, before, after);
        const double scale = textState.FontSize.value_or(0) * textState.HorizontalScaling / 100000;
        // Reading the text matrix takes the previous piece's advance, when
        // the walker still holds it, before piece_ is armed anew.
        const Matrix& textMatrix = state.TextMatrix();
        const Matrix start =
            Matrix::Multiply(Matrix::Multiply(Matrix::Translation(-before * scale, 0), textMatrix), state.Graphics().Ctm);
        const bool previous = hasPiece_;
        Remember(shown, textMatrix, after * scale);

        // A TJ's text is built with its word gaps; a string's is decoded
        // straight onto the end of the buffer, and what goes before it (a
        // line feed or a space) is put in front of it there.
        const size_t mark = buffer.size();
        std::u16string tjText;
        if (shown.Array)
            tjText = WordGaps::WithSpaces(WordGaps::ReadTjArray(textState.Font.get(), *shown.Array));
        else
            FontDecoder::AppendText(textState.Font.get(), *shown.String, buffer);
        const std::u16string_view text =
            shown.Array ? std::u16string_view(tjText) : std::u16string_view(buffer).substr(mark);
        if (!text.empty()) {
            const bool blank = Unicode::IsBlank(text);
            const double lineY = state.LineMatrix().F;
            const bool lineBreak = !blank && !std::isnan(lineY_) &&
                                   (shown.Depth != textDepth_ || std::fabs(lineY - lineY_) > kSameLine);
            // The buffer as it was before this piece: its first mark units.
            if (lineBreak) {
                if (mark > 0 && buffer[mark - 1] != u'\n') buffer.insert(mark, 1, u'\n');
            } else if (previous && mark > 0) {
                const std::optional<PieceEnd> end = EndOf(last_);
                if (end && WordGaps::IsWordGap(GapEm(*end, start), buffer[mark - 1], text.front()))
                    buffer.insert(mark, 1, u' ');
            }
            if (shown.Array) buffer += tjText;
            if (!blank) {
                lineY_ = lineY;
                textDepth_ = shown.Depth;
            }
        }
        // The walker moves the text matrix by the piece's advance when it
        // needs the matrix next.
        shown.AdvanceLater(piece_.Advance);
        return std::nullopt;
    }

    bool OnForm(const FormDraw& draw) override { return forms_ && forms_->EnterWhereDrawn(draw); }

    void OnOperator(const ContentOperator& op, const ContentState&, int) override {
        const std::string& k = op.Operator;
        if (k.size() == 2 && k[0] == 'T' && k[1] == '*') AppendLineFeed(*buffer_);
    }

private:
    // The sums of a TJ array's numbers before its first string and after its
    // last (all of them in both without a string).
    static void EdgeNumbers(const PdfArray& array, double& before, double& after) {
        bool stringSeen = false;
        for (const PdfObjPtr& item : array.Items) {
            if (Is<PdfStr>(item)) {
                stringSeen = true;
                after = 0;
            } else if (const auto number = NumberValue(item)) {
                if (!stringSeen) before += *number;
                after += *number;
            }
        }
    }

    // Keeps the previous piece in last_ and the one being shown in piece_.
    void Remember(const ShownText& shown, const Matrix& textMatrix, double afterScaled) {
        std::swap(last_, piece_);
        const TextState& text = shown.State.Graphics().Text;
        piece_.Text = textMatrix;
        piece_.Ctm = shown.State.Graphics().Ctm;
        piece_.AfterScaled = afterScaled;
        piece_.Size = text.FontSize.value_or(0);
        piece_.HorizontalScaling = text.HorizontalScaling;
        piece_.Measurable = text.Font && text.Font->HasWidths && piece_.Size > 0;
        hasPiece_ = true;
    }

    // The end of a piece shown with its state and measured advance; none
    // when the font's widths do not tell it.
    static std::optional<PieceEnd> EndOf(ShownPiece& piece) {
        if (!piece.Measurable) return std::nullopt;
        const Matrix end = Matrix::Multiply(
            Matrix::Multiply(Matrix::Translation(piece.Advance.Value() + piece.AfterScaled, 0), piece.Text), piece.Ctm);
        const double em = piece.Size * piece.HorizontalScaling / 100;
        PieceEnd result{end.E, end.F, end.A * em, end.B * em};
        if (!(result.EmX * result.EmX + result.EmY * result.EmY > 0)) return std::nullopt;
        return result;
    }

    // How far, in ems along the previous piece's baseline, the piece at
    // `start` begins after the previous one ended.
    static double GapEm(const PieceEnd& previous, const Matrix& start) {
        const double dx = start.E - previous.X;
        const double dy = start.F - previous.Y;
        return (dx * previous.EmX + dy * previous.EmY) / (previous.EmX * previous.EmX + previous.EmY * previous.EmY);
    }

    const PageForms* forms_;
    std::u16string* buffer_ = nullptr;
    // The line matrix y of the last non-blank text, and its stream depth.
    double lineY_ = kNaN;
    int textDepth_ = 0;
    // The piece being shown and the one before it (hasPiece_: there is one
    // since Begin).
    ShownPiece piece_;
    ShownPiece last_;
    bool hasPiece_ = false;
};

}  // namespace

void PageTextExtractor::ExtractStreamText(std::span<const uint8_t> data, const FontDecoder::FontMap& fonts,
                                          std::u16string& buffer) {
    ContentOperatorList operators = ContentStreamParser::Parse(data);
    LineBreakVisitor visitor;
    visitor.Begin(buffer);
    ContentWalker walker(nullptr, visitor, PageForms::ExtractionWalk());
    walker.Walk(operators, nullptr, fonts);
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

// The page's text (Visitor collecting Collected); untrimmed. walkPage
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

// Reads the page's own content and walks it one operator at a time: the
// text visitors keep nothing of an operator. Unreadable content is none.
auto WalkPageContent(PdfDocument& doc, const PdfPage& page) {
    return [&doc, &page](auto begin, ContentWalker& walker, const std::shared_ptr<PdfDict>& resources,
                         const FontDecoder::FontMap& fonts) {
        Bytes content;
        try {
            content = doc.GetPageContent(page);
        } catch (const std::exception&) {
            content.clear();
        }
        if (content.empty()) return;
        ContentStreamReader reader(content);
        begin();
        walker.Walk(reader, resources, fonts);
    };
}

template <typename PageWalk>
std::u16string ExtractPageTextFrom(PdfDocument& doc, const PdfPage& page, FontCache* fonts, PageWalk walkPage) {
    const std::u16string text = CollectPageText<LineBreakVisitor, std::u16string>(doc, page, fonts, walkPage);
    return std::u16string(Unicode::Trim(text));
}

}  // namespace

std::u16string PageTextExtractor::ExtractPageText(PdfDocument& doc, const PdfPage& page, FontCache* fonts) {
    return ExtractPageTextFrom(doc, page, fonts, WalkPageContent(doc, page));
}

size_t PageTextExtractor::PageTextLength(PdfDocument& doc, const PdfPage& page, FontCache* fonts) {
    const std::u16string text =
        CollectPageText<LineBreakVisitor, std::u16string>(doc, page, fonts, WalkPageContent(doc, page));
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
