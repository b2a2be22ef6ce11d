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

PdfDocumentWriter::PdfDocumentWriter(std::string version, const std::optional<std::string>& outputPath)
    : version_(std::move(version)), file_(FileSinkFor(outputPath)), out_(file_ ? PdfOutput(*file_) : PdfOutput()) {
    out_.WriteHeader(version_);
}

void PdfDocumentWriter::CheckOpen() const {
    if (finished_) throw InvalidOperationException("Writer has been finalized.");
}

void PdfDocumentWriter::WriteObject(int32_t objectNumber, const PdfObjPtr& obj) {
    CheckOpen();
    out_.WriteObject(objectNumber, 0, obj.get());
}

void PdfDocumentWriter::WriteObjectText(int32_t objectNumber, const std::function<void(std::string&)>& body) {
    CheckOpen();
    out_.BeginObject(objectNumber, 0);
    body(out_.Text());
    out_.Append("\n");
    out_.EndObject();
}

void PdfDocumentWriter::WriteFlateStream(int32_t objectNumber, const std::shared_ptr<PdfDict>& dict,
                                         std::span<const uint8_t> data, bool compress) {
    CheckOpen();
    const bool compressed = compress && !data.empty();
    Bytes packed;
    if (compressed) packed = FlateCodec::Deflate(data);
    out_.BeginObject(objectNumber, 0);
    out_.WriteStreamBody("<<", dict.get(), {"Length", "Filter", "DecodeParms", "DL"},
                         compressed ? std::span<const uint8_t>(packed) : data,
                         compressed ? "/Filter/FlateDecode" : "");
}

void PdfDocumentWriter::WriteStream(int32_t objectNumber, const std::shared_ptr<PdfDict>& dict,
                                    std::span<const uint8_t> data) {
    CheckOpen();
    out_.BeginObject(objectNumber, 0);
    out_.WriteStreamBody("<<", dict.get(), {"Length"}, data, "");
}

Bytes PdfDocumentWriter::Finish(const std::shared_ptr<PdfDict>& trailer) {
    if (finished_) throw InvalidOperationException("Writer has already been finalized.");
    finished_ = true;

    // A number written again: the table points at the later body.
    // (The written list is not needed again: it becomes the table's rows.)
    const std::vector<PdfWrittenObject> latest = PdfOutput::LatestByNumber(std::move(out_.Written()));
    const int64_t xrefPos = out_.Position();
    out_.Append("xref\n");
    out_.AppendXrefSubsection(0, 1);
    out_.AppendXrefLine(0, 65535, false);
    out_.AppendXrefRuns(latest);

    int64_t size = latest.empty() ? 1 : latest.back().ObjectNumber + 1;
    size = std::max<int64_t>(size, NextObjectNumber);
    out_.WriteTrailer(size, trailer.get());
    out_.WriteStartXref(xrefPos);
    if (!file_) return out_.TakeBytes();
    out_.Flush();
    file_->Commit();
    return {};
}

}  // namespace Vorn::Pagewright::Engine
