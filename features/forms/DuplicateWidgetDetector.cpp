/*
 * Decides whether the widgets of one form field lie at different places, and if so returns their
 * references in reading order; it also takes apart names that end in an underscore and a number.
 * Detection turns each kid into a placement, using a map from widget to page, then compares the
 * placements in pairs and sorts them. A single kid that does not fit makes the whole answer empty,
 * so a caller never gets a partial list.
 */
#include "features/forms/DuplicateWidgetDetector.h"

#include <algorithm>
#include <cmath>

#include "core/document/PdfDocument.h"
#include "features/forms/FormObjects.h"

namespace Vorn::Pagewright::Engine::DuplicateWidgetDetector {

namespace {

bool AtDistinctPlaces(const WidgetPlacement& a, const WidgetPlacement& b) {
    if (a.PageNumber != b.PageNumber) return true;
    // The tolerance is the larger height, at least 4 units, and holds for both axes. With heights
    // 12 and 20 it is 20: centres 15 apart count as one place, 25 apart as two.
    const double tolerance = std::max({4.0, a.Height, b.Height});
    return std::fabs(a.CenterY - b.CenterY) > tolerance || std::fabs(a.CenterX - b.CenterX) > tolerance;
}

std::optional<std::vector<PdfRef>> Detect(PdfDocument& doc, const FormFieldInfo& field) {
    auto kids = As<PdfArray>(doc.Resolve(field.Dictionary->Get("Kids")));
    if (!kids || kids->Count() < 2) return std::nullopt;
    std::optional<InsertionOrderedMap<int32_t, int32_t>> pages;
    std::vector<WidgetPlacement> placements;
    for (const auto& item : kids->Items) {
        auto ref = As<PdfRef>(item);
        // A kid written directly in the array has no reference to return.
        if (!ref) return std::nullopt;
        auto widget = As<PdfDict>(doc.ResolveObject(*ref));
        // A kid with its own /T is a field with a name of its own, not merely a widget of this
        // one.
        if (!widget || widget->ContainsKey("T")) return std::nullopt;
        auto rect = As<PdfArray>(doc.Resolve(widget->Get("Rect")));
        if (!rect || rect->Count() < 4) return std::nullopt;
        const double x1 = FormObjects::GetNumber(rect->Items[0]);
        const double y1 = FormObjects::GetNumber(rect->Items[1]);
        const double x2 = FormObjects::GetNumber(rect->Items[2]);
        const double y2 = FormObjects::GetNumber(rect->Items[3]);
        // Built once, and only when a kid has passed the checks, so that a rejected field does not
        // cost a walk over all pages.
        if (!pages) pages = BuildWidgetPageMap(doc);
        WidgetPlacement p;
        p.Reference = *ref;
        // The centre and the absolute height come out the same whichever opposite corners /Rect
        // lists first.
        p.CenterX = (x1 + x2) / 2;
        p.CenterY = (y1 + y2) / 2;
        p.Height = std::fabs(y2 - y1);
        const int32_t* page = pages->Find(ref->ObjectNumber);
        // Widgets that no page lists share -1, so among themselves they are compared by position
        // alone.
        p.PageNumber = page ? *page : -1;
        placements.push_back(p);
    }
    // One distinct pair is enough, and then every widget is returned: two stacked on one page and
    // a third on another give all three.
    bool distinct = false;
    for (size_t i = 0; i < placements.size() && !distinct; ++i) {
        for (size_t j = i + 1; j < placements.size(); ++j) {
            if (AtDistinctPlaces(placements[i], placements[j])) {
                distinct = true;
                break;
            }
        }
    }
    if (!distinct) return std::nullopt;
    std::stable_sort(placements.begin(), placements.end(), [](const WidgetPlacement& a, const WidgetPlacement& b) {
        if (a.PageNumber != b.PageNumber) return a.PageNumber < b.PageNumber;
        // The y axis of a PDF page points up, so the greater centre comes first: top to bottom,
        // then left to right. The stable sort leaves equal places in /Kids order.
        if (a.CenterY != b.CenterY) return a.CenterY > b.CenterY;
        return a.CenterX < b.CenterX;
    });
    std::vector<PdfRef> refs;
    refs.reserve(placements.size());
    for (const auto& p : placements) refs.push_back(p.Reference);
    return refs;
}

}  // namespace

std::optional<std::vector<PdfRef>> GetSplittableWidgets(PdfDocument& doc, const FormFieldInfo& field) {
    return Detect(doc, field);
}

std::optional<SplitName> TryParseSplitName(std::u16string_view key) {
    if (key.empty()) return std::nullopt;
    // The last underscore divides the name, so "line_2_3" gives "line_2" and 3. Names such as "_3"
    // or "line_" lack one of the parts and are refused.
    const size_t underscore = key.rfind(u'_');
    if (underscore == std::u16string_view::npos || underscore == 0 || underscore + 1 == key.size()) {
        return std::nullopt;
    }
    int64_t value = 0;
    for (size_t i = underscore + 1; i < key.size(); ++i) {
        const char16_t c = key[i];
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c - u'0');
        // Tested after each digit, so value is at most INT32_MAX before the next multiplication
        // and the 64-bit sum cannot overflow.
        if (value > INT32_MAX) return std::nullopt;
    }
    // Zero is refused, but leading zeros are not: "a_007" gives 7.
    if (value == 0) return std::nullopt;
    return SplitName{std::u16string(key.substr(0, underscore)), static_cast<int32_t>(value)};
}

InsertionOrderedMap<int32_t, int32_t> BuildWidgetPageMap(PdfDocument& doc) {
    InsertionOrderedMap<int32_t, int32_t> map;
    for (const PdfPage& page : doc.Pages) {
        auto annots = As<PdfArray>(doc.Resolve(page.Dict->Get("Annots")));
        if (!annots) continue;
        for (const auto& item : annots->Items) {
            auto ref = As<PdfRef>(item);
            // The first page that lists a widget keeps it. The key is the object number without
            // the generation, and annotations written directly in the array have none.
            if (ref && !map.Contains(ref->ObjectNumber)) map.Set(ref->ObjectNumber, page.PageNumber);
        }
    }
    return map;
}

}  // namespace Vorn::Pagewright::Engine::DuplicateWidgetDetector
