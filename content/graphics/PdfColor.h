#pragma once

namespace Vorn::Pagewright {

// A colour as three components R, G, B, in this order, given at
// construction and read back unchanged (no range is checked).
class PdfColor {
public:
    PdfColor(double r, double g, double b) : r_(r), g_(g), b_(b) {}

    double R() const { return r_; }
    double G() const { return g_; }
    double B() const { return b_; }

    friend bool operator==(const PdfColor&, const PdfColor&) = default;

private:
    double r_;
    double g_;
    double b_;
};

}  // namespace Vorn::Pagewright
