// Areas over form XObjects: the text, paths and images a page draws through
// its forms are taken out under an area as the page's own are. Each area is
// carried into the form's space (the inverse of /Matrix times the CTM at its
// Do). A form drawn only under areas is rewritten once with the areas of all
// its uses; a form drawn elsewhere too is copied for each use under an area.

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

// Corners may come in either order: [100 50 0 0] gives X 0, Y 0, width 100, height 50. Without
// exactly four entries there is no box, and Visit then assumes the form shows under every area.
std::optional<PdfRect> FormBox(PdfDocument& doc, const PdfDict& dict) {
    auto array = As<PdfArray>(doc.Resolve(dict.Get("BBox")));
    if (!array || array->Items.size() != 4) return std::nullopt;
    double v[4];
    for (size_t i = 0; i < 4; ++i) v[i] = ContentState::ToDouble(array->Items[i]);
    return PdfRect{std::min(v[0], v[2]), std::min(v[1], v[3]), std::fabs(v[2] - v[0]), std::fabs(v[3] - v[1])};
}

Matrix FormMatrix(PdfDocument& doc, const PdfDict& dict) {
    auto array = As<PdfArray>(doc.Resolve(dict.Get("Matrix")));
    Matrix m;
    // Anything but six entries counts as no /Matrix and gives the default matrix.
    if (!array || array->Items.size() != 6) return m;
    double v[6];
    for (size_t i = 0; i < 6; ++i) v[i] = ContentState::ToDouble(array->Items[i]);
    return Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

}  // namespace

// Collects in forms_ what Rewrite later carries out, descending into nested forms. The return
// value says whether a Do in ops was renamed, so the caller must then write ops back. Nested calls
// ignore it, because their renames are kept with the parent form.
bool AreaFormPass::Visit(ContentOperatorList& ops, const std::shared_ptr<PdfDict>& resources,
                         const std::vector<PdfRect>& areas, int32_t page, AreaImagePass& images, int depth,
                         std::optional<size_t> parent) {
    auto xobjects = resources ? As<PdfDict>(doc_.Resolve(resources->Get("XObject"))) : nullptr;
    ContentState state;
    // Only the CTM is needed here, so the state is tracked without fonts.
    const FontDecoder::FontMap none;
    bool renamed = false;
    size_t doIndex = 0;
    for (ContentOperatorPtr& op : ops) {
        state.Apply(*op, none);
        if (op->Operator != "Do" || op->Operands.empty() || !xobjects) continue;
        // Counted before the checks that can skip the operator, because Rewrite finds a renamed Do
        // by this position and counts with the same test on operator and operands.
        const size_t thisDo = doIndex++;
        auto name = As<PdfName>(op->Operands[0]);
        if (!name) continue;
        std::string drawn = name->Value;
        // A parent used again is parsed from its unchanged data, which still has the old name; the
        // recorded rename leads to the existing copy, so its areas are added there and no second
        // copy is made.
        if (parent) {
            // A form already copied for an earlier use of its parent.
            for (const auto& [at, fresh] : forms_[*parent].Renames)
                if (at == thisDo) drawn = fresh;
        }
        auto ref = As<PdfRef>(xobjects->Get(drawn));
        auto stream = ref ? As<PdfStream>(doc_.ResolveObject(*ref)) : nullptr;
        if (!stream || !stream->Dict) continue;
        auto subtype = As<PdfName>(doc_.Resolve(stream->Dict->Get("Subtype")));
        if (!subtype || subtype->Value != "Form") continue;
        // The depth limit ends the descent into a form that draws itself. The budget counts uses,
        // which multiply with nesting: three levels drawing the next ten times each already make a
        // thousand.
        if (depth >= Limits::kMaxAnalysisFormDepth || --budget_ < 0) continue;
        const Matrix formMatrix = FormMatrix(doc_, *stream->Dict);
        // Form content passes through /Matrix first and the CTM second. With no /Matrix and a CTM
        // of 2 0 0 2 100 100, an area at (120, 140) of 40 x 20 becomes (10, 20) of 20 x 10 in the
        // form.
        const std::optional<Matrix> inverse = GlyphRuns::Invert(Matrix::Multiply(formMatrix, state.Graphics().Ctm));
        if (!inverse) continue;
        std::vector<PdfRect> inner;
        const std::optional<PdfRect> bbox = FormBox(doc_, *stream->Dict);
        bool shows = false;  // the form shows something under an area
        for (const PdfRect& area : areas) {
            inner.push_back(GlyphRuns::Transform(area, *inverse));
            if (!bbox || GlyphRuns::Intersects(inner.back(), *bbox)) shows = true;
        }
        auto own = As<PdfDict>(doc_.Resolve(stream->Dict->Get("Resources")));
        Bytes data;
        try {
            data = stream->GetDecodedData();
        } catch (const std::exception&) {
            continue;  // an undecodable form draws nothing that could be taken out
        }
        PdfRef target = *ref;
        const bool ours = copies_.contains(ref->ObjectNumber);
        // Drawn here only (or our own copy): changed in place; so is what no
        // use shows, outside the form's box.
        if (!ours && shows && images.Placements(ref->ObjectNumber) != 1) {
            // Drawn elsewhere too: this use gets a copy of its own.
            const int32_t number = doc_.NewObjectNumber();
            auto copy = MakeObj<PdfStream>(MakeObj<PdfDict>(*stream->Dict), stream->Data);
            copy->Resolver = stream->Resolver;
            // Registered under its number at once, so that a later use of the renamed Do can
            // resolve the copy.
            doc_.ReplaceObject(number, copy);
            const std::string fresh = images.AddName(resources, xobjects, drawn, number);
            images.NoteRedacted(ref->ObjectNumber, xobjects, drawn);
            // The copy draws the form's contents once more. The counts must include that before
            // the nested Visit below asks whether an inner form is drawn in one place only.
            images.AddPlacements(data, own ? own : resources);
            copies_[number] = ref->ObjectNumber;
            target = PdfRef(number, 0);
            stream = copy;
            if (parent) {
                // The parent's operator list is a temporary that ends with this call, so the new
                // name is recorded by position for Rewrite to apply.
                forms_[*parent].Renames.emplace_back(thisDo, fresh);
            } else {
                auto changed = std::make_shared<ContentOperator>(*op);
                changed->Operands[0] = MakeObj<PdfName>(fresh);
                changed->Modified = true;
                op = changed;
                renamed = true;
            }
        }
        // One entry per object: a later use only adds its areas, while the page and the drawer's
        // resources stay those of the first use.
        auto [it, added] = index_.try_emplace(target.ObjectNumber, forms_.size());
        if (added) {
            auto origin = copies_.find(target.ObjectNumber);
            forms_.push_back(Form{target, stream, origin == copies_.end() ? target.ObjectNumber : origin->second, page,
                                  resources, {}, {}});
        }
        // An index rather than a reference, because the nested Visit can grow forms_ and move its
        // elements.
        const size_t formIndex = it->second;
        for (const PdfRect& r : inner) {
            Form& form = forms_[formIndex];
            const bool known = std::any_of(form.Areas.begin(), form.Areas.end(), [&](const PdfRect& a) {
                return a.X == r.X && a.Y == r.Y && a.Width == r.Width && a.Height == r.Height;
            });
            if (!known) form.Areas.push_back(r);
        }
        ContentOperatorList innerOps = ContentStreamParser::Parse(data);
        Visit(innerOps, own ? own : resources, inner, page, images, depth + 1, formIndex);
    }
    return renamed;
}

// Must run after the visits are done, since a later page can still add areas to a form met
// earlier.
void AreaFormPass::Rewrite(RedactionResult& result, AreaImagePass& images) {
    for (const Form& form : forms_) {
        const bool copy = form.Origin != form.Ref.ObjectNumber;
        // Starting from an earlier pass's data keeps what that pass took out; decoding the
        // original stream again would bring it back.
        StreamModification* existing = result.FindStream(form.Ref.ObjectNumber);
        // A copy starts from the text pass's change of its original.
        const StreamModification* base = existing ? existing : copy ? result.FindStream(form.Origin) : nullptr;
        Bytes data;
        if (base) {
            data = result.DataOf(*base);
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
        bool edited = !form.Renames.empty();
        size_t doIndex = 0;
        // Renaming comes before the two edits, so the positions are counted on the list as parsed.
        for (ContentOperatorPtr& op : ops) {
            if (op->Operator != "Do" || op->Operands.empty()) continue;
            const size_t at = doIndex++;
            for (const auto& [index, fresh] : form.Renames) {
                if (index != at) continue;
                auto changed = std::make_shared<ContentOperator>(*op);
                changed->Operands[0] = MakeObj<PdfName>(fresh);
                changed->Modified = true;
                op = changed;
            }
        }
        // The call stands left of the || so that it runs even when edited is already true; the
        // other way round, a rename would skip the removal. The same holds for the images.
        edited = RemoveGlyphsInAreas(ops, fonts, form.Areas) || edited;
        edited = images.Edit(ops, own ? own : form.DrawerResources, form.Areas, form.FirstPage, result) || edited;
        // A copy whose original was changed by the text pass is written even without an edit here,
        // because the copied stream still holds the data from before that change.
        if (!edited && !(copy && base)) continue;
        Bytes next = ContentSerializer::SerializeContent(ops, data);
        if (existing) {
            result.SetData(*existing, std::move(next));
            continue;
        }
        // No earlier pass changed this stream, so a new record is made and credited to the page
        // where the form was first met.
        StreamModification mod;
        mod.StreamRef = MakeObj<PdfRef>(form.Ref);
        result.SetData(mod, std::move(next));
        mod.PreviousDict = form.Stream->Dict;
        result.AddStream(std::move(mod), form.FirstPage);
        result.ModifiedPages.insert(form.FirstPage);
    }
}

}  // namespace Vorn::Pagewright::Engine::RedactionEngine
