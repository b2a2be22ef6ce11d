/*
 * Formats the 64-bit value through Numbers, for PDF output and for ToString alike.
 */
#include "core/objects/PdfInt.h"

#include "core/support/Numbers.h"

namespace Vorn::Pagewright::Engine {

void PdfInt::AppendPdf(std::string& out) const { Numbers::AppendInt(out, Value); }

std::string PdfInt::ToString() const { return Numbers::FormatInt(Value); }

}  // namespace Vorn::Pagewright::Engine
