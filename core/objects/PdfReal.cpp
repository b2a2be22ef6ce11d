/*
 * Formats a real as PDF syntax and as diagnostic text, both through the Numbers helpers.
 */
#include "core/objects/PdfReal.h"

#include "core/support/Numbers.h"

namespace Vorn::Pagewright::Engine {

void PdfReal::AppendPdf(std::string& out) const { Numbers::AppendPdfReal(out, Value); }

std::string PdfReal::ToString() const { return Numbers::FormatRoundTrip(Value); }

}  // namespace Vorn::Pagewright::Engine
