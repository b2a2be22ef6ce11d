// Full rewrite: every object of the document once more into a new file with
// one classic cross-reference table and no /Prev.

#include <algorithm>
#include <climits>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/document/ObjectNumberAllocator.h"
#include "core/document/PdfDocument.h"
#include "core/objects/PdfStream.h"
#include "core/write/PdfRewriter.h"
#include "core/write/RewriterParts.h"

namespace Vorn::Pagewright::Engine {

namespace {

using namespace RewriterParts;

// Search within data[start, end) for keyword; -1 when absent.
int64_t IndexWithin(std::span<const uint8_t> data, int64_t start, int64_t end,
                    std::string_view keyword) {
    const int64_t size = static_cast<int64_t>(data.size());
    // The end bound is cut to the data and a negative start becomes 0, so callers may pass bounds
    // that lie outside the data.
    end = std::min(end, size);
    if (start < 0) start = 0;
    if (start >= end) return -1;
    std::string_view hay(reinterpret_cast<const char*>(data.data()) + start,
                         static_cast<size_t>(end - start));
    const size_t at = hay.find(keyword);
    // The hit is counted from the start of data, not from start. A keyword that begins before end
    // but runs past it is not found.
    return at == std::string_view::npos ? -1 : start + static_cast<int64_t>(at);
}

// End of the object at start. "stream" counts only before the object's own
// "endobj"; a stream's data is skipped up to its "endstream" so that "endobj"
// inside the data does not end the object. lastEndstream (the last
// "endstream" of the data) spares the scan when none follows.
int64_t ObjectEnd(std::span<const uint8_t> data, int64_t start, int64_t lastEndstream) {
    const int64_t size = static_cast<int64_t>(data.size());
    const int64_t o = IndexWithin(data, start, size, "endobj");
    // Without any "endobj" the search for "stream" runs to the end of the data.
    const int64_t s = IndexWithin(data, start, o < 0 ? size : o, "stream");
    int64_t e = o;
    // In "5 0 obj<<>>stream\nendobj\nendstream\nendobj" the first "endobj" is at 18 and "stream"
    // at 11. "endstream" is found at 25, the search goes on from 34, the closing "endobj" is at 35
    // and the result is 41. A lastEndstream of -1 fails this test for every s.
    if (s >= 0 && s <= lastEndstream) {
        const int64_t t = IndexWithin(data, s, size, "endstream");
        if (t >= 0) e = IndexWithin(data, t + 9, size, "endobj");
    }
    // The 6 steps over "endobj", so the end is exclusive. An object with no closing "endobj" takes
    // all the data that is left.
    return e >= 0 ? e + 6 : size;
}

int64_t LastIndexOf(std::span<const uint8_t> data, std::string_view keyword) {
    std::string_view hay(reinterpret_cast<const char*>(data.data()), data.size());
    const size_t at = hay.rfind(keyword);
    return at == std::string_view::npos ? -1 : static_cast<int64_t>(at);
}

// The rebuild path leaves such objects out: Write closes the file with a classic table, so an old
// cross-reference stream has nothing left to describe.
bool IsXrefStreamObject(const PdfObjPtr& obj) {
    auto stream = As<PdfStream>(obj);
    return stream && stream->Dict && stream->Dict->GetName("Type") == "XRef";
}

// Built for one Write call. It keeps pointers into the caller's modification lists, which must
// outlive it. Bodies go to out_, their positions are gathered in offsets_, and the table is made
// from offsets_ at the end.
class FullWriter {
public:
    FullWriter(PdfDocument& document, const std::vector<StreamModification>& streamMods,
               const std::vector<ObjectModification>* objectMods, PdfFileSink* file = nullptr)
        : doc_(document),
          objectMods_(objectMods),
          rebuild_(document.NeedsWholeWrite() && !document.IsEncrypted),
          file_(file),
          out_(file ? PdfOutput(*file) : PdfOutput()) {
        // A StreamRef decides before a PageRef, and a record with neither is ignored. Of two
        // records for the same stream number the later one wins.
        for (const StreamModification& mod : streamMods) {
            if (mod.StreamRef)
                streamByNumber_[mod.StreamRef->ObjectNumber] = &mod;
            else if (mod.PageRef)
                pageMods_.push_back(&mod);
        }
        if (objectMods_) {
            for (const ObjectModification& mod : *objectMods_) {
                // Checked here, before Write puts out the header, so a missing object stops the
                // work before any output.
                if (!mod.Object) ThrowNullReference();
                objectByNumber_[mod.ObjectNumber] = &mod;
            }
        }
    }

    Bytes Write() {
        out_.WriteHeader(doc_.Version);

        std::vector<PdfCrossRefEntry> entries;
        std::unordered_set<int32_t> objectStreams;
        for (const auto& [number, entry] : doc_.Xref()) {
            // Free entries and number 0 get no body. Numbers left out this way show up as gaps in
            // offsets_, which WriteXrefTable fills or passes over.
            if (!entry.InUse || number <= 0) continue;
            PdfCrossRefEntry e = entry;
            e.ObjectNumber = number;
            entries.push_back(e);
            // The set has to be complete before the first WriteEntry, because an object stream may
            // have a lower number than the objects it holds.
            if (e.ObjStmNumber > 0) objectStreams.insert(e.ObjStmNumber);
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const PdfCrossRefEntry& a, const PdfCrossRefEntry& b) {
                             return a.ObjectNumber < b.ObjectNumber;
                         });

        for (const PdfCrossRefEntry& e : entries) WriteEntry(e, objectStreams);

        if (objectMods_) {
            for (const ObjectModification& mod : *objectMods_) {
                // Objects the loop above has written are skipped. What remains are numbers that
                // are new to the document or whose entry gave no body.
                if (offsets_.count(mod.ObjectNumber)) continue;
                WriteModifiedObject(mod.ObjectNumber, mod.Generation, mod);
            }
        }

        // New content streams are numbered from the highest number written, so this must follow
        // the object modifications; otherwise a new stream could take the number of an added
        // object.
        ObjectNumberAllocator numbers(offsets_.empty() ? 0 : offsets_.rbegin()->first);
        for (const StreamModification* mod : pageMods_) {
            if (!IsWritablePageModification(*mod)) continue;
            out_.CheckRoom(mod->Data.size() + 4096);
            WritePageContent(out_, numbers.Next(), *mod, objectMods_ != nullptr);
            TakeRecords();
        }

        // Taken before the table is written, since startxref must give the offset of the "xref"
        // keyword.
        const int64_t xrefPos = out_.Position();
        const int64_t m = PdfRewriter::WriteXrefTable(out_, offsets_);
        // Size is the highest number plus one: 13 when the last object is 12. The null argument is
        // where an incremental update passes the previous table's position; a full rewrite has
        // none.
        out_.WriteTrailer(m + 1,
                          CarriedTrailerEntries(doc_.Trailer(), doc_.IsEncrypted, nullptr).get());
        out_.WriteStartXref(xrefPos);
        if (!file_) return out_.TakeBytes();
        // The output is flushed before the commit so that the file holds everything. An exception
        // before this point leaves the sink uncommitted, and with a file the returned bytes are
        // empty.
        out_.Flush();
        file_->Commit();
        return {};
    }

private:
    // The table points at the last body written for a number.
    void TakeRecords() {
        // taken_ marks how far the output's list has been read, so each record is taken once and
        // in writing order. If object 7 is written at 300 and again at 9000, its slot ends as 9000
        // and the first body is unreferenced.
        for (; taken_ < out_.Written().size(); ++taken_) {
            const PdfWrittenObject& w = out_.Written()[taken_];
            offsets_[w.ObjectNumber] = PdfRewriter::XrefSlot{w.Offset, w.Generation};
        }
    }

    void WriteEntry(const PdfCrossRefEntry& e, const std::unordered_set<int32_t>& objectStreams) {
        const int32_t n = e.ObjectNumber;
        // An object stream is not carried over as a container, because its members are written
        // below as objects of their own.
        if (objectStreams.count(n)) return;

        // Looked up before the object modifications: a number that has both gets the stream
        // replacement.
        if (auto it = streamByNumber_.find(n); it != streamByNumber_.end()) {
            const StreamModification& mod = *it->second;
            bool compressed = false;
            // Declared outside the call because the returned span may point into it; it must live
            // until the stream is written.
            Bytes storage;
            const std::span<const uint8_t> bytes = StreamBytes(mod, storage, compressed);
            out_.CheckRoom(bytes.size() + 4096);
            WriteReplacedStream(out_, n, e.Generation, mod.PreviousDict.get(), bytes, compressed);
            TakeRecords();
            return;
        }
        if (auto it = objectByNumber_.find(n); it != objectByNumber_.end()) {
            WriteModifiedObject(n, e.Generation, *it->second);
            return;
        }

        if (e.ObjStmNumber < 1 && rebuild_) {
            // The bytes at the offset may not be the object as read (a
            // repaired number, a stream whose /Length was wrong): written
            // from the object itself.
            PdfObjPtr obj = doc_.ResolveObject(PdfRef(n, e.Generation));
            // A number left out here has no slot in offsets_, so the new table never gives it as
            // in use.
            if (!obj || IsXrefStreamObject(obj)) return;
            out_.BeginObject(n, e.Generation);
            TakeRecords();
            AppendObjectBody(out_, obj);
            out_.EndObject();
            out_.CheckRoom(0);
            return;
        }
        if (e.ObjStmNumber < 1) {
            const std::span<const uint8_t> data(doc_.Data);
            // An offset outside the data gives nothing to copy, and the number is left without a
            // slot.
            if (e.Offset < 1 || e.Offset >= static_cast<int64_t>(data.size())) return;
            // Searched once, on the first object that is copied, and kept for all later ones.
            if (lastEndstream_ == kUnknown) lastEndstream_ = LastIndexOf(data, "endstream");
            const int64_t end = ObjectEnd(data, e.Offset, lastEndstream_);
            out_.CheckRoom(static_cast<size_t>(end - e.Offset) + 1);
            // The copied bytes begin with the object's own header, so only the position is
            // recorded and BeginObject is not used. It must come before Append, while the position
            // is still the object's start.
            out_.Record(n, e.Generation);
            TakeRecords();
            out_.Append(data.subspan(static_cast<size_t>(e.Offset),
                                     static_cast<size_t>(end - e.Offset)));
            // ObjectEnd stops right after "endobj", so a line break is normally added to keep the
            // next object apart; the extra byte in CheckRoom above is for it.
            if (end > e.Offset && data[static_cast<size_t>(end - 1)] != '\n') out_.Append("\n");
            return;
        }

        // Objects inside an object stream have generation 0 by definition, whatever the entry
        // says.
        PdfObjPtr obj = doc_.ResolveObject(PdfRef(n, 0));
        if (!obj) return;
        if (Is<PdfStream>(obj)) {
            // Not stored in an object stream in a sound file; written with its data.
            out_.BeginObject(n, 0);
            AppendObjectBody(out_, obj);
            out_.EndObject();
        } else {
            out_.WriteObject(n, 0, obj.get());
        }
        TakeRecords();
        out_.CheckRoom(0);
    }

    // For a number already in the document the caller passes the table's generation; only added
    // objects use the one in the modification. The size of the body is not known beforehand, so
    // the room is checked afterwards.
    void WriteModifiedObject(int64_t number, int32_t generation, const ObjectModification& mod) {
        out_.BeginObject(number, generation);
        TakeRecords();
        AppendObjectBody(out_, mod.Object);
        out_.EndObject();
        out_.CheckRoom(0);
    }

    // Differs from -1, which means that the search was made and found no "endstream".
    static constexpr int64_t kUnknown = -2;

    PdfDocument& doc_;
    const std::vector<ObjectModification>* objectMods_;
    // True: objects outside object streams are written anew from their parsed form. False: their
    // bytes are copied as they stand, which is always the case for an encrypted document.
    bool rebuild_;
    int64_t lastEndstream_ = kUnknown;
    std::unordered_map<int32_t, const StreamModification*> streamByNumber_;
    std::unordered_map<int32_t, const ObjectModification*> objectByNumber_;
    std::vector<const StreamModification*> pageMods_;
    PdfFileSink* file_;
    PdfOutput out_;
    size_t taken_ = 0;
    // Ordered by number, so the last key is the highest. It also tells Write which modifications
    // are already written.
    PdfRewriter::OffsetMap offsets_;
};

}  // namespace

Bytes PdfRewriter::WriteFull(PdfDocument& document,
                             const std::vector<StreamModification>& modifications) {
    // Without modifications the input bytes are returned unchanged, not rewritten.
    if (modifications.empty()) return document.Data;
    return FullWriter(document, modifications, nullptr).Write();
}

Bytes PdfRewriter::RewriteWhole(PdfDocument& document) {
    // Must come before the writer runs, since Write goes through the document's Xref() and would
    // miss entries adopted later. Unlike WriteFull, this rewrites even when nothing is modified.
    document.AdoptRecoveredEntries();
    static const std::vector<StreamModification> none;
    return FullWriter(document, none, nullptr).Write();
}

Bytes PdfRewriter::WriteFullWithObjectMods(
    PdfDocument& document, const std::vector<StreamModification>& streamModifications,
    const std::vector<ObjectModification>& objectModifications) {
    if (streamModifications.empty() && objectModifications.empty()) return document.Data;
    return FullWriter(document, streamModifications, &objectModifications).Write();
}

void PdfRewriter::WriteFullFile(const std::string& path, PdfDocument& document,
                                const std::vector<StreamModification>& streamModifications,
                                const std::vector<ObjectModification>* objectModifications) {
    PdfFileSink file(path);
    if (streamModifications.empty() && (!objectModifications || objectModifications->empty())) {
        file.Write(document.Data);
        file.Commit();
        return;
    }
    // Write commits the sink itself, and its empty result is dropped.
    FullWriter(document, streamModifications, objectModifications, &file).Write();
}

// Returns the highest number in the table, from which the caller derives Size.
int64_t PdfRewriter::WriteXrefTable(PdfOutput& output, const OffsetMap& offsets) {
    const int64_t m = offsets.empty() ? 0 : std::max<int64_t>(0, offsets.rbegin()->first);
    output.Append("xref\n");
    auto line = [&](int64_t n, const XrefSlot* slot) {
        // A number without a body becomes a free entry with next-free 0 and generation 65535, the
        // same line as entry 0.
        if (n == 0 || !slot)
            output.AppendXrefLine(0, 65535, false);
        else
            output.AppendXrefLine(slot->Offset, slot->Generation, true);
    };
    // Counts the unused numbers. Ten objects with 1000000 as the highest leave 999990 gaps and
    // take the sparse form; with 12 as the highest they get one section of 13 lines.
    if (m - static_cast<int64_t>(offsets.size()) > 99999) {
        // Sparse: one subsection per run of written numbers, 0 included.
        std::vector<PdfWrittenObject> numbers;
        numbers.reserve(offsets.size() + 1);
        if (!offsets.count(0)) numbers.push_back(PdfWrittenObject{0, 0, 0});
        for (const auto& entry : offsets) numbers.push_back(PdfWrittenObject{0, entry.first, 0});
        PdfOutput::SortByNumber(numbers);
        // Numbers 0, 1, 2, 7, 8 give two subsections, "0 3" and "7 2".
        for (const auto& [first, count] : PdfOutput::Runs(numbers)) {
            output.AppendXrefSubsection(numbers[first].ObjectNumber, static_cast<int64_t>(count));
            for (size_t i = first; i < first + count; ++i) {
                const int64_t n = numbers[i].ObjectNumber;
                line(n, n == 0 ? nullptr : &offsets.at(n));
            }
        }
        return m;
    }
    output.AppendXrefSubsection(0, m + 1);
    line(0, nullptr);
    // The iterator moves along with n, which saves a lookup per number. With objects 1 and 3 the
    // section is "0 4" and its lines are free, 1, free, 3.
    auto it = offsets.upper_bound(0);
    for (int64_t n = 1; n <= m; ++n) {
        if (it != offsets.end() && it->first == n) {
            line(n, &it->second);
            ++it;
        } else {
            line(n, nullptr);
        }
    }
    return m;
}

int64_t PdfRewriter::WriteXrefTable(std::string& output, const OffsetMap& offsets) {
    RewriterParts::BorrowedOutput borrowed(output);
    return WriteXrefTable(borrowed.Out(), offsets);
}

int64_t PdfRewriter::FindObjectEnd(std::span<const uint8_t> data, int64_t start) {
    // No last "endstream" is known here, so the largest value keeps the shortcut from applying and
    // each "stream" found is followed by a search.
    return ObjectEnd(data, start, INT64_MAX);
}

int64_t PdfRewriter::IndexOf(std::span<const uint8_t> data, int64_t start,
                             std::string_view keyword) {
    return IndexWithin(data, start, static_cast<int64_t>(data.size()), keyword);
}

}  // namespace Vorn::Pagewright::Engine
