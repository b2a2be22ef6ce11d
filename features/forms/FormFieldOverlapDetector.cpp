#include "features/forms/FormFieldOverlapDetector.h"

#include <algorithm>
#include <array>
#include <limits>

#include "core/document/PdfDocument.h"

namespace Vorn::Pagewright::Engine {

namespace {

// Helvetica advance widths (thousandths of an em) of codes 32 to 126 in the
// font's standard encoding (39 quoteright, 96 quoteleft).
constexpr std::array<int, 95> kHelveticaWidths{
    278, 278, 355, 556, 556, 889, 667, 222, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
    611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667,
    667, 611, 278, 278, 278, 469, 556, 222, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500,
    222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};

}  // namespace

FormFieldOverlapDetector::FormFieldOverlapDetector(PdfDocument& doc) : doc_(doc) {
    for (size_t i = 0; i < doc_.Pages.size(); ++i) {
        auto annots = As<PdfArray>(doc_.Resolve(doc_.Pages[i].Dict->Get("Annots")));
        if (!annots) continue;
        for (const auto& item : annots->Items) {
            auto ref = As<PdfRef>(item);
            if (ref && !widgetPages_.Contains(ref->ObjectNumber)) widgetPages_.Set(ref->ObjectNumber, i);
        }
    }
}

double FormFieldOverlapDetector::MeasureText(std::u16string_view text, double fontSize) {
    double total = 0;
    for (char16_t c : text) {
        total += (c >= 32 && c <= 126) ? kHelveticaWidths[c - 32] : kHelveticaWidths[0];
    }
    return total * fontSize / 1000;
}

double FormFieldOverlapDetector::GetLeftInset(int32_t objectNumber, double x1, double y1, double x2, double y2,
                                              double defaultInset) {
    const size_t* pageIndex = widgetPages_.Find(objectNumber);
    if (!pageIndex) return defaultInset;
    const PdfPage& page = doc_.Pages[*pageIndex];
    const std::vector<FieldLabelResolver::TextBlockInfo>* blocks = blockCache_.Find(page.PageNumber);
    if (!blocks) {
        // Extraction errors propagate and leave the page uncached.
        blockCache_.Set(page.PageNumber, FieldLabelResolver::GetPageTextBlocks(doc_, page));
        blocks = blockCache_.Find(page.PageNumber);
    }
    const double L = std::min(x1, x2);
    const double R = std::max(x1, x2);
    const double B = std::min(y1, y2);
    const double T = std::max(y1, y2);
    double reach = -std::numeric_limits<double>::infinity();
    bool counted = false;
    for (const auto& block : *blocks) {
        const double S = block.FontSize;
        const double w = MeasureText(block.Text, S);
        if (block.Y + 0.8 * S >= B && block.Y - 0.2 * S <= T && block.X < R && block.X + w > L &&
            block.X <= L + 1) {
            counted = true;
            reach = std::max(reach, block.X + w);
        }
    }
    if (!counted) return defaultInset;
    double inset = reach - L + 2;
    inset = std::min(inset, std::max(defaultInset, (R - L) / 2));
    return std::max(inset, defaultInset);
}

}  // namespace Vorn::Pagewright::Engine
