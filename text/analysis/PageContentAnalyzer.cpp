#include "text/analysis/PageContentAnalyzer.h"

#include <cmath>
#include <exception>
#include <unordered_map>
#include <vector>

#include "content/stream/ContentStreamParser.h"
#include "core/document/PdfDocument.h"
#include "core/support/Unicode.h"
#include "text/extract/PageTextExtractor.h"

namespace Vorn::Pagewright::Engine {

namespace {

// Operators interpreted per page, forms included. Forms drawing forms can
// multiply the work by their fan-out at every level; past this budget the
// walk stops and keeps what it measured.
constexpr int64_t kOperatorBudget = 4'000'000;

struct SavedState {
    FontInfo* Font;
    double RenderMode;
    double FontSize;
    PageContentAnalyzer::Mat Ctm;
};

bool IsShowOperator(const std::string& op) { return op == "Tj" || op == "'" || op == "\""; }

// An XObject name as one resources dictionary resolves it.
struct XObjectEntry {
    enum class Kind { Other, Image, Form };
    Kind Type = Kind::Other;
    std::shared_ptr<PdfStream> Stream;
    // Forms: the CTM change of a six-element /Matrix.
    bool HasMatrix = false;
    PageContentAnalyzer::Mat Matrix;
    // Forms: their own /Resources, else those of the caller, and its fonts.
    std::shared_ptr<PdfDict> Resources;
    const FontDecoder::FontMap* Fonts = nullptr;
};

struct WalkContext {
    PdfDocument& Doc;
    PageContentAnalyzer::Accumulators& Acc;
    int64_t Budget = kOperatorBudget;
    // Everything below depends only on the document, which a walk does not
    // change; it is kept so a form drawn many times is resolved, decoded and
    // parsed once.
    // Forms' operators (none: undecodable or unparsable).
    std::unordered_map<const PdfStream*, std::shared_ptr<const ContentOperatorList>> Forms;
    // Fonts per resources dictionary.
    std::unordered_map<const PdfDict*, FontDecoder::FontMap> Fonts;
    // Resolved XObject names per resources dictionary.
    std::unordered_map<const PdfDict*, std::unordered_map<std::string, XObjectEntry>> XObjects;
};

void Interpret(WalkContext& ctx, const ContentOperatorList& operators, const std::shared_ptr<PdfDict>& resources,
               const FontDecoder::FontMap& fonts, const PageContentAnalyzer::Mat& startCtm, int depth);

// The form's operators, read once per walk; none when it cannot be read.
std::shared_ptr<const ContentOperatorList> FormOperators(WalkContext& ctx, const std::shared_ptr<PdfStream>& form) {
    if (auto it = ctx.Forms.find(form.get()); it != ctx.Forms.end()) return it->second;
    std::shared_ptr<const ContentOperatorList> operators;
    try {
        Bytes data = form->GetDecodedData();
        operators = std::make_shared<const ContentOperatorList>(ContentStreamParser::Parse(data));
    } catch (const std::exception&) {
        operators = nullptr;
    }
    ctx.Forms.emplace(form.get(), operators);
    return operators;
}

const XObjectEntry& LookUpXObject(WalkContext& ctx, const std::shared_ptr<PdfDict>& resources,
                                  const std::string& name) {
    auto& names = ctx.XObjects[resources.get()];
    if (auto it = names.find(name); it != names.end()) return it->second;
    XObjectEntry entry;
    auto xobjects = As<PdfDict>(ctx.Doc.Resolve(resources->Get("XObject")));
    entry.Stream = xobjects ? As<PdfStream>(ctx.Doc.Resolve(xobjects->Get(name))) : nullptr;
    if (entry.Stream) {
        std::optional<std::string> subtype = entry.Stream->Dict->GetName("Subtype");
        if (subtype == "Image") {
            entry.Type = XObjectEntry::Kind::Image;
        } else if (subtype == "Form") {
            entry.Type = XObjectEntry::Kind::Form;
            const auto& dict = entry.Stream->Dict;
            if (auto matrix = As<PdfArray>(ctx.Doc.Resolve(dict->Get("Matrix"))); matrix && matrix->Count() == 6) {
                entry.HasMatrix = true;
                entry.Matrix = PageContentAnalyzer::MatFromArray(*matrix);
            }
            entry.Resources = As<PdfDict>(ctx.Doc.Resolve(dict->Get("Resources")));
            if (!entry.Resources) entry.Resources = resources;
            auto fontsIt = ctx.Fonts.find(entry.Resources.get());
            if (fontsIt == ctx.Fonts.end())
                fontsIt = ctx.Fonts.emplace(entry.Resources.get(), FontDecoder::GetFonts(&ctx.Doc, entry.Resources))
                              .first;
            entry.Fonts = &fontsIt->second;
        }
    }
    return names.emplace(name, std::move(entry)).first->second;
}

void DrawXObject(WalkContext& ctx, const std::string& name, const std::shared_ptr<PdfDict>& resources,
                 const FontDecoder::FontMap& fonts, const PageContentAnalyzer::Mat& ctm, int depth) {
    if (!resources) return;
    const XObjectEntry& entry = LookUpXObject(ctx, resources, name);
    if (entry.Type == XObjectEntry::Kind::Image) {
        // An image fills the unit square.
        ctx.Acc.ImageArea += std::fabs(ctm.Determinant());
        ctx.Acc.ImageSeen = true;
        return;
    }
    if (entry.Type != XObjectEntry::Kind::Form || depth >= PageContentAnalyzer::kMaxFormDepth) return;
    std::shared_ptr<const ContentOperatorList> operators = FormOperators(ctx, entry.Stream);
    if (!operators) return;
    const PageContentAnalyzer::Mat formCtm =
        entry.HasMatrix ? PageContentAnalyzer::Mat::Multiply(entry.Matrix, ctm) : ctm;
    Interpret(ctx, *operators, entry.Resources, entry.Fonts->empty() ? fonts : *entry.Fonts, formCtm, depth + 1);
}

void Interpret(WalkContext& ctx, const ContentOperatorList& operators, const std::shared_ptr<PdfDict>& resources,
               const FontDecoder::FontMap& fonts, const PageContentAnalyzer::Mat& startCtm, int depth) {
    PageContentAnalyzer::Mat ctm = startCtm;
    FontInfo* font = nullptr;
    double fontSize = 0;
    double renderMode = 0;
    std::vector<SavedState> stack;

    for (const ContentOperatorPtr& op : operators) {
        if (--ctx.Budget < 0) return;
        const std::string& name = op->Operator;
        const auto& operands = op->Operands;
        if (name == "q") {
            stack.push_back({font, renderMode, fontSize, ctm});
        } else if (name == "Q") {
            if (stack.empty()) continue;
            const SavedState& saved = stack.back();
            font = saved.Font;
            renderMode = saved.RenderMode;
            fontSize = saved.FontSize;
            ctm = saved.Ctm;
            stack.pop_back();
        } else if (name == "cm") {
            if (operands.size() == 6) {
                ctm = PageContentAnalyzer::Mat::Multiply(PageContentAnalyzer::MatFromOperands(operands), ctm);
            }
        } else if (name == "Tf") {
            if (operands.size() < 2) continue;
            if (auto fontName = As<PdfName>(operands[0])) {
                const FontInfoPtr* entry = fonts.Find(fontName->Value);
                font = entry ? entry->get() : nullptr;
            }
            fontSize = PageContentAnalyzer::ToDouble(operands[1]);
        } else if (name == "Tr") {
            if (!operands.empty()) renderMode = PageContentAnalyzer::ToDouble(operands[0]);
        } else if (IsShowOperator(name)) {
            if (operands.empty()) continue;
            std::optional<std::u16string> text;
            if (auto str = As<PdfStr>(operands.back())) text = PageContentAnalyzer::TryDecodeText(font, *str);
            PageContentAnalyzer::AddTextArea(text, ctm, ctx.Acc.TextArea, ctx.Acc.InvisibleTextSeen, fontSize,
                                             renderMode);
        } else if (name == "TJ") {
            if (operands.empty()) continue;
            std::optional<std::u16string> text;
            if (auto array = As<PdfArray>(operands.back())) {
                text = PageContentAnalyzer::TryDecodeTjArray(font, *array);
            }
            PageContentAnalyzer::AddTextArea(text, ctm, ctx.Acc.TextArea, ctx.Acc.InvisibleTextSeen, fontSize,
                                             renderMode);
        } else if (name == "BI") {
            ctx.Acc.ImageArea += std::fabs(ctm.Determinant());
            ctx.Acc.ImageSeen = true;
        } else if (name == "Do") {
            if (operands.empty()) continue;
            if (auto xobjectName = As<PdfName>(operands[0])) {
                DrawXObject(ctx, xobjectName->Value, resources, fonts, ctm, depth);
            }
        }
    }
}

}  // namespace

PageContentAnalyzer::Mat PageContentAnalyzer::Mat::Multiply(const Mat& m, const Mat& n) {
    Mat r;
    r.A = m.A * n.A + m.B * n.C;
    r.B = m.A * n.B + m.B * n.D;
    r.C = m.C * n.A + m.D * n.C;
    r.D = m.C * n.B + m.D * n.D;
    r.E = m.E * n.A + m.F * n.C + n.E;
    r.F = m.E * n.B + m.F * n.D + n.F;
    return r;
}

PageAnalysis PageContentAnalyzer::Analyze(PdfDocument& doc, const PdfPage& page) {
    PageAnalysis analysis;
    double pageArea = page.Width * page.Height;
    if (pageArea <= 0) pageArea = 1;

    try {
        analysis.TextCharCount = CountNonWhitespace(PageTextExtractor::ExtractPageText(doc, page));
    } catch (const std::exception&) {
        analysis.TextCharCount = 0;
    }

    Accumulators acc;
    try {
        Bytes content = doc.GetPageContent(page);
        // Inherited like the page's fonts.
        std::shared_ptr<PdfDict> resources =
            page.Dict ? As<PdfDict>(doc.GetInheritedAttribute(page.Dict, "Resources")) : nullptr;
        FontDecoder::FontMap fonts = FontDecoder::GetPageFonts(doc, page);
        WalkContent(doc, content, resources, fonts, Mat::Identity(), 0, acc);
    } catch (const std::exception&) {
        // Keep what was measured.
    }

    analysis.ImageCoverage = Clamp01(acc.ImageArea / pageArea);
    analysis.TextCoverage = Clamp01(acc.TextArea / pageArea);
    analysis.HasInvisibleTextLayer = acc.ImageSeen && acc.InvisibleTextSeen;
    return analysis;
}

void PageContentAnalyzer::WalkContent(PdfDocument& doc, std::span<const uint8_t> content,
                                      const std::shared_ptr<PdfDict>& resources, const FontDecoder::FontMap& fonts,
                                      const Mat& ctm, int depth, Accumulators& acc) {
    ContentOperatorList operators;
    try {
        operators = ContentStreamParser::Parse(content);
    } catch (const std::exception&) {
        return;
    }
    WalkContext ctx{doc, acc, kOperatorBudget, {}, {}, {}};
    Interpret(ctx, operators, resources, fonts, ctm, depth);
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

double PageContentAnalyzer::ToDouble(const PdfObjPtr& operand) {
    if (auto i = As<PdfInt>(operand)) return static_cast<double>(i->Value);
    if (auto r = As<PdfReal>(operand)) return r->Value;
    return 0;
}

PageContentAnalyzer::Mat PageContentAnalyzer::MatFromOperands(std::span<const PdfObjPtr> operands) {
    Mat m;
    if (operands.size() < 6) return m;
    m.A = ToDouble(operands[0]);
    m.B = ToDouble(operands[1]);
    m.C = ToDouble(operands[2]);
    m.D = ToDouble(operands[3]);
    m.E = ToDouble(operands[4]);
    m.F = ToDouble(operands[5]);
    return m;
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
