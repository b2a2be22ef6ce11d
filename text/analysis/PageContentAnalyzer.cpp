#include "text/analysis/PageContentAnalyzer.h"

#include <cmath>
#include <exception>
#include <optional>

#include "content/interpret/ContentWalker.h"
#include "content/stream/ContentStreamParser.h"
#include "core/document/PdfDocument.h"
#include "core/support/Limits.h"
#include "core/support/Numbers.h"
#include "core/support/Unicode.h"
#include "text/extract/PageForms.h"
#include "text/extract/PageTextExtractor.h"

namespace Vorn::Pagewright::Engine {

namespace {

// Operators interpreted per page, forms included. Forms drawing forms can
// multiply the work by their fan-out at every level; past this budget the
// walk stops and keeps what it measured.
constexpr int64_t kOperatorBudget = Limits::kAnalysisOperatorBudget;

// The analysis rules: strict operands, forms from the default state under
// the CTM of their Do, form cycles walked round to the depth limit.
WalkOptions AnalysisWalk(int depth) {
    WalkOptions options;
    options.Rules.OperandRule = StateRules::Operands::Strict;
    options.MaxFormDepth = PageContentAnalyzer::kMaxFormDepth - depth;
    options.FormStartState = WalkOptions::FormStart::Fresh;
    options.RefuseFormCycles = false;
    options.OperatorBudget = kOperatorBudget;
    return options;
}

// The text's decoded length, 0 when decoding raises.
size_t DecodedLength(const ShownText& shown) {
    try {
        return shown.Text().size();
    } catch (const std::exception&) {
        return 0;
    }
}

// Areas from the CTM alone, summed into acc. Without the text area only the
// first non-empty invisible text matters.
class CoverageMeter {
public:
    CoverageMeter(PageContentAnalyzer::Accumulators& acc, bool textArea) : acc_(acc), textArea_(textArea) {}

    // Whether text shown in this state is measured (decoded).
    bool Measures(const GraphicsState& state) const {
        const bool invisible = state.Text.RenderMode == 3 || state.Text.RenderMode == 7;
        return textArea_ || (!acc_.InvisibleTextSeen && invisible);
    }
    // A measured text of `length` decoded units shown in this state.
    void AddText(const GraphicsState& state, size_t length) {
        PageContentAnalyzer::AddTextLength(length, state.Ctm, acc_.TextArea, acc_.InvisibleTextSeen,
                                           state.Text.FontSize.value_or(0), state.Text.RenderMode);
    }
    void AddImage(const GraphicsState& state) {
        // An image fills the unit square.
        acc_.ImageArea += std::fabs(state.Ctm.Determinant());
        acc_.ImageSeen = true;
    }

private:
    PageContentAnalyzer::Accumulators& acc_;
    const bool textArea_;
};

// The coverage of the streams one walker walks under the analysis rules.
class CoverageVisitor : public ContentVisitor {
public:
    CoverageVisitor(PageContentAnalyzer::Accumulators& acc, bool textArea) : meter_(acc, textArea) {}

    std::optional<double> OnShowText(const ShownText& shown) override {
        const GraphicsState& state = shown.State.Graphics();
        if (meter_.Measures(state)) meter_.AddText(state, DecodedLength(shown));
        return std::nullopt;
    }

    void OnImage(const ImageDraw& image) override { meter_.AddImage(image.State.Graphics()); }

private:
    CoverageMeter meter_;
};

// The operators of decoded content, counted as it streams: what Parse
// raises for it (ContentOperatorLimitException past the limit,
// OverflowException), without building its list.
int64_t CountOperators(std::span<const uint8_t> content) {
    ContentStreamReader reader(content);
    int64_t count = 0;
    while (reader.Next())
        if (++count > ContentStreamParser::kMaxOperators) throw ContentOperatorLimitException();
    return count;
}

// One parsed stream walked under the analysis rules, from depth on.
void WalkOperators(PdfDocument& doc, const ContentOperatorList& operators, const std::shared_ptr<PdfDict>& resources,
                   const FontDecoder::FontMap& fonts, const Matrix& ctm, int depth, CoverageVisitor& visitor,
                   FontCache* fontCache) {
    ContentWalker walker(&doc, visitor, AnalysisWalk(depth), fontCache);
    GraphicsState start;
    start.Ctm = ctm;
    walker.Walk(operators, resources, fonts, start);
}

// Both measures of a page that names no form XObject, in one walk of its
// content. Without forms the extraction walk and the analysis walk see the
// same operators in the same order, and neither reads another stream: the
// extraction walk gives the text for the character count, and a second
// state, applied to each operator under the analysis rules and within their
// operator budget, gives the coverage. Shown text is decoded once when both
// states select the same font. Anything that raises ends the walk unused:
// the caller then measures the page with the two walks.
class OneWalkVisitor : public ContentVisitor {
public:
    OneWalkVisitor(PageContentAnalyzer::Accumulators& acc, const StateRules& rules)
        : meter_(acc, true), state_(rules, GraphicsState{}) {}

    void Begin(const FontDecoder::FontMap& coverageFonts) { fonts_ = &coverageFonts; }

    std::optional<double> OnShowText(const ShownText& shown) override {
        const std::u16string& text = shown.Text();
        characters_ += static_cast<int64_t>(Unicode::CountNonWhiteSpace(text));
        if (Step(shown.Operator)) {
            const GraphicsState& state = state_.Graphics();
            if (meter_.Measures(state)) {
                if (state.Text.Font == shown.State.Graphics().Text.Font) {
                    meter_.AddText(state, text.size());
                } else {
                    const ShownText own(shown.Operator, shown.Shown, shown.String, shown.Array, state_, shown.Depth);
                    meter_.AddText(state, DecodedLength(own));
                }
            }
        }
        // Positions matter to neither measure.
        return std::nullopt;
    }

    void OnImage(const ImageDraw& image) override {
        if (Step(image.Operator)) meter_.AddImage(state_.Graphics());
    }

    bool OnForm(const FormDraw&) override {
        formDrawn_ = true;
        return false;
    }

    void OnOperator(const ContentOperator& op, const ContentState&, int) override { Step(op); }

    int64_t Characters() const { return characters_; }
    bool FormDrawn() const { return formDrawn_; }

private:
    // Applies the operator to the analysis state; false once past the budget.
    bool Step(const ContentOperator& op) {
        if (++operators_ > kOperatorBudget) return false;
        state_.Apply(op, *fonts_);
        return true;
    }

    CoverageMeter meter_;
    ContentState state_;
    const FontDecoder::FontMap* fonts_ = nullptr;
    int64_t operators_ = 0;
    int64_t characters_ = 0;
    bool formDrawn_ = false;
};

// The character count and accumulators of a page without forms from one
// walk of its parsed content; none when the page names a form or anything
// raised.
struct OneWalkResult {
    int32_t Characters = 0;
    PageContentAnalyzer::Accumulators Acc;
};

std::optional<OneWalkResult> MeasureInOneWalk(PdfDocument& doc, const PdfPage& page,
                                              std::span<const uint8_t> content, FontCache& cache) {
    try {
        const PageForms forms = PageForms::Of(doc, page);
        if (!forms.Listed.empty()) return std::nullopt;
        OneWalkResult result;
        OneWalkVisitor visitor(result.Acc, AnalysisWalk(0).Rules);
        ContentWalker walker(&doc, visitor, PageForms::ExtractionWalk(), &cache);
        const FontDecoder::FontMap& textFonts = walker.Fonts(forms.Resources);
        const FontDecoder::FontMap coverageFonts = cache.Fonts(&doc, forms.Resources);
        for (const auto& [name, font] : coverageFonts) cache.Remember(font);
        visitor.Begin(coverageFonts);
        ContentStreamReader reader(content);
        walker.Walk(reader, forms.Resources, textFonts);
        if (visitor.FormDrawn()) return std::nullopt;
        result.Characters = Numbers::SaturateToInt32(visitor.Characters());
        return result;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

double PageArea(const PdfPage& page) {
    const double area = page.Width * page.Height;
    return area <= 0 ? 1 : area;
}

}  // namespace

PageAnalysis PageContentAnalyzer::Analyze(PdfDocument& doc, const PdfPage& page, FontCache* fonts) {
    FontCache pageFonts;
    FontCache* cache = fonts ? fonts : &pageFonts;
    PageAnalysis analysis;
    const double pageArea = PageArea(page);

    // The page content is read once and its operators read as they stream:
    // first counted (the limit, and the errors a parse would raise), then
    // walked for the text and the coverage.
    Bytes content;
    bool readable = false;
    bool parseFailed = false;
    int64_t operatorCount = 0;
    std::optional<InvalidDataException> tooLarge;
    try {
        content = doc.GetPageContent(page, analysis.ContentCut);
        readable = true;
    } catch (const std::exception&) {
        // Unreadable content: the forms' text still counts.
    }
    if (readable) {
        try {
            operatorCount = CountOperators(content);
        } catch (const ContentOperatorLimitException& e) {
            tooLarge.emplace(e.ForPage(page.PageNumber));
        } catch (const std::exception&) {
            parseFailed = true;
        }
    }
    // Content too large to measure is not an empty page.
    if (tooLarge) throw *tooLarge;
    const bool parsed = readable && !parseFailed;
    const bool hasOperators = parsed && operatorCount > 0;

    Accumulators acc;
    std::optional<OneWalkResult> oneWalk;
    if (hasOperators) oneWalk = MeasureInOneWalk(doc, page, content, *cache);
    if (oneWalk) {
        analysis.TextCharCount = oneWalk->Characters;
        acc = oneWalk->Acc;
    } else if (parseFailed) {
        analysis.TextCharCount = 0;
    } else {
        try {
            const size_t characters = hasOperators
                                          ? PageTextExtractor::CountPageCharacters(doc, page, content, cache)
                                          : PageTextExtractor::CountPageCharacters(doc, page, nullptr, cache);
            analysis.TextCharCount = Numbers::SaturateToInt32(static_cast<int64_t>(characters));
        } catch (const std::exception&) {
            analysis.TextCharCount = 0;
        }
    }

    if (hasOperators && !oneWalk) {
        try {
            std::shared_ptr<PdfDict> resources = doc.PageResources(page);
            CoverageVisitor visitor(acc, true);
            ContentWalker walker(&doc, visitor, AnalysisWalk(0), cache);
            ContentStreamReader reader(content);
            walker.Walk(reader, resources, cache->Fonts(&doc, resources));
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
        std::shared_ptr<PdfDict> resources = doc.PageResources(page);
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
    return AddTextLength(text ? text->size() : 0, ctm, textArea, invisibleTextSeen, fontSize, renderMode);
}

int32_t PageContentAnalyzer::AddTextLength(size_t length, const Mat& ctm, double& textArea, bool& invisibleTextSeen,
                                           double fontSize, double renderMode) {
    if (length == 0) return 0;
    if (renderMode == 3 || renderMode == 7) invisibleTextSeen = true;
    const double s = fontSize > 0 ? fontSize : 1;
    const double chars = static_cast<double>(length);
    textArea += std::sqrt(std::fabs(ctm.Determinant())) * (chars * 0.5 * s * s);
    return static_cast<int32_t>(length);
}

int32_t PageContentAnalyzer::CountNonWhitespace(const std::optional<std::u16string>& text) {
    return text ? static_cast<int32_t>(Unicode::CountNonWhiteSpace(*text)) : 0;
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
