#pragma once

namespace Vorn::Pagewright {

// The place of a visible signature on its page, in points: lower-left
// corner X, Y and the size.
struct PdfSignatureRectangle {
    double X = 0;
    double Y = 0;
    double Width = 0;
    double Height = 0;

    friend bool operator==(const PdfSignatureRectangle&, const PdfSignatureRectangle&) = default;
};

}  // namespace Vorn::Pagewright
