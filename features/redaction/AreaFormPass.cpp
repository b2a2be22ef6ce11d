// Areas over form XObjects: the text, paths and images a page draws through
// its forms are taken out under an area as the page's own are. Each area is carried
// into the form's space (the inverse of /Matrix times the CTM at its Do) and
// every form is rewritten once with the areas of all its uses.

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "content/interpret/ContentState.h"
#include "content/stream/ContentSerializer.h"
#include "content/stream/ContentStreamParser.h"
#include "core/document/PdfDocument.h"
#include "core/support/Exceptions.h"
#include "core/support/Limits.h"
#include "features/redaction/AreaFormPass.h"
#include "features/redaction/GlyphRuns.h"

namespace Vorn::Pagewright::Engine::RedactionEngine {

namespace {

Matrix FormMatrix(PdfDocument& doc, const PdfDict& dict) {
    auto array = As<PdfArray>(doc.Resolve(dict.Get("Matrix")));
    Matrix m;
    if (!array || array->Items.size() != 6) return m;
    double v[6];
    for (size_t i = 0; i < 6; ++i) v[i] = ContentState::ToDouble(array->Items[i]);
    return Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

}  // namespace

void AreaFormPass::Visit(const ContentOperatorList& ops, const std::shared_ptr<PdfDict>& resources,
                         const std::vector<PdfRect>& areas, int32_t page, int depth) {
    auto xobjects = resources ? As<PdfDict>(doc_.Resolve(resources->Get("XObject"))) : nullptr;
    ContentState state;
    const FontDecoder::FontMap none;
    for (const ContentOperatorPtr& op : ops) {
        state.Apply(*op, none);
        if (op->Operator != "Do" || op->Operands.empty() || !xobjects) continue;
        auto name = As<PdfName>(op->Operands[0]);
        auto ref = name ? As<PdfRef>(xobjects->Get(name->Value)) : nullptr;
        auto stream = ref ? As<PdfStream>(doc_.ResolveObject(*ref)) : nullptr;
        if (!stream || !stream->Dict) continue;
        auto subtype = As<PdfName>(doc_.Resolve(stream->Dict->Get("Subtype")));
        if (!subtype || subtype->Value != "Form") continue;
        if (depth >= Limits::kMaxAnalysisFormDepth || --budget_ < 0) continue;
        const std::optional<Matrix> inverse =
            GlyphRuns::Invert(Matrix::Multiply(FormMatrix(doc_, *stream->Dict), state.Graphics().Ctm));
        if (!inverse) continue;
        std::vector<PdfRect> inner;
        for (const PdfRect& area : areas) inner.push_back(GlyphRuns::Transform(area, *inverse));
        auto [it, added] = index_.try_emplace(ref->ObjectNumber, forms_.size());
        if (added) forms_.push_back(Form{*ref, stream, page, resources, {}});
        Form& form = forms_[it->second];
        for (const PdfRect& r : inner) {
            const bool known = std::any_of(form.Areas.begin(), form.Areas.end(), [&](const PdfRect& a) {
                return a.X == r.X && a.Y == r.Y && a.Width == r.Width && a.Height == r.Height;
            });
            if (!known) form.Areas.push_back(r);
        }
        auto own = As<PdfDict>(doc_.Resolve(stream->Dict->Get("Resources")));
        Bytes data;
        try {
            data = stream->GetDecodedData();
        } catch (const std::exception&) {
            continue;  // an undecodable form draws nothing that could be taken out
        }
        Visit(ContentStreamParser::Parse(data), own ? own : resources, inner, page, depth + 1);
    }
}

void AreaFormPass::Rewrite(RedactionResult& result, AreaImagePass& images) {
    for (const Form& form : forms_) {
        StreamModification* existing = result.FindStream(form.Ref.ObjectNumber);
        Bytes data;
        if (existing) {
            data = existing->Data;
        } else {
            try {
                data = form.Stream->GetDecodedData();
            } catch (const std::exception&) {
                continue;
            }
        }
        auto own = As<PdfDict>(doc_.Resolve(form.Stream->Dict->Get("Resources")));
        const FontDecoder::FontMap fonts = FontDecoder::GetFonts(&doc_, own ? own : form.DrawerResources);
        ContentOperatorList ops = ContentStreamParser::Parse(data);
        bool edited = RemoveGlyphsInAreas(ops, fonts, form.Areas);
        edited = images.Edit(ops, own ? own : form.DrawerResources, form.Areas, form.FirstPage, result) || edited;
        if (!edited) continue;
        Bytes next = ContentSerializer::SerializeContent(ops, data);
        if (existing) {
            existing->Data = std::move(next);
            continue;
        }
        StreamModification mod;
        mod.StreamRef = MakeObj<PdfRef>(form.Ref);
        mod.Data = std::move(next);
        mod.PreviousDict = form.Stream->Dict;
        result.AddStream(std::move(mod), form.FirstPage);
        result.ModifiedPages.insert(form.FirstPage);
    }
}

}  // namespace Vorn::Pagewright::Engine::RedactionEngine
