// The normal appearance of a filled text or choice widget: a form XObject
// clipped to the box, the value on one line in the default appearance font.

#include <algorithm>
#include <cmath>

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

// The size of the first "Tf" (at index 1 or later) whose operand reads.
double AppearanceFontSize(std::string_view da) {
    const std::vector<std::string_view> tokens = TextWidthEstimator::SplitTokens(da);
    for (size_t i = 1; i < tokens.size(); ++i) {
        if (tokens[i] != "Tf") continue;
        double size = 0;
        if (TextWidthEstimator::TryReadNumber(tokens[i - 1], true, size)) return size;
    }
    return kDefaultFontSize;
}

std::shared_ptr<PdfReal> Real(double v) { return MakeObj<PdfReal>(v); }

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
                                                              double leftPadding) {
    if (rect.Count() < 4) return nullptr;
    const double x1 = FormObjects::GetNumber(rect.Items[0]);
    const double y1 = FormObjects::GetNumber(rect.Items[1]);
    const double x2 = FormObjects::GetNumber(rect.Items[2]);
    const double y2 = FormObjects::GetNumber(rect.Items[3]);
    const double w = std::fabs(x2 - x1);
    const double h = std::fabs(y2 - y1);
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return nullptr;

    const std::string appearance = da && !da->empty() ? *da : std::string(kDefaultAppearance);
    double size = AppearanceFontSize(appearance);
    if (size < 0.5) size = std::max((h - 2) * 0.85, 4.0);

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
    if (fontResources) {
        auto resources = MakeObj<PdfDict>();
        resources->Set("Font", fontResources);
        dict->Set("Resources", resources);
    }
    return MakeObj<PdfStream>(dict, Bytes(content.begin(), content.end()));
}

}  // namespace Vorn::Pagewright
