// Annotations whose page entry (/P) names a page object outside the page
// tree: the page that lists the annotation in its /Annots is the one it is
// on, so /P is made to name that page; a widget of the form that no page
// lists is on no page, and loses its /P. A stale /P (left by a tool that
// took one page out of a longer document) would otherwise carry the old
// page, its page tree and every page of that tree into the rewritten file,
// with all they draw, though no reader shows them.

#include <unordered_map>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/write/ObjectNumberMap.h"
#include "features/redaction/RedactionEngine.h"

namespace Vorn::Pagewright::Engine::RedactionEngine {

namespace {

class Mender {
public:
    Mender(PdfDocument& document, RedactionResult& result) : doc_(document), result_(result) {
        doc_.VisitPages([&](const PdfPage& page) {
            if (page.Ref.ObjectNumber > 0) treePages_.insert(page.Ref.ObjectNumber);
        });
        for (size_t i = 0; i < result_.ObjectModifications.size(); ++i)
            mods_[result_.ObjectModifications[i].ObjectNumber] = i;
    }

    void Run() {
        std::vector<PdfRef> fields;
        doc_.VisitPages([&](const PdfPage& page) {
            if (!page.Dict || page.Ref.ObjectNumber <= 0) return;
            auto annots = As<PdfArray>(doc_.Resolve(page.Dict->Get("Annots")));
            if (!annots) return;
            for (const PdfObjPtr& item : annots->Items) {
                auto ref = As<PdfRef>(item);
                if (!ref) continue;
                Mend(*ref, &page.Ref);
                if (auto annotation = Current(*ref))
                    if (auto parent = As<PdfRef>(annotation->Get("Parent"))) fields.push_back(*parent);
            }
        });
        // Widgets of the fields those annotations belong to, and of the
        // document's form, that no page of the tree lists: a /P naming a
        // page outside the tree is taken out (they are on no page).
        if (auto catalog = As<PdfDict>(doc_.Resolve(doc_.Trailer() ? doc_.Trailer()->Get("Root") : nullptr)))
            if (auto form = As<PdfDict>(doc_.Resolve(catalog->Get("AcroForm"))))
                if (auto roots = As<PdfArray>(doc_.Resolve(form->Get("Fields"))))
                    for (const PdfObjPtr& item : roots->Items)
                        if (auto ref = As<PdfRef>(item)) fields.push_back(*ref);
        // Up to each field's root, then down its kids (each object once,
        // within a budget of the file's size).
        int64_t budget = static_cast<int64_t>(doc_.Data.size()) / 16 + 1024;
        std::vector<PdfRef> stack;
        for (const PdfRef& field : fields) {
            PdfRef root = field;
            for (int depth = 0; depth < 64; ++depth) {
                auto dict = Current(root);
                auto parent = dict ? As<PdfRef>(dict->Get("Parent")) : nullptr;
                if (!parent || !climbed_.insert(parent->ObjectNumber)) break;
                root = *parent;
            }
            stack.push_back(root);
        }
        while (!stack.empty() && --budget > 0) {
            const PdfRef ref = stack.back();
            stack.pop_back();
            if (!walked_.insert(ref.ObjectNumber)) continue;
            Mend(ref, nullptr);
            auto dict = Current(ref);
            auto kids = dict ? As<PdfArray>(doc_.Resolve(dict->Get("Kids"))) : nullptr;
            if (!kids) continue;
            for (const PdfObjPtr& kid : kids->Items)
                if (auto r = As<PdfRef>(kid)) stack.push_back(*r);
        }
    }

private:
    // The object as the passes left it (their copy when they rewrote it);
    // null for anything but a dictionary.
    std::shared_ptr<PdfDict> Current(const PdfRef& ref) {
        const auto found = mods_.find(ref.ObjectNumber);
        const PdfObjPtr object =
            found != mods_.end() ? result_.ObjectModifications[found->second].Object : doc_.ResolveObject(ref);
        return Is<PdfStream>(object) ? nullptr : As<PdfDict>(object);
    }

    // page: the tree page listing the annotation (its /P is set to it), or
    // null (its /P is taken out).
    void Mend(const PdfRef& ref, const PdfRef* page) {
        if (mended_.contains(ref.ObjectNumber)) return;
        auto annotation = Current(ref);
        auto named = annotation ? As<PdfRef>(annotation->Get("P")) : nullptr;
        if (!named || treePages_.contains(named->ObjectNumber)) return;
        auto target = As<PdfDict>(doc_.ResolveObject(*named));
        if (!target || target->GetName("Type") != std::optional<std::string>("Page")) return;
        mended_.insert(ref.ObjectNumber);
        auto copy = MakeObj<PdfDict>(*annotation);
        if (page)
            copy->Set("P", MakeObj<PdfRef>(*page));
        else
            copy->Remove("P");
        const auto found = mods_.find(ref.ObjectNumber);
        if (found != mods_.end()) {
            result_.ObjectModifications[found->second].Object = copy;
            return;
        }
        ObjectModification mod;
        mod.ObjectNumber = ref.ObjectNumber;
        mod.Generation = ref.Generation;
        mod.Object = copy;
        mods_[ref.ObjectNumber] = result_.ObjectModifications.size();
        result_.ObjectModifications.push_back(std::move(mod));
    }

    PdfDocument& doc_;
    RedactionResult& result_;
    ObjectNumberSet treePages_, mended_, climbed_, walked_;
    std::unordered_map<int32_t, size_t> mods_;
};

}  // namespace

void MendAnnotationPages(PdfDocument& document, RedactionResult& result) { Mender(document, result).Run(); }

}  // namespace Vorn::Pagewright::Engine::RedactionEngine
