/*
 * Gives checked access to an array's items and writes them in PDF syntax, so 1 and 2 come out as
 * "[1 2]".
 */
#include "core/objects/PdfArray.h"

#include "core/objects/PdfNull.h"
#include "core/support/Exceptions.h"

namespace Vorn::Pagewright::Engine {

const PdfObjPtr& PdfArray::Get(int32_t index) const {
    // The sign is tested first, since the cast would turn a negative index into a huge one.
    if (index < 0 || static_cast<size_t>(index) >= Items.size())
        throw ArgumentOutOfRangeException(
            "index", "Index was out of range. Must be non-negative and less than the size of the collection.");
    return Items[static_cast<size_t>(index)];
}

void PdfArray::Add(PdfObjPtr item) {
    if (!item) item = PdfNull::Instance();
    Items.push_back(std::move(item));
}

void PdfArray::AppendPdf(std::string& out) const {
    out += '[';
    bool first = true;
    for (const auto& item : Items) {
        if (!first) out += ' ';
        first = false;
        // Items is public, so a nullptr put there directly is still written as "null".
        AppendPdfOrNull(out, item.get());
    }
    out += ']';
}

}  // namespace Vorn::Pagewright::Engine
