// The writer entry: one layout per call over the rewriter (incremental and
// full), the document writer and the object copier.

#include "core/write/PdfWriter.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>

#include "core/document/PdfDocument.h"
#include "core/support/FileIO.h"
#include "core/write/PdfDocumentWriter.h"
#include "core/write/PdfObjectCopier.h"
#include "core/write/PdfObjectStreams.h"
#include "core/write/PdfRewriter.h"

namespace Vorn::Pagewright::Engine {

namespace {

// A null list reads as an empty one, so the rewriter calls can take a reference in either case.
// The empty vector is static because that reference outlives the call.
const std::vector<StreamModification>& Streams(const PdfWriteOptions& options) {
    static const std::vector<StreamModification> none;
    return options.StreamModifications ? *options.StreamModifications : none;
}

std::string VersionOf(const PdfDocument& document, const PdfWriteOptions& options) {
    return options.Version.empty() ? document.Version : options.Version;
}

// The table such a stream holds gives the offsets of the input, which no longer fit once the
// objects are laid out anew.
bool IsCrossReferenceStream(const PdfObjPtr& obj) {
    auto stream = As<PdfStream>(obj);
    return stream && stream->Dict && stream->Dict->GetName("Type") == "XRef";
}

// Cross-reference streams are dropped before EditObject runs, so the hook is not given one. The
// kind of object is tested after the hook: a stream edited into a plain object, or the reverse, is
// written as what it has become. Nothing is written for a number whose object is null, before or
// after the edit.
void WriteKept(PdfDocument& document, PdfDocumentWriter& writer, const PdfWriteOptions& options, int32_t number,
               int32_t generation, PdfObjectStreamPacker* packer, int32_t encryptNumber) {
    PdfObjPtr obj = document.ResolveObject(number, generation);
    if (!obj || IsCrossReferenceStream(obj)) return;
    if (options.EditObject) obj = options.EditObject(number, obj);
    if (!obj) return;
    // Streams go to the writer even when there is a packer, since an object stream may not hold
    // other streams.
    if (auto stream = As<PdfStream>(obj)) {
        if (options.WriteStream)
            options.WriteStream(writer, number, *stream);
        else
            writer.WriteStream(number, stream->Dict, stream->Data);
        return;
    }
    // The encryption dictionary stays outside the object streams, because a reader needs it before
    // it can decrypt them. Without one encryptNumber is 0, which no kept number equals, as those
    // start at 1.
    if (packer && number != encryptNumber)
        packer->Add(number, *obj);
    else
        writer.WriteObject(number, obj);
}

Bytes WriteKeepingNumbers(PdfDocument& document, const PdfWriteOptions& options,
                          const std::optional<std::string>& path) {
    const std::string version = VersionOf(document, options);
    PdfDocumentWriter writer(options.ObjectStreams ? PdfObjectStreamPacker::AtLeast15(version) : version, path);
    // In memory the objects are those of the input, about as large again.
    if (!path) writer.Reserve(document.Data.size() + 4096);
    std::vector<std::pair<int32_t, int32_t>> entries;
    std::unordered_set<int32_t> objectStreams;
    // This pass has to end before the first object is written: a container can be listed before or
    // after the members that name it, so the set is complete only after the loop.
    for (const auto& [number, entry] : document.Xref()) {
        // Free entries have no object to write, and number 0 is the head of the free list.
        if (!entry.InUse || number <= 0) continue;
        entries.emplace_back(number, entry.Generation);
        // Members are written again on their own, so their old container must not be. If object 12
        // lies in object stream 7, then 7 enters the set: 12 is written below and 7 is passed
        // over.
        if (entry.ObjStmNumber > 0) objectStreams.insert(entry.ObjStmNumber);
    }
    std::sort(entries.begin(), entries.end());
    // Object streams take numbers above every number the document knows.
    std::optional<PdfObjectStreamPacker> packer;
    int32_t encryptNumber = 0;
    if (options.ObjectStreams) {
        packer.emplace(writer, [&document] { return document.NewObjectNumber(); });
        // Only an /Encrypt given as a reference has a number to keep out of the packer; otherwise
        // encryptNumber stays 0.
        if (options.Trailer)
            if (auto encrypt = options.Trailer->GetRef("Encrypt")) encryptNumber = encrypt->ObjectNumber;
    }
    PdfObjectStreamPacker* pack = packer ? &*packer : nullptr;
    for (const auto& [number, generation] : entries) {
        if (objectStreams.count(number) != 0) continue;
        if (!options.SkipFailedObjects) {
            WriteKept(document, writer, options, number, generation, pack, encryptNumber);
            continue;
        }
        // The try covers a single object, so a failure costs that number and the loop goes on.
        // AddObjects runs outside it, and its errors end the write even with SkipFailedObjects.
        try {
            WriteKept(document, writer, options, number, generation, pack, encryptNumber);
        } catch (const std::exception&) {
            // An object that cannot be read or written is left out.
        }
    }
    // The hook is given the writer and not the packer, so what it writes this way is not gathered
    // into object streams.
    if (options.AddObjects) options.AddObjects(writer);
    // Just one of the two finishes the file. With a packer it has to be the packer, which may
    // still hold objects added above.
    return packer ? packer->Finish(options.Trailer) : writer.Finish(options.Trailer);
}

// The trailer is built from copies, because references in the source trailer carry the old
// numbers. Other source entries, such as /Prev or /Encrypt, are not taken over.
Bytes WriteRenumbered(PdfDocument& document, const PdfWriteOptions& options,
                      const std::optional<std::string>& path) {
    PdfDocumentWriter writer(VersionOf(document, options), path);
    // At most the objects the table lists are reached, with a few made on the
    // way, numbered from 1: their offsets are given that room once.
    const size_t listed = document.Xref().size();
    // For 800 listed objects this gives room for 800 + 100 + 64 = 964.
    writer.KeepOffsetsByNumber(listed + listed / 8 + 64);
    PdfObjectCopier copier(document, writer);
    copier.Substitute = options.Substitute;
    if (options.ReleaseWritten) copier.Written = [&document](int32_t number) { document.ReleaseObject(number); };
    auto trailer = MakeObj<PdfDict>();
    if (const std::shared_ptr<const PdfDict> source = document.Trailer()) {
        // The order of the keys matters for the numbering: what /Root reaches is met first, then
        // what only /Info or /ID adds.
        for (const char* key : {"Root", "Info", "ID"}) {
            PdfObjPtr value = source->Get(key);
            if (!value) continue;
            PdfObjPtr copy = copier.CopyObject(value);
            if (copy) trailer->Set(key, copy);
        }
    }
    return writer.Finish(trailer);
}

}  // namespace

namespace {

// A document whose cross-reference data needed repair is never updated in
// place: an update would chain to a table other readers cannot follow.
PdfWriteLayout LayoutFor(PdfDocument& document, const PdfWriteOptions& options) {
    // Done for every layout and before the choice, so that the test below and the writers that
    // walk the table see the entries after this step.
    document.AdoptRecoveredEntries();
    // Full takes the same change records as Incremental, so the switch loses no changes. The other
    // layouts write a whole file anyway.
    if (options.Layout == PdfWriteLayout::Incremental && document.NeedsWholeWrite()) return PdfWriteLayout::Full;
    return options.Layout;
}

// Every layout, into memory (no path) or to the file.
Bytes WriteTo(PdfDocument& document, const PdfWriteOptions& options, const std::optional<std::string>& path) {
    switch (LayoutFor(document, options)) {
        case PdfWriteLayout::Incremental: {
            // With a path the result is in the file and the returned bytes are empty. The file
            // calls accept a null ObjectModifications pointer, while the calls in memory take a
            // reference, hence their extra branch.
            if (path) {
                PdfRewriter::WriteFile(*path, document, Streams(options), options.ObjectModifications);
                return {};
            }
            if (options.ObjectModifications)
                return PdfRewriter::WriteIncrementalWithObjectMods(document, Streams(options),
                                                                   *options.ObjectModifications);
            return PdfRewriter::WriteIncremental(document, Streams(options));
        }
        case PdfWriteLayout::Full:
            if (path) {
                PdfRewriter::WriteFullFile(*path, document, Streams(options), options.ObjectModifications);
                return {};
            }
            if (options.ObjectModifications)
                return PdfRewriter::WriteFullWithObjectMods(document, Streams(options), *options.ObjectModifications);
            return PdfRewriter::WriteFull(document, Streams(options));
        case PdfWriteLayout::KeepNumbers:
            return WriteKeepingNumbers(document, options, path);
        case PdfWriteLayout::Renumbered:
            return WriteRenumbered(document, options, path);
        case PdfWriteLayout::Built: {
            PdfDocumentWriter writer(VersionOf(document, options), path);
            // Without a Build hook the body stays empty and Finish gets a null trailer.
            std::shared_ptr<PdfDict> trailer = options.Build ? options.Build(writer) : nullptr;
            return writer.Finish(trailer);
        }
    }
    // Every named layout returns inside the switch, so this is reached only by a Layout value
    // outside the enum, which gives the input bytes unchanged.
    if (path) FileIO::WriteAllBytes(*path, document.Data);
    return document.Data;
}

}  // namespace

Bytes PdfWriter::Write(PdfDocument& document, const PdfWriteOptions& options) {
    return WriteTo(document, options, std::nullopt);
}

void PdfWriter::WriteFile(const std::string& path, PdfDocument& document, const PdfWriteOptions& options) {
    WriteTo(document, options, path);
}

}  // namespace Vorn::Pagewright::Engine
