// PDF/A rules beyond the catalog and the fonts: information entries the XMP
// lacks, soft masks (PDF/A-1), annotation flags, a form asking for rebuilt
// appearances, and an identification of another part or conformance.

#include <unordered_set>

#include "core/objects/PdfObjects.h"
#include "core/security/EntryDocument.h"
#include "core/support/Limits.h"
#include "core/support/Text.h"
#include "operations/metadata/PdfTextString.h"
#include "operations/pdfa/PdfAConverter.h"
#include "operations/pdfa/XmpPacketBuilder.h"

namespace Vorn::Pagewright {

using namespace Engine;

namespace {

void AddFinding(PdfAValidationResult& result, std::u16string code, std::u16string message, bool canAutoFix) {
    result.Violations.push_back(PdfAViolation{std::move(code), std::move(message), canAutoFix});
}

// Annotation flags (ISO 32000-1 12.5.3).
constexpr int64_t kAnnotInvisible = 1, kAnnotHidden = 2, kAnnotPrint = 4, kAnnotNoView = 32;

// The property's element or attribute in the packet text.
bool XmpHasProperty(std::u16string_view text, std::u16string_view name) {
    for (size_t at = text.find(name); at != std::u16string_view::npos; at = text.find(name, at + 1)) {
        const size_t end = at + name.size();
        if (end >= text.size()) break;
        const char16_t next = text[end];
        const bool element = at > 0 && text[at - 1] == u'<' && (next == u'>' || next == u'/' || next == u' ' ||
                                                               next == u'\t' || next == u'\r' || next == u'\n');
        const bool attribute = next == u'=' && at > 0 && (text[at - 1] == u' ' || text[at - 1] == u'\t' ||
                                                          text[at - 1] == u'\r' || text[at - 1] == u'\n');
        if (element || attribute) return true;
    }
    return false;
}

// Which identifications satisfy a level: the part, and the conformance
// letters that include the level's (A includes B and U, U includes B).
bool IdentificationMeets(const PdfAIdentification& id, PdfALevel level) {
    const auto [part, conformance] = XmpPacketBuilder::GetPdfAIdValues(level);
    if (!id.Part || !id.Conformance || Text::Utf8Encode(*id.Part) != part) return false;
    const std::string letter = Text::Utf8Encode(*id.Conformance);
    if (letter == conformance || letter == "A") return true;
    return conformance == "B" && letter == "U" && part != "1";
}

// Image XObjects with /SMask and graphics states with a soft mask other
// than /None, in the resources of the pages and of the forms they use.
class SoftMaskFinder {
public:
    explicit SoftMaskFinder(PdfDocument& document)
        : document_(document), budget_(static_cast<int64_t>(document.Data.size() / 16) + 1000) {}

    bool Find() {
        for (const PdfPage& page : document_.Pages) {
            if (!page.Dict) continue;
            auto resources = document_.PageResources(page);
            if (resources && InResources(*resources, 0)) return true;
            if (budget_ < 0) return false;
        }
        return false;
    }

private:
    bool InResources(const PdfDict& resources, int depth) {
        if (depth > Limits::kMaxObjectNesting || --budget_ < 0) return false;
        if (auto states = As<PdfDict>(document_.Resolve(resources.Get("ExtGState")))) {
            for (const auto& [key, value] : states->Entries) {
                auto state = As<PdfDict>(document_.Resolve(value));
                if (!state) continue;
                PdfObjPtr mask = document_.Resolve(state->Get("SMask"));
                if (mask && !Is<PdfNull>(mask) && !(Is<PdfName>(mask) && As<PdfName>(mask)->Value == "None"))
                    return true;
            }
        }
        auto xobjects = As<PdfDict>(document_.Resolve(resources.Get("XObject")));
        if (!xobjects) return false;
        for (const auto& [key, value] : xobjects->Entries) {
            if (--budget_ < 0) return false;
            std::shared_ptr<PdfDict> dict = StreamDictionary(value);
            if (!dict) continue;
            const std::optional<std::string> subtype = dict->GetName("Subtype");
            if (subtype == "Image") {
                if (Present(dict->Get("SMask"))) return true;
            } else if (subtype == "Form") {
                auto inner = As<PdfDict>(document_.Resolve(dict->Get("Resources")));
                if (inner && InResources(*inner, depth + 1)) return true;
            }
        }
        return false;
    }

    // The dictionary of a stream not seen before, its data left unread: a
    // stream's dictionary holds /Length, so one without it is resolved to
    // tell a stream from a bare dictionary.
    std::shared_ptr<PdfDict> StreamDictionary(const PdfObjPtr& value) {
        auto ref = As<PdfRef>(value);
        if (ref && !document_.ObjectCache().Contains(ref->ObjectNumber)) {
            auto dict = document_.PeekDictionary(*ref);
            if (dict && dict->ContainsKey("Length") && !document_.ObjectCache().Contains(ref->ObjectNumber))
                return seenNumbers_.insert(ref->ObjectNumber).second ? dict : nullptr;
        }
        auto stream = As<PdfStream>(document_.Resolve(value));
        if (!stream || !seen_.insert(stream.get()).second) return nullptr;
        if (ref && !seenNumbers_.insert(ref->ObjectNumber).second) return nullptr;
        return stream->Dict;
    }

    // A value that resolves to something other than null; a dictionary or
    // stream is looked at without reading its data.
    bool Present(const PdfObjPtr& value) {
        if (auto ref = As<PdfRef>(value); ref && document_.PeekDictionary(*ref)) return true;
        PdfObjPtr resolved = document_.Resolve(value);
        return resolved && !Is<PdfNull>(resolved);
    }

    PdfDocument& document_;
    int64_t budget_;
    std::unordered_set<const PdfStream*> seen_;
    // Streams seen by their dictionary as stored.
    std::unordered_set<int32_t> seenNumbers_;
};

}  // namespace

void PdfAConverter::ForEachAnnotation(PdfDocument& document, const AnnotationVisitor& visit) {
    std::unordered_set<const PdfDict*> seen;
    for (const PdfPage& page : document.Pages) {
        if (!page.Dict) continue;
        const PdfObjPtr annotsValue = page.Dict->Get("Annots");
        auto annots = As<PdfArray>(document.Resolve(annotsValue));
        if (!annots) continue;
        auto annotsRef = As<PdfRef>(annotsValue);
        for (const PdfObjPtr& item : annots->Items) {
            auto annot = As<PdfDict>(document.Resolve(item));
            if (!annot || !seen.insert(annot.get()).second) continue;
            AnnotationPlace place;
            if (auto ref = As<PdfRef>(item)) {
                place.Number = ref->ObjectNumber;
            } else {
                place.Container = annotsRef ? annotsRef->ObjectNumber : page.Ref.ObjectNumber;
                place.InPageDict = !annotsRef;
            }
            visit(*annot, place);
        }
    }
}

bool PdfAConverter::LacksPrintFlag(const PdfDict& annot, PdfALevel level) {
    // PDF/A-2 and -3 exempt pop-up annotations from the F entry.
    if (level != PdfALevel::PdfA1b && annot.GetName("Subtype") == "Popup" && !annot.ContainsKey("F")) return false;
    auto flags = As<PdfInt>(annot.Get("F"));
    return !flags || (flags->Value & kAnnotPrint) == 0;
}

void PdfAConverter::CheckPageRules(PdfDocument& document, const std::optional<Bytes>& xmp,
                                   PdfAValidationResult& result) {
    const PdfALevel level = result.TargetLevel;

    // Information entries holding an empty text that the XMP does not hold:
    // the XMP must have an equivalent for every entry.
    if (auto info = document.GetInfo()) {
        const std::u16string text =
            xmp ? Text::Utf8Decode(std::string_view(reinterpret_cast<const char*>(xmp->data()), xmp->size()))
                : std::u16string();
        for (const auto& [key, property] : kInfoXmpProperties) {
            std::optional<std::u16string> value = PdfTextString::TextOf(document, info->Get(key));
            if (!value || !value->empty() || XmpHasProperty(text, property)) continue;
            AddFinding(result, u"EMPTY_INFO_ENTRY",
                       u"Document info entry /" + Text::Latin1ToU16(key) +
                           u" is an empty string that the XMP metadata does not hold (" + std::u16string(property) +
                           u").",
                       true);
        }
    }

    if (level == PdfALevel::PdfA1b && SoftMaskFinder(document).Find())
        AddFinding(result, u"HAS_SOFT_MASK", u"Page uses a soft mask (/SMask), which is forbidden in PDF/A-1.", false);

    bool notPrinted = false, hidden = false;
    ForEachAnnotation(document, [&](const PdfDict& annot, const AnnotationPlace&) {
        if (LacksPrintFlag(annot, level)) notPrinted = true;
        auto flags = As<PdfInt>(annot.Get("F"));
        if (flags && (flags->Value & (kAnnotInvisible | kAnnotHidden | kAnnotNoView)) != 0) hidden = true;
    });
    if (notPrinted)
        AddFinding(result, u"ANNOTATION_NOT_PRINTED",
                   u"Annotation without the Print flag; PDF/A requires every annotation to be printed.", true);
    if (hidden)
        AddFinding(result, u"ANNOTATION_HIDDEN",
                   u"Annotation with the Hidden, Invisible or NoView flag, which PDF/A forbids.", false);

    // A form that asks viewers to rebuild its appearances: PDF/A wants the
    // appearances the file gives shown as they are.
    if (auto catalog = document.GetCatalog()) {
        auto form = As<PdfDict>(document.Resolve(catalog->Get("AcroForm")));
        auto need = form ? As<PdfBool>(document.Resolve(form->Get("NeedAppearances"))) : nullptr;
        if (need && need->Value)
            AddFinding(result, u"FORM_NEEDS_APPEARANCES",
                       u"The form's /NeedAppearances is true, which PDF/A forbids: appearances must be given.",
                       false);
    }

    // An identification of another part or conformance.
    if (xmp) {
        const PdfAIdentification id = XmpPacketBuilder::ReadPdfAIdentification(*xmp);
        if (id.Found && !IdentificationMeets(id, level)) {
            const auto [part, conformance] = XmpPacketBuilder::GetPdfAIdValues(level);
            AddFinding(result, u"PDFA_ID_MISMATCH",
                       u"XMP metadata identifies the document as PDF/A-" + *id.Part + *id.Conformance +
                           u", not as PDF/A-" + Text::Latin1ToU16(part + conformance) + u".",
                       true);
        }
    }
}

}  // namespace Vorn::Pagewright
