// What the revisions after a signature's signed bytes change.
//
// The document as signed is the file up to the end of the signed range; it
// is loaded on its own, and every object whose cross-reference entry in the
// whole file differs from its entry in the signed revision (a new body, an
// older body of the signed bytes brought back, a new object stream holding
// it, or a free row) is compared with its signed version, wherever its body
// lies. An object the signed revision does not hold changes nothing by
// itself, unless the signed revision refers to it: a reference left
// dangling there and filled later changes what the signed document showed.
// A changed object is a signature or form-value change when it is
//   - the catalog, with only /AcroForm, /DSS or /Perms different;
//   - the form dictionary, with only /Fields (items added, each a signature
//     field carrying a signature value), /SigFlags, /NeedAppearances, /DR
//     or /DA different;
//   - a page, with only /Annots different (items added as above);
//   - a field or widget, with only /V, /AP or /AS different;
//   - an indirect /Fields or /Annots array of those, items added as above;
//   - the form's resources (/DR and its /Font dictionary).
// Anything else (page content, resources, other annotations, an unsigned
// signature field with its appearance, metadata, a deleted object, a new
// catalog or information dictionary) is a change of the document.

#include <algorithm>
#include <exception>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/document/PdfDocument.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "features/signatures/SignatureEngine.h"

namespace Vorn::Pagewright::Engine {

namespace {

bool IsPdfWhite(uint8_t c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

std::string PdfText(const PdfObjPtr& obj) {
    std::string out;
    if (obj) obj->AppendPdf(out);
    return out;
}

bool SameObject(const PdfObjPtr& a, const PdfObjPtr& b) {
    if (!a || !b) return !a && !b;
    auto sa = As<PdfStream>(a), sb = As<PdfStream>(b);
    if (sa || sb) return sa && sb && sa->Data == sb->Data && PdfText(sa->Dict) == PdfText(sb->Dict);
    return PdfText(a) == PdfText(b);
}

// The keys whose values differ between two dictionaries (either may lack it).
std::unordered_set<std::string> DifferentKeys(const PdfDict& a, const PdfDict& b) {
    std::unordered_set<std::string> keys;
    for (const auto& [key, value] : a.Entries)
        if (!SameObject(value, b.Get(key))) keys.insert(key);
    for (const auto& [key, value] : b.Entries)
        if (!a.ContainsKey(key)) keys.insert(key);
    return keys;
}

bool OnlyKeys(const std::unordered_set<std::string>& keys, std::initializer_list<const char*> allowed) {
    for (const std::string& key : keys)
        if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return key == a; })) return false;
    return true;
}

bool IsFieldLike(const PdfDict& dict) {
    return dict.ContainsKey("FT") || dict.GetName("Subtype") == "Widget" ||
           (dict.ContainsKey("T") && (dict.ContainsKey("Parent") || dict.ContainsKey("Kids")));
}

class RevisionComparer {
public:
    RevisionComparer(PdfDocument& signedDocument, PdfDocument& document)
        : old_(signedDocument), new_(document) {}

    // True when every change is a signature or a form value; `changed` tells
    // whether any object changed at all.
    bool OnlySignaturesOrFormValues(bool& changed) {
        changed = false;
        auto oldTrailer = old_.Trailer();
        auto newTrailer = new_.Trailer();
        if (!oldTrailer || !newTrailer) return changed = true, false;
        auto oldRoot = oldTrailer->GetRef("Root");
        auto newRoot = newTrailer->GetRef("Root");
        if (!oldRoot || !newRoot || oldRoot->ObjectNumber != newRoot->ObjectNumber) return changed = true, false;
        rootNumber_ = oldRoot->ObjectNumber;
        if (!SameObject(oldTrailer->Get("Info"), newTrailer->Get("Info")) ||
            !SameObject(oldTrailer->Get("Encrypt"), newTrailer->Get("Encrypt")))
            return changed = true, false;
        NoteRoles();

        const auto& oldXref = old_.Xref();
        const auto& newXref = new_.Xref();
        std::vector<int32_t> added;
        for (const auto& [number, entry] : newXref) {
            CrossRefEntryRef before = oldXref.Find(number);
            const bool wasInUse = before && before->InUse;
            if (!entry.InUse) {
                if (wasInUse) return changed = true, false;
                continue;
            }
            if (!wasInUse) {
                added.push_back(number);
                continue;
            }
            if (!Redefined(number, entry, *before)) continue;
            PdfObjPtr was = old_.ResolveObject(number);
            PdfObjPtr now = new_.ResolveObject(number);
            if (SameObject(was, now)) continue;
            changed = true;
            if (!AllowedChange(number, was, now)) return false;
        }
        if (!added.empty()) {
            const std::unordered_set<int32_t> dangling = DanglingReferences();
            for (int32_t number : added)
                if (dangling.count(number)) return changed = true, false;
        }
        return true;
    }

private:
    static bool SameEntry(const PdfCrossRefEntry& a, const PdfCrossRefEntry& b) {
        return a.InUse == b.InUse && a.Offset == b.Offset && a.Generation == b.Generation &&
               a.ObjStmNumber == b.ObjStmNumber && a.IndexInObjStm == b.IndexInObjStm;
    }

    // The whole file gives the object another body than the signed
    // revision: its own entry differs, or that of the object stream
    // holding it.
    bool Redefined(int32_t number, const PdfCrossRefEntry& now, const PdfCrossRefEntry& was) const {
        if (!SameEntry(now, was)) return true;
        if (now.ObjStmNumber <= 0 || now.ObjStmNumber == number) return false;
        CrossRefEntryRef container = new_.Xref().Find(now.ObjStmNumber);
        CrossRefEntryRef signedContainer = old_.Xref().Find(now.ObjStmNumber);
        if (!container || !signedContainer) return static_cast<bool>(container) != static_cast<bool>(signedContainer);
        return !SameEntry(*container, *signedContainer);
    }

    // The numbers the signed revision refers to (from its trailer, through
    // every object it reaches) without holding them.
    std::unordered_set<int32_t> DanglingReferences() {
        std::unordered_set<int32_t> dangling, visited;
        std::vector<PdfObjPtr> stack{old_.Trailer() ? MakeObj<PdfDict>(*old_.Trailer()) : nullptr};
        const auto& xref = old_.Xref();
        // Every object once, and the containers inside each: bounded by the
        // signed revision's size.
        int64_t budget = static_cast<int64_t>(old_.Data.size()) + 1024;
        while (!stack.empty() && budget-- > 0) {
            PdfObjPtr obj = std::move(stack.back());
            stack.pop_back();
            if (!obj) continue;
            if (auto ref = As<PdfRef>(obj)) {
                CrossRefEntryRef entry = xref.Find(ref->ObjectNumber);
                if (!entry || !entry->InUse) {
                    dangling.insert(ref->ObjectNumber);
                    continue;
                }
                if (!visited.insert(ref->ObjectNumber).second) continue;
                stack.push_back(old_.ResolveObject(ref->ObjectNumber));
            } else if (auto stream = As<PdfStream>(obj)) {
                stack.push_back(stream->Dict);
            } else if (auto dict = As<PdfDict>(obj)) {
                for (const auto& [key, value] : dict->Entries) stack.push_back(value);
            } else if (auto array = As<PdfArray>(obj)) {
                for (const PdfObjPtr& item : array->Items) stack.push_back(item);
            }
        }
        return dangling;
    }

    // The numbers of the objects whose changes have a role: the form, its
    // resources, and indirect /Fields and /Annots arrays.
    void NoteRoles() {
        auto catalog = old_.GetCatalog();
        if (!catalog) return;
        if (auto ref = catalog->GetRef("AcroForm")) formNumber_ = ref->ObjectNumber;
        if (auto form = As<PdfDict>(old_.Resolve(catalog->Get("AcroForm")))) {
            if (auto ref = form->GetRef("Fields")) additionArrays_.insert(ref->ObjectNumber);
            if (auto ref = form->GetRef("DR")) resourceNumbers_.insert(ref->ObjectNumber);
            if (auto dr = As<PdfDict>(old_.Resolve(form->Get("DR"))))
                if (auto ref = dr->GetRef("Font")) resourceNumbers_.insert(ref->ObjectNumber);
        }
        for (const PdfPage& page : old_.Pages)
            if (page.Dict)
                if (auto ref = page.Dict->GetRef("Annots")) additionArrays_.insert(ref->ObjectNumber);
    }

    bool AllowedChange(int32_t number, const PdfObjPtr& was, const PdfObjPtr& now) {
        if (additionArrays_.count(number)) return OnlySignatureFieldsAdded(was, now);
        if (resourceNumbers_.count(number)) return Is<PdfDict>(was) && Is<PdfDict>(now);
        auto before = As<PdfDict>(was);
        auto after = As<PdfDict>(now);
        if (!before || !after) return false;
        const std::unordered_set<std::string> keys = DifferentKeys(*before, *after);
        if (number == rootNumber_) {
            if (!OnlyKeys(keys, {"AcroForm", "DSS", "Perms"})) return false;
            if (!keys.count("AcroForm")) return true;
            // A form dictionary stored in the catalog, or a new one.
            auto oldForm = As<PdfDict>(old_.Resolve(before->Get("AcroForm")));
            auto newForm = As<PdfDict>(new_.Resolve(after->Get("AcroForm")));
            if (!newForm) return false;
            return FormChangeAllowed(oldForm ? *oldForm : PdfDict(), *newForm);
        }
        if (number == formNumber_) return FormChangeAllowed(*before, *after);
        if (before->GetName("Type") == "Page") {
            if (!OnlyKeys(keys, {"Annots"})) return false;
            return !keys.count("Annots") ||
                   OnlySignatureFieldsAdded(old_.Resolve(before->Get("Annots")), new_.Resolve(after->Get("Annots")));
        }
        if (IsFieldLike(*before)) return OnlyKeys(keys, {"V", "AP", "AS"});
        return false;
    }

    bool FormChangeAllowed(const PdfDict& before, const PdfDict& after) {
        const std::unordered_set<std::string> keys = DifferentKeys(before, after);
        if (!OnlyKeys(keys, {"Fields", "SigFlags", "NeedAppearances", "DR", "DA"})) return false;
        return !keys.count("Fields") ||
               OnlySignatureFieldsAdded(old_.Resolve(before.Get("Fields")), new_.Resolve(after.Get("Fields")));
    }

    // Every old item is kept, and each added item is a signed signature field.
    bool OnlySignatureFieldsAdded(const PdfObjPtr& was, const PdfObjPtr& now) {
        auto after = As<PdfArray>(now);
        if (!after) return false;
        std::unordered_map<std::string, int64_t> remaining;
        if (auto before = As<PdfArray>(was))
            for (const PdfObjPtr& item : before->Items) ++remaining[PdfText(item)];
        int64_t missing = 0;
        for (const auto& [text, count] : remaining) missing += count;
        for (const PdfObjPtr& item : after->Items) {
            auto it = remaining.find(PdfText(item));
            if (it != remaining.end() && it->second > 0) {
                --it->second;
                --missing;
                continue;
            }
            // An unsigned signature field is only a widget drawn on the page.
            auto field = As<PdfDict>(new_.Resolve(item));
            if (!field || field->GetName("FT") != "Sig" || !As<PdfDict>(new_.Resolve(field->Get("V")))) return false;
        }
        return missing == 0;
    }

    PdfDocument& old_;
    PdfDocument& new_;
    int32_t rootNumber_ = 0;
    int32_t formNumber_ = 0;
    std::unordered_set<int32_t> additionArrays_;
    std::unordered_set<int32_t> resourceNumbers_;
};

}  // namespace

LaterRevisionReport SignatureEngine::InspectLaterRevisions(PdfDocument& document, int64_t signedEnd) {
    LaterRevisionReport report;
    const Bytes& data = document.Data;
    const auto size = static_cast<int64_t>(data.size());
    report.CoversWholeDocument = signedEnd == size;
    if (signedEnd < 0 || signedEnd >= size) return report;

    // Each update ends with "%%EOF"; bytes other than white space after the
    // last marker are one more (unfinished) revision.
    static constexpr std::string_view kEof = "%%EOF";
    auto begin = data.begin() + static_cast<std::ptrdiff_t>(signedEnd);
    auto tail = begin;
    for (auto at = std::search(begin, data.end(), kEof.begin(), kEof.end()); at != data.end();
         at = std::search(at + static_cast<std::ptrdiff_t>(kEof.size()), data.end(), kEof.begin(), kEof.end())) {
        ++report.LaterRevisions;
        tail = at + static_cast<std::ptrdiff_t>(kEof.size());
    }
    if (std::any_of(tail, data.end(), [](uint8_t c) { return !IsPdfWhite(c); })) ++report.LaterRevisions;
    if (report.LaterRevisions == 0) return report;

    report.Change = LaterChange::Document;
    try {
        PdfDocument signedDocument(Bytes(data.begin(), begin));
        signedDocument.Load();
        bool changed = false;
        if (RevisionComparer(signedDocument, document).OnlySignaturesOrFormValues(changed))
            report.Change = changed ? LaterChange::SignaturesOrFormValues : LaterChange::Nothing;
    } catch (const std::exception&) {
        // The signed revision cannot be read on its own: a change.
    }
    return report;
}

std::u16string SignatureEngine::LaterRevisionNote(const LaterRevisionReport& report) {
    if (report.LaterRevisions == 0) return {};
    const std::u16string count =
        u" (" + Text::Latin1ToU16(Numbers::FormatInt(report.LaterRevisions)) + u" later revision(s)).";
    switch (report.Change) {
        case LaterChange::SignaturesOrFormValues:
            return u"; signatures or form values were added after signing" + count;
        case LaterChange::Nothing: return u"; data was appended after signing that changes no object" + count;
        case LaterChange::Document: break;
    }
    return u"; the document was changed after signing" + count;
}

}  // namespace Vorn::Pagewright::Engine
