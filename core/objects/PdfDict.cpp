/*
 * Looks up, stores and writes dictionary entries on top of the insertion-ordered map. The typed
 * getters treat an entry of another type like an absent one, and both Set overloads swap nullptr
 * for the PDF null before storing.
 */
#include "core/objects/PdfDict.h"

#include "core/objects/PdfInt.h"
#include "core/objects/PdfName.h"
#include "core/objects/PdfNull.h"
#include "core/objects/PdfRef.h"

namespace Vorn::Pagewright::Engine {

PdfObjPtr PdfDict::Get(const std::string& key) const {
    const PdfObjPtr* v = Entries.Find(key);
    // An absent key gives nullptr, while a stored null gives the PdfNull object, so callers can
    // tell them apart.
    return v ? *v : nullptr;
}

std::optional<std::string> PdfDict::GetName(const std::string& key) const {
    const PdfObjPtr* v = Entries.Find(key);
    if (!v) return std::nullopt;
    if (auto n = As<PdfName>(v->get())) return n->Value;
    return std::nullopt;
}

bool PdfDict::TryGetInt(const std::string& key, int64_t& value) const {
    // Cleared before the lookup, so each failing path leaves 0.
    value = 0;
    const PdfObjPtr* v = Entries.Find(key);
    if (!v) return false;
    auto i = As<PdfInt>(v->get());
    if (!i) return false;
    value = i->Value;
    return true;
}

std::shared_ptr<PdfRef> PdfDict::GetRef(const std::string& key) const {
    const PdfObjPtr* v = Entries.Find(key);
    return v ? As<PdfRef>(*v) : nullptr;
}

void PdfDict::Set(const std::string& key, PdfObjPtr value) {
    if (!value) value = PdfNull::Instance();
    Entries.Set(key, std::move(value));
}

void PdfDict::Set(std::string&& key, PdfObjPtr value) {
    if (!value) value = PdfNull::Instance();
    Entries.Set(std::move(key), std::move(value));
}

void PdfDict::AppendPdf(std::string& out) const {
    out += "<<";
    for (const auto& [key, value] : Entries) {
        // Keys are stored unescaped and need the same escaping as name objects.
        PdfName::AppendName(out, key);
        out += ' ';
        AppendPdfOrNull(out, value.get());
        out += '\n';
    }
    out += ">>";
}

}  // namespace Vorn::Pagewright::Engine
