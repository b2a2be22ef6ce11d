/*
 * Copies one page into a new file under a new parent, writing out the attributes it inherited,
 * since the new parent need not carry them.
 */
#include "operations/pages/PageTreeCopy.h"

#include <memory>

#include "core/objects/PdfObjects.h"

namespace Vorn::Pagewright::Engine::PageTreeCopy {

PdfRef CopyPage(PdfDocument& source, const PdfPage& page, PdfObjectCopier& copier, PdfDocumentWriter& writer,
                int32_t parentNumber) {
    const int32_t number = writer.NextObjectNumber++;
    // Must precede the copying below, where an entry may refer back to this page. A page without a
    // number has nothing to map.
    if (page.Ref.ObjectNumber > 0) copier.NumberMap[page.Ref.ObjectNumber] = number;

    auto copy = MakeObj<PdfDict>();
    if (page.Dict) {
        for (const auto& [key, value] : page.Dict->Entries)
            if (key != "Parent") copy->Set(key, copier.CopyObject(value));
        for (const char* key : {"MediaBox", "CropBox", "Resources", "Rotate"}) {
            // The page's own entry wins over an inherited one.
            if (page.Dict->ContainsKey(key)) continue;
            if (PdfObjPtr inherited = source.GetInheritedAttribute(page.Dict, key))
                copy->Set(key, copier.CopyObject(inherited));
        }
    }
    copy->Set("Parent", MakeObj<PdfRef>(parentNumber, 0));
    writer.WriteObject(number, copy);
    return PdfRef(number, 0);
}

}  // namespace Vorn::Pagewright::Engine::PageTreeCopy
