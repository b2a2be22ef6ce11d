#include "core/objects/PdfStream.h"

// GetDecodedData is defined with the filter chain (core/filters).

namespace Vorn::Pagewright::Engine {

void PdfStream::AppendPdf(std::string& out) const {
    if (Dict)
        Dict->AppendPdf(out);
    else
        out += "<<>>";
    out += "\nstream\n...\nendstream";
}

}  // namespace Vorn::Pagewright::Engine
