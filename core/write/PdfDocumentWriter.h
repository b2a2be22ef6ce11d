#pragma once

// Writes a complete new PDF file object by object, into memory or straight
// to a file. The caller chooses the object numbers (taking them from
// NextObjectNumber) and the order; Finish appends a classic cross-reference
// table, the trailer and the end marker and returns the file (or completes
// the file written). Generations are always 0.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/objects/PdfDict.h"
#include "core/objects/PdfObj.h"
#include "core/support/Bytes.h"
#include "core/write/PdfOutput.h"

namespace Vorn::Pagewright::Engine {

struct PdfPackedObject;

class PdfDocumentWriter {
public:
    // Writes the header "%PDF-<version>\n" and the binary comment line.
    explicit PdfDocumentWriter(std::string version);
    // The same written to `outputPath` (see FileIO::OutputFile) as it goes;
    // with no path, into memory.
    PdfDocumentWriter(std::string version, const std::optional<std::string>& outputPath);
    PdfDocumentWriter(const PdfDocumentWriter&) = delete;
    PdfDocumentWriter& operator=(const PdfDocumentWriter&) = delete;

    const std::string& Version() const { return version_; }
    // Room for a file of about `size` bytes, so that writing it does not
    // copy the buffer as it grows.
    void Reserve(size_t size) { out_.Reserve(size); }
    // Room in the written list for about `count` objects, so that it is not
    // copied as it grows (a list that outgrows it grows as before).
    void ReserveObjects(size_t count) { out_.Written().reserve(count); }
    // Keeps where each object was written as one offset by number (8 bytes
    // an object; numbers far from the others in a list beside it) instead
    // of a written list of every body, with room for numbers below about
    // `count`: for a writer numbering its objects densely from 1. The file
    // is the same.
    void KeepOffsetsByNumber(size_t count);

    // "n 0 obj\n" + the object's PDF text + "\nendobj\n". Writing a number
    // again keeps both bodies; the table points at the later one.
    // InvalidOperationException "Writer has been finalized." after Finish.
    void WriteObject(int32_t objectNumber, const PdfObjPtr& obj);
    // The same with the object's text appended by `body` (what an object's
    // AppendPdf would give), for a caller that prints it without making it.
    void WriteObjectText(int32_t objectNumber, const std::function<void(std::string&)>& body);
    // A stream whose data is Flate-compressed when `compress` is set and the
    // data is not empty. /Length, /Filter, /DecodeParms and /DL of the
    // dictionary are never copied: the flag alone decides the filter.
    void WriteFlateStream(int32_t objectNumber, const std::shared_ptr<PdfDict>& dict,
                          std::span<const uint8_t> data, bool compress);
    // A stream with the data exactly as given (already encoded by the
    // dictionary's filters); only /Length is replaced.
    void WriteStream(int32_t objectNumber, const std::shared_ptr<PdfDict>& dict,
                     std::span<const uint8_t> data);
    // Appends the cross-reference table, the trailer (its /Size computed
    // here; the other entries from `trailer`, which may be null) and the end
    // marker, and returns the file (nothing when writing to a file, which is
    // then complete). A second call raises
    // InvalidOperationException "Writer has already been finalized.".
    Bytes Finish(const std::shared_ptr<PdfDict>& trailer);
    // Finish with a cross-reference stream numbered `selfNumber` in place of
    // the table, listing `packed` as stored in object streams (see
    // PdfObjectStreams.h); the same errors.
    Bytes FinishWithXrefStream(const std::shared_ptr<PdfDict>& trailer, std::span<const PdfPackedObject> packed,
                               int64_t selfNumber);

    // The next free object number, 1 at the start. Callers take it and add
    // one for every object they create; the writer never changes it.
    int32_t NextObjectNumber = 1;

private:
    void CheckOpen() const;
    // Moves what the output recorded into the offsets by number.
    void TakeWritten();
    // One row a number, the last body written for it, in number order,
    // handed to `row` (offsets by number and the written list together).
    void EachLatest(const std::function<void(const PdfWrittenObject&)>& row);
    std::vector<PdfWrittenObject> LatestWritten();

    std::string version_;
    std::unique_ptr<PdfFileSink> file_;
    PdfOutput out_;
    bool finished_ = false;
    // KeepOffsetsByNumber: offset of the last body by number, 0 for none
    // (no body starts at 0), and the numbers the table does not cover.
    bool byNumber_ = false;
    std::vector<int64_t> offsets_;
    std::vector<PdfWrittenObject> others_;
    size_t numbered_ = 0;
};

}  // namespace Vorn::Pagewright::Engine
