#pragma once

// Small object helpers shared by the form, stamp, redaction and signature
// engines. The text encoders they share (low 8 bits, ISO-8859-1 with "?",
// ASCII with "?") are Text::U16ToLow8, Text::U16ToIso88591 and
// Text::U16ToAscii in core/support/Text.h.

#include <memory>

#include "core/objects/PdfNumber.h"
#include "core/objects/PdfObjects.h"

namespace Vorn::Pagewright::Engine::FormObjects {

// The value of a PdfInt or PdfReal as a double; 0 for anything else (a
// reference included: nothing is resolved).
inline double GetNumber(const PdfObjPtr& obj) { return NumberOr(obj, 0); }

// A new dictionary with the same entries in the same order (values shared,
// not copied).
std::shared_ptr<PdfDict> CopyDict(const PdfDict& dict);

}  // namespace Vorn::Pagewright::Engine::FormObjects
