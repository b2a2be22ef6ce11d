#include "operations/metadata/MetadataPackets.h"

#include <algorithm>

#include "core/document/PdfDocument.h"

namespace Vorn::Pagewright::Engine::MetadataPackets {

Found Find(PdfDocument& document) {
    Found found;
    std::vector<int32_t> numbers;
    for (const auto& [number, entry] : document.Xref())
        if (entry.InUse && number > 0) numbers.push_back(number);
    std::sort(numbers.begin(), numbers.end());
    for (int32_t number : numbers) {
        std::shared_ptr<PdfDict> dict = document.PeekDictionary(PdfRef(number, 0));
        if (!dict || !dict->ContainsKey("Metadata")) continue;
        found.Holders.push_back(number);
        if (auto ref = As<PdfRef>(dict->Get("Metadata")); ref && ref->ObjectNumber != number)
            found.Packets.insert(ref->ObjectNumber);
    }
    return found;
}

PdfObjPtr WithoutMetadata(const PdfObjPtr& object) {
    const auto copy = [](const PdfDict& dict) {
        auto out = MakeObj<PdfDict>();
        out->Entries = dict.Entries;
        out->Remove("Metadata");
        return out;
    };
    if (auto stream = As<PdfStream>(object)) {
        if (!stream->Dict || !stream->Dict->ContainsKey("Metadata")) return object;
        auto out = MakeObj<PdfStream>(copy(*stream->Dict), stream->Data, stream->DataOffset);
        out->Resolver = stream->Resolver;
        return out;
    }
    if (auto dict = As<PdfDict>(object); dict && dict->ContainsKey("Metadata")) return copy(*dict);
    return object;
}

}  // namespace Vorn::Pagewright::Engine::MetadataPackets
