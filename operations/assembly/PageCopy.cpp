#include "operations/assembly/PageCopy.h"

#include <array>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/objects/PdfArray.h"
#include "core/objects/PdfInt.h"
#include "core/objects/PdfName.h"
#include "core/objects/PdfNull.h"
#include "core/objects/PdfStr.h"
#include "core/support/Wrap.h"
#include "core/write/PdfDocumentWriter.h"

namespace Vorn::Pagewright::Engine {

int32_t TakeObjectNumber(PdfDocumentWriter& writer) {
    const int32_t number = writer.NextObjectNumber;
    writer.NextObjectNumber = Wrap::Add32(number, 1);
    return number;
}

std::shared_ptr<PdfRef> CopyPageAs(PdfDocument& source, const PdfPage& page, PdfObjectCopier& copier,
                                   int32_t pageObjectNumber, int32_t pagesObjectNumber) {
    if (page.Ref.ObjectNumber > 0) copier.NumberMap[page.Ref.ObjectNumber] = pageObjectNumber;

    auto dict = MakeObj<PdfDict>();
    if (page.Dict) {
        for (const auto& [key, value] : page.Dict->Entries) {
            if (key == "Parent") continue;
            dict->Set(key, copier.CopyObject(value));
        }
        static const std::array<std::string, 4> kInherited{"MediaBox", "CropBox", "Resources", "Rotate"};
        for (const std::string& key : kInherited) {
            if (page.Dict->ContainsKey(key)) continue;
            PdfObjPtr inherited = source.GetInheritedAttribute(page.Dict, key);
            if (inherited) dict->Set(key, copier.CopyObject(inherited));
        }
    }
    dict->Set("Parent", MakeObj<PdfRef>(pagesObjectNumber, 0));
    copier.Writer.WriteObject(pageObjectNumber, dict);
    return MakeObj<PdfRef>(pageObjectNumber, 0);
}

std::vector<std::shared_ptr<PdfRef>> CopyPages(PdfDocument& source, PdfObjectCopier& copier,
                                               std::span<const int32_t> pageIndices, int32_t pagesObjectNumber,
                                               PagesNotTaken others) {
    PdfDocumentWriter& writer = copier.Writer;
    // The number of each copy, and of the first copy of each source page.
    std::vector<int32_t> numbers;
    numbers.reserve(pageIndices.size());
    std::unordered_map<int32_t, int32_t> firstCopy;
    for (const int32_t index : pageIndices) {
        const int32_t number = TakeObjectNumber(writer);
        numbers.push_back(number);
        const int32_t sourceNumber = source.Pages[static_cast<size_t>(index)].Ref.ObjectNumber;
        if (sourceNumber > 0 && firstCopy.emplace(sourceNumber, number).second)
            copier.NumberMap[sourceNumber] = number;
    }

    if (others == PagesNotTaken::Null) {
        int32_t nullNumber = 0;
        for (const PdfPage& page : source.Pages) {
            const int32_t sourceNumber = page.Ref.ObjectNumber;
            if (sourceNumber <= 0 || copier.NumberMap.count(sourceNumber)) continue;
            if (nullNumber == 0) {
                nullNumber = TakeObjectNumber(writer);
                writer.WriteObject(nullNumber, PdfNull::Instance());
            }
            copier.NumberMap[sourceNumber] = nullNumber;
        }
    }

    std::vector<std::shared_ptr<PdfRef>> refs;
    refs.reserve(pageIndices.size());
    for (size_t i = 0; i < pageIndices.size(); ++i) {
        const PdfPage& page = source.Pages[static_cast<size_t>(pageIndices[i])];
        refs.push_back(CopyPageAs(source, page, copier, numbers[i], pagesObjectNumber));
        // A repeated page's own copy names itself only while it is copied.
        auto first = firstCopy.find(page.Ref.ObjectNumber);
        if (first != firstCopy.end()) copier.NumberMap[first->first] = first->second;
    }
    return refs;
}

std::shared_ptr<PdfDict> CopyInfoWithProducer(const PdfDict& info, PdfObjectCopier& copier, bool dropDates) {
    auto copy = MakeObj<PdfDict>();
    for (const auto& [key, value] : info.Entries) {
        if (dropDates && (key == "CreationDate" || key == "ModDate" || key == "ModificationDate")) continue;
        copy->Set(key, copier.CopyObject(value));
    }
    copy->Set("Producer", MakeObj<PdfStr>("Vorn.Pagewright"));
    return copy;
}

std::shared_ptr<PdfDict> NewCatalog(int32_t pagesObjectNumber) {
    auto catalog = MakeObj<PdfDict>();
    catalog->Set("Type", MakeObj<PdfName>("Catalog"));
    catalog->Set("Pages", MakeObj<PdfRef>(pagesObjectNumber, 0));
    return catalog;
}

std::shared_ptr<PdfDict> NewPageTreeRoot(const std::vector<std::shared_ptr<PdfRef>>& kids) {
    auto root = MakeObj<PdfDict>();
    root->Set("Type", MakeObj<PdfName>("Pages"));
    auto array = MakeObj<PdfArray>();
    for (const auto& kid : kids) array->Add(kid);
    root->Set("Kids", array);
    root->Set("Count", MakeObj<PdfInt>(static_cast<int64_t>(kids.size())));
    return root;
}

}  // namespace Vorn::Pagewright::Engine
