#include "text/analysis/PageContentAnalyzer.h"

#include <cmath>
#include <exception>
#include <optional>

#include "content/interpret/ContentWalker.h"
#include "content/stream/ContentStreamParser.h"
#include "core/document/PdfDocument.h"
#include "core/support/Limits.h"
#include "core/support/Unicode.h"
#include "text/extract/PageTextExtractor.h"

namespace Vorn::Pagewright::Engine {

namespace {

// Operators interpreted per page, forms included. Forms drawing forms can
// multiply the work by their fan-out at every level; past this budget the
// walk stops and keeps what it measured.
constexpr int64_t kOperatorBudget = Limits::kAnalysisOperatorBudget;

// Areas from the CTM alone; forms start from the default state under the
// CTM of their Do, and a form cycle is walked round to the depth limit.
// Without the text area only the first non-empty invisible text matters.
class CoverageVisitor : public ContentVisitor {
public:
    CoverageVisitor(PageContentAnalyzer::Accumulators& acc, bool textArea) : acc_(acc), textArea_(textArea) {}

    std::optional<double> OnShowText(const ShownText& shown) override {
        const GraphicsState& state = shown.State.Graphics();
        const bool invisible = state.Text.RenderMode == 3 || state.Text.RenderMode == 7;
        if (!textArea_ && (acc_.InvisibleTextSeen || !invisible)) return std::nullopt;
        FontInfo* font = state.Text.Font.get();
        std::optional<std::u16string> text = shown.String ? PageContentAnalyzer::TryDecodeText(font, *shown.String)
                                                           : PageContentAnalyzer::TryDecodeTjArray(font, *shown.Array);
        PageContentAnalyzer::AddTextArea(text, state.Ctm, acc_.TextArea, acc_.InvisibleTextSeen,
                                         state.Text.FontSize.value_or(0), state.Text.RenderMode);
        return std::nullopt;
    }

    void OnImage(const ImageDraw& image) override {
        // An image fills the unit square.
        acc_.ImageArea += std::fabs(image.State.Graphics().Ctm.Determinant());
        acc_.ImageSeen = true;
    }

private:
    PageContentAnalyzer::Accumulators& acc_;
    const bool textArea_;
};

// One parsed stream walked under the analysis rules, from depth on.
void WalkOperators(PdfDocument& doc, const ContentOperatorList& operators, const std::shared_ptr<PdfDict>& resources,
                   const FontDecoder::FontMap& fonts, const Matrix& ctm, int depth, CoverageVisitor& visitor,
                   FontCache* fontCache) {
    WalkOptions options;
    options.Rules.OperandRule = StateRules::Operands::Strict;
    options.MaxFormDepth = PageContentAnalyzer::kMaxFormDepth - depth;
    options.FormStartState = WalkOptions::FormStart::Fresh;
    options.RefuseFormCycles = false;
    options.OperatorBudget = kOperatorBudget;
    ContentWalker walker(&doc, visitor, options, fontCache);
    GraphicsState start;
    start.Ctm = ctm;
    walker.Walk(operators, resources, fonts, start);
}

double PageArea(const PdfPage& page) {
    const double area = page.Width * page.Height;
    return area <= 0 ? 1 : area;
}

std::shared_ptr<PdfDict> PageResources(PdfDocument& doc, const PdfPage& page) {
    // Inherited like the page's fonts.
    return page.Dict ? As<PdfDict>(doc.GetInheritedAttribute(page.Dict, "Resources")) : nullptr;
}

}  // namespace

PageAnalysis PageContentAnalyzer::Analyze(PdfDocument& doc, const PdfPage& page, FontCache* fonts) {
    FontCache pageFonts;
    FontCache* cache = fonts ? fonts : &pageFonts;
    PageAnalysis analysis;
    const double pageArea = PageArea(page);

    // The page content is read and parsed once for the text and the coverage.
    std::optional<ContentOperatorList> operators;
    bool parseFailed = false;
    try {
        Bytes content = doc.GetPageContent(page);
        try {
            operators = ContentStreamParser::Parse(content);
        } catch (const std::exception&) {
            parseFailed = true;
        }
    } catch (const std::exception&) {
        // Unreadable content: the forms' text still counts.
    }

    if (parseFailed) {
        analysis.TextCharCount = 0;
    } else {
        try {
            const ContentOperatorList* pageOperators = operators && !operators->empty() ? &*operators : nullptr;
            analysis.TextCharCount =
                CountNonWhitespace(PageTextExtractor::ExtractPageText(doc, page, pageOperators, cache));
        } catch (const std::exception&) {
            analysis.TextCharCount = 0;
        }
    }

    Accumulators acc;
    if (operators) {
        try {
            std::shared_ptr<PdfDict> resources = PageResources(doc, page);
            CoverageVisitor visitor(acc, true);
            WalkOperators(doc, *operators, resources, cache->Fonts(&doc, resources), Mat::Identity(), 0, visitor,
                          cache);
        } catch (const std::exception&) {
            // Keep what was measured.
        }
    }

    analysis.ImageCoverage = Clamp01(acc.ImageArea / pageArea);
    analysis.TextCoverage = Clamp01(acc.TextArea / pageArea);
    analysis.HasInvisibleTextLayer = acc.ImageSeen && acc.InvisibleTextSeen;
    return analysis;
}

PageAnalysis PageContentAnalyzer::AnalyzeImageLayers(PdfDocument& doc, const PdfPage& page,
                                                     const ContentOperatorList& operators, FontCache* fonts) {
    FontCache pageFonts;
    FontCache* cache = fonts ? fonts : &pageFonts;
    Accumulators acc;
    try {
        std::shared_ptr<PdfDict> resources = PageResources(doc, page);
        CoverageVisitor visitor(acc, false);
        WalkOperators(doc, operators, resources, cache->Fonts(&doc, resources), Mat::Identity(), 0, visitor, cache);
    } catch (const std::exception&) {
        // Keep what was measured.
    }
    PageAnalysis analysis;
    analysis.ImageCoverage = Clamp01(acc.ImageArea / PageArea(page));
    analysis.HasInvisibleTextLayer = acc.ImageSeen && acc.InvisibleTextSeen;
    return analysis;
}

void PageContentAnalyzer::WalkContent(PdfDocument& doc, std::span<const uint8_t> content,
                                      const std::shared_ptr<PdfDict>& resources, const FontDecoder::FontMap& fonts,
                                      const Mat& ctm, int depth, Accumulators& acc, FontCache* fontCache) {
    ContentOperatorList operators;
    try {
        operators = ContentStreamParser::Parse(content);
    } catch (const std::exception&) {
        return;
    }
    CoverageVisitor visitor(acc, true);
    WalkOperators(doc, operators, resources, fonts, ctm, depth, visitor, fontCache);
}

int32_t PageContentAnalyzer::AddTextArea(const std::optional<std::u16string>& text, const Mat& ctm, double& textArea,
                                         bool& invisibleTextSeen, double fontSize, double renderMode) {
    if (!text || text->empty()) return 0;
    if (renderMode == 3 || renderMode == 7) invisibleTextSeen = true;
    const double s = fontSize > 0 ? fontSize : 1;
    const double chars = static_cast<double>(text->size());
    textArea += std::sqrt(std::fabs(ctm.Determinant())) * (chars * 0.5 * s * s);
    return static_cast<int32_t>(text->size());
}

int32_t PageContentAnalyzer::CountNonWhitespace(const std::optional<std::u16string>& text) {
    if (!text) return 0;
    int32_t count = 0;
    for (char16_t c : *text) {
        if (!Unicode::IsWhiteSpace(c)) ++count;
    }
    return count;
}

double PageContentAnalyzer::Clamp01(double value) {
    if (std::isnan(value) || value < 0) return 0;
    if (value > 1) return 1;
    return value;
}

double PageContentAnalyzer::ToDouble(const PdfObjPtr& operand) { return ContentState::ToDouble(operand); }

PageContentAnalyzer::Mat PageContentAnalyzer::MatFromOperands(std::span<const PdfObjPtr> operands) {
    return ContentState::MatrixFromOperands(operands);
}

PageContentAnalyzer::Mat PageContentAnalyzer::MatFromArray(const PdfArray& array) {
    return MatFromOperands(std::span<const PdfObjPtr>(array.Items.data(), array.Items.size()));
}

std::optional<std::u16string> PageContentAnalyzer::TryDecodeText(FontInfo* font, const PdfStr& str) {
    try {
        return FontDecoder::DecodeText(font, str);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::u16string> PageContentAnalyzer::TryDecodeTjArray(FontInfo* font, const PdfArray& array) {
    try {
        return FontDecoder::GetTjArrayText(font, array);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace Vorn::Pagewright::Engine
