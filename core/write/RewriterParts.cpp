/*
 * Turns change records into object text on a PdfOutput, and collects the trailer entries that
 * outlive a rewrite. The bytes of a stream and its /Filter entry have to agree, so the flag
 * StreamBytes reports must be passed on with the bytes to whatever writes the dictionary.
 * WritePageContent takes both steps itself, while WriteReplacedStream relies on its caller for the
 * first. AppendObjectBody writes a body alone, so the object header must already be there.
 */
#include "core/write/RewriterParts.h"

#include "core/filters/FlateCodec.h"
#include "core/objects/PdfInt.h"
#include "core/objects/PdfNull.h"
#include "core/objects/PdfStream.h"
#include "core/support/Exceptions.h"

namespace Vorn::Pagewright::Engine::RewriterParts {

// The span points into `storage` or into the record's own Data, so both must stay alive and
// unchanged until the bytes are written.
std::span<const uint8_t> StreamBytes(const StreamModification& mod, Bytes& storage,
                                     bool& compressed) {
    compressed = !mod.IsEncoded;
    // This reads the whole file into memory; the WriteReplacedStream overload for a ScratchFile
    // avoids that.
    if (mod.IsDeflated && mod.DataFile) {
        storage.resize(mod.DataFile->Size());
        mod.DataFile->ReadAt(0, storage.data(), storage.size());
        return storage;
    }
    if (mod.IsEncoded || mod.IsDeflated) return mod.Data;
    storage = FlateCodec::Deflate(mod.Data);
    return storage;
}

void WriteReplacedStream(PdfOutput& out, int64_t number, int32_t generation,
                         const PdfDict* previousDict, std::span<const uint8_t> bytes,
                         bool compressed) {
    out.BeginObject(number, generation);
    // Compressed bytes no longer match the old /Filter and /DecodeParms, so both are dropped
    // before the new filter is named. Bytes that were already encoded still need them to be
    // decoded.
    if (compressed)
        out.WriteStreamBody("<<", previousDict, {"Length", "DL", "Filter", "DecodeParms"}, bytes,
                            " /Filter /FlateDecode");
    else
        out.WriteStreamBody("<<", previousDict, {"Length", "DL"}, bytes, "");
}

void WriteReplacedStream(PdfOutput& out, int64_t number, int32_t generation,
                         const PdfDict* previousDict, const FileIO::ScratchFile& deflated) {
    out.BeginObject(number, generation);
    out.WriteStreamBody("<<", previousDict, {"Length", "DL", "Filter", "DecodeParms"}, deflated,
                        " /Filter /FlateDecode");
}

void WritePageContent(PdfOutput& out, int64_t n, const StreamModification& mod,
                      bool blankAfterOpen) {
    // Tested before any output, so a record that lacks its page leaves `out` as it was.
    if (!mod.PageRef || !mod.PageDict) ThrowNullReference();
    bool compressed = false;
    Bytes storage;
    const std::span<const uint8_t> bytes = StreamBytes(mod, storage, compressed);

    out.BeginObject(n, 0);
    out.WriteStreamBody(blankAfterOpen ? "<< " : "<<", nullptr, {}, bytes,
                        compressed ? " /Filter /FlateDecode" : "");

    out.BeginObject(mod.PageRef->ObjectNumber, mod.PageRef->Generation);
    out.Append("<<\n");
    // The old /Contents is left out because the new one follows; a dictionary must not hold the
    // key twice. With n = 40 the page ends in "/Contents 40 0 R", matching generation 0 of the
    // stream above.
    out.AppendDictEntries(mod.PageDict.get(), {"Contents"}, "\n");
    out.Append("/Contents ");
    out.AppendInt(n);
    out.Append(" 0 R\n>>\n");
    out.EndObject();
}

void AppendObjectBody(PdfOutput& out, const PdfObjPtr& obj) {
    if (!obj) ThrowNullReference();
    auto stream = As<PdfStream>(obj);
    if (!stream) {
        obj->AppendPdf(out.Text());
        out.Append("\n");
        return;
    }
    // A new dictionary is filled so that the stream's own keeps its /Length. The size comes from
    // the data: 1200 bytes give /Length 1200, whatever the old entry said.
    auto dict = MakeObj<PdfDict>();
    if (stream->Dict) {
        for (const auto& [key, value] : stream->Dict->Entries)
            if (key != "Length") dict->Set(key, value);
    }
    dict->Set("Length", MakeObj<PdfInt>(static_cast<int64_t>(stream->Data.size())));
    dict->AppendPdf(out.Text());
    out.Append("\n");
    out.AppendStreamData(stream->Data);
}

std::shared_ptr<PdfDict> CarriedTrailerEntries(const std::shared_ptr<const PdfDict>& trailer,
                                               bool isEncrypted, const int64_t* prev) {
    auto entries = MakeObj<PdfDict>();
    if (prev) entries->Set("Prev", MakeObj<PdfInt>(*prev));
    if (!trailer) return entries;
    auto carry = [&](const char* key) {
        PdfObjPtr v = trailer->Get(key);
        // In a PDF dictionary a null value means the same as a missing key, so neither is carried.
        if (v && !Is<PdfNull>(v)) entries->Set(key, v);
    };
    carry("Root");
    carry("Info");
    carry("ID");
    if (isEncrypted) carry("Encrypt");
    return entries;
}

// Only the pair 0 0 is turned away. PageDict is not tested here, though WritePageContent throws
// without it.
bool IsWritablePageModification(const StreamModification& mod) {
    return mod.PageRef && !(mod.PageRef->ObjectNumber == 0 && mod.PageRef->Generation == 0);
}

void ThrowNullReference() {
    throw NullReferenceException("Object reference not set to an instance of an object.");
}

}  // namespace Vorn::Pagewright::Engine::RewriterParts
