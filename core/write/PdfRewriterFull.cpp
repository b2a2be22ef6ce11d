// Full rewrite: every object of the document once more into a new file with
// one classic cross-reference table and no /Prev.

#include <algorithm>
#include <climits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/document/PdfDocument.h"
#include "core/objects/PdfNull.h"
#include "core/support/Exceptions.h"
#include "core/support/Numbers.h"
#include "core/write/PdfRewriter.h"
#include "core/write/RewriterParts.h"

namespace Vorn::Pagewright::Engine {

namespace {

using namespace RewriterParts;

// The new file is one in-memory buffer; like any such buffer it holds at most
// 2^31 - 1 bytes. Entries that point into one large object many times could
// otherwise make the copy grow without bound.
constexpr size_t kMaxOutputSize = INT32_MAX;

void EnsureRoom(const std::string& out, size_t add) {
    if (add > kMaxOutputSize || out.size() > kMaxOutputSize - add)
        throw IOException("Stream was too long.");
}

constexpr char kBinaryComment[] = "\x25\xE2\xE3\xCF\xD3\x0A";
constexpr char kFreeLine[] = "0000000000 65535 f \n";

void AppendObjectHeader(std::string& out, int64_t number, int32_t generation) {
    Numbers::AppendInt(out, number);
    out += ' ';
    Numbers::AppendInt(out, generation);
    out += " obj\n";
}

void AppendInUseLine(std::string& out, const PdfRewriter::XrefSlot& slot) {
    out += Numbers::FormatIntPadded(slot.Offset, 10);
    out += ' ';
    out += Numbers::FormatIntPadded(slot.Generation, 5);
    out += " n \n";
}

// Search within data[start, end) for keyword; -1 when absent.
int64_t IndexWithin(std::span<const uint8_t> data, int64_t start, int64_t end,
                    std::string_view keyword) {
    const int64_t size = static_cast<int64_t>(data.size());
    end = std::min(end, size);
    if (start < 0) start = 0;
    if (start >= end) return -1;
    std::string_view hay(reinterpret_cast<const char*>(data.data()) + start,
                         static_cast<size_t>(end - start));
    const size_t at = hay.find(keyword);
    return at == std::string_view::npos ? -1 : start + static_cast<int64_t>(at);
}

// End of the object at start. "stream" counts only before the object's own
// "endobj"; a stream's data is skipped up to its "endstream" so that "endobj"
// inside the data does not end the object. lastEndstream (the last
// "endstream" of the data) spares the scan when none follows.
int64_t ObjectEnd(std::span<const uint8_t> data, int64_t start, int64_t lastEndstream) {
    const int64_t size = static_cast<int64_t>(data.size());
    const int64_t o = IndexWithin(data, start, size, "endobj");
    const int64_t s = IndexWithin(data, start, o < 0 ? size : o, "stream");
    int64_t e = o;
    if (s >= 0 && s <= lastEndstream) {
        const int64_t t = IndexWithin(data, s, size, "endstream");
        if (t >= 0) e = IndexWithin(data, t + 9, size, "endobj");
    }
    return e >= 0 ? e + 6 : size;
}

int64_t LastIndexOf(std::span<const uint8_t> data, std::string_view keyword) {
    std::string_view hay(reinterpret_cast<const char*>(data.data()), data.size());
    const size_t at = hay.rfind(keyword);
    return at == std::string_view::npos ? -1 : static_cast<int64_t>(at);
}

class FullWriter {
public:
    FullWriter(PdfDocument& document, const std::vector<StreamModification>& streamMods,
               const std::vector<ObjectModification>* objectMods)
        : doc_(document), objectMods_(objectMods) {
        for (const StreamModification& mod : streamMods) {
            if (mod.StreamRef)
                streamByNumber_[mod.StreamRef->ObjectNumber] = &mod;
            else if (mod.PageRef)
                pageMods_.push_back(&mod);
        }
        if (objectMods_) {
            for (const ObjectModification& mod : *objectMods_) {
                if (!mod.Object) ThrowNullReference();
                objectByNumber_[mod.ObjectNumber] = &mod;
            }
        }
    }

    Bytes Write() {
        out_ += "%PDF-";
        out_ += doc_.Version;
        out_ += '\n';
        out_.append(kBinaryComment, sizeof kBinaryComment - 1);

        std::vector<PdfCrossRefEntry> entries;
        std::unordered_set<int32_t> objectStreams;
        for (const auto& [number, entry] : doc_.Xref) {
            if (!entry.InUse || number <= 0) continue;
            PdfCrossRefEntry e = entry;
            e.ObjectNumber = number;
            entries.push_back(e);
            if (e.ObjStmNumber > 0) objectStreams.insert(e.ObjStmNumber);
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const PdfCrossRefEntry& a, const PdfCrossRefEntry& b) {
                             return a.ObjectNumber < b.ObjectNumber;
                         });

        for (const PdfCrossRefEntry& e : entries) WriteEntry(e, objectStreams);

        if (objectMods_) {
            for (const ObjectModification& mod : *objectMods_) {
                if (offsets_.count(mod.ObjectNumber)) continue;
                Record(mod.ObjectNumber, mod.Generation);
                WriteModifiedObject(mod.ObjectNumber, mod.Generation, mod);
            }
        }

        int64_t next = offsets_.empty() ? 1 : offsets_.rbegin()->first + 1;
        for (const StreamModification* mod : pageMods_) {
            if (!IsWritablePageModification(*mod)) continue;
            EnsureRoom(out_, mod->Data.size() + 4096);
            int64_t streamOffset = 0, pageOffset = 0;
            AppendPageContent(out_, next, *mod, objectMods_ != nullptr, streamOffset, pageOffset);
            offsets_[next] = PdfRewriter::XrefSlot{streamOffset, 0};
            offsets_[mod->PageRef->ObjectNumber] =
                PdfRewriter::XrefSlot{pageOffset, mod->PageRef->Generation};
            ++next;
        }

        const int64_t xrefPos = static_cast<int64_t>(out_.size());
        const int64_t m = PdfRewriter::WriteXrefTable(out_, offsets_);
        out_ += "trailer\n<<\n/Size ";
        Numbers::AppendInt(out_, m + 1);
        out_ += '\n';
        CarryTrailerEntry("Root", "/Root ");
        CarryTrailerEntry("Info", "/Info ");
        CarryTrailerEntry("ID", "/ID ");
        if (doc_.IsEncrypted) CarryTrailerEntry("Encrypt", "/Encrypt ");
        out_ += ">>\nstartxref\n";
        Numbers::AppendInt(out_, xrefPos);
        out_ += "\n%%EOF\n";
        return Bytes(out_.begin(), out_.end());
    }

private:
    void Record(int64_t number, int32_t generation) {
        offsets_[number] = PdfRewriter::XrefSlot{static_cast<int64_t>(out_.size()), generation};
    }

    void WriteEntry(const PdfCrossRefEntry& e, const std::unordered_set<int32_t>& objectStreams) {
        const int32_t n = e.ObjectNumber;
        if (objectStreams.count(n)) return;

        if (auto it = streamByNumber_.find(n); it != streamByNumber_.end()) {
            const StreamModification& mod = *it->second;
            bool compressed = false;
            Bytes storage;
            const std::span<const uint8_t> bytes = StreamBytes(mod, storage, compressed);
            EnsureRoom(out_, bytes.size() + 4096);
            Record(n, e.Generation);
            AppendReplacedStream(out_, n, e.Generation, mod.PreviousDict.get(), bytes, compressed);
            return;
        }
        if (auto it = objectByNumber_.find(n); it != objectByNumber_.end()) {
            Record(n, e.Generation);
            WriteModifiedObject(n, e.Generation, *it->second);
            return;
        }

        if (e.ObjStmNumber < 1) {
            const std::span<const uint8_t> data(doc_.Data);
            if (e.Offset < 1 || e.Offset >= static_cast<int64_t>(data.size())) return;
            if (lastEndstream_ == kUnknown) lastEndstream_ = LastIndexOf(data, "endstream");
            const int64_t end = ObjectEnd(data, e.Offset, lastEndstream_);
            EnsureRoom(out_, static_cast<size_t>(end - e.Offset) + 1);
            Record(n, e.Generation);
            AppendBytes(out_, data.subspan(static_cast<size_t>(e.Offset),
                                           static_cast<size_t>(end - e.Offset)));
            if (end > e.Offset && data[static_cast<size_t>(end - 1)] != '\n') out_ += '\n';
            return;
        }

        PdfObjPtr obj = doc_.ResolveObject(PdfRef(n, 0));
        if (!obj) return;
        Record(n, 0);
        Numbers::AppendInt(out_, n);
        out_ += " 0 obj\n";
        if (Is<PdfStream>(obj)) {
            // Not stored in an object stream in a sound file; written with its data.
            PdfRewriter::WriteStreamObject(out_, obj);
            out_ += "endobj\n";
        } else {
            obj->AppendPdf(out_);
            out_ += "\nendobj\n";
        }
        EnsureRoom(out_, 0);
    }

    void WriteModifiedObject(int64_t number, int32_t generation, const ObjectModification& mod) {
        AppendObjectHeader(out_, number, generation);
        PdfRewriter::WriteStreamObject(out_, mod.Object);
        out_ += "endobj\n";
        EnsureRoom(out_, 0);
    }

    void CarryTrailerEntry(const char* key, const char* label) {
        if (!doc_.Trailer) return;
        PdfObjPtr v = doc_.Trailer->Get(key);
        if (!v || Is<PdfNull>(v)) return;
        out_ += label;
        v->AppendPdf(out_);
        out_ += '\n';
    }

    static constexpr int64_t kUnknown = -2;

    PdfDocument& doc_;
    const std::vector<ObjectModification>* objectMods_;
    int64_t lastEndstream_ = kUnknown;
    std::unordered_map<int32_t, const StreamModification*> streamByNumber_;
    std::unordered_map<int32_t, const ObjectModification*> objectByNumber_;
    std::vector<const StreamModification*> pageMods_;
    PdfRewriter::OffsetMap offsets_;
    std::string out_;
};

}  // namespace

Bytes PdfRewriter::WriteFull(PdfDocument& document,
                             const std::vector<StreamModification>& modifications) {
    if (modifications.empty()) return document.Data;
    return FullWriter(document, modifications, nullptr).Write();
}

Bytes PdfRewriter::WriteFullWithObjectMods(
    PdfDocument& document, const std::vector<StreamModification>& streamModifications,
    const std::vector<ObjectModification>& objectModifications) {
    if (streamModifications.empty() && objectModifications.empty()) return document.Data;
    return FullWriter(document, streamModifications, &objectModifications).Write();
}

int64_t PdfRewriter::WriteXrefTable(std::string& output, const OffsetMap& offsets) {
    const int64_t m = offsets.empty() ? 0 : std::max<int64_t>(0, offsets.rbegin()->first);
    output += "xref\n";
    if (m - static_cast<int64_t>(offsets.size()) > 99999) {
        // Sparse: one subsection per run of written numbers, 0 included.
        std::vector<int64_t> numbers;
        numbers.reserve(offsets.size() + 1);
        if (!offsets.count(0)) numbers.push_back(0);
        for (const auto& entry : offsets) numbers.push_back(entry.first);
        std::sort(numbers.begin(), numbers.end());
        for (size_t i = 0; i < numbers.size();) {
            size_t j = i + 1;
            while (j < numbers.size() && numbers[j] == numbers[j - 1] + 1) ++j;
            Numbers::AppendInt(output, numbers[i]);
            output += ' ';
            Numbers::AppendInt(output, static_cast<int64_t>(j - i));
            output += '\n';
            for (; i < j; ++i) {
                if (numbers[i] == 0)
                    output += kFreeLine;
                else
                    AppendInUseLine(output, offsets.at(numbers[i]));
            }
        }
        return m;
    }
    output += "0 ";
    Numbers::AppendInt(output, m + 1);
    output += '\n';
    output += kFreeLine;
    auto it = offsets.upper_bound(0);
    for (int64_t n = 1; n <= m; ++n) {
        if (it != offsets.end() && it->first == n) {
            AppendInUseLine(output, it->second);
            ++it;
        } else {
            output += kFreeLine;
        }
    }
    return m;
}

int64_t PdfRewriter::FindObjectEnd(std::span<const uint8_t> data, int64_t start) {
    return ObjectEnd(data, start, INT64_MAX);
}

int64_t PdfRewriter::IndexOf(std::span<const uint8_t> data, int64_t start,
                             std::string_view keyword) {
    return IndexWithin(data, start, static_cast<int64_t>(data.size()), keyword);
}

}  // namespace Vorn::Pagewright::Engine
