#pragma once

// How far from a widget's left edge filled text must start to clear page
// text that starts at or before that edge and runs into the box. One
// detector per fill: the widget-to-page map is built once and each page's
// text blocks are extracted at most once.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/support/InsertionOrderedMap.h"
#include "features/forms/FieldLabelResolver.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;
struct PdfPage;

class FormFieldOverlapDetector {
public:
    explicit FormFieldOverlapDetector(PdfDocument& doc);

    // The inset in points, never below defaultInset and at most
    // max(defaultInset, box width / 2). x1..y2: the /Rect as stored.
    double GetLeftInset(int32_t objectNumber, double x1, double y1, double x2, double y2, double defaultInset);

    // Width of text at a font size by the Helvetica widths of codes 32-126;
    // any other character counts as a space (278).
    static double MeasureText(std::u16string_view text, double fontSize);

private:
    PdfDocument& doc_;
    // Object number to the index in doc_.Pages of the first page listing it.
    InsertionOrderedMap<int32_t, size_t> widgetPages_;
    InsertionOrderedMap<int32_t, std::vector<FieldLabelResolver::TextBlockInfo>> blockCache_;
};

}  // namespace Vorn::Pagewright::Engine
