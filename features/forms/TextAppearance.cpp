// The normal appearance of a filled text or choice widget: a form XObject
// clipped to the box, the value on one line in the default appearance font.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "content/fonts/WinAnsiCodec.h"
#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Numbers.h"
#include "features/forms/FormObjects.h"
#include "features/forms/PdfFormFiller.h"
#include "features/forms/TextWidthEstimator.h"

namespace Vorn::Pagewright {

using namespace Engine;

namespace {

constexpr const char* kDefaultAppearance = "/Helv 10 Tf 0 g";
constexpr double kDefaultFontSize = 10;

// The operand of the first "Tf" (at index 1 or later) that reads as a
// number; none when no "Tf" has one.
std::optional<std::string_view> SizeToken(std::string_view da) {
    const std::vector<std::string_view> tokens = TextWidthEstimator::SplitTokens(da);
    for (size_t i = 1; i < tokens.size(); ++i) {
        if (tokens[i] != "Tf") continue;
        double size = 0;
        if (TextWidthEstimator::TryReadNumber(tokens[i - 1], true, size)) return tokens[i - 1];
    }
    return std::nullopt;
}

double AppearanceFontSize(std::string_view da) {
    double size = kDefaultFontSize;
    if (std::optional<std::string_view> token = SizeToken(da)) TextWidthEstimator::TryReadNumber(*token, true, size);
    return size;
}

// The DA with its automatic size (0) replaced by the size chosen: a font
// set at size 0 would draw nothing.
std::string WithFontSize(const std::string& da, double size) {
    const std::optional<std::string_view> token = SizeToken(da);
    if (!token) return da;
    const size_t at = static_cast<size_t>(token->data() - da.data());
    return da.substr(0, at) + PdfFormFiller::FormatNumber(size) + da.substr(at + token->size());
}

std::shared_ptr<PdfReal> Real(double v) { return MakeObj<PdfReal>(v); }

// The widget's /MK /R as 0, 90, 180 or 270 (other angles count as 0).
int64_t WidgetRotation(const PdfDict* widget, PdfDocument& document) {
    if (!widget) return 0;
    auto mk = As<PdfDict>(document.Resolve(widget->Get("MK")));
    auto r = mk ? As<PdfInt>(document.Resolve(mk->Get("R"))) : nullptr;
    if (!r) return 0;
    const int64_t angle = (r->Value % 360 + 360) % 360;
    return angle == 90 || angle == 180 || angle == 270 ? angle : 0;
}

// The entry `name` of a font dictionary when it resolves to a dictionary.
PdfObjPtr FontEntry(PdfDocument& document, const PdfObjPtr& fonts, const std::string& name) {
    auto dict = As<PdfDict>(document.Resolve(fonts));
    if (!dict) return nullptr;
    PdfObjPtr entry = dict->Get(name);
    return As<PdfDict>(document.Resolve(entry)) ? entry : nullptr;
}

// The font dictionary of the appearance's resources: the form's fonts when
// they hold the font the DA names; else that font from the widget's own /DR
// or its current normal appearance; else the standard Helvetica in WinAnsi
// under that name, so that the value shows in every viewer.
std::shared_ptr<PdfDict> AppearanceFonts(const std::string& da, const std::shared_ptr<PdfDict>& fontResources,
                                         const PdfDict* widget, PdfDocument& document) {
    const auto parsed = TextWidthEstimator::ParseDefaultAppearance(da);
    if (!parsed.Found || (fontResources && FontEntry(document, fontResources, parsed.FontName)))
        return fontResources;
    PdfObjPtr font;
    if (widget) {
        if (auto dr = As<PdfDict>(document.Resolve(widget->Get("DR"))))
            font = FontEntry(document, dr->Get("Font"), parsed.FontName);
        auto ap = As<PdfDict>(document.Resolve(widget->Get("AP")));
        auto normal = ap ? As<PdfStream>(document.Resolve(ap->Get("N"))) : nullptr;
        if (!font && normal && normal->Dict) {
            if (auto resources = As<PdfDict>(document.Resolve(normal->Dict->Get("Resources"))))
                font = FontEntry(document, resources->Get("Font"), parsed.FontName);
        }
    }
    if (!font) {
        auto helvetica = MakeObj<PdfDict>();
        helvetica->Set("Type", MakeObj<PdfName>("Font"));
        helvetica->Set("Subtype", MakeObj<PdfName>("Type1"));
        helvetica->Set("BaseFont", MakeObj<PdfName>("Helvetica"));
        helvetica->Set("Encoding", MakeObj<PdfName>("WinAnsiEncoding"));
        font = helvetica;
    }
    auto fonts = MakeObj<PdfDict>();
    fonts->Set(parsed.FontName, font);
    return fonts;
}

}  // namespace

std::string PdfFormFiller::FormatNumber(double value) {
    // Nothing non-finite is written into content.
    if (!std::isfinite(value)) return "0";
    return Numbers::FormatShortest(Numbers::RoundHalfEven(value, 4), 15, -4);
}

std::shared_ptr<PdfStream> PdfFormFiller::BuildTextAppearance(const PdfArray& rect, std::u16string_view value,
                                                              const std::optional<std::string>& da,
                                                              const std::shared_ptr<PdfDict>& fontResources,
                                                              PdfFormFieldAlignment alignment, PdfDocument& document,
                                                              double leftPadding, const PdfDict* widget) {
    if (rect.Count() < 4) return nullptr;
    const double x1 = FormObjects::GetNumber(rect.Items[0]);
    const double y1 = FormObjects::GetNumber(rect.Items[1]);
    const double x2 = FormObjects::GetNumber(rect.Items[2]);
    const double y2 = FormObjects::GetNumber(rect.Items[3]);
    const double rectW = std::fabs(x2 - x1);
    const double rectH = std::fabs(y2 - y1);
    if (!(rectW > 0) || !(rectH > 0) || !std::isfinite(rectW) || !std::isfinite(rectH)) return nullptr;
    // A widget turned by /MK /R lays the value out along its turned sides;
    // the /Matrix turns the form back onto the rectangle.
    const int64_t rotation = WidgetRotation(widget, document);
    const bool sideways = rotation == 90 || rotation == 270;
    const double w = sideways ? rectH : rectW;
    const double h = sideways ? rectW : rectH;

    std::string appearance = da && !da->empty() ? *da : std::string(kDefaultAppearance);
    double size = AppearanceFontSize(appearance);
    if (size < 0.5) {
        size = std::max((h - 2) * 0.85, 4.0);
        appearance = WithFontSize(appearance, size);
    }

    double x = leftPadding;
    if (alignment == PdfFormFieldAlignment::Center || alignment == PdfFormFieldAlignment::Right) {
        const double estimate =
            TextWidthEstimator::EstimateTextWidth(value, appearance, fontResources, &document, size);
        if (estimate >= 0) {
            const double t = std::min(estimate, w - 4);
            x = alignment == PdfFormFieldAlignment::Center ? (w - t) * 0.5 : w - t - 2;
            if (x < 2) x = 2;
        }
    }
    double y = h * 0.5 - size * 0.35;
    if (y < 1) y = 1;

    std::string content;
    content += "/Tx BMC\nq\n1 1 ";
    content += FormatNumber(w - 2);
    content += ' ';
    content += FormatNumber(h - 2);
    content += " re W n\nBT\n";
    content += appearance;
    content += '\n';
    content += FormatNumber(x);
    content += ' ';
    content += FormatNumber(y);
    content += " Td\n<";
    // One WinAnsi byte per character ("?" for what WinAnsi lacks): the
    // field's simple font reads one byte per glyph.
    for (uint8_t b : WinAnsiCodec::Encode(value)) content += Numbers::FormatHex(b, 2);
    content += "> Tj\nET\nQ\nEMC";

    auto dict = MakeObj<PdfDict>();
    dict->Set("Type", MakeObj<PdfName>("XObject"));
    dict->Set("Subtype", MakeObj<PdfName>("Form"));
    dict->Set("BBox", MakeObj<PdfArray>(std::vector<PdfObjPtr>{Real(0), Real(0), Real(w), Real(h)}));
    if (std::shared_ptr<PdfDict> fonts = AppearanceFonts(appearance, fontResources, widget, document)) {
        auto resources = MakeObj<PdfDict>();
        resources->Set("Font", fonts);
        dict->Set("Resources", resources);
    }
    if (rotation != 0) {
        double m[6] = {0, 1, -1, 0, rectW, 0};
        if (rotation == 180) m[0] = -1, m[1] = 0, m[2] = 0, m[3] = -1, m[4] = rectW, m[5] = rectH;
        if (rotation == 270) m[0] = 0, m[1] = -1, m[2] = 1, m[3] = 0, m[4] = 0, m[5] = rectH;
        std::vector<PdfObjPtr> items;
        for (double v : m) items.push_back(Real(v));
        dict->Set("Matrix", MakeObj<PdfArray>(std::move(items)));
    }
    return MakeObj<PdfStream>(dict, Bytes(content.begin(), content.end()));
}

}  // namespace Vorn::Pagewright
