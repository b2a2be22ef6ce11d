#pragma once

#include "core/objects/PdfObj.h"

namespace Vorn::Pagewright::Engine {

// A real object. Written fixed-point (15 significant digits, 1 to 16
// decimals, never an exponent); an integer-valued real stays a real.
class PdfReal : public PdfObj {
public:
    static constexpr PdfKind kKind = PdfKind::Real;

    PdfReal() : PdfObj(kKind) {}
    explicit PdfReal(double value) : PdfObj(kKind), Value(value) {}

    void AppendPdf(std::string& out) const override;
    // Shortest round-trip text ("1E+15", "1E-05" forms at the extremes).
    std::string ToString() const override;

    double Value = 0;
};

}  // namespace Vorn::Pagewright::Engine
