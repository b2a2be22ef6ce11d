/*
 * Walks the pages in order and hands the fonts, images and content streams it reaches to the
 * callbacks the caller has set. A page's resources come first, then its content, then its
 * annotation appearances. Resource dictionaries, forms, patterns and Type 3 fonts lead to one
 * another through mutually recursive methods, bounded by a nesting limit. The records of what was
 * seen last for the whole walk, so an object shared by two pages is reported with the earlier
 * page's number.
 */
#include "operations/pdfa/PdfAResourceWalk.h"

#include <exception>
#include <memory>
#include <unordered_set>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Limits.h"

namespace Vorn::Pagewright::Engine {

namespace {

// Made for one walk: it keeps references to the document and the visitor, so both must outlive it,
// and a second Run would start with the sets already filled.
class PdfAResourceWalker {
public:
    PdfAResourceWalker(PdfDocument& document, const PdfAResourceWalk::Visitor& visitor)
        : document_(document), visitor_(visitor) {}

    void Run() {
        for (const PdfPage& page : document_.Pages) {
            if (!page.Dict) continue;
            page_ = page.PageNumber;
            // A page may leave /Resources to an ancestor in the page tree. When several pages
            // share one dictionary, the later ones skip its walk but still have their content
            // visited below.
            auto resources = As<PdfDict>(document_.GetInheritedAttribute(page.Dict, "Resources"));
            if (resources) Resources(*resources, 0);
            if (visitor_.Content) {
                Bytes content;
                try {
                    // Content that cannot be read counts as empty, so the page's annotations and
                    // the later pages are still walked.
                    content = document_.GetPageContent(page);
                } catch (const std::exception&) {
                    content.clear();
                }
                if (!content.empty()) visitor_.Content(content, resources.get(), page_);
            }
            Annotations(*page.Dict);
        }
    }

private:
    // A dictionary or stream seen for the first time, by its object number
    // when it has one and by identity otherwise.
    bool First(const PdfObjPtr& stored, const void* resolved) {
        // Annotations, forms, fonts and images share numbers_: once object 12 has been taken as
        // one of them, a later reference to 12 is refused. Asking also records the object, so ask
        // once per visit.
        if (auto ref = As<PdfRef>(stored)) return numbers_.insert(ref->ObjectNumber).second;
        return identities_.insert(resolved).second;
    }

    void Annotations(const PdfDict& page) {
        auto annots = As<PdfArray>(document_.Resolve(page.Get("Annots")));
        if (!annots) return;
        for (const PdfObjPtr& item : annots->Items) {
            auto annot = As<PdfDict>(document_.Resolve(item));
            if (!annot || !First(item, annot.get())) continue;
            auto ap = As<PdfDict>(document_.Resolve(annot->Get("AP")));
            if (!ap) continue;
            for (const char* kind : {"N", "R", "D"}) {
                const PdfObjPtr entry = ap->Get(kind);
                PdfObjPtr resolved = document_.Resolve(entry);
                // An appearance is one stream or a dictionary of streams by state, such as /Off
                // and /Yes of a check box; each state is walked, not just the selected one. The
                // stored entry is passed on because First needs its object number.
                if (Is<PdfStream>(resolved)) {
                    Form(entry, 0);
                } else if (auto states = As<PdfDict>(resolved)) {
                    for (const auto& [state, appearance] : states->Entries) Form(appearance, 0);
                }
            }
        }
    }

    // A form XObject, tiling pattern or glyph procedure: its resources and
    // its content.
    void Form(const PdfObjPtr& stored, int depth, const PdfDict* inherited = nullptr) {
        if (depth > Limits::kMaxObjectNesting) return;
        auto stream = As<PdfStream>(document_.Resolve(stored));
        // Recorded before its resources are walked, so a form that lists itself under /XObject
        // stops here instead of recursing.
        if (!stream || !First(stored, stream.get())) return;
        auto resources = As<PdfDict>(document_.Resolve(stream->Dict->Get("Resources")));
        if (resources) Resources(*resources, depth + 1);
        if (!visitor_.Content) return;
        Bytes content;
        try {
            content = stream->GetDecodedData();
        } catch (const std::exception&) {
            return;
        }
        // A glyph procedure without /Resources gets those of its Type 3 font; for forms and
        // patterns inherited is null.
        visitor_.Content(content, resources ? resources.get() : inherited, page_);
    }

    void Resources(const PdfDict& resources, int depth) {
        // Depth is tested first, so a dictionary refused for its depth is not marked as seen and
        // can still be walked by a shorter path.
        if (depth > Limits::kMaxObjectNesting || !seenResources_.insert(&resources).second) return;
        if (auto fonts = As<PdfDict>(document_.Resolve(resources.Get("Font")))) {
            for (const auto& [key, value] : fonts->Entries) Font(key, value, depth);
        }
        if (auto xobjects = As<PdfDict>(document_.Resolve(resources.Get("XObject")))) {
            for (const auto& [key, value] : xobjects->Entries) XObject(value, depth);
        }
        if (auto patterns = As<PdfDict>(document_.Resolve(resources.Get("Pattern")))) {
            for (const auto& [key, value] : patterns->Entries) {
                auto pattern = As<PdfStream>(document_.Resolve(value));
                int64_t type = 0;
                // Type 1 is a tiling pattern, which draws like a form; a shading pattern (type 2)
                // has no content to walk.
                if (pattern && pattern->Dict->TryGetInt("PatternType", type) && type == 1) Form(value, depth + 1);
            }
        }
    }

    void Font(const std::string& key, const PdfObjPtr& stored, int depth) {
        auto font = As<PdfDict>(document_.Resolve(stored));
        if (!font || !First(stored, font.get())) return;
        if (visitor_.Font) visitor_.Font(key, *font);
        if (font->GetName("Subtype") != "Type3") return;
        auto resources = As<PdfDict>(document_.Resolve(font->Get("Resources")));
        if (resources) Resources(*resources, depth + 1);
        if (auto procs = As<PdfDict>(document_.Resolve(font->Get("CharProcs")))) {
            for (const auto& [name, proc] : procs->Entries) Form(proc, depth + 1, resources.get());
        }
    }

    void XObject(const PdfObjPtr& stored, int depth) {
        // An image's dictionary is read without its data.
        std::shared_ptr<PdfDict> dict;
        auto ref = As<PdfRef>(stored);
        if (ref) dict = document_.PeekDictionary(*ref);
        if (!dict) {
            auto stream = As<PdfStream>(document_.Resolve(stored));
            if (!stream) return;
            dict = stream->Dict;
        }
        const std::optional<std::string> subtype = dict->GetName("Subtype");
        if (subtype == "Form") {
            // First must not be asked before this call: Form asks it itself and would take the
            // object for one already visited.
            Form(stored, depth + 1);
            return;
        }
        if (subtype != "Image" || !(ref ? numbers_.insert(ref->ObjectNumber).second
                                        : identities_.insert(dict.get()).second))
            return;
        if (visitor_.Image) visitor_.Image(*dict, page_);
    }

    PdfDocument& document_;
    const PdfAResourceWalk::Visitor& visitor_;
    int32_t page_ = 0;
    std::unordered_set<int32_t> numbers_;
    std::unordered_set<const void*> identities_;
    // Kept by address, since resources arrive here already resolved, without an object number.
    std::unordered_set<const PdfDict*> seenResources_;
};

}  // namespace

void PdfAResourceWalk::Walk(PdfDocument& document, const Visitor& visitor) { PdfAResourceWalker(document, visitor).Run(); }

}  // namespace Vorn::Pagewright::Engine
