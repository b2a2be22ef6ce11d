/*
 * Writes a boolean as its PDF keyword.
 */
#include "core/objects/PdfBool.h"

namespace Vorn::Pagewright::Engine {

void PdfBool::AppendPdf(std::string& out) const { out += Value ? "true" : "false"; }

}  // namespace Vorn::Pagewright::Engine
