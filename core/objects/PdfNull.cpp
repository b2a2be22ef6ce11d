#include "core/objects/PdfNull.h"

namespace Vorn::Pagewright::Engine {

const std::shared_ptr<PdfNull>& PdfNull::Instance() {
    // Built on the first call; the private constructor rules out std::make_shared, hence the plain
    // new.
    static const std::shared_ptr<PdfNull> instance(new PdfNull());
    return instance;
}

void PdfNull::AppendPdf(std::string& out) const { out += "null"; }

}  // namespace Vorn::Pagewright::Engine
