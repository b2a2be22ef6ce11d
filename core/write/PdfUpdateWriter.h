#pragma once

// An incremental update written while its changes are made, for page-by-page
// work over a large document: the input bytes, then each stream record as it
// is handed over (a page's new content stream and page object, or a replaced
// stream), then the object modifications and the cross-reference data. The
// file is the one PdfWriter::Write gives for the same records, so nothing but
// the current page need be held:
//
//   PdfUpdateWriter writer(document, path);
//   writer.Cover(fontNumber);               // numbers of the update's objects
//   for (...) writer.Add(std::move(mod));   // written now
//   if (!writer.Finish(objects)) ...        // run again with Holding
//
// New page content is numbered above the document's numbers and those
// covered, as the whole write numbers it above every object modification:
// the numbers of the objects Finish writes are covered before the first
// record that numbers new content.
//
// A document the writers write whole (PdfDocument::NeedsWholeWrite) holds
// the records and writes them at Finish, as does the Holding mode. A
// document that turns out to need a whole write only while the records are
// written (an object found by the scan of the file), or an object numbered
// among the new content, makes Finish write nothing and return false: the
// caller runs the work again on a fresh document with Holding.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/support/Bytes.h"
#include "core/support/FileIO.h"
#include "core/write/ObjectModification.h"
#include "core/write/PdfOutput.h"
#include "core/write/StreamModification.h"
#include "core/write/WrittenObjectChunks.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;

class PdfUpdateWriter {
public:
    enum class Mode {
        // Written as records come, where the document allows it.
        Streaming,
        // Every record held and written at Finish.
        Holding,
    };

    // To the file at path (created no sooner than its first byte), or into
    // memory without one.
    PdfUpdateWriter(PdfDocument& document, std::optional<std::string> path, Mode mode = Mode::Streaming);
    ~PdfUpdateWriter();
    PdfUpdateWriter(const PdfUpdateWriter&) = delete;
    PdfUpdateWriter& operator=(const PdfUpdateWriter&) = delete;

    // A number an object modification of Finish takes.
    void Cover(int64_t number);
    // One stream record, written now when streaming.
    void Add(StreamModification mod);
    // An object written at Finish after the objects Finish is given, kept
    // until then as its text when streaming (the object itself is not held).
    void AddLater(const ObjectModification& mod);
    // Records handed over so far (written or held).
    size_t Count() const { return count_; }
    // The object modifications and the cross-reference data; the file is
    // complete. Without any record or object, the output is the input. An
    // error writing the output (a folder that is not there) is raised here,
    // after the work's own. False: nothing written, see above.
    bool Finish(const std::vector<ObjectModification>& objects);
    // In memory, after Finish: the new file.
    Bytes TakeBytes() { return std::move(bytes_); }

private:
    class Sink;

    bool Streams() const { return streaming_; }
    void Start();
    bool FinishHeld(const std::vector<ObjectModification>& objects);

    PdfDocument& document_;
    std::optional<std::string> path_;
    bool streaming_ = false;
    size_t count_ = 0;
    // Held records (Holding, or a document written whole).
    std::vector<StreamModification> held_;
    std::vector<ObjectModification> heldLater_;
    // AddLater's objects when streaming: number, generation and the length
    // of the body, packed (a few bytes an object), and the bodies, which go
    // to a scratch file past kLaterInMemory bytes (laterText_ holds those
    // not yet there).
    struct LaterObject {
        int32_t Number = 0;
        int32_t Generation = 0;
        size_t Length = 0;
    };
    class LaterReader;
    static constexpr size_t kLaterInMemory = size_t{64} << 10;
    std::vector<uint8_t> later_;
    size_t laterCount_ = 0;
    LaterObject lastLater_;
    std::string laterText_;
    FileIO::ScratchFile laterFile_;
    void WriteLater(int64_t& max);
    // The objects written so far, moved out of the output's list in chunks
    // of kWrittenChunk as it fills and kept packed.
    static constexpr size_t kWrittenChunk = 1024;
    WrittenObjectChunks written_;
    void KeepWritten();
    std::vector<PdfWrittenObject> TakeWritten();
    // Streaming state.
    int64_t highest_ = 0;
    int64_t firstNewNumber_ = 0;
    std::unique_ptr<Sink> sink_;
    std::unique_ptr<PdfOutput> out_;
    Bytes bytes_;
};

}  // namespace Vorn::Pagewright::Engine
