#pragma once

// Small hand-made form documents for the form engine tests.

#include <memory>
#include <string>
#include <vector>

#include "core/security/EntryDocument.h"
#include "support/PdfBuilder.h"

namespace Vorn::Pagewright::Testing {

// One widget that is its own field (object number, dictionary text).
struct FormObject {
    int32_t number;
    std::string body;
    // Listed in the page's /Annots.
    bool onPage = true;
};

// One page (object 3) showing `content` with the font F1 (Helvetica) and
// the objects given; /AcroForm /Fields lists `fields`.
inline Bytes FormPage(const std::string& content, const std::vector<FormObject>& objects,
                      const std::string& fields) {
    PdfBuilder b;
    std::string annots;
    for (const auto& o : objects)
        if (o.onPage) annots += std::to_string(o.number) + " 0 R ";
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] >> >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 5 0 R >> >> >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [" + annots + "] >>");
    b.Stream(4, "", content);
    b.Object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (const auto& o : objects) b.Object(o.number, o.body);
    return b.FinishClassic("/Root 1 0 R");
}

inline std::unique_ptr<Engine::PdfDocument> OpenBytes(Bytes bytes) {
    return Engine::EntryDocument::Open(std::move(bytes));
}

// A text widget field "<< /FT /Tx /T (name) /Rect [...] >>".
inline FormObject TextWidget(int32_t number, const std::string& name, const std::string& rect) {
    return {number, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + name + ") /Rect [" + rect + "] >>"};
}

}  // namespace Vorn::Pagewright::Testing
