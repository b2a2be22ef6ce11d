/*
 * Builds a PDF file from its header to its end marker: the constructors write the header, the
 * Write methods append numbered objects, and Finish adds the cross-reference table and the
 * trailer. The output records where each body starts. Once KeepOffsetsByNumber has been called,
 * TakeWritten moves those records after every write into a table indexed by object number; until
 * then it does nothing. EachLatest hides which of the two forms is in use and hands out one row a
 * number in ascending order. After Finish, further writes raise an exception.
 */
#include "core/write/PdfDocumentWriter.h"

#include <algorithm>

#include "core/filters/FlateCodec.h"
#include "core/support/Exceptions.h"

namespace Vorn::Pagewright::Engine {

PdfDocumentWriter::PdfDocumentWriter(std::string version) : version_(std::move(version)) {
    out_.WriteHeader(version_);
}

namespace {

std::unique_ptr<PdfFileSink> FileSinkFor(const std::optional<std::string>& path) {
    return path ? std::make_unique<PdfFileSink>(*path) : nullptr;
}

}  // namespace

// file_ is declared before out_, so the sink exists when out_ is built on it and is destroyed
// after it.
PdfDocumentWriter::PdfDocumentWriter(std::string version, const std::optional<std::string>& outputPath)
    : version_(std::move(version)), file_(FileSinkFor(outputPath)), out_(file_ ? PdfOutput(*file_) : PdfOutput()) {
    out_.WriteHeader(version_);
}

// Objects may have been written already: once the flag is set, the second TakeWritten moves their
// records too. The reserve adds capacity alone; the table's size still follows the numbers that
// arrive.
void PdfDocumentWriter::KeepOffsetsByNumber(size_t count) {
    TakeWritten();
    byNumber_ = true;
    offsets_.reserve(count);
    TakeWritten();
}

void PdfDocumentWriter::TakeWritten() {
    if (!byNumber_) return;
    std::vector<PdfWrittenObject>& written = out_.Written();
    for (const PdfWrittenObject& w : written) {
        ++numbered_;
        // Dense numbers in the table, within a bound set by how many were
        // written, so that one far number costs one row, not a table.
        const size_t bound = 8 * numbered_ + 1024;
        // At the first write the bound is 1032, so number 5000 goes to others_; from the 498th
        // write on (8 * 498 + 1024 = 5008) it fits the table.
        if (w.ObjectNumber >= 0 && static_cast<uint64_t>(w.ObjectNumber) < bound && w.Generation == 0) {
            const auto n = static_cast<size_t>(w.ObjectNumber);
            // Growing by at least half keeps resizes rare: a table of 101 rows asked for number
            // 101 becomes 151 long. The bound is above n here, so the cap still leaves room for
            // it.
            if (n >= offsets_.size())
                offsets_.resize(std::min(bound, std::max(n + 1, offsets_.size() + offsets_.size() / 2)), 0);
            // Records come in writing order, so a number written again replaces its earlier
            // offset.
            offsets_[n] = w.Offset;
        } else {
            others_.push_back(w);
        }
    }
    // Emptied so that the next call does not take the same records, and count them in numbered_,
    // again.
    written.clear();
}

void PdfDocumentWriter::EachLatest(const std::function<void(const PdfWrittenObject&)>& row) {
    if (!byNumber_) {
        for (const PdfWrittenObject& w : PdfOutput::LatestByNumber(out_.Written())) row(w);
        return;
    }
    TakeWritten();
    // The rows beside the table, sorted; a number in both keeps the body
    // written last (the larger offset).
    others_ = PdfOutput::LatestByNumber(std::move(others_));
    size_t other = 0;
    size_t n = 0;
    // Stops at the next used row without passing it; n moves on once that row has been handed out.
    auto nextTable = [&]() {
        while (n < offsets_.size() && offsets_[n] == 0) ++n;
        return n < offsets_.size();
    };
    while (true) {
        const bool inTable = nextTable();
        const bool inOthers = other < others_.size();
        if (!inTable && !inOthers) break;
        if (inTable && (!inOthers || static_cast<int64_t>(n) < others_[other].ObjectNumber)) {
            row(PdfWrittenObject{offsets_[n], static_cast<int64_t>(n), 0});
            ++n;
        } else if (inTable && static_cast<int64_t>(n) == others_[other].ObjectNumber) {
            // A number is in both when it was first written beyond the bound and again after the
            // bound had grown past it.
            row(offsets_[n] > others_[other].Offset ? PdfWrittenObject{offsets_[n], static_cast<int64_t>(n), 0}
                                                    : others_[other]);
            ++n;
            ++other;
        } else {
            row(others_[other++]);
        }
    }
}

std::vector<PdfWrittenObject> PdfDocumentWriter::LatestWritten() {
    if (!byNumber_) return PdfOutput::LatestByNumber(out_.Written());
    std::vector<PdfWrittenObject> latest;
    EachLatest([&latest](const PdfWrittenObject& w) { latest.push_back(w); });
    return latest;
}

void PdfDocumentWriter::CheckOpen() const {
    if (finished_) throw InvalidOperationException("Writer has been finalized.");
}

void PdfDocumentWriter::WriteObject(int32_t objectNumber, const PdfObjPtr& obj) {
    CheckOpen();
    out_.WriteObject(objectNumber, 0, obj.get());
    TakeWritten();
}

void PdfDocumentWriter::WriteObjectText(int32_t objectNumber, const std::function<void(std::string&)>& body) {
    CheckOpen();
    out_.BeginObject(objectNumber, 0);
    body(out_.Text());
    out_.Append("\n");
    out_.EndObject();
    TakeWritten();
}

void PdfDocumentWriter::WriteFlateStream(int32_t objectNumber, const std::shared_ptr<PdfDict>& dict,
                                         std::span<const uint8_t> data, bool compress) {
    CheckOpen();
    const bool compressed = compress && !data.empty();
    // Must live until WriteStreamBody returns, since the span passed there refers to it.
    Bytes packed;
    if (compressed) packed = FlateCodec::Deflate(data);
    out_.BeginObject(objectNumber, 0);
    out_.WriteStreamBody("<<", dict.get(), {"Length", "Filter", "DecodeParms", "DL"},
                         compressed ? std::span<const uint8_t>(packed) : data,
                         compressed ? "/Filter/FlateDecode" : "");
    TakeWritten();
}

void PdfDocumentWriter::WriteStream(int32_t objectNumber, const std::shared_ptr<PdfDict>& dict,
                                    std::span<const uint8_t> data) {
    CheckOpen();
    out_.BeginObject(objectNumber, 0);
    out_.WriteStreamBody("<<", dict.get(), {"Length"}, data, "");
    TakeWritten();
}

Bytes PdfDocumentWriter::Finish(const std::shared_ptr<PdfDict>& trailer) {
    if (finished_) throw InvalidOperationException("Writer has already been finalized.");
    // Set before the output is touched, so a Finish that throws cannot run again over a
    // half-written table.
    finished_ = true;

    // A number written again: the table points at the later body.
    const int64_t xrefPos = out_.Position();
    out_.Append("xref\n");
    out_.AppendXrefSubsection(0, 1);
    // Object 0 is the free entry, generation 65535, that heads a classic table.
    out_.AppendXrefLine(0, 65535, false);
    int64_t size = 1;
    if (byNumber_) {
        out_.AppendXrefRuns([this](const std::function<void(const PdfWrittenObject&)>& row) { EachLatest(row); });
        // Rows ascend, so the last one leaves the highest number plus one.
        EachLatest([&size](const PdfWrittenObject& w) { size = w.ObjectNumber + 1; });
    } else {
        // (The written list is not needed again: it becomes the table's rows.)
        const std::vector<PdfWrittenObject> latest = PdfOutput::LatestByNumber(std::move(out_.Written()));
        out_.AppendXrefRuns(latest);
        if (!latest.empty()) size = latest.back().ObjectNumber + 1;
    }
    // Numbers taken but never written count too: a highest body of 7 with NextObjectNumber at 12
    // gives 12, not 8.
    size = std::max<int64_t>(size, NextObjectNumber);
    out_.WriteTrailer(size, trailer.get());
    out_.WriteStartXref(xrefPos);
    if (!file_) return out_.TakeBytes();
    out_.Flush();
    file_->Commit();
    return {};
}

}  // namespace Vorn::Pagewright::Engine
