#include "features/forms/FormFieldReader.h"

#include <unordered_set>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfStr.h"
#include "core/objects/PdfStream.h"
#include "core/support/Text.h"

namespace Vorn::Pagewright::Engine::FormFieldReader {

namespace {

std::shared_ptr<PdfDict> CatalogByReference(PdfDocument& doc) {
    if (!doc.Trailer()) return nullptr;
    auto root = doc.Trailer()->GetRef("Root");
    if (!root) return nullptr;
    return As<PdfDict>(doc.ResolveObject(*root));
}

std::optional<std::u16string> TextOf(const PdfObjPtr& obj) {
    if (auto s = As<PdfStr>(obj)) return s->GetText();
    return std::nullopt;
}

// One GetFields walk: the nodes on the current path (a node that is its own
// ancestor is skipped) and a visit budget, so a /Kids array naming one node
// many times cannot make the walk exponential. Shared sub-trees that are not
// cycles are still listed once per path that reaches them.
class FieldWalk {
public:
    FieldWalk(PdfDocument& doc, std::vector<FormFieldInfo>& out) : doc_(doc), out_(out) {}

    void Collect(const std::shared_ptr<PdfDict>& dict, const std::optional<PdfRef>& ref,
                 const std::optional<std::u16string>& parentName, const std::optional<std::string>& inheritedType,
                 int depth) {
        if (depth > kMaxDepth) return;
        if (++visits_ > kMaxVisits) return;
        if (!path_.insert(dict.get()).second) return;
        CollectNode(dict, ref, parentName, inheritedType, depth);
        path_.erase(dict.get());
    }

private:
    void CollectNode(const std::shared_ptr<PdfDict>& dict, const std::optional<PdfRef>& ref,
                     const std::optional<std::u16string>& parentName,
                     const std::optional<std::string>& inheritedType, int depth) {
        std::optional<std::u16string> partial = TextOf(dict->Get("T"));
        std::optional<std::u16string> fullName;
        if (parentName && partial) {
            fullName = *parentName + u"." + *partial;
        } else if (partial) {
            fullName = partial;
        } else {
            fullName = parentName;
        }
        std::optional<std::string> type = inheritedType;
        if (auto ft = As<PdfName>(dict->Get("FT"))) type = ft->Value;
        int64_t flags = 0;
        if (!dict->TryGetInt("Ff", flags)) flags = 0;

        auto kids = As<PdfArray>(doc_.Resolve(dict->Get("Kids")));
        if (kids && !kids->Items.empty()) {
            bool nonTerminal = false;
            for (const auto& item : kids->Items) {
                auto kid = As<PdfDict>(doc_.Resolve(item));
                if (kid && kid->ContainsKey("T")) {
                    nonTerminal = true;
                    break;
                }
            }
            if (nonTerminal) {
                for (const auto& item : kids->Items) {
                    auto kid = As<PdfDict>(doc_.Resolve(item));
                    if (!kid) continue;
                    std::optional<PdfRef> kidRef;
                    if (auto r = As<PdfRef>(item)) kidRef = *r;
                    Collect(kid, kidRef, fullName, type, depth + 1);
                }
                return;
            }
        }

        FormFieldInfo info;
        info.Name = fullName.value_or(std::u16string());
        info.FieldType = type.value_or(std::string());
        if (ref) info.Reference = *ref;
        info.Dictionary = dict;
        info.Flags = flags;
        info.IsReadOnly = (flags & FieldFlags::ReadOnly) != 0;
        PdfObjPtr v = dict->Get("V");
        if (auto s = As<PdfStr>(v)) {
            info.Value = s->GetText();
        } else if (auto n = As<PdfName>(v)) {
            info.Value = Text::Latin1ToU16(n->Value);
        }
        if (info.FieldType == "Ch") {
            AddChoiceOptions(*dict, info.Options);
        } else if (info.FieldType == "Btn") {
            CollectStateNames(doc_, *dict, kids.get(), info.Options);
        }
        out_.push_back(std::move(info));
    }

    void AddChoiceOptions(const PdfDict& dict, std::vector<std::u16string>& options) {
        auto opt = As<PdfArray>(doc_.Resolve(dict.Get("Opt")));
        if (!opt) return;
        for (const auto& item : opt->Items) {
            if (auto s = As<PdfStr>(item)) {
                options.push_back(s->GetText());
            } else if (auto pair = As<PdfArray>(item); pair && pair->Count() >= 2) {
                if (auto shown = TextOf(pair->Items[1])) {
                    options.push_back(*shown);
                } else if (auto exported = TextOf(pair->Items[0])) {
                    options.push_back(*exported);
                }
            }
        }
    }

    PdfDocument& doc_;
    std::vector<FormFieldInfo>& out_;
    std::unordered_set<const PdfDict*> path_;
    int64_t visits_ = 0;
};

}  // namespace

std::shared_ptr<PdfDict> GetAcroForm(PdfDocument& doc) {
    auto catalog = CatalogByReference(doc);
    if (!catalog) return nullptr;
    return As<PdfDict>(doc.Resolve(catalog->Get("AcroForm")));
}

std::optional<PdfRef> GetAcroFormReference(PdfDocument& doc) {
    auto catalog = CatalogByReference(doc);
    if (!catalog) return std::nullopt;
    if (auto r = catalog->GetRef("AcroForm")) return *r;
    return std::nullopt;
}

std::vector<FormFieldInfo> GetFields(PdfDocument& doc) {
    std::vector<FormFieldInfo> fields;
    auto form = GetAcroForm(doc);
    if (!form) return fields;
    auto list = As<PdfArray>(doc.Resolve(form->Get("Fields")));
    if (!list) return fields;
    FieldWalk walk(doc, fields);
    for (const auto& item : list->Items) {
        auto dict = As<PdfDict>(doc.Resolve(item));
        if (!dict) continue;
        std::optional<PdfRef> ref;
        if (auto r = As<PdfRef>(item)) ref = *r;
        walk.Collect(dict, ref, std::nullopt, std::nullopt, 0);
    }
    return fields;
}

void AddAppearanceStateNames(PdfDocument& doc, const PdfDict& widget,
                             InsertionOrderedMap<std::u16string, bool>& names) {
    auto ap = As<PdfDict>(doc.Resolve(widget.Get("AP")));
    if (!ap) return;
    auto normal = As<PdfDict>(doc.Resolve(ap->Get("N")));
    if (!normal) return;
    for (const auto& [key, value] : normal->Entries) {
        std::u16string name = Text::Latin1ToU16(key);
        if (!names.Contains(name)) names.Set(name, true);
    }
}

void CollectStateNames(PdfDocument& doc, const PdfDict& field, const PdfArray* kids,
                       std::vector<std::u16string>& options) {
    InsertionOrderedMap<std::u16string, bool> names;
    AddAppearanceStateNames(doc, field, names);
    if (kids) {
        for (const auto& item : kids->Items) {
            if (auto widget = As<PdfDict>(doc.Resolve(item))) AddAppearanceStateNames(doc, *widget, names);
        }
    }
    for (const auto& [name, unused] : names) options.push_back(name);
}

}  // namespace Vorn::Pagewright::Engine::FormFieldReader
