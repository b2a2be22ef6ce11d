#pragma once

// The one entry for writing a loaded document as a new file, with the layout
// and hooks a command needs:
//
//   PdfWriteOptions options;                      // an incremental update
//   options.StreamModifications = &streams;
//   options.ObjectModifications = &objects;
//   Bytes file = PdfWriter::Write(document, options);
//
// Incremental and Full take change records (PdfRewriter); KeepNumbers writes
// the objects in use under their own numbers through per-object hooks (edits,
// reference remapping, stream compression); Renumbered writes only what the
// trailer reaches, numbered from 1 (changes are made in the document first,
// with ReplaceObject); Built leaves the body to a hook that writes it object
// by object (a document rebuilt page by page, e.g. for encryption).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/objects/PdfDict.h"
#include "core/objects/PdfObj.h"
#include "core/objects/PdfStream.h"
#include "core/support/Bytes.h"
#include "core/write/ObjectModification.h"
#include "core/write/StreamModification.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;
class PdfDocumentWriter;

enum class PdfWriteLayout {
    // The input bytes unchanged, then the changed and new objects and
    // cross-reference data of the input's kind, chained by /Prev.
    Incremental,
    // Every object of the map once more with the changes applied, object
    // streams written out, one classic table.
    Full,
    // Each object in use (ascending, object and cross-reference streams
    // left out) under its own number as EditObject makes it, then
    // AddObjects; one classic table and Trailer (with ObjectStreams, new
    // object streams and a cross-reference stream holding Trailer).
    KeepNumbers,
    // The objects the trailer's /Root, /Info and /ID reach, renumbered
    // from 1 in the order first met.
    Renumbered,
    // The objects Build writes; it returns the trailer.
    Built,
};

struct PdfWriteOptions {
    using Transform = std::function<PdfObjPtr(int32_t number, const PdfObjPtr& object)>;
    using StreamWriter = std::function<void(PdfDocumentWriter& writer, int32_t number, const PdfStream& stream)>;
    using Body = std::function<void(PdfDocumentWriter& writer)>;
    using Builder = std::function<std::shared_ptr<PdfDict>(PdfDocumentWriter& writer)>;

    PdfWriteLayout Layout = PdfWriteLayout::Incremental;
    // Incremental and Full: the changes (either may be null).
    const std::vector<StreamModification>* StreamModifications = nullptr;
    const std::vector<ObjectModification>* ObjectModifications = nullptr;
    // KeepNumbers, Renumbered, Built: the header version; empty for the
    // document's own.
    std::string Version;
    // KeepNumbers: the object written for one in use, none to leave it out;
    // null writes every object as it is.
    Transform EditObject;
    // KeepNumbers: writes one stream (compression, image changes); null
    // writes the data as stored with /Length replaced.
    StreamWriter WriteStream;
    // KeepNumbers: an object that cannot be read or written is left out
    // instead of its error ending the write.
    bool SkipFailedObjects = false;
    // KeepNumbers: objects other than streams (but the trailer's /Encrypt)
    // go into object streams and the file ends with a cross-reference
    // stream; the header is raised to 1.5 where lower.
    bool ObjectStreams = false;
    // KeepNumbers: objects written after those of the document.
    Body AddObjects;
    // KeepNumbers: the trailer's entries (/Size is computed).
    std::shared_ptr<PdfDict> Trailer;
    // Built: writes the objects and returns the trailer's entries.
    Builder Build;
    // Renumbered: the object written in place of a source object, asked
    // for when the walk first meets its number (so that a large change
    // need not be held before the write); null to resolve it.
    std::function<PdfObjPtr(int32_t number)> Substitute;
    // Renumbered: each source object is let go of (PdfDocument::
    // ReleaseObject) once its copy is written.
    bool ReleaseWritten = false;

    // An incremental update or a full rewrite with the changes (held by
    // address: they must outlive the write).
    static PdfWriteOptions Incremental(const std::vector<StreamModification>& streams,
                                       const std::vector<ObjectModification>& objects) {
        return Changes(PdfWriteLayout::Incremental, &streams, &objects);
    }
    static PdfWriteOptions Incremental(const std::vector<StreamModification>& streams) {
        return Changes(PdfWriteLayout::Incremental, &streams, nullptr);
    }
    static PdfWriteOptions Full(const std::vector<StreamModification>& streams,
                                const std::vector<ObjectModification>& objects) {
        return Changes(PdfWriteLayout::Full, &streams, &objects);
    }
    static PdfWriteOptions Full(const std::vector<StreamModification>& streams) {
        return Changes(PdfWriteLayout::Full, &streams, nullptr);
    }

private:
    static PdfWriteOptions Changes(PdfWriteLayout layout, const std::vector<StreamModification>* streams,
                                   const std::vector<ObjectModification>* objects) {
        PdfWriteOptions options;
        options.Layout = layout;
        options.StreamModifications = streams;
        options.ObjectModifications = objects;
        return options;
    }
};

namespace PdfWriter {

// The new file. An incremental update or full rewrite without changes gives
// the input bytes.
Bytes Write(PdfDocument& document, const PdfWriteOptions& options);
// The same written to a file (an incremental update straight from the
// document's bytes, without joining them first).
void WriteFile(const std::string& path, PdfDocument& document, const PdfWriteOptions& options);

}  // namespace PdfWriter

}  // namespace Vorn::Pagewright::Engine
