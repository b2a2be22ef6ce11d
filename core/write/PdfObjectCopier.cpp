#include "core/write/PdfObjectCopier.h"

#include <exception>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfNull.h"
#include "core/objects/PdfStream.h"
#include "core/support/Wrap.h"
#include "core/write/PdfDocumentWriter.h"

namespace Vorn::Pagewright::Engine {

namespace {

class DepthGuard {
public:
    explicit DepthGuard(int32_t& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int32_t& depth_;
};

}  // namespace

std::shared_ptr<PdfRef> PdfObjectCopier::CopyReference(const PdfRef& ref) {
    if (auto it = NumberMap.find(ref.ObjectNumber); it != NumberMap.end())
        return MakeObj<PdfRef>(it->second, 0);

    const int32_t newNumber = Writer.NextObjectNumber;
    Writer.NextObjectNumber = Wrap::Add32(newNumber, 1);
    NumberMap[ref.ObjectNumber] = newNumber;

    PdfObjPtr resolved;
    try {
        resolved = Source.ResolveObject(ref);
    } catch (const std::exception&) {
        resolved = nullptr;
    }

    if (!resolved) {
        Writer.WriteObject(newNumber, PdfNull::Instance());
    } else if (auto stream = As<PdfStream>(resolved)) {
        auto dict = stream->Dict ? CopyDict(*stream->Dict, true) : MakeObj<PdfDict>();
        Writer.WriteStream(newNumber, dict, stream->Data);
    } else {
        Writer.WriteObject(newNumber, CopyObject(resolved));
    }
    return MakeObj<PdfRef>(newNumber, 0);
}

PdfObjPtr PdfObjectCopier::CopyObject(const PdfObjPtr& obj) {
    if (Depth >= kMaxDepth) return PdfNull::Instance();
    DepthGuard guard(Depth);
    if (!obj) return obj;
    switch (obj->Kind()) {
        case PdfKind::Ref: return CopyReference(*As<PdfRef>(obj));
        case PdfKind::Dict: return CopyDict(*As<PdfDict>(obj), false);
        case PdfKind::Array: return CopyArray(*As<PdfArray>(obj));
        default: return obj;
    }
}

std::shared_ptr<PdfDict> PdfObjectCopier::CopyDict(const PdfDict& dict, bool streamDict) {
    auto copy = MakeObj<PdfDict>();
    for (const auto& [key, value] : dict.Entries) {
        if (streamDict && key == "Length") continue;
        copy->Set(key, CopyObject(value));
    }
    return copy;
}

std::shared_ptr<PdfArray> PdfObjectCopier::CopyArray(const PdfArray& array) {
    auto copy = MakeObj<PdfArray>();
    copy->Items.reserve(array.Items.size());
    for (const PdfObjPtr& item : array.Items) copy->Add(CopyObject(item));
    return copy;
}

}  // namespace Vorn::Pagewright::Engine
