#pragma once

#include <memory>

#include "core/objects/PdfObj.h"

namespace Vorn::Pagewright::Engine {

// The PDF null. There is one shared instance; MakeObj<PdfNull>() returns it.
class PdfNull : public PdfObj {
public:
    static constexpr PdfKind kKind = PdfKind::Null;

    static const std::shared_ptr<PdfNull>& Instance();

    // "null".
    void AppendPdf(std::string& out) const override;

private:
    PdfNull() : PdfObj(kKind) {}
};

}  // namespace Vorn::Pagewright::Engine
