/*
 * Supplies what the object types share: text output built on each type's AppendPdf, a default
 * ToString, equality and null-tolerant writing.
 */
#include "core/objects/PdfObj.h"

#include "core/objects/PdfRef.h"

namespace Vorn::Pagewright::Engine {

std::string PdfObj::ToPdfString() const {
    std::string out;
    AppendPdf(out);
    return out;
}

// The default for types without an override; PdfInt and PdfName replace it with their value.
std::string PdfObj::ToString() const {
    switch (kind_) {
        case PdfKind::Int: return "Vorn.Pagewright.Engine.PdfInt";
        case PdfKind::Real: return "Vorn.Pagewright.Engine.PdfReal";
        case PdfKind::Str: return "Vorn.Pagewright.Engine.PdfStr";
        case PdfKind::Name: return "Vorn.Pagewright.Engine.PdfName";
        case PdfKind::Bool: return "Vorn.Pagewright.Engine.PdfBool";
        case PdfKind::Null: return "Vorn.Pagewright.Engine.PdfNull";
        case PdfKind::Array: return "Vorn.Pagewright.Engine.PdfArray";
        case PdfKind::Dict: return "Vorn.Pagewright.Engine.PdfDict";
        case PdfKind::Stream: return "Vorn.Pagewright.Engine.PdfStream";
        case PdfKind::Ref: return "Vorn.Pagewright.Engine.PdfRef";
    }
    return "Vorn.Pagewright.Engine.PdfObj";
}

// The same object, or two nullptrs, are equal. Otherwise only two references can match, by their
// own comparison: separate PdfInt objects both holding 5 are unequal.
bool ObjEquals(const PdfObjPtr& a, const PdfObjPtr& b) {
    if (a == b) return true;
    auto ra = As<PdfRef>(a);
    auto rb = As<PdfRef>(b);
    return ra && rb && *ra == *rb;
}

void AppendPdfOrNull(std::string& out, const PdfObj* obj) {
    if (obj)
        obj->AppendPdf(out);
    else
        out += "null";
}

}  // namespace Vorn::Pagewright::Engine
