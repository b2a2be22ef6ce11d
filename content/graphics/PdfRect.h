#pragma once

namespace Vorn::Pagewright {

// A rectangle in user-space points: the lower-left corner and the size.
// Nothing is checked: a negative width or height is kept as given.
struct PdfRect {
    double X = 0;
    double Y = 0;
    double Width = 0;
    double Height = 0;
};

}  // namespace Vorn::Pagewright
