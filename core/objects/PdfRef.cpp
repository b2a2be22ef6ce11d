/*
 * Gives a reference its PDF text, its diagnostic text and its hash.
 */
#include "core/objects/PdfRef.h"

#include "core/support/Numbers.h"
#include "core/support/Wrap.h"

namespace Vorn::Pagewright::Engine {

void PdfRef::AppendPdf(std::string& out) const {
    Numbers::AppendInt(out, ObjectNumber);
    out += ' ';
    Numbers::AppendInt(out, Generation);
    out += " R";
}

std::string PdfRef::ToString() const { return ToPdfString(); }

// Uses the same two fields as operator==, so equal references hash alike; "12 0 R" gives 4764.
int32_t PdfRef::GetHashCode() const { return Wrap::Mul32(ObjectNumber, 397) ^ Generation; }

}  // namespace Vorn::Pagewright::Engine
