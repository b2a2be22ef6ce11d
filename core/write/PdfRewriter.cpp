// Incremental update: the input bytes unchanged, then the new and replaced
// objects, then the cross-reference data and trailer.

#include "core/write/PdfRewriter.h"

#include <algorithm>

#include "core/document/ObjectNumberAllocator.h"
#include "core/document/PdfDocument.h"
#include "core/support/FileIO.h"
#include "core/write/RewriterParts.h"

namespace Vorn::Pagewright::Engine {

namespace {

using namespace RewriterParts;

int64_t HighestXrefNumber(const PdfDocument& document) {
    int64_t max = 0;
    // Looks at each entry, so the result does not depend on the order of the map; an empty map
    // gives 0.
    for (const auto& entry : document.Xref()) max = std::max<int64_t>(max, entry.first);
    return max;
}

}  // namespace

namespace {

// A null list of object changes counts the same as an empty one.
bool HasChanges(const std::vector<StreamModification>& streamMods, const std::vector<ObjectModification>* objectMods) {
    return !streamMods.empty() || (objectMods && !objectMods->empty());
}

// The update after the input: new and replaced objects, then the
// cross-reference data, into `out` (which continues after the input).
void WriteUpdate(PdfOutput& out, const PdfDocument& document, const std::vector<StreamModification>& streamMods,
                 const std::vector<ObjectModification>* objectMods) {
    // Makes the first new object start on a line of its own. The line feed goes through the
    // output, so the offsets count it: after 1,000 input bytes without a final line feed, the
    // first header is at 1,001.
    if (!document.Data.empty() && document.Data.back() != '\n') out.Append("\n");

    // New page content streams are numbered above the map and the objects.
    ObjectNumberAllocator numbers(HighestXrefNumber(document));
    if (objectMods) {
        // A changed object may have a number the map does not hold yet. With 20 as the highest in
        // the map and a change to object 25, new streams have to be numbered above 25, or two
        // objects would share a number.
        for (const ObjectModification& mod : *objectMods) numbers.Cover(mod.ObjectNumber);
    }
    // Kept up to date below, because the cross-reference stream takes the number after it even
    // when no page content is added.
    int64_t max = numbers.Highest();

    for (const StreamModification& mod : streamMods) {
        // Data already deflated into a file is tested for first, so it can be copied in pieces
        // without being loaded. Other replacements come from memory. A change without a stream
        // reference is new page content, and is passed over if it is not writable.
        if (mod.StreamRef && mod.IsDeflated && mod.DataFile) {
            WriteReplacedStream(out, mod.StreamRef->ObjectNumber, mod.StreamRef->Generation,
                                mod.PreviousDict.get(), *mod.DataFile);
        } else if (mod.StreamRef) {
            bool compressed = false;
            // The span below may point into this storage, so it has to live until the stream is
            // written.
            Bytes storage;
            const std::span<const uint8_t> bytes = StreamBytes(mod, storage, compressed);
            WriteReplacedStream(out, mod.StreamRef->ObjectNumber, mod.StreamRef->Generation,
                                mod.PreviousDict.get(), bytes, compressed);
        } else if (IsWritablePageModification(mod)) {
            max = numbers.Next();
            WritePageContent(out, max, mod, false);
        }
    }

    if (objectMods) {
        for (const ObjectModification& mod : *objectMods) {
            out.BeginObject(mod.ObjectNumber, mod.Generation);
            // The body brings its own final line feed, so "endobj" follows directly.
            AppendObjectBody(out, mod.Object);
            out.EndObject();
        }
    }

    const auto trailer = PdfRewriter::UpdateTrailer::From(document);
    // Taken after the last body, so the list holds the offset of each object in the update. It is
    // moved, not copied, and the output's own list is not used for these objects afterwards.
    std::vector<PdfWrittenObject> written = std::move(out.Written());
    // The update carries on with the kind of cross-reference data the document already uses.
    if (document.UsesXrefStream)
        PdfRewriter::WriteIncrementalXrefStream(out, written, max, trailer);
    else
        PdfRewriter::WriteIncrementalClassicXref(out, written, max, trailer);
}

// A missing object is a caller error; report it before writing anything.
void CheckObjectModifications(const std::vector<ObjectModification>* objectMods) {
    if (!objectMods) return;
    for (const ObjectModification& mod : *objectMods)
        if (!mod.Object) ThrowNullReference();
}

}  // namespace

PdfRewriter::IncrementalUpdate PdfRewriter::BuildIncremental(const PdfDocument& document,
                                                             const std::vector<StreamModification>& streamMods,
                                                             const std::vector<ObjectModification>* objectMods) {
    IncrementalUpdate update;
    // Only a view of the document's bytes, so the document must outlive the update and its data
    // must not change meanwhile.
    update.Input = std::span<const uint8_t>(document.Data.data(), document.Data.size());
    if (!HasChanges(streamMods, objectMods)) return update;
    CheckObjectModifications(objectMods);
    // Has no sink, so nothing is flushed and the whole update is still in the buffer for TakeText.
    // Starting at the input's size makes the offsets count from the start of the joined file.
    PdfOutput out(static_cast<int64_t>(document.Data.size()));
    WriteUpdate(out, document, streamMods, objectMods);
    update.Appended = out.TakeText();
    return update;
}

void PdfRewriter::WriteFile(const std::string& path, const PdfDocument& document,
                            const std::vector<StreamModification>& streamMods,
                            const std::vector<ObjectModification>* objectMods) {
    // The input goes to the file with the first part of the update, so the
    // output is opened no sooner than the update needs it.
    class AfterInput : public PdfSink {
    public:
        AfterInput(PdfFileSink& file, std::span<const uint8_t> input) : file_(file), input_(input) {}
        void Write(std::span<const uint8_t> data) override {
            // Puts the input ahead of the first piece of the update; on later writes it does
            // nothing.
            WriteInput();
            file_.Write(data);
        }
        void WriteInput() {
            if (inputWritten_) return;
            // Set before the copy, so the input is never started a second time, even if reading it
            // throws.
            inputWritten_ = true;
            // A mapped input read by range goes to the file by range too, so
            // the copy does not map the whole file into this process.
            FileIO::ReadThrough(input_, [this](std::span<const uint8_t> piece) { file_.Write(piece); });
        }

    private:
        PdfFileSink& file_;
        std::span<const uint8_t> input_;
        bool inputWritten_ = false;
    };

    const std::span<const uint8_t> input(document.Data.data(), document.Data.size());
    PdfFileSink file(path);
    // The file and this sink are declared before the output that writes to them, so both outlive
    // it.
    AfterInput sink(file, input);
    if (HasChanges(streamMods, objectMods)) {
        CheckObjectModifications(objectMods);
        PdfOutput out(sink, static_cast<int64_t>(input.size()));
        WriteUpdate(out, document, streamMods, objectMods);
        // Hands on the last part, which is too small to have been flushed before. Without it the
        // file would lack the end of the update, trailer data included.
        out.Flush();
    }
    // Writes the input when there were no changes; after an update it is already there and nothing
    // happens.
    sink.WriteInput();
    // Comes last, so an exception in any step above leaves the file uncommitted.
    file.Commit();
}

Bytes PdfRewriter::IncrementalUpdate::Join() const {
    Bytes bytes;
    // Reserving the full size once spares the two inserts a second allocation and copy.
    bytes.reserve(Input.size() + Appended.size());
    bytes.insert(bytes.end(), Input.begin(), Input.end());
    bytes.insert(bytes.end(), Appended.begin(), Appended.end());
    return bytes;
}

void PdfRewriter::WriteFile(const std::string& path, const IncrementalUpdate& update) {
    const std::span<const uint8_t> appended(reinterpret_cast<const uint8_t*>(update.Appended.data()),
                                            update.Appended.size());
    // The two parts are passed in file order and are not joined in memory first.
    FileIO::WriteAllBytes(path, {update.Input, appended});
}

PdfRewriter::UpdateTrailer PdfRewriter::UpdateTrailer::From(const PdfDocument& document) {
    // The document's startxref offset becomes the /Prev of the update, which links the new
    // cross-reference data to the old.
    return UpdateTrailer{document.Trailer(), document.StartXref, document.IsEncrypted};
}

Bytes PdfRewriter::WriteIncremental(const PdfDocument& document,
                                    const std::vector<StreamModification>& modifications) {
    // Returns a copy of the input, without building an update.
    if (modifications.empty()) return document.Data;
    return BuildIncremental(document, modifications, nullptr).Join();
}

Bytes PdfRewriter::WriteIncrementalWithObjectMods(
    const PdfDocument& document, const std::vector<StreamModification>& streamModifications,
    const std::vector<ObjectModification>& objectModifications) {
    // Either list alone is enough to need an update; the input comes back unchanged only when both
    // are empty.
    if (streamModifications.empty() && objectModifications.empty()) return document.Data;
    return BuildIncremental(document, streamModifications, &objectModifications).Join();
}

void PdfRewriter::WriteStreamObject(std::string& output, const PdfObjPtr& obj) {
    // Lets AppendObjectBody, which writes to an output, add to the caller's string. Only the body
    // is written; the object header and "endobj" are left to the caller.
    BorrowedOutput borrowed(output);
    AppendObjectBody(borrowed.Out(), obj);
}

}  // namespace Vorn::Pagewright::Engine
