#pragma once

// Object streams for the new-file writer: objects other than streams are
// gathered into /Type /ObjStm streams of up to kObjectsPerStream objects
// (each Flate-compressed, numbered above every number the caller uses), and
// the file ends with a cross-reference stream in place of a table: type 1
// rows for the objects written directly, type 2 rows for the packed ones,
// free rows for the gaps (or /Index runs for sparse numbers), PNG Up
// prediction on the rows where it makes them smaller.
//
//   PdfObjectStreamPacker packer(writer, [&] { return document.NewObjectNumber(); });
//   packer.Add(7, dict);                 // instead of writer.WriteObject
//   Bytes file = packer.Finish(trailer);
//
// Readers need PDF 1.5 for either; the caller writes that header.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/objects/PdfDict.h"
#include "core/objects/PdfObj.h"
#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Engine {

class PdfDocumentWriter;

// An object stored in an object stream: its number, the object stream's
// number and its index there.
struct PdfPackedObject {
    int64_t ObjectNumber = 0;
    int64_t StreamNumber = 0;
    int64_t Index = 0;
};

class PdfObjectStreamPacker {
public:
    static constexpr size_t kObjectsPerStream = 200;

    // Object streams and the cross-reference stream take their numbers from
    // `newNumber` (raised to the writer's NextObjectNumber), and the
    // writer's NextObjectNumber follows them.
    PdfObjectStreamPacker(PdfDocumentWriter& writer, std::function<int64_t()> newNumber);
    PdfObjectStreamPacker(const PdfObjectStreamPacker&) = delete;
    PdfObjectStreamPacker& operator=(const PdfObjectStreamPacker&) = delete;

    // Stores the object (not a stream) under its number, generation 0.
    void Add(int32_t objectNumber, const PdfObj& obj);
    // Writes what is still gathered, then the cross-reference stream (with
    // the trailer's entries, may be null) and the end marker; the file.
    Bytes Finish(const std::shared_ptr<PdfDict>& trailer);

    // "1.5" for a version below it (or one that is not a number), else the
    // version as it is.
    static std::string AtLeast15(std::string_view version);

private:
    void FlushStream();
    int64_t TakeNumber();

    PdfDocumentWriter& writer_;
    std::function<int64_t()> newNumber_;
    // The gathered objects' numbers, their offsets in text_, and the text.
    std::vector<int64_t> numbers_;
    std::vector<size_t> offsets_;
    std::string text_;
    std::vector<PdfPackedObject> packed_;
};

}  // namespace Vorn::Pagewright::Engine
