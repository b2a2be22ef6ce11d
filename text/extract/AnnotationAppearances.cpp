/*
 * Decides whether an annotation shows on screen, picks the stream that draws it, and works out the
 * matrix that puts that stream on the page. The functions share no state; each resolves the
 * entries it needs through the document. The caller resolves the object NormalAppearance returns
 * to a stream before handing it to Placement. Missing or malformed entries give a null or empty
 * result, except that absent flags leave the annotation visible.
 */
#include "text/extract/AnnotationAppearances.h"

#include <algorithm>
#include <cmath>

#include "content/interpret/ContentState.h"
#include "core/document/PdfDocument.h"
#include "core/objects/PdfNumber.h"

namespace Vorn::Pagewright::Engine::AnnotationAppearances {

namespace {

// Annotation flags (/F) under which a viewer draws nothing on screen.
constexpr int64_t kHiddenFlag = 1 << 1;
constexpr int64_t kNoViewFlag = 1 << 5;

// A rectangle [x0 y0 x1 y1], normalised; false unless it has four numbers
// and an area.
bool ReadRect(PdfDocument& document, const PdfObjPtr& value, double box[4]) {
    const auto array = As<PdfArray>(document.Resolve(value));
    if (!array || array->Count() != 4) return false;
    for (size_t i = 0; i < 4; ++i) {
        const std::optional<double> v = NumberValue(document.Resolve(array->Get(i)));
        if (!v || !std::isfinite(*v)) return false;
        box[i] = *v;
    }
    // Opposite corners may come in either order: [120 40 100 10] becomes [100 10 120 40].
    if (box[0] > box[2]) std::swap(box[0], box[2]);
    if (box[1] > box[3]) std::swap(box[1], box[3]);
    return box[2] > box[0] && box[3] > box[1];
}

}  // namespace

bool Visible(PdfDocument& document, const PdfDict& annot) {
    const auto flags = As<PdfInt>(document.Resolve(annot.Get("F")));
    return !flags || (flags->Value & (kHiddenFlag | kNoViewFlag)) == 0;
}

PdfObjPtr NormalAppearance(PdfDocument& document, const PdfDict& annot) {
    const auto ap = As<PdfDict>(document.Resolve(annot.Get("AP")));
    if (!ap) return nullptr;
    const PdfObjPtr normal = ap->Get("N");
    if (As<PdfStream>(document.Resolve(normal))) return normal;
    const auto states = As<PdfDict>(document.Resolve(normal));
    if (!states) return nullptr;
    if (const auto state = As<PdfName>(document.Resolve(annot.Get("AS")))) return states->Get(state->Value);
    // Without /AS, several states leave nothing to choose between them, so only a lone entry is
    // taken.
    if (states->Count() != 1) return nullptr;
    for (const auto& [name, value] : states->Entries) return value;
    return nullptr;
}

std::optional<Matrix> Placement(PdfDocument& document, const PdfDict& annot, const PdfStream& appearance) {
    double rect[4], bbox[4];
    if (!appearance.Dict || !ReadRect(document, annot.Get("Rect"), rect) ||
        !ReadRect(document, appearance.Dict->Get("BBox"), bbox))
        return std::nullopt;
    Matrix form;
    if (const auto m = As<PdfArray>(document.Resolve(appearance.Dict->Get("Matrix"))); m && m->Count() == 6)
        form = ContentState::MatrixFromOperands(m->Items);
    // The box's corners through the form matrix, and the box they span.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    // All four corners are needed, since a rotating or skewing matrix can make any of them an
    // extreme.
    for (double x : {bbox[0], bbox[2]})
        for (double y : {bbox[1], bbox[3]}) {
            const double u = form.A * x + form.C * y + form.E, v = form.B * x + form.D * y + form.F;
            x0 = std::min(x0, u), x1 = std::max(x1, u), y0 = std::min(y0, v), y1 = std::max(y1, v);
        }
    // Guards the divisions below: a matrix that flattens the box would give a zero span.
    if (!(x1 - x0 > 0) || !(y1 - y0 > 0) || !std::isfinite(x1 - x0) || !std::isfinite(y1 - y0)) return std::nullopt;
    // Scale, then shift: a span of 10 to 20 fitted onto 100 to 140 gives sx 4 and offset 100 - 10
    // * 4 = 60.
    const double sx = (rect[2] - rect[0]) / (x1 - x0), sy = (rect[3] - rect[1]) / (y1 - y0);
    const Matrix fit{sx, 0, 0, sy, rect[0] - x0 * sx, rect[1] - y0 * sy};
    return Matrix::Multiply(form, fit);
}

}  // namespace Vorn::Pagewright::Engine::AnnotationAppearances
