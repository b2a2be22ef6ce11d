#include "features/redaction/PdfRedactor.h"

#include <algorithm>

#include "core/document/PdfDocument.h"
#include "core/filters/FlateCodec.h"
#include "core/security/EntryDocument.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/write/PdfWriter.h"
#include "features/redaction/RedactionEngine.h"

namespace Vorn::Pagewright {

using namespace Engine;

namespace {

// A Flate stream of data keeping the other entries of `previous`.
std::shared_ptr<PdfStream> NewStream(const std::shared_ptr<PdfDict>& previous, const Bytes& data) {
    auto dict = MakeObj<PdfDict>();
    if (previous) {
        for (const auto& [key, value] : previous->Entries) {
            if (key == "Length" || key == "Filter" || key == "DecodeParms" || key == "DL") continue;
            dict->Set(key, value);
        }
    }
    dict->Set("Filter", MakeObj<PdfName>("FlateDecode"));
    return MakeObj<PdfStream>(dict, FlateCodec::Deflate(data));
}

}  // namespace

PdfRedactionResult PdfRedactor::Redact(const std::string& inputPath, const std::string& outputPath,
                                       const std::vector<PdfRedaction>& redactions) {
    if (inputPath.empty()) throw ArgumentNullException("inputPath");
    if (outputPath.empty()) throw ArgumentNullException("outputPath");
    auto [bytes, result] = RedactCore(FileIO::ReadAllBytes(inputPath), redactions);
    FileIO::WriteAllBytes(outputPath, bytes);
    return result;
}

std::pair<Bytes, PdfRedactionResult> PdfRedactor::RedactCore(Bytes input, const std::vector<PdfRedaction>& redactions) {
    std::unique_ptr<PdfDocument> document = EntryDocument::Open(
        std::move(input), {.Refusal = EncryptedRefusal{
                               "Encrypted PDF files are not supported. Remove the password protection and try again."}});
    RedactionResult engine = RedactionEngine::Apply(*document, redactions);
    PdfRedactionResult result;
    result.RedactionsApplied = engine.RedactionsApplied;
    result.PagesModified = static_cast<int32_t>(engine.ModifiedPages.size());
    result.Warnings = engine.Warnings;
    if (engine.StreamModifications.empty() && engine.ObjectModifications.empty())
        return {document->Data, std::move(result)};
    return {WriteReachable(*document, engine), std::move(result)};
}

Bytes PdfRedactor::WriteReachable(PdfDocument& document, const RedactionResult& result) {
    // Resolve everything the modifications replace first, so that the cache
    // entries set below are not overwritten by a later parse.
    for (const ObjectModification& mod : result.ObjectModifications) {
        if (!mod.Object) throw NullReferenceException("Object reference not set to an instance of an object.");
        document.ReplaceObject(mod.ObjectNumber, mod.Object);
    }
    for (const StreamModification& mod : result.StreamModifications) {
        if (mod.StreamRef) {
            std::shared_ptr<PdfDict> previous = mod.PreviousDict;
            if (!previous) {
                if (auto old = As<PdfStream>(document.ResolveObject(*mod.StreamRef))) previous = old->Dict;
            }
            document.ReplaceObject(mod.StreamRef->ObjectNumber, NewStream(previous, mod.Data));
        } else if (mod.PageRef && mod.PageDict) {
            const int32_t number = document.NewObjectNumber();
            document.ReplaceObject(number, NewStream(nullptr, mod.Data));
            auto page = MakeObj<PdfDict>();
            for (const auto& [key, value] : mod.PageDict->Entries) page->Set(key, value);
            page->Set("Contents", MakeObj<PdfRef>(number, 0));
            document.ReplaceObject(mod.PageRef->ObjectNumber, page);
        }
    }

    PdfWriteOptions options;
    options.Layout = PdfWriteLayout::Renumbered;
    return PdfWriter::Write(document, options);
}

}  // namespace Vorn::Pagewright
