/*
 * Turns a fill value into what a form dictionary needs: an alignment with its /Q code, or the name
 * of a button's appearance state. State names are the keys of /AP /N dictionaries; a value that
 * names one exactly wins, and otherwise a truthy value picks an on state. SetButtonState works on
 * a whole field and its kids, ResolveWidgetState on one widget alone. SetButtonState changes the
 * dictionary it is given; the other functions leave theirs as they were.
 */
#include "features/forms/FormFillRules.h"

#include <algorithm>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Text.h"
#include "core/support/Unicode.h"
#include "features/forms/FormFieldReader.h"

namespace Vorn::Pagewright::Engine::FormFillRules {

namespace {

// The state dictionary of a widget: /AP resolved, its /N resolved, a
// dictionary that is not a stream.
std::shared_ptr<PdfDict> NormalStates(PdfDocument& doc, const PdfDict& widget) {
    auto ap = As<PdfDict>(doc.Resolve(widget.Get("AP")));
    if (!ap) return nullptr;
    return As<PdfDict>(doc.Resolve(ap->Get("N")));
}

std::optional<std::string> FirstOnKey(const std::shared_ptr<PdfDict>& states) {
    if (!states) return std::nullopt;
    for (const auto& [key, value] : states->Entries)
        if (!IsOffName(key)) return key;
    return std::nullopt;
}

// Writes state only on a match, so a preset such as "Off" survives a miss. Letter case counts:
// "yes" does not name the state Yes, but may still select it as a truthy value.
bool NamedState(const std::vector<std::string>& states, std::u16string_view value, std::string& state) {
    for (const std::string& s : states) {
        if (Text::Latin1ToU16(s) == value) {
            state = s;
            return true;
        }
    }
    return false;
}

}  // namespace

PdfFormFieldAlignment ResolveAlignment(bool hasQ, int64_t q, PdfFormFieldAlignment option) {
    if (option != PdfFormFieldAlignment::Auto) return option;
    if (!hasQ) return PdfFormFieldAlignment::Left;
    if (q == 1) return PdfFormFieldAlignment::Center;
    if (q == 2) return PdfFormFieldAlignment::Right;
    return PdfFormFieldAlignment::Left;
}

int64_t QuaddingCode(PdfFormFieldAlignment alignment) {
    switch (alignment) {
        case PdfFormFieldAlignment::Center: return 1;
        case PdfFormFieldAlignment::Right: return 2;
        default: return 0;
    }
}

bool IsTruthy(std::u16string_view value) {
    return value == u"1" || Unicode::EqualsIgnoreCase(value, u"true") || Unicode::EqualsIgnoreCase(value, u"yes") ||
           Unicode::EqualsIgnoreCase(value, u"on");
}

bool IsOffName(std::string_view name) { return Unicode::EqualsIgnoreCase(Text::Latin1ToU16(name), u"Off"); }

std::vector<std::string> CollectButtonStates(PdfDocument& doc, const PdfDict& field) {
    std::vector<std::u16string> names;
    // The temporary keeps the kids array alive until the call returns; without /Kids the pointer
    // is null.
    FormFieldReader::CollectStateNames(doc, field, As<PdfArray>(doc.Resolve(field.Get("Kids"))).get(), names);
    std::vector<std::string> states;
    states.reserve(names.size());
    for (const std::u16string& n : names) states.push_back(Text::U16ToLow8(n));
    return states;
}

std::vector<std::string> WidgetStates(PdfDocument& doc, const PdfDict& widget) {
    std::vector<std::string> states;
    if (auto normal = NormalStates(doc, widget))
        for (const auto& [key, value] : normal->Entries) states.push_back(key);
    return states;
}

std::string FindOnState(PdfDocument& doc, const PdfDict& field) {
    if (auto own = FirstOnKey(NormalStates(doc, field))) return *own;
    auto kids = As<PdfArray>(doc.Resolve(field.Get("Kids")));
    if (!kids) return "Yes";
    for (const auto& item : kids->Items) {
        auto kid = As<PdfDict>(doc.Resolve(item));
        if (!kid) continue;
        if (auto on = FirstOnKey(NormalStates(doc, *kid))) return *on;
    }
    return "Yes";
}

std::string SetButtonState(PdfDict& copy, std::u16string_view value, PdfDocument& doc) {
    std::string state = "Off";
    if (!value.empty()) {
        // The exact name is tried first, so "1" selects a state called 1 before it counts as
        // truthy. With the states Off and Yes, "true" names neither, is truthy and gives Yes;
        // "maybe" leaves "Off".
        if (!NamedState(CollectButtonStates(doc, copy), value, state) && IsTruthy(value)) state = FindOnState(doc, copy);
    }
    copy.Set("V", MakeObj<PdfName>(state));
    copy.Set("AS", MakeObj<PdfName>(state));
    return state;
}

// Unlike FindOnState there is no fallback to "Yes": a truthy value on a widget without an on state
// gives "Off".
std::string ResolveWidgetState(PdfDocument& doc, const PdfDict& widget, std::u16string_view value) {
    if (value.empty()) return "Off";
    const std::vector<std::string> states = WidgetStates(doc, widget);
    std::string state;
    if (NamedState(states, value, state)) return state;
    if (!IsTruthy(value)) return "Off";
    for (const std::string& s : states)
        if (!IsOffName(s)) return s;
    return "Off";
}

}  // namespace Vorn::Pagewright::Engine::FormFillRules
