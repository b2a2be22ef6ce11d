#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/objects/PdfObj.h"
#include "core/support/InsertionOrderedMap.h"

namespace Vorn::Pagewright::Engine {

class PdfRef;

// A dictionary object. Keys are name texts without the slash, compared
// byte by byte. Entries enumerate in insertion order; an overwritten key
// keeps its place; a key added after removals takes the most recently freed
// place. No accessor resolves references (that is the document's job).
// Entries never holds nullptr values (a null value is PdfNull::Instance()).
class PdfDict : public PdfObj {
public:
    static constexpr PdfKind kKind = PdfKind::Dict;

    using EntryMap = InsertionOrderedMap<std::string, PdfObjPtr>;

    PdfDict() : PdfObj(kKind) {}

    // The value, or nullptr when the key is absent.
    PdfObjPtr Get(const std::string& key) const;
    // The name's value when the entry is a PdfName, else none.
    std::optional<std::string> GetName(const std::string& key) const;
    // True with the value only when the entry is a PdfInt (a real, a
    // reference or anything else gives false and 0).
    bool TryGetInt(const std::string& key, int64_t& value) const;
    // The entry when it is a PdfRef, else nullptr.
    std::shared_ptr<PdfRef> GetRef(const std::string& key) const;
    // Inserts, or overwrites in place. nullptr is stored as the PDF null.
    void Set(const std::string& key, PdfObjPtr value);
    void Set(std::string&& key, PdfObjPtr value);
    bool Remove(const std::string& key) { return Entries.Remove(key); }
    bool ContainsKey(const std::string& key) const { return Entries.Contains(key); }
    int32_t Count() const { return static_cast<int32_t>(Entries.size()); }

    // "<<" + for each entry "/Key value\n" + ">>".
    void AppendPdf(std::string& out) const override;

    EntryMap Entries;
};

}  // namespace Vorn::Pagewright::Engine
