#pragma once

// Writes changes to a loaded document: as an incremental update appended to
// the unchanged input bytes (a classic cross-reference section or a
// cross-reference stream, chained through /Prev), or as a full rewrite with
// one classic table. Changes come as StreamModification and
// ObjectModification records; a call handles each object number once.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/objects/PdfDict.h"
#include "core/objects/PdfObj.h"
#include "core/support/Bytes.h"
#include "core/write/ObjectModification.h"
#include "core/write/PdfOutput.h"
#include "core/write/StreamModification.h"
#include "core/write/WrittenObjectChunks.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;

namespace PdfRewriter {

// One object body written by an update: where its header starts in the
// new file, and its number and generation.
using WrittenObject = PdfWrittenObject;

// What the cross-reference writers of an update take from the document.
struct UpdateTrailer {
    std::shared_ptr<const PdfDict> Trailer;  // may be null: nothing carried over
    int64_t StartXref = 0;
    bool IsEncrypted = false;
    static UpdateTrailer From(const PdfDocument& document);
};

// Where the full rewrite put each object: header offset and generation.
struct XrefSlot {
    int64_t Offset = 0;
    int32_t Generation = 0;
};
using OffsetMap = std::map<int64_t, XrefSlot>;

// ---- Incremental update ----

// An update as its two parts: the input bytes, left in the document, and
// what is appended to them.
struct IncrementalUpdate {
    std::span<const uint8_t> Input;
    std::string Appended;
    // The whole file in one buffer.
    Bytes Join() const;
};

// The parts of WriteIncrementalWithObjectMods (objectModifications may be
// null); nothing appended when there are no modifications.
IncrementalUpdate BuildIncremental(const PdfDocument& document,
                                   const std::vector<StreamModification>& streamModifications,
                                   const std::vector<ObjectModification>* objectModifications);
// Writes the parts to a file, the input straight from the document.
void WriteFile(const std::string& path, const IncrementalUpdate& update);
// The update of BuildIncremental written to a file as it is made, after the
// input bytes taken straight from the document.
void WriteFile(const std::string& path, const PdfDocument& document,
               const std::vector<StreamModification>& streamModifications,
               const std::vector<ObjectModification>* objectModifications);

// Appends the stream modifications. No modifications: the input bytes.
Bytes WriteIncremental(const PdfDocument& document,
                       const std::vector<StreamModification>& modifications);
// Appends stream and object modifications. Both empty: the input bytes.
// An object modification without an object raises NullReferenceException.
Bytes WriteIncrementalWithObjectMods(
    const PdfDocument& document, const std::vector<StreamModification>& streamModifications,
    const std::vector<ObjectModification>& objectModifications);
// Appends text one byte per character.
inline void WriteAscii(std::string& output, std::string_view text) { output.append(text); }

// ---- Cross-reference data of an update ----

// "xref", one subsection per run of consecutive numbers, the trailer with
// /Size, /Prev and the carried-over entries, startxref and %%EOF.
void WriteIncrementalClassicXref(std::string& output,
                                 std::vector<WrittenObject>& written,
                                 int64_t maxObjectNumber, const UpdateTrailer& source);
// A cross-reference stream numbered maxObjectNumber + 1 (added to
// `written` first), then startxref and %%EOF.
void WriteIncrementalXrefStream(std::string& output, std::vector<WrittenObject>& written,
                                int64_t maxObjectNumber, const UpdateTrailer& source);
// The same into an output.
void WriteIncrementalClassicXref(PdfOutput& output, std::vector<WrittenObject>& written,
                                 int64_t maxObjectNumber, const UpdateTrailer& source);
void WriteIncrementalXrefStream(PdfOutput& output, std::vector<WrittenObject>& written,
                                int64_t maxObjectNumber, const UpdateTrailer& source);
// The classic data for the objects of the chunks (the written list handed
// over in pieces), as for the list they make together.
void WriteIncrementalClassicXref(PdfOutput& output, const WrittenObjectChunks& chunks,
                                 int64_t maxObjectNumber, const UpdateTrailer& source);
// The same with the trailer, /Prev and encryption state of a document.
inline void WriteIncrementalClassicXref(std::string& output,
                                        std::vector<WrittenObject>& written,
                                        int64_t maxObjectNumber, const PdfDocument& document) {
    WriteIncrementalClassicXref(output, written, maxObjectNumber,
                                UpdateTrailer::From(document));
}
inline void WriteIncrementalXrefStream(std::string& output, std::vector<WrittenObject>& written,
                                       int64_t maxObjectNumber, const PdfDocument& document) {
    WriteIncrementalXrefStream(output, written, maxObjectNumber, UpdateTrailer::From(document));
}
// Bytes needed for a cross-reference stream field: 1 below 256 (negative
// values included), then 2, 3, 4, else 5.
int GetByteWidth(int64_t value);
// Writes the low n bytes of value, most significant first, at pos and
// advances pos by n.
void WriteBigEndian(Bytes& row, size_t& pos, int64_t value, int n);

// ---- Full rewrite ----

// Every object once more into a new file with one classic table: plain
// objects copied byte for byte, objects of object streams written out,
// object streams dropped. No modifications: the input bytes.
Bytes WriteFull(PdfDocument& document,
                const std::vector<StreamModification>& modifications);
// The full rewrite also without changes: a new file of the document's
// objects (for a document that must be written whole before something
// appends to it, as signing does).
Bytes RewriteWhole(PdfDocument& document);
Bytes WriteFullWithObjectMods(
    PdfDocument& document, const std::vector<StreamModification>& streamModifications,
    const std::vector<ObjectModification>& objectModifications);
// WriteFull (objectModifications null) or WriteFullWithObjectMods written to
// a file as it is made (no changes: the input bytes).
void WriteFullFile(const std::string& path, PdfDocument& document,
                   const std::vector<StreamModification>& streamModifications,
                   const std::vector<ObjectModification>* objectModifications);
// One object's body: a stream as its dictionary (with /Length set to the
// data size, last), "\nstream\n", the data and "\nendstream\n"; anything
// else as its text and a line feed.
void WriteStreamObject(std::string& output, const PdfObjPtr& obj);
// "xref" and the table for the map (dense from 0, or runs when sparse);
// returns the highest number in the map (0 when empty).
int64_t WriteXrefTable(std::string& output, const OffsetMap& offsets);
int64_t WriteXrefTable(PdfOutput& output, const OffsetMap& offsets);
// End of the object starting at `start`: just past its "endobj" (a
// stream's data is skipped first), or the data's length.
int64_t FindObjectEnd(std::span<const uint8_t> data, int64_t start);
// First occurrence of keyword at or after start, or -1.
int64_t IndexOf(std::span<const uint8_t> data, int64_t start, std::string_view keyword);

}  // namespace PdfRewriter

}  // namespace Vorn::Pagewright::Engine
