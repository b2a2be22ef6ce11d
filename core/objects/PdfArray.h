#pragma once

#include <cstdint>
#include <vector>

#include "core/objects/PdfObj.h"

namespace Vorn::Pagewright::Engine {

// An array object. Items never holds nullptr (a null item is PdfNull::Instance()).
class PdfArray : public PdfObj {
public:
    static constexpr PdfKind kKind = PdfKind::Array;

    PdfArray() : PdfObj(kKind) {}
    explicit PdfArray(std::vector<PdfObjPtr> items) : PdfObj(kKind), Items(std::move(items)) {}

    // The item at index; ArgumentOutOfRangeException (parameter "index") when
    // index is negative or not below Count().
    const PdfObjPtr& Get(int32_t index) const;
    int32_t Count() const { return static_cast<int32_t>(Items.size()); }
    // Appends an item (nullptr is stored as the PDF null).
    void Add(PdfObjPtr item);

    // "[" + items joined by one space + "]".
    void AppendPdf(std::string& out) const override;

    std::vector<PdfObjPtr> Items;
};

}  // namespace Vorn::Pagewright::Engine
