#pragma once

// The small decisions of a form fill: the alignment of generated text,
// truthy values and the appearance state a button value selects.
//
//   std::string state = FormFillRules::SetButtonState(copy, u"true", doc);   // e.g. "Yes"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/objects/PdfDict.h"
#include "features/forms/PdfFormFill.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;

namespace FormFillRules {

// The option unless it is Auto; else /Q 1 Center, /Q 2 Right, anything
// else (or no /Q) Left.
PdfFormFieldAlignment ResolveAlignment(bool hasQ, int64_t q, PdfFormFieldAlignment option);
// The /Q code written for an alignment other than Auto: Left 0, Center 1,
// Right 2.
int64_t QuaddingCode(PdfFormFieldAlignment alignment);

// "true", "yes", "on" in any letter case, and "1".
bool IsTruthy(std::u16string_view value);
// "Off" in any letter case.
bool IsOffName(std::string_view name);

// The keys of the /AP /N state dictionaries of the field and of each of its
// /Kids, first-seen order, compared exactly.
std::vector<std::string> CollectButtonStates(PdfDocument& doc, const PdfDict& field);
// The first state of the field's own /AP /N that is not Off, else the first
// one of its kids in order; "Yes" when there is none.
std::string FindOnState(PdfDocument& doc, const PdfDict& field);
// The state a plain fill gives a button: the value when it names a state,
// the on state for a truthy value, else "Off". Sets /V and /AS of `copy`
// (a copy of the field) and returns the state.
std::string SetButtonState(PdfDict& copy, std::u16string_view value, PdfDocument& doc);
// The state a split fill gives one widget from its own /AP /N.
std::string ResolveWidgetState(PdfDocument& doc, const PdfDict& widget, std::u16string_view value);
// The keys of a widget's own /AP /N state dictionary (empty when there is
// none).
std::vector<std::string> WidgetStates(PdfDocument& doc, const PdfDict& widget);

}  // namespace FormFillRules

}  // namespace Vorn::Pagewright::Engine
