// Incremental update: the input bytes unchanged, then the new and replaced
// objects, then the cross-reference data and trailer.

#include "core/write/PdfRewriter.h"

#include <algorithm>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfInt.h"
#include "core/objects/PdfStream.h"
#include "core/support/Numbers.h"
#include "core/write/RewriterParts.h"

namespace Vorn::Pagewright::Engine {

namespace {

using namespace RewriterParts;

int64_t HighestXrefNumber(const PdfDocument& document) {
    int64_t max = 0;
    for (const auto& entry : document.Xref) max = std::max<int64_t>(max, entry.first);
    return max;
}

void AppendObjectHeader(std::string& out, int64_t number, int32_t generation) {
    Numbers::AppendInt(out, number);
    out += ' ';
    Numbers::AppendInt(out, generation);
    out += " obj\n";
}

Bytes BuildUpdate(const PdfDocument& document, const std::vector<StreamModification>& streamMods,
                  const std::vector<ObjectModification>* objectMods) {
    // A missing object is a caller error; report it before writing anything.
    if (objectMods) {
        for (const ObjectModification& mod : *objectMods)
            if (!mod.Object) ThrowNullReference();
    }

    std::string out;
    out.reserve(document.Data.size() + 1024);
    AppendBytes(out, document.Data);
    if (!out.empty() && out.back() != '\n') out += '\n';

    int64_t max = HighestXrefNumber(document);
    if (objectMods) {
        for (const ObjectModification& mod : *objectMods)
            max = std::max<int64_t>(max, mod.ObjectNumber);
    }

    std::vector<PdfRewriter::WrittenObject> written;
    for (const StreamModification& mod : streamMods) {
        if (mod.StreamRef) {
            bool compressed = false;
            Bytes storage;
            const std::span<const uint8_t> bytes = StreamBytes(mod, storage, compressed);
            written.push_back({static_cast<int64_t>(out.size()), mod.StreamRef->ObjectNumber,
                               mod.StreamRef->Generation});
            AppendReplacedStream(out, mod.StreamRef->ObjectNumber, mod.StreamRef->Generation,
                                 mod.PreviousDict.get(), bytes, compressed);
        } else if (IsWritablePageModification(mod)) {
            const int64_t n = ++max;
            int64_t streamOffset = 0, pageOffset = 0;
            AppendPageContent(out, n, mod, false, streamOffset, pageOffset);
            written.push_back({streamOffset, n, 0});
            written.push_back({pageOffset, mod.PageRef->ObjectNumber, mod.PageRef->Generation});
        }
    }

    if (objectMods) {
        for (const ObjectModification& mod : *objectMods) {
            written.push_back({static_cast<int64_t>(out.size()), mod.ObjectNumber, mod.Generation});
            AppendObjectHeader(out, mod.ObjectNumber, mod.Generation);
            PdfRewriter::WriteStreamObject(out, mod.Object);
            out += "endobj\n";
        }
    }

    const auto trailer = PdfRewriter::UpdateTrailer::From(document);
    if (document.UsesXrefStream)
        PdfRewriter::WriteIncrementalXrefStream(out, written, max, trailer);
    else
        PdfRewriter::WriteIncrementalClassicXref(out, written, max, trailer);
    return Bytes(out.begin(), out.end());
}

}  // namespace

PdfRewriter::UpdateTrailer PdfRewriter::UpdateTrailer::From(const PdfDocument& document) {
    return UpdateTrailer{document.Trailer, document.StartXref, document.IsEncrypted};
}

Bytes PdfRewriter::WriteIncremental(const PdfDocument& document,
                                    const std::vector<StreamModification>& modifications) {
    if (modifications.empty()) return document.Data;
    return BuildUpdate(document, modifications, nullptr);
}

Bytes PdfRewriter::WriteIncrementalWithObjectMods(
    const PdfDocument& document, const std::vector<StreamModification>& streamModifications,
    const std::vector<ObjectModification>& objectModifications) {
    if (streamModifications.empty() && objectModifications.empty()) return document.Data;
    return BuildUpdate(document, streamModifications, &objectModifications);
}

void PdfRewriter::WriteStreamObject(std::string& output, const PdfObjPtr& obj) {
    if (!obj) ThrowNullReference();
    auto stream = As<PdfStream>(obj);
    if (!stream) {
        obj->AppendPdf(output);
        output += '\n';
        return;
    }
    auto dict = MakeObj<PdfDict>();
    if (stream->Dict) {
        for (const auto& [key, value] : stream->Dict->Entries)
            if (key != "Length") dict->Set(key, value);
    }
    dict->Set("Length", MakeObj<PdfInt>(static_cast<int64_t>(stream->Data.size())));
    dict->AppendPdf(output);
    output += "\nstream\n";
    AppendBytes(output, stream->Data);
    output += "\nendstream\n";
}

}  // namespace Vorn::Pagewright::Engine
