#pragma once

// The append buffer under every writer of PDF files: the new-file writer,
// the incremental update and the full rewrite. It writes the pieces all of
// them share (header and binary comment, object headers with their recorded
// offsets, object and stream bodies, classic cross-reference subsections,
// the cross-reference stream, trailer and startxref) and records one entry
// per object body in writing order.
//
// The text collects in a buffer. Over a sink, the buffer is handed to the
// sink whenever it holds kFlushSize bytes at the start of an object (and
// large stream data goes to the sink directly), so a whole file is never
// held; positions count everything written.
//
// Every object body starts at BeginObject or Record and every stream's data
// passes through AppendStreamData, so a per-object transform (encryption) has
// one place to hook in; Written() holds the offsets that object streams and
// signing need.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/objects/PdfDict.h"
#include "core/objects/PdfObj.h"
#include "core/support/Bytes.h"
#include "core/support/FileIO.h"

namespace Vorn::Pagewright::Engine {

// One object body written: where its header starts, its number and
// generation. Numbers are 64-bit so that a number taken above the highest
// 32-bit key cannot overflow.
struct PdfWrittenObject {
    int64_t Offset = 0;
    int64_t ObjectNumber = 0;
    int32_t Generation = 0;
};

// Where an output's bytes go as they are written.
class PdfSink {
public:
    virtual ~PdfSink() = default;
    virtual void Write(std::span<const uint8_t> data) = 0;
};

// A sink over an output file: Commit completes it; dropped uncommitted, it
// leaves nothing.
class PdfFileSink : public PdfSink {
public:
    explicit PdfFileSink(std::string path) : file_(std::move(path)) {}
    void Write(std::span<const uint8_t> data) override { file_.Write(data); }
    void Commit() { file_.Commit(); }

private:
    FileIO::OutputFile file_;
};

class PdfOutput {
public:
    static constexpr size_t kFlushSize = size_t{1} << 20;

    PdfOutput() = default;
    // Continues after `text` (an incremental update starts with the input).
    explicit PdfOutput(std::string text) : out_(std::move(text)) {}
    // Continues after `start` bytes written elsewhere (the input of an
    // update, kept where it is): positions count them, the buffer holds only
    // what follows.
    explicit PdfOutput(int64_t start) : start_(start) {}
    // Hands the bytes to `sink` (which must outlive the output), continuing
    // after `start` bytes the caller wrote to it before.
    explicit PdfOutput(PdfSink& sink, int64_t start = 0) : start_(start), sink_(&sink) { out_.reserve(kFlushSize); }
    PdfOutput(const PdfOutput&) = delete;
    PdfOutput& operator=(const PdfOutput&) = delete;

    int64_t Position() const { return start_ + flushed_ + static_cast<int64_t>(out_.size()); }
    void Reserve(size_t size) { out_.reserve(size); }
    // The buffer itself, for serialising objects into it.
    std::string& Text() { return out_; }
    // What the buffer holds (over a sink: what was not yet handed on).
    std::string TakeText() { return std::move(out_); }
    Bytes TakeBytes() const { return Bytes(out_.begin(), out_.end()); }
    // Over a sink: hands on what the buffer holds.
    void Flush();

    void Append(std::string_view text) { out_.append(text); }
    void Append(std::span<const uint8_t> data);
    // Append without the range read.
    void AppendPiece(std::span<const uint8_t> data);
    void AppendInt(int64_t value);
    // An object's PDF text, "null" for none.
    void AppendObject(const PdfObj* obj);

    // IOException "Stream was too long." when `add` more bytes would take the
    // buffer past 2^31 - 1 bytes.
    void CheckRoom(size_t add) const;

    // "%PDF-<version>\n" and a comment line of four bytes above 127.
    void WriteHeader(std::string_view version);

    // Records an object body starting at the current position.
    void Record(int64_t number, int32_t generation);
    // Record, then "n g obj\n".
    void BeginObject(int64_t number, int32_t generation);
    // "endobj\n".
    void EndObject() { out_ += "endobj\n"; }
    // "n g obj\n", the object's text, "\nendobj\n".
    void WriteObject(int64_t number, int32_t generation, const PdfObj* obj);

    // "/key value" + separator for each entry of dict (may be null) in order,
    // except the keys in `skip`.
    void AppendDictEntries(const PdfDict* dict, std::initializer_list<std::string_view> skip,
                           std::string_view separator);
    // "stream\n", the data, "\nendstream\n".
    void AppendStreamData(std::span<const uint8_t> data);
    // After the object header: `open`, dict's entries but `skip` (nothing
    // between them), "/Length N", `filter`, ">>\n", the stream data and
    // "endobj\n".
    void WriteStreamBody(std::string_view open, const PdfDict* dict,
                         std::initializer_list<std::string_view> skip,
                         std::span<const uint8_t> data, std::string_view filter);
    // The same with the data read from a file in pieces, never held whole.
    void WriteStreamBody(std::string_view open, const PdfDict* dict,
                         std::initializer_list<std::string_view> skip,
                         const FileIO::ScratchFile& data, std::string_view filter);

    // Object bodies recorded so far, in writing order.
    std::vector<PdfWrittenObject>& Written() { return written_; }
    const std::vector<PdfWrittenObject>& Written() const { return written_; }

    // ---- Cross-reference data ----

    // Sorts by object number (stable: equal numbers keep their writing order).
    static void SortByNumber(std::vector<PdfWrittenObject>& written);
    // One entry per number, the last written, sorted by number.
    static std::vector<PdfWrittenObject> LatestByNumber(std::vector<PdfWrittenObject> written);
    // Runs (first index, count) of consecutive numbers of a sorted list; an
    // equal number breaks a run.
    static std::vector<std::pair<size_t, size_t>> Runs(std::span<const PdfWrittenObject> sorted);

    // "first count\n".
    void AppendXrefSubsection(int64_t first, int64_t count);
    // "oooooooooo ggggg n \n" (or "f" for a free entry).
    void AppendXrefLine(int64_t offset, int32_t generation, bool inUse);
    // One subsection per run of a sorted list, every entry in use.
    void AppendXrefRuns(std::span<const PdfWrittenObject> sorted);
    // The same for the rows `each` hands to its callback, in number order,
    // one a number (it is called twice: the runs' lengths, then the rows).
    using RowVisitor = std::function<void(const PdfWrittenObject&)>;
    void AppendXrefRuns(const std::function<void(const RowVisitor&)>& each);
    // A cross-reference stream object numbered selfNumber with type-1 rows
    // for `sorted` (which holds its own entry): /Type /XRef, /Size, /W,
    // /Index, then `entries` one a line, /Length and /Filter /FlateDecode.
    void WriteXrefStream(int64_t selfNumber, std::span<const PdfWrittenObject> sorted,
                         int64_t size, const PdfDict& entries);
    // "trailer\n<<\n/Size n\n", the entries one a line but /Size, ">>\n".
    void WriteTrailer(int64_t size, const PdfDict* entries);
    // "startxref\n", the offset, "\n%%EOF\n".
    void WriteStartXref(int64_t xrefOffset);

    // Bytes of a cross-reference stream field: 1 below 256 (negative values
    // included), then 2, 3, 4, else 5.
    static int ByteWidth(int64_t value);

private:
    // Over a sink, flushes a buffer three quarters full (at the start of an
    // object), so that an object's text up to a quarter of kFlushSize fits in
    // the room reserved without growing it.
    void FlushWhenFull() {
        if (sink_ && out_.size() >= kFlushSize - kFlushSize / 4) Flush();
    }

    int64_t start_ = 0;
    int64_t flushed_ = 0;
    PdfSink* sink_ = nullptr;
    std::string out_;
    std::vector<PdfWrittenObject> written_;
};

}  // namespace Vorn::Pagewright::Engine
