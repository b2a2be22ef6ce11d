#include "operations/optimize/PdfOptimizer.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/filters/FilterChain.h"
#include "core/security/EntryDocument.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/support/Limits.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/write/PdfDocumentWriter.h"
#include "core/write/PdfObjectCopier.h"
#include "core/write/PdfWriter.h"
#include "operations/metadata/MetadataPackets.h"

namespace Vorn::Pagewright {

using namespace Engine;

namespace {

// Deeper direct nesting than the parser builds is left as it is.
constexpr int kMaxRemapDepth = Limits::kMaxObjectNesting + 8;

PdfObjPtr RemapObjectAt(const PdfObjPtr& obj, const PdfOptimizer::ReferenceRemap& remap, int depth);

std::shared_ptr<PdfDict> RemapDictEntries(const std::shared_ptr<PdfDict>& dict, const PdfOptimizer::ReferenceRemap& remap,
                                   int depth) {
    std::shared_ptr<PdfDict> copy;
    size_t index = 0;
    for (const auto& [key, value] : dict->Entries) {
        PdfObjPtr mapped = RemapObjectAt(value, remap, depth + 1);
        if (mapped != value && !copy) {
            // Entries before this one are unchanged: copy them as they are.
            copy = MakeObj<PdfDict>();
            size_t i = 0;
            for (const auto& [k, v] : dict->Entries) {
                if (i++ == index) break;
                copy->Set(k, v);
            }
        }
        if (copy) copy->Set(key, mapped);
        ++index;
    }
    return copy ? copy : dict;
}

PdfObjPtr RemapObjectAt(const PdfObjPtr& obj, const PdfOptimizer::ReferenceRemap& remap, int depth) {
    if (!obj || depth > kMaxRemapDepth) return obj;
    switch (obj->Kind()) {
        case PdfKind::Ref:
            return PdfOptimizer::RemapReference(std::static_pointer_cast<PdfRef>(obj), remap);
        case PdfKind::Dict:
            return RemapDictEntries(std::static_pointer_cast<PdfDict>(obj), remap, depth);
        case PdfKind::Array: {
            auto array = std::static_pointer_cast<PdfArray>(obj);
            std::shared_ptr<PdfArray> copy;
            for (size_t i = 0; i < array->Items.size(); ++i) {
                PdfObjPtr mapped = RemapObjectAt(array->Items[i], remap, depth + 1);
                if (mapped != array->Items[i] && !copy)
                    copy = MakeObj<PdfArray>(std::vector<PdfObjPtr>(array->Items.begin(), array->Items.begin() + i));
                if (copy) copy->Add(mapped);
            }
            return copy ? copy : obj;
        }
        case PdfKind::Stream: {
            auto stream = std::static_pointer_cast<PdfStream>(obj);
            if (!stream->Dict) return obj;
            std::shared_ptr<PdfDict> dict = RemapDictEntries(stream->Dict, remap, depth);
            if (dict == stream->Dict) return obj;
            auto copy = MakeObj<PdfStream>(dict, stream->Data, stream->DataOffset);
            copy->Resolver = stream->Resolver;
            return copy;
        }
        default:
            return obj;
    }
}

// A /Filter that is absent or an empty array: the data is stored as it is.
bool StoredUnfiltered(const PdfStream& stream) {
    PdfObjPtr filter = stream.Dict ? stream.Dict->Get("Filter") : nullptr;
    if (!filter) return true;
    auto array = As<PdfArray>(filter);
    return array && array->Items.empty();
}

bool IsTextWrapper(const PdfObjPtr& filter) {
    auto name = As<PdfName>(filter);
    return name && (name->Value == "ASCII85Decode" || name->Value == "A85" || name->Value == "ASCIIHexDecode" ||
                    name->Value == "AHx");
}

// A stream whose first filters are text encodings (ASCII85, ASCIIHex) with
// those decoded: the data the rest of the chain reads, and the dictionary
// with the rest of /Filter and /DecodeParms. None when the chain does not
// start with one, is not direct names and parameters, or does not decode.
struct Unwrapped {
    std::shared_ptr<PdfDict> Dict;
    Bytes Data;
    bool RestEmpty = false;
};

std::optional<Unwrapped> StripTextWrappers(const PdfStream& stream) {
    if (!stream.Dict) return std::nullopt;
    PdfObjPtr filter = stream.Dict->Get("Filter");
    std::vector<PdfObjPtr> filters;
    if (Is<PdfName>(filter)) {
        filters.push_back(filter);
    } else if (auto array = As<PdfArray>(filter)) {
        filters = array->Items;
    } else {
        return std::nullopt;
    }
    if (filters.empty() || !IsTextWrapper(filters.front())) return std::nullopt;
    for (const PdfObjPtr& f : filters)
        if (!Is<PdfName>(f)) return std::nullopt;
    // Parameters by position: an array for a chain; a dictionary belongs to
    // a single filter and leaves the chain ambiguous otherwise.
    PdfObjPtr parms = stream.Dict->Get("DecodeParms");
    std::vector<PdfObjPtr> parmItems;
    if (auto array = As<PdfArray>(parms)) {
        parmItems = array->Items;
        for (const PdfObjPtr& p : parmItems)
            if (!Is<PdfDict>(p) && !Is<PdfNull>(p)) return std::nullopt;
    } else if (parms && !Is<PdfNull>(parms)) {
        if (filters.size() > 1 || !Is<PdfDict>(parms)) return std::nullopt;
    }
    size_t wrappers = 0;
    while (wrappers < filters.size() && IsTextWrapper(filters[wrappers])) ++wrappers;

    Unwrapped out;
    const std::vector<std::string> chain = FilterChain::GetFilters(stream);
    try {
        Bytes data = stream.Data;
        for (size_t i = 0; i < wrappers; ++i)
            data = FilterChain::ApplyFilter(As<PdfName>(filters[i])->Value, data, nullptr, chain);
        out.Data = std::move(data);
    } catch (const std::exception&) {
        return std::nullopt;  // written as stored
    }
    out.Dict = MakeObj<PdfDict>(*stream.Dict);
    out.RestEmpty = wrappers == filters.size();
    const std::vector<PdfObjPtr> rest(filters.begin() + static_cast<std::ptrdiff_t>(wrappers), filters.end());
    std::vector<PdfObjPtr> restParms;
    for (size_t i = wrappers; i < parmItems.size(); ++i) restParms.push_back(parmItems[i]);
    while (!restParms.empty() && Is<PdfNull>(restParms.back())) restParms.pop_back();
    if (rest.size() == 1) {
        out.Dict->Set("Filter", rest.front());
        if (!restParms.empty()) out.Dict->Set("DecodeParms", restParms.front());
        else out.Dict->Remove("DecodeParms");
    } else if (!rest.empty()) {
        out.Dict->Set("Filter", MakeObj<PdfArray>(rest));
        if (!restParms.empty()) {
            restParms.resize(std::min(restParms.size(), rest.size()), PdfNull::Instance());
            out.Dict->Set("DecodeParms", MakeObj<PdfArray>(restParms));
        } else {
            out.Dict->Remove("DecodeParms");
        }
    }
    return out;
}

// Every object number a value refers to; a stream's /Length reference goes
// to `lengths` instead.
void CollectReferences(const PdfObj* obj, std::unordered_set<int32_t>& referenced,
                       std::unordered_set<int32_t>& lengths, int depth) {
    if (!obj || depth > kMaxRemapDepth) return;
    switch (obj->Kind()) {
        case PdfKind::Ref:
            referenced.insert(static_cast<const PdfRef*>(obj)->ObjectNumber);
            return;
        case PdfKind::Array:
            for (const PdfObjPtr& item : static_cast<const PdfArray*>(obj)->Items)
                CollectReferences(item.get(), referenced, lengths, depth + 1);
            return;
        case PdfKind::Dict:
            for (const auto& [key, value] : static_cast<const PdfDict*>(obj)->Entries)
                CollectReferences(value.get(), referenced, lengths, depth + 1);
            return;
        case PdfKind::Stream: {
            const auto* stream = static_cast<const PdfStream*>(obj);
            if (!stream->Dict) return;
            for (const auto& [key, value] : stream->Dict->Entries) {
                if (key == "Length" && Is<PdfRef>(value))
                    lengths.insert(As<PdfRef>(value)->ObjectNumber);
                else
                    CollectReferences(value.get(), referenced, lengths, depth + 1);
            }
            return;
        }
        default:
            return;
    }
}

// Integer objects that only give streams their /Length: written with direct
// lengths, the streams no longer refer to them, and nothing else does.
// Streams resolved only for this look are not kept in the cache.
std::unordered_set<int32_t> LengthOnlyIntegers(PdfDocument& document, const std::unordered_set<int32_t>& skipped) {
    std::unordered_set<int32_t> referenced;
    std::unordered_set<int32_t> lengths;
    if (document.Trailer())
        for (const auto& [key, value] : document.Trailer()->Entries)
            CollectReferences(value.get(), referenced, lengths, 0);
    for (const auto& [number, entry] : document.Xref()) {
        if (!entry.InUse || number <= 0 || skipped.count(number) != 0) continue;
        const bool cached = document.ObjectCache().Contains(number);
        PdfObjPtr obj = document.ResolveObject(number, entry.Generation);
        CollectReferences(obj.get(), referenced, lengths, 0);
        if (!cached && Is<PdfStream>(obj)) document.ForgetObject(number);
    }
    std::unordered_set<int32_t> only;
    for (int32_t number : lengths) {
        if (referenced.count(number) != 0) continue;
        if (Is<PdfInt>(document.ResolveObject(number))) only.insert(number);
    }
    return only;
}

// A trailer entry that names an object by number: the kept number, gen 0.
PdfObjPtr TrailerTargetRef(const PdfObjPtr& value, const DuplicateMap& duplicates) {
    auto ref = As<PdfRef>(value);
    if (!ref) return value;
    const int32_t* kept = duplicates.Find(ref->ObjectNumber);
    return MakeObj<PdfRef>(kept ? *kept : ref->ObjectNumber, 0);
}

}  // namespace

PdfObjPtr PdfOptimizer::RemapReference(const std::shared_ptr<PdfRef>& ref, const ReferenceRemap& remap) {
    CrossRefEntryRef entry = remap.Xref.Find(ref->ObjectNumber);
    if (!entry || !entry->InUse) return ref;
    if (ref->Generation != entry->Generation) return PdfNull::Instance();
    const int32_t* kept = remap.Duplicates.Find(ref->ObjectNumber);
    const int32_t number = kept ? *kept : ref->ObjectNumber;
    if (number == ref->ObjectNumber && ref->Generation == 0) return ref;
    return MakeObj<PdfRef>(number, 0);
}

PdfObjPtr PdfOptimizer::RemapReferences(const PdfObjPtr& obj, const ReferenceRemap& remap) {
    return RemapObjectAt(obj, remap, 0);
}

void PdfOptimizer::WriteStreamObject(PdfDocumentWriter& writer, int32_t number, const PdfStream& stream,
                                     const PdfOptimizeOptions& options, PdfOptimizeResult& result,
                                     const DownsampleCandidates* candidates) {
    if (candidates && candidates->Numbers.Contains(number) &&
        DownsampleImage(writer, number, stream, candidates->TargetWidth, candidates->TargetHeight, result))
        return;
    const std::shared_ptr<PdfDict> dict = stream.Dict ? stream.Dict : MakeObj<PdfDict>();
    // Text encodings in front of the chain only make the data larger: the
    // rest of the chain keeps its bytes, so the stream decodes to the same
    // data; a text encoding over raw data becomes Flate.
    if (options.CompressStreams)
        if (std::optional<Unwrapped> unwrapped = StripTextWrappers(stream)) {
            if (unwrapped->RestEmpty) {
                writer.WriteFlateStream(number, unwrapped->Dict, unwrapped->Data, !unwrapped->Data.empty());
                if (!unwrapped->Data.empty()) ++result.StreamsCompressed;
            } else {
                writer.WriteStream(number, unwrapped->Dict, unwrapped->Data);
            }
            return;
        }
    if (options.CompressStreams && StoredUnfiltered(stream) && !stream.Data.empty()) {
        writer.WriteFlateStream(number, dict, stream.Data, true);
        ++result.StreamsCompressed;
        return;
    }
    writer.WriteStream(number, dict, stream.Data);
}

namespace {

// Loads the file, decides what is written and hands the document and the
// write options to `emit`, which writes the new file; the counts.
const EntryOpenOptions kOptimizeOpen{
    .Refusal = EncryptedRefusal{"Encrypted PDF files are not supported. Remove the password protection and try again."},
    .NoCatalog = "PDF has no readable catalog; nothing was optimized."};

PdfOptimizeResult RunOptimizer(std::unique_ptr<PdfDocument> doc, const PdfOptimizeOptions& options,
                               const std::function<void(PdfDocument&, const PdfWriteOptions&)>& emit) {
    using Remap = PdfOptimizer::ReferenceRemap;
    // Objects that do not resolve are left out; without a catalog that
    // would be the whole document, written as a success.
    if (!doc->GetCatalog()) throw InvalidDataException("PDF has no readable catalog; nothing was optimized.");
    PdfOptimizeResult result;

    // The object streams the map names are not written.
    std::unordered_set<int32_t> objectStreams;
    for (const auto& [number, entry] : doc->Xref())
        if (entry.InUse && number > 0 && entry.ObjStmNumber > 0) objectStreams.insert(entry.ObjStmNumber);

    // Without /Info in the trailer the Info dictionary object goes too, and
    // so do the strings it names, so its values are really gone from the file.
    std::shared_ptr<PdfRef> rootRef = doc->Trailer() ? doc->Trailer()->GetRef("Root") : nullptr;
    std::unordered_set<int32_t> notWritten = objectStreams;
    MetadataPackets::Found metadataHolders;
    if (options.RemoveMetadata && doc->Trailer()) {
        if (auto infoRef = doc->Trailer()->GetRef("Info"))
            if (!rootRef || infoRef->ObjectNumber != rootRef->ObjectNumber) notWritten.insert(infoRef->ObjectNumber);
        // Values held in indirect strings (/Title 9 0 R) go with it.
        if (std::shared_ptr<PdfDict> info = doc->GetInfo())
            for (const auto& [key, value] : info->Entries)
                if (auto ref = As<PdfRef>(value))
                    if (Is<PdfStr>(doc->ResolveObject(*ref)) && (!rootRef || ref->ObjectNumber != rootRef->ObjectNumber))
                        notWritten.insert(ref->ObjectNumber);
        // The XMP packet goes as well: the catalog is written without
        // /Metadata and the stream it named is left out.
        if (std::shared_ptr<PdfDict> catalog = doc->GetCatalog())
            if (auto metadataRef = catalog->GetRef("Metadata"))
                if (!rootRef || metadataRef->ObjectNumber != rootRef->ObjectNumber)
                    notWritten.insert(metadataRef->ObjectNumber);
        // So do the packets of pages, images, fonts and every other object.
        metadataHolders = MetadataPackets::Find(*doc);
        for (int32_t number : metadataHolders.Packets)
            if (!rootRef || number != rootRef->ObjectNumber) notWritten.insert(number);
    }

    // With object streams the streams' lengths are direct, and integer
    // objects that only gave them are left out.
    if (options.CompressStreams)
        for (int32_t number : LengthOnlyIntegers(*doc, objectStreams)) notWritten.insert(number);

    DuplicateMap duplicates;
    if (options.RemoveDuplicateObjects) {
        duplicates = DuplicateObjectFinder::FindDuplicates(*doc, notWritten);
        result.DuplicatesRemoved = static_cast<int32_t>(duplicates.size());
    }
    std::optional<PdfOptimizer::DownsampleCandidates> candidates;
    if (options.DownsampleImages && options.MaxImageDpi > 0)
        candidates = PdfOptimizer::FindDownsampleCandidates(*doc, options.MaxImageDpi);

    // Numbers are kept; /Size is one above the highest number written, so
    // that it matches the table (skipped object and cross-reference streams
    // at the top leave no entries behind).
    const Remap remap{duplicates, doc->Xref()};
    PdfWriteOptions write;
    write.Layout = PdfWriteLayout::KeepNumbers;
    write.EditObject = [&](int32_t number, const PdfObjPtr& obj) -> PdfObjPtr {
        if (notWritten.count(number) != 0 || duplicates.Contains(number)) return nullptr;
        PdfObjPtr edited = PdfOptimizer::RemapReferences(obj, remap);
        if (options.RemoveMetadata &&
            ((rootRef && number == rootRef->ObjectNumber) ||
             std::binary_search(metadataHolders.Holders.begin(), metadataHolders.Holders.end(), number)))
            return MetadataPackets::WithoutMetadata(edited);
        return edited;
    };
    write.WriteStream = [&](PdfDocumentWriter& writer, int32_t number, const PdfStream& stream) {
        PdfOptimizer::WriteStreamObject(writer, number, stream, options, result, candidates ? &*candidates : nullptr);
        // Written: its data need not be held to the end.
        doc->ForgetObject(number);
    };

    auto trailer = MakeObj<PdfDict>();
    if (doc->Trailer()) {
        if (PdfObjPtr root = doc->Trailer()->Get("Root")) trailer->Set("Root", TrailerTargetRef(root, duplicates));
        if (!options.RemoveMetadata)
            if (PdfObjPtr info = doc->Trailer()->Get("Info")) trailer->Set("Info", TrailerTargetRef(info, duplicates));
        if (PdfObjPtr id = doc->Trailer()->Get("ID")) trailer->Set("ID", id);
    }
    write.Trailer = trailer;
    // Objects other than streams are packed into object streams.
    write.ObjectStreams = options.CompressStreams;
    emit(*doc, write);
    if (std::string lost = LostObjectsWarning(UnreadableReferences(*doc), "left out"); !lost.empty())
        result.Warnings.push_back(Text::Utf8Decode(lost));
    return result;
}

}  // namespace

PdfOptimizer::Optimized PdfOptimizer::OptimizeCore(Bytes bytes, const PdfOptimizeOptions& options) {
    Optimized out;
    out.Result = RunOptimizer(EntryDocument::Open(std::move(bytes), kOptimizeOpen), options,
                              [&](PdfDocument& document, const PdfWriteOptions& write) {
        out.Data = PdfWriter::Write(document, write);
    });
    return out;
}

PdfOptimizeResult PdfOptimizer::Optimize(const std::string& inputPath, const std::string& outputPath,
                                         const std::optional<PdfOptimizeOptions>& options) {
    EntryDocument::CheckPath(inputPath, "inputPath");
    EntryDocument::CheckPath(outputPath, "outputPath");
    // Opened from the file, so the input need not be copied into memory.
    std::unique_ptr<PdfDocument> doc = EntryDocument::OpenFile(inputPath, "inputPath", kOptimizeOpen);
    const auto originalSize = static_cast<int64_t>(doc->Data.size());
    // Written to the file by the writer itself, not first joined in memory.
    PdfOptimizeResult result = RunOptimizer(std::move(doc), options.value_or(PdfOptimizeOptions{}),
                                            [&](PdfDocument& document, const PdfWriteOptions& write) {
                                                PdfWriter::WriteFile(outputPath, document, write);
                                            });
    result.OriginalSize = originalSize;
    std::error_code error;
    const auto written = std::filesystem::file_size(outputPath, error);
    result.OptimizedSize = error ? 0 : static_cast<int64_t>(written);
    result.BytesSaved = result.OriginalSize - result.OptimizedSize;
    result.ReductionPercent =
        result.OriginalSize == 0
            ? 0.0
            : Numbers::RoundHalfEven(static_cast<double>(result.BytesSaved) / static_cast<double>(result.OriginalSize) *
                                         100.0,
                                     2);
    return result;
}

}  // namespace Vorn::Pagewright
