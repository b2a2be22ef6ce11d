// Reconstruction of a damaged file's cross-reference table: one forward scan
// of the bytes for "n g obj" headers and trailer dictionaries (stream data
// skipped), then object streams, cross-reference stream dictionaries and
// catalogs found among the objects. Linear in the file size: the scan only
// moves forward, every object is parsed within the bytes up to the next
// header, and every trailer within a window that later ones do not re-read.

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>

#include "core/document/PdfDocument.h"
#include "core/support/Numbers.h"
#include "core/syntax/PdfParser.h"
#include "core/syntax/PdfTokenizer.h"

namespace Vorn::Pagewright::Engine {

// What the loader had before trying a reconstruction.
struct PdfDocument::LoadState {
    std::shared_ptr<PdfDict> trailer;
    XrefMap xref;
    ObjectMap cache;
    InsertionOrderedMap<int32_t, std::shared_ptr<ObjStmData>> objStmCache;
    bool isEncrypted = false;
    bool usesXrefStream = false;
    std::shared_ptr<ObjectDecryptor> decryptor;
    bool wholeWrite = false;
    bool numbersRepaired = false;
    XrefMap recovered;
};

struct PdfDocument::RepairScan {
    struct Header {
        int64_t offset;
        int32_t number;
        int32_t generation;
    };
    // In file order.
    std::vector<Header> headers;
    // Positions just after each "trailer" keyword, in file order.
    std::vector<int64_t> trailers;
};

namespace {

bool IsSpace(uint8_t c) { return PdfTokenizer::IsWhitespace(c); }
bool IsBoundary(uint8_t c) { return PdfTokenizer::IsWhitespace(c) || PdfTokenizer::IsDelimiter(c); }

bool At(std::span<const uint8_t> data, size_t i, std::string_view word) {
    return i + word.size() <= data.size() && std::memcmp(data.data() + i, word.data(), word.size()) == 0;
}

// The next position of a word at or after a point, remembered so that
// repeated questions cost one pass over the data in all.
class NextOccurrence {
public:
    NextOccurrence(std::span<const uint8_t> data, std::string_view word) : data_(data), word_(word) {}
    std::optional<size_t> From(size_t from) {
        if (searched_ && (!found_ || *found_ >= from) && from >= searchedFrom_) return found_;
        searched_ = true;
        searchedFrom_ = from;
        found_.reset();
        if (from < data_.size()) {
            const void* hit = memmem(data_.data() + from, data_.size() - from, word_.data(), word_.size());
            if (hit) found_ = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data_.data());
        }
        return found_;
    }

private:
    std::span<const uint8_t> data_;
    std::string_view word_;
    bool searched_ = false;
    size_t searchedFrom_ = 0;
    std::optional<size_t> found_;
};

// Digits ending just before `end` (at most 10), preceded by white space or
// a delimiter or the start of the data; their value, and their start.
std::optional<std::pair<int32_t, size_t>> DigitsBefore(std::span<const uint8_t> data, size_t end) {
    size_t begin = end;
    while (begin > 0 && end - begin < 10 && data[begin - 1] >= '0' && data[begin - 1] <= '9') --begin;
    if (begin == end) return std::nullopt;
    if (begin > 0 && !IsBoundary(data[begin - 1])) return std::nullopt;
    int32_t value = 0;
    std::string_view text(reinterpret_cast<const char*>(data.data() + begin), end - begin);
    if (!Numbers::TryParseInt32(text, value)) return std::nullopt;
    return std::make_pair(value, begin);
}

// At most this much white space is looked at between header tokens.
constexpr size_t kHeaderSpace = 64;

size_t SpaceBefore(std::span<const uint8_t> data, size_t end) {
    size_t begin = end;
    while (begin > 0 && end - begin < kHeaderSpace && IsSpace(data[begin - 1])) --begin;
    return begin;
}

bool HasType(const PdfObjPtr& obj, const char* type) {
    std::shared_ptr<PdfDict> dict = As<PdfDict>(obj);
    if (!dict)
        if (auto stream = As<PdfStream>(obj)) dict = stream->Dict;
    return dict && dict->GetName("Type") == type;
}

}  // namespace

PdfDocument::RepairScan PdfDocument::ScanFile() const {
    RepairScan scan;
    const std::span<const uint8_t> data(Data.data(), Data.size());
    const size_t n = data.size();
    NextOccurrence endstream(data, "endstream");
    NextOccurrence endobj(data, "endobj");
    size_t i = 0;
    while (i < n) {
        const uint8_t c = data[i];
        if (c == 'o' && At(data, i, "obj") && (i + 3 == n || IsBoundary(data[i + 3]))) {
            // "number generation obj", read backwards.
            size_t genEnd = SpaceBefore(data, i);
            auto gen = genEnd < i ? DigitsBefore(data, genEnd) : std::nullopt;
            if (gen) {
                size_t numEnd = SpaceBefore(data, gen->second);
                auto num = numEnd < gen->second ? DigitsBefore(data, numEnd) : std::nullopt;
                if (num && num->first > 0 && scan.headers.size() < Limits::kMaxRepairObjects)
                    scan.headers.push_back({static_cast<int64_t>(num->second), num->first, gen->first});
            }
            i += 3;
            continue;
        }
        if (c == 't' && At(data, i, "trailer") && (i == 0 || IsBoundary(data[i - 1])) &&
            (i + 7 == n || IsBoundary(data[i + 7]))) {
            if (scan.trailers.size() >= 2 * Limits::kMaxRepairTrailers)
                scan.trailers.erase(scan.trailers.begin(), scan.trailers.begin() + Limits::kMaxRepairTrailers);
            scan.trailers.push_back(static_cast<int64_t>(i + 7));
            i += 7;
            continue;
        }
        if (c == 's' && At(data, i, "stream") && i > 0 && (IsSpace(data[i - 1]) || data[i - 1] == '>') &&
            i + 6 < n && (data[i + 6] == '\r' || data[i + 6] == '\n')) {
            // Stream data is passed over up to its "endstream", unless an
            // "endobj" comes first (a stream cut short).
            std::optional<size_t> end = endstream.From(i + 6);
            std::optional<size_t> obj = endobj.From(i + 6);
            if (end && (!obj || *end < *obj)) {
                i = *end + 9;
                continue;
            }
            i += 6;
            continue;
        }
        ++i;
    }
    return scan;
}

PdfObjPtr PdfDocument::ParseRepairObject(int64_t offset, int64_t end, bool dictOnly) const {
    try {
        if (end > static_cast<int64_t>(Data.size())) end = static_cast<int64_t>(Data.size());
        if (offset < 0 || offset >= end || end > INT32_MAX) return nullptr;
        PdfTokenizer t(std::span<const uint8_t>(Data.data(), static_cast<size_t>(end)), static_cast<int32_t>(offset));
        t.NextToken();
        t.NextToken();
        if (!t.NextToken().Is(PdfTokenType::Keyword, "obj")) return nullptr;
        PdfParser parser(t);
        parser.Owner = Data.Owner();
        if (!dictOnly) return parser.ParseIndirectObject();
        PdfObjPtr obj = parser.ParseObject(t.NextToken());
        if (!Is<PdfDict>(obj)) return nullptr;
        int32_t save = t.Position;
        if (t.NextToken().Is(PdfTokenType::Keyword, "stream")) {
            // A stream's dictionary, data left unread.
            t.Position = save;
            return MakeObj<PdfStream>(As<PdfDict>(obj), Bytes{}, 0);
        }
        return obj;
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool PdfDocument::ReconstructXref() {
    RepairScan scan = ScanFile();
    if (scan.headers.empty()) return false;
    const int64_t fileEnd = static_cast<int64_t>(Data.size());

    // The last definition of a number wins; definedAt remembers where.
    XrefMap table;
    InsertionOrderedMap<int32_t, int64_t> definedAt;
    for (const auto& h : scan.headers) {
        table.Set(h.number, PdfCrossRefEntry::InFile(h.number, h.offset, h.generation));
        definedAt.Set(h.number, h.offset);
    }

    // Each winning object's dictionary, read within the bytes up to the next
    // header: cross-reference streams (trailer candidates), object streams
    // and catalogs.
    struct Candidate {
        int64_t position;
        std::shared_ptr<PdfDict> dict;
        bool fromStream;
    };
    std::vector<Candidate> candidates;
    std::vector<std::pair<int32_t, int64_t>> objectStreams;
    std::vector<int32_t> catalogs;
    for (size_t k = 0; k < scan.headers.size(); ++k) {
        const auto& h = scan.headers[k];
        if (table.Find(h.number)->Offset != h.offset) continue;
        int64_t end = k + 1 < scan.headers.size() ? scan.headers[k + 1].offset : fileEnd;
        PdfObjPtr obj = ParseRepairObject(h.offset, end, true);
        if (auto stream = As<PdfStream>(obj)) {
            if (HasType(stream, "XRef")) {
                auto copy = MakeObj<PdfDict>();
                copy->Entries = stream->Dict->Entries;
                candidates.push_back({h.offset, copy, true});
            } else if (HasType(stream, "ObjStm")) {
                objectStreams.emplace_back(h.number, h.offset);
            }
        } else if (HasType(obj, "Catalog")) {
            catalogs.push_back(h.number);
        }
    }

    // Classic trailer dictionaries; one that runs on swallows the trailers
    // inside it.
    int64_t parsedUntil = 0;
    for (int64_t at : scan.trailers) {
        if (at < parsedUntil) continue;
        int64_t end = std::min(fileEnd, at + Limits::kRepairTrailerWindow);
        if (end > INT32_MAX) break;
        PdfTokenizer t(std::span<const uint8_t>(Data.data(), static_cast<size_t>(end)), static_cast<int32_t>(at));
        try {
            PdfParser parser(t);
            if (auto dict = As<PdfDict>(parser.ParseObject(t.NextToken()))) candidates.push_back({at, dict, false});
        } catch (const std::exception&) {
            // Not a dictionary: no candidate.
        }
        parsedUntil = t.Position;
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.position < b.position; });

    xref_ = std::move(table);
    ClearCaches();

    // Objects of object streams, unless defined later in the file.
    for (const auto& [number, offset] : objectStreams) {
        auto stream = As<PdfStream>(ResolveObject(number));
        if (!stream) continue;
        std::shared_ptr<const ObjStmData> data = GetObjStmData(number, stream);
        if (!data || !data->ok) continue;
        for (size_t index = 0; index < data->pairs.size(); ++index) {
            const int32_t member = data->pairs[index].first;
            if (member <= 0 || member == number) continue;
            const int64_t* at = definedAt.Find(member);
            if (at && *at > offset) continue;
            if (!at && xref_.size() >= Limits::kMaxRepairObjects) continue;
            PdfCrossRefEntry e;
            e.ObjectNumber = member;
            e.ObjStmNumber = number;
            e.IndexInObjStm = static_cast<int32_t>(index);
            e.InUse = true;
            xref_.Set(member, e);
            definedAt.Set(member, offset);
            objectCache_.Remove(member);
        }
    }

    // The newest trailer whose /Root is a dictionary.
    for (size_t k = candidates.size(); k-- > 0;) {
        auto root = candidates[k].dict->GetRef("Root");
        if (!root || !As<PdfDict>(ResolveObject(*root))) continue;
        trailer_ = candidates[k].dict;
        UsesXrefStream = candidates[k].fromStream;
        return true;
    }

    // Else the last catalog, one with /Pages first; those in object streams
    // count too.
    for (const auto& [number, entry] : xref_)
        if (entry.ObjStmNumber != 0 && HasType(ResolveObject(number), "Catalog")) catalogs.push_back(number);
    std::optional<int32_t> chosen;
    int64_t chosenAt = -1;
    bool chosenHasPages = false;
    for (int32_t number : catalogs) {
        auto catalog = As<PdfDict>(ResolveObject(number));
        if (!catalog) continue;
        const bool hasPages = catalog->ContainsKey("Pages");
        const int64_t at = *definedAt.Find(number);
        if (chosen && (chosenHasPages && !hasPages)) continue;
        if (chosen && hasPages == chosenHasPages && at < chosenAt) continue;
        chosen = number;
        chosenAt = at;
        chosenHasPages = hasPages;
    }
    if (!chosen) return false;
    const PdfCrossRefEntry entry = *xref_.Find(*chosen);
    auto trailer = MakeObj<PdfDict>();
    if (!candidates.empty()) trailer->Entries = candidates.back().dict->Entries;
    trailer->Set("Root", MakeObj<PdfRef>(*chosen, entry.Generation));
    trailer_ = trailer;
    UsesXrefStream = !candidates.empty() && candidates.back().fromStream;
    return true;
}

bool PdfDocument::TryReconstruction(const Unlock& unlock) {
    LoadState saved{trailer_, std::move(xref_), std::move(objectCache_), std::move(objStmCache_),
                    IsEncrypted, UsesXrefStream, decryptor_, wholeWrite_, numbersRepaired_,
                    std::move(recovered_)};
    auto restore = [&]() {
        trailer_ = saved.trailer;
        xref_ = std::move(saved.xref);
        objectCache_ = std::move(saved.cache);
        objStmCache_ = std::move(saved.objStmCache);
        IsEncrypted = saved.isEncrypted;
        UsesXrefStream = saved.usesXrefStream;
        decryptor_ = saved.decryptor;
        wholeWrite_ = saved.wholeWrite;
        numbersRepaired_ = saved.numbersRepaired;
        recovered_ = std::move(saved.recovered);
        Pages.clear();
        return false;
    };
    xref_.Clear();
    recovered_.Clear();
    objectCache_.Clear();
    objStmCache_.Clear();
    Pages.clear();
    decryptor_ = nullptr;
    IsEncrypted = false;
    trailer_ = MakeObj<PdfDict>();
    try {
        if (!ReconstructXref()) return restore();
        OpenAndBuildPages(unlock);
    } catch (const std::exception&) {
        return restore();
    }
    // A rebuilt table that finds the document encrypted is kept too: the
    // chain's reading (no pages, and an /Encrypt it could not resolve) would
    // treat the file as plain.
    if (pagesFound_ || IsLocked()) {
        wholeWrite_ = true;
        return true;
    }
    return restore();
}

const PdfDocument::XrefMap& PdfDocument::ScanTable() {
    if (!scanTable_) {
        scanTable_.emplace();
        for (const auto& h : ScanFile().headers)
            scanTable_->Set(h.number, PdfCrossRefEntry::InFile(h.number, h.offset, h.generation));
    }
    return *scanTable_;
}

void PdfDocument::AdoptRecoveredEntries() {
    SettleMend();
    // Nothing to adopt leaves the map, and the page list it gives, as they are.
    if (recovered_.empty()) return;
    Pages.Fill();
    for (const auto& [number, entry] : recovered_) xref_.Set(number, entry);
    recovered_.Clear();
}

}  // namespace Vorn::Pagewright::Engine
