// An incremental update written while it is made.

#include "core/write/PdfUpdateWriter.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

#include "core/document/ObjectNumberAllocator.h"
#include "core/document/PdfDocument.h"
#include "core/support/FileIO.h"
#include "core/support/PackedIntegers.h"
#include "core/write/PdfOutput.h"
#include "core/write/PdfRewriter.h"
#include "core/write/PdfWriter.h"
#include "core/write/RewriterParts.h"

namespace Vorn::Pagewright::Engine {

using namespace RewriterParts;

// The output: the input bytes go first, with the first bytes of the update
// (a mapped input read by range goes by range, so the copy does not map the
// whole file into this process). An error of the file is kept for Finish,
// so that an error of the work itself, raised later, comes first as it does
// when the update is written after the work.
class PdfUpdateWriter::Sink : public PdfSink {
public:
    Sink(std::span<const uint8_t> input, const std::optional<std::string>& path, Bytes& memory)
        : input_(input), memory_(memory) {
        if (path) file_.emplace(*path);
    }

    void Write(std::span<const uint8_t> data) override {
        WriteInput();
        Pass(data);
    }
    void WriteInput() {
        if (inputWritten_) return;
        inputWritten_ = true;
        // Copied a slice at a time; what the copy read through a mapping is
        // given back as it goes.
        for (size_t done = 0; done < input_.size(); done += kInputSlice) {
            const std::span<const uint8_t> slice = input_.subspan(done, std::min(kInputSlice, input_.size() - done));
            FileIO::ReadThrough(slice, [this](std::span<const uint8_t> piece) { Pass(piece); });
            FileIO::ReleaseMapped(slice);
        }
    }
    void Commit() {
        if (failure_) std::rethrow_exception(failure_);
        if (file_) file_->Commit();
    }

private:
    static constexpr size_t kInputSlice = size_t{1} << 20;

    void Pass(std::span<const uint8_t> data) {
        if (failure_) return;
        if (!file_) {
            memory_.insert(memory_.end(), data.begin(), data.end());
            return;
        }
        try {
            file_->Write(data);
        } catch (...) {
            failure_ = std::current_exception();
        }
    }

    std::span<const uint8_t> input_;
    Bytes& memory_;
    std::optional<PdfFileSink> file_;
    std::exception_ptr failure_;
    bool inputWritten_ = false;
};

PdfUpdateWriter::PdfUpdateWriter(PdfDocument& document, std::optional<std::string> path, Mode mode)
    : document_(document), path_(std::move(path)) {
    // Entries taken from the scan of the file would be adopted into the map
    // first, and a repaired file is written whole: both keep every record.
    streaming_ = mode == Mode::Streaming && !document.NeedsWholeWrite() && !document.HasRecoveredEntries();
    if (!streaming_) return;
    for (const auto& entry : document.Xref()) highest_ = std::max<int64_t>(highest_, entry.first);
}

PdfUpdateWriter::~PdfUpdateWriter() = default;

void PdfUpdateWriter::Cover(int64_t number) {
    if (firstNewNumber_ == 0) highest_ = std::max(highest_, number);
}

void PdfUpdateWriter::Start() {
    if (out_) return;
    const std::span<const uint8_t> input(document_.Data.data(), document_.Data.size());
    sink_ = std::make_unique<Sink>(input, path_, bytes_);
    out_ = std::make_unique<PdfOutput>(*sink_, static_cast<int64_t>(input.size()));
    if (!input.empty() && input.back() != '\n') out_->Append("\n");
}

void PdfUpdateWriter::Add(StreamModification mod) {
    ++count_;
    if (!streaming_) {
        held_.push_back(std::move(mod));
        return;
    }
    Start();
    if (mod.StreamRef) {
        bool compressed = false;
        Bytes storage;
        const std::span<const uint8_t> bytes = StreamBytes(mod, storage, compressed);
        WriteReplacedStream(*out_, mod.StreamRef->ObjectNumber, mod.StreamRef->Generation, mod.PreviousDict.get(),
                            bytes, compressed);
    } else if (IsWritablePageModification(mod)) {
        ObjectNumberAllocator numbers(highest_);
        const int32_t number = numbers.Next();
        highest_ = number;
        if (firstNewNumber_ == 0) firstNewNumber_ = number;
        WritePageContent(*out_, number, mod, false);
    }
    KeepWritten();
}

void PdfUpdateWriter::KeepWritten() {
    std::vector<PdfWrittenObject>& written = out_->Written();
    if (written.size() < kWrittenChunk) return;
    written_.Add(written);
    written.clear();
}

std::vector<PdfWrittenObject> PdfUpdateWriter::TakeWritten() {
    std::vector<PdfWrittenObject>& last = out_->Written();
    if (written_.Count() == 0) return std::move(last);
    // In number order: what the caller sorts the list into.
    written_.Add(last);
    last = {};
    std::vector<PdfWrittenObject> written = written_.Sorted();
    written_ = {};
    return written;
}

// AddLater's objects in the order they came, each with where its body
// starts among the bodies.
class PdfUpdateWriter::LaterReader {
public:
    explicit LaterReader(const PdfUpdateWriter& writer) : writer_(writer) {}
    bool Next() {
        if (read_ == writer_.laterCount_) return false;
        ++read_;
        start_ += current_.Length;
        const std::vector<uint8_t>& bytes = writer_.later_;
        current_.Number = static_cast<int32_t>(PackedIntegers::Read(bytes, at_, current_.Number));
        current_.Generation = static_cast<int32_t>(PackedIntegers::Read(bytes, at_, current_.Generation));
        current_.Length = static_cast<size_t>(PackedIntegers::Read(bytes, at_, static_cast<int64_t>(current_.Length)));
        return true;
    }
    const LaterObject& Current() const { return current_; }
    size_t Start() const { return start_; }

private:
    const PdfUpdateWriter& writer_;
    size_t read_ = 0;
    size_t at_ = 0;
    size_t start_ = 0;
    LaterObject current_;
};

void PdfUpdateWriter::AddLater(const ObjectModification& mod) {
    if (!streaming_) {
        heldLater_.push_back(mod);
        return;
    }
    if (!mod.Object) ThrowNullReference();
    const size_t before = laterText_.size();
    PdfOutput text(std::move(laterText_));
    AppendObjectBody(text, mod.Object);
    laterText_ = text.TakeText();
    const LaterObject added{mod.ObjectNumber, mod.Generation, laterText_.size() - before};
    PackedIntegers::Append(later_, added.Number, lastLater_.Number);
    PackedIntegers::Append(later_, added.Generation, lastLater_.Generation);
    PackedIntegers::Append(later_, static_cast<int64_t>(added.Length), static_cast<int64_t>(lastLater_.Length));
    lastLater_ = added;
    ++laterCount_;
    if (laterText_.size() >= kLaterInMemory) {
        laterFile_.Append(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(laterText_.data()),
                                                   laterText_.size()));
        laterText_.clear();
    }
}

void PdfUpdateWriter::WriteLater(int64_t& max) {
    const size_t inFile = laterFile_.Size();
    std::string body;
    LaterReader later(*this);
    while (later.Next()) {
        const LaterObject& mod = later.Current();
        const size_t start = later.Start();
        const size_t end = start + mod.Length;
        body.resize(mod.Length);
        size_t at = 0;
        if (start < inFile) {
            at = std::min(end, inFile) - start;
            laterFile_.ReadAt(start, reinterpret_cast<uint8_t*>(body.data()), at);
        }
        if (at < body.size()) laterText_.copy(body.data() + at, body.size() - at, start + at - inFile);
        if (firstNewNumber_ == 0) max = std::max<int64_t>(max, mod.Number);
        out_->BeginObject(mod.Number, mod.Generation);
        out_->Append(body);
        out_->EndObject();
        KeepWritten();
    }
}

bool PdfUpdateWriter::FinishHeld(const std::vector<ObjectModification>& given) {
    std::vector<ObjectModification> joined;
    if (!heldLater_.empty()) {
        joined = given;
        joined.insert(joined.end(), heldLater_.begin(), heldLater_.end());
    }
    const std::vector<ObjectModification>& objects = heldLater_.empty() ? given : joined;
    if (held_.empty() && objects.empty()) {
        if (path_)
            FileIO::WriteAllBytes(*path_, document_.Data);
        else
            bytes_.assign(document_.Data.begin(), document_.Data.end());
        return true;
    }
    const PdfWriteOptions update = PdfWriteOptions::Incremental(held_, objects);
    if (path_)
        PdfWriter::WriteFile(*path_, document_, update);
    else
        bytes_ = PdfWriter::Write(document_, update);
    return true;
}

bool PdfUpdateWriter::Finish(const std::vector<ObjectModification>& objects) {
    if (!streaming_) return FinishHeld(objects);
    // What the records were written for no longer holds: the update would
    // not be the one the whole write gives.
    if (document_.NeedsWholeWrite() || document_.HasRecoveredEntries()) return false;
    for (LaterReader later(*this); firstNewNumber_ != 0 && later.Next();)
        if (later.Current().Number >= firstNewNumber_) return false;
    for (const ObjectModification& mod : objects) {
        // New content was numbered from firstNewNumber_ on, above what was
        // covered then; the whole write numbers it above every object.
        if (firstNewNumber_ != 0 && mod.ObjectNumber >= firstNewNumber_) return false;
        if (!mod.Object) ThrowNullReference();
    }
    if (count_ == 0 && objects.empty() && laterCount_ == 0) {
        if (path_)
            FileIO::WriteAllBytes(*path_, document_.Data);
        else
            bytes_.assign(document_.Data.begin(), document_.Data.end());
        return true;
    }
    Start();
    int64_t max = highest_;
    for (const ObjectModification& mod : objects) {
        if (firstNewNumber_ == 0) max = std::max<int64_t>(max, mod.ObjectNumber);
        out_->BeginObject(mod.ObjectNumber, mod.Generation);
        AppendObjectBody(*out_, mod.Object);
        out_->EndObject();
        KeepWritten();
    }
    WriteLater(max);
    const auto trailer = PdfRewriter::UpdateTrailer::From(document_);
    if (document_.UsesXrefStream) {
        std::vector<PdfWrittenObject> written = TakeWritten();
        PdfRewriter::WriteIncrementalXrefStream(*out_, written, max, trailer);
    } else {
        // The table is made from the chunks as they are, not from one list
        // of them all.
        written_.Add(out_->Written());
        out_->Written() = {};
        PdfRewriter::WriteIncrementalClassicXref(*out_, written_, max, trailer);
    }
    out_->Flush();
    sink_->WriteInput();
    sink_->Commit();
    return true;
}

}  // namespace Vorn::Pagewright::Engine
