#pragma once

#include <cstdint>

#include "core/objects/PdfObj.h"

namespace Vorn::Pagewright::Engine {

// An integer object. Distinct from PdfReal: integer accessors accept only this.
class PdfInt : public PdfObj {
public:
    static constexpr PdfKind kKind = PdfKind::Int;

    PdfInt() : PdfObj(kKind) {}
    explicit PdfInt(int64_t value) : PdfObj(kKind), Value(value) {}

    void AppendPdf(std::string& out) const override;
    std::string ToString() const override;

    int64_t Value = 0;
};

}  // namespace Vorn::Pagewright::Engine
