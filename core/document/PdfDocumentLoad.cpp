// Loading: header, startxref, the chain of cross-reference sections (classic
// tables, streams, hybrid /XRefStm files, /Prev chains), encryption and the
// repair of shifted object numbers.

#include <algorithm>
#include <cstring>
#include <exception>
#include <span>
#include <unordered_set>

#include "core/document/PdfDocument.h"
#include "core/support/BigEndianReader.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/support/Wrap.h"
#include "core/syntax/PdfParser.h"
#include "core/syntax/PdfTokenizer.h"

namespace Vorn::Pagewright::Engine {

namespace {

constexpr std::string_view kStartXref = "startxref";
constexpr size_t kStartXrefWindow = 1024;
constexpr size_t kHeaderWindow = 20;

bool IsInt(const PdfObjPtr& obj) { return Is<PdfInt>(obj); }

int32_t Int32Of(const PdfObjPtr& obj) { return Wrap::Low32(As<PdfInt>(obj)->Value); }

bool IsDigits(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] < '0' || p[i] > '9') return false;
    return true;
}

int64_t DigitsValue(const uint8_t* p, size_t n) {
    int64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
    return v;
}

// A table row in its usual form, "oooooooooo ggggg n" (or f) followed by
// white space, read without the tokenizer: the row the tokens would give.
// False, with the position unchanged past white space, for any other form.
bool ReadPlainRow(PdfTokenizer& t, int64_t& offset, int32_t& generation, bool& inUse) {
    t.SkipWhitespaceAndComments();
    const int64_t at = t.Position;
    if (at < 0 || at + 18 >= t.Length()) return false;
    const uint8_t* p = t.Data.data() + at;
    if (!IsDigits(p, 10) || p[10] != ' ' || !IsDigits(p + 11, 5) || p[16] != ' ') return false;
    if ((p[17] != 'n' && p[17] != 'f') || !PdfTokenizer::IsWhitespace(p[18])) return false;
    offset = DigitsValue(p, 10);
    generation = static_cast<int32_t>(DigitsValue(p + 11, 5));
    inUse = p[17] == 'n';
    t.Position = static_cast<int32_t>(at + 18);
    return true;
}

}  // namespace

// The file read forward from positions for loading: the data in place, or,
// for a document that loads by range, a bounded buffer of the file read by
// range and moved along as the reading goes on, so that a table of many rows
// faults no page of the mapping in (a fault maps the page-cache pages around
// it too). Run reads one piece of syntax: again over a larger window when it
// ran to the window's end, so that it reads as it would over the whole data.
class FileWindow {
public:
    FileWindow(const InputBytes& data, bool byRange)
        : data_(data),
          byRange_(byRange),
          end_(std::min<int64_t>(static_cast<int64_t>(data.size()), INT32_MAX)),
          t_(byRange ? std::span<const uint8_t>() : data.Span()) {}

    // The bytes a tokenizer over the whole data reads.
    int64_t End() const { return end_; }
    // The file position of the tokenizer's position.
    int64_t At(int32_t position) const { return base_ + position; }

    // Calls read with the tokenizer at file position at (0 <= at <= End());
    // read may run again, so it only sets what it answers. Returns the file
    // position read left the tokenizer at.
    template <class Read>
    int64_t Run(int64_t at, Read&& read) {
        if (!byRange_) {
            t_.Position = static_cast<int32_t>(at);
            read(t_);
            return t_.Position;
        }
        Ready(at);
        for (;;) {
            t_.Position = static_cast<int32_t>(at - base_);
            t_.ReachedEnd = false;
            const bool whole = !t_.Window;
            try {
                read(t_);
            } catch (const std::exception&) {
                if (whole || !t_.ReachedEnd) throw;
                Grow(at);
                continue;
            }
            if (whole || (!t_.ReachedEnd && t_.Position + kMargin <= t_.Length())) return base_ + t_.Position;
            Grow(at);
        }
    }

    // The tokenizer at file position at, the window holding kLookahead
    // bytes past it at least where the file goes on: what is read from it in
    // place must end by Limit() to read as over the whole data.
    PdfTokenizer& Ready(int64_t at) {
        if (byRange_) {
            const int64_t held = base_ + static_cast<int64_t>(bytes_.size());
            if (at < base_ || at > held || (held < end_ && held - at < kLookahead)) Fill(at, kPiece);
        }
        t_.Position = static_cast<int32_t>(at - base_);
        return t_;
    }
    int32_t Limit() const { return t_.Window ? t_.Length() - kMargin : t_.Length(); }

private:
    // A window holds this much; a piece of syntax starts with at least
    // kLookahead of it ahead, and may end no closer than kMargin to its end.
    static constexpr size_t kPiece = FileIO::kRangeReadPiece;
    static constexpr int64_t kLookahead = 4096;
    static constexpr int32_t kMargin = 64;

    void Grow(int64_t at) { Fill(at, std::max(kPiece, (bytes_.size() - static_cast<size_t>(at - base_)) * 4)); }

    void Fill(int64_t at, size_t size) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), end_ - at));
        // Room grown for one long piece is not kept for the rest.
        if (bytes_.capacity() > 4 * kPiece && n <= kPiece) Bytes().swap(bytes_);
        bytes_.resize(n);
        base_ = -1;
        if (data_.Read(static_cast<size_t>(at), bytes_.data(), n) != n)
            throw InvalidOperationException("Cannot read the file");
        base_ = at;
        t_ = PdfTokenizer(std::span<const uint8_t>(bytes_.data(), n));
        t_.Window = at + static_cast<int64_t>(n) < end_;
    }

    const InputBytes& data_;
    const bool byRange_;
    const int64_t end_;
    int64_t base_ = 0;
    Bytes bytes_;
    PdfTokenizer t_;
};

void PdfDocument::Load(const Unlock& unlock) {
    ReadHeader();
    std::exception_ptr failure;
    try {
        ReadCrossReferences();
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    if (!failure) OpenAndBuildPages(unlock);
    const bool rebuild = failure || (!pagesFound_ && !IsLocked());
    if (rebuild && TryReconstruction(unlock)) {
        lookInScan_ = true;
        return;
    }
    if (failure) {
        // Neither a header near its start nor a cross-reference pointer
        // anywhere: the file is something else altogether.
        const size_t searched = std::min(Data.size(), Limits::kHeaderSearchWindow);
        const bool header = searched >= 5 && memmem(Data.data(), searched, "%PDF-", 5);
        const bool startxref =
            !Data.empty() && memmem(Data.data(), Data.size(), kStartXref.data(), kStartXref.size());
        if (!header && !startxref)
            throw InvalidOperationException("The file is not a PDF document.");
        std::rethrow_exception(failure);
    }
    // A header after other bytes leaves readers to disagree on where the
    // offsets count from.
    if (numbersRepaired_ || headerOffset_ != 0) wholeWrite_ = true;
    lookInScan_ = true;
}

void PdfDocument::OpenAndBuildPages(const Unlock& unlock) {
    pagesFound_ = false;
    Pages.clear();
    DetectEncryption();
    if (!IsEncrypted && trailer_->GetRef("Encrypt")) {
        // The reference may resolve only under the repaired numbering; the
        // encrypted path below repairs again.
        XrefMap readMap = xref_;
        if (RepairXrefNumbers()) {
            DetectEncryption();
            xref_ = std::move(readMap);
            numbersRepaired_ = false;
            ClearCaches();
        }
    }
    if (!IsEncrypted) {
        const bool repaired = RepairXrefNumbers();
        // The probe notes whether it met an entry that misses its object.
        mend_ = MendState::Probing;
        probeMissed_ = false;
        const bool pages = ProbePages();
        mend_ = MendState::Settled;
        // A table that gives none is left to the reconstruction.
        if (!pages) return;
        // A table that gives pages but misses objects (or points beside
        // them) is mended from the scan. Whether every entry holds its
        // object is asked of the file only when one is found missing, so
        // that opening a sound file reads no more of it than it uses: the
        // mend is settled before the first object the table misses is
        // resolved and before anything reads what it decides.
        if (repaired || probeMissed_ || !ListsEveryNumber()) {
            if (MendTableFromScan()) ProbePages();
            return;
        }
        mend_ = MendState::Pending;
        return;
    }
    if (!unlock) return;
    // The repair runs before unlocking so that the objects decrypted later
    // are the ones under the repaired numbers. An unlock that fails leaves
    // the map as it was read.
    XrefMap readMap = xref_;
    const bool wholeBefore = wholeWrite_;
    bool repaired = RepairXrefNumbers();
    MendTableFromScan();
    if (unlock(*this)) {
        ProbePages();
        return;
    }
    if (repaired || wholeWrite_ != wholeBefore) {
        xref_ = std::move(readMap);
        recovered_.Clear();
        numbersRepaired_ = false;
        wholeWrite_ = wholeBefore;
        ClearCaches();
    }
}

void PdfDocument::ReadCrossReferences() {
    StartXref = FindStartXref();
    if (headerOffset_ == 0) {
        ReadXrefChain(StartXref);
        return;
    }
    // A file with bytes before its header: offsets are taken as absolute
    // first, then as counted from the header.
    std::exception_ptr absoluteFailure;
    try {
        if (ReadXrefChain(StartXref)) return;
    } catch (const std::exception&) {
        absoluteFailure = std::current_exception();
    }
    ResetCrossReferences();
    offsetShift_ = headerOffset_;
    bool read = false;
    try {
        read = ReadXrefChain(StartXref);
    } catch (const std::exception&) {
        if (!absoluteFailure) throw;
    }
    if (!read && absoluteFailure) std::rethrow_exception(absoluteFailure);
}

void PdfDocument::ResetCrossReferences() {
    trailer_ = MakeObj<PdfDict>();
    xref_.Clear();
    UsesXrefStream = false;
    xrefStmRead_.clear();
    xrefStreamsAt_.clear();
    offsetShift_ = 0;
    ClearCaches();
}

void PdfDocument::ReadHeader() {
    // The header is read where it is found, also after other bytes; the
    // version is the rest of its line within 20 bytes of the header's start.
    const size_t searched = std::min(Data.size(), Limits::kHeaderSearchWindow);
    // Loading by range, the bytes searched are read from the file.
    std::span<const uint8_t> head = Data.Span();
    Bytes read;
    if (LoadsByRange()) {
        read.resize(std::min(Data.size(), searched + kHeaderWindow));
        read.resize(Data.Read(0, read.data(), read.size()));
        head = read;
    }
    const void* found = searched >= 5 ? memmem(head.data(), searched, "%PDF-", 5) : nullptr;
    if (!found) return;
    const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(found) - head.data());
    headerOffset_ = static_cast<int64_t>(at);
    const size_t n = std::min(head.size() - at, kHeaderWindow);
    std::string line = Text::BytesToAscii(std::string_view(reinterpret_cast<const char*>(head.data() + at), n));
    std::string rest = line.substr(5);
    size_t stop = rest.find_first_of("\r\n");
    Version = stop == std::string::npos ? rest : rest.substr(0, stop);
}

int64_t PdfDocument::FindStartXref() const {
    const size_t size = Data.size();
    if (size >= kStartXref.size()) {
        size_t lowest = size > kStartXrefWindow ? size - kStartXrefWindow : 0;
        // Loading by range, the file's last bytes are read from it; what a
        // tokenizer over the whole data reads there is in them.
        std::span<const uint8_t> tail = Data.Span();
        size_t base = 0;
        Bytes read;
        if (LoadsByRange() && size <= INT32_MAX) {
            read.resize(size - lowest);
            read.resize(Data.Read(lowest, read.data(), read.size()));
            if (read.size() == size - lowest) {
                tail = read;
                base = lowest;
            }
        }
        for (size_t i = size - kStartXref.size() + 1; i-- > lowest;) {
            if (std::memcmp(tail.data() + (i - base), kStartXref.data(), kStartXref.size()) != 0) continue;
            int64_t after = static_cast<int64_t>(i + kStartXref.size());
            if (after > INT32_MAX) continue;
            PdfTokenizer t(tail, static_cast<int32_t>(after - static_cast<int64_t>(base)));
            PdfToken token = t.NextToken();
            if (token.Type == PdfTokenType::Integer) return Numbers::ParseInt64(token.Value);
        }
    }
    throw InvalidOperationException("Cannot find startxref in PDF");
}

bool PdfDocument::ReadXrefChain(int64_t offset) {
    // A table's rows are added as they are read while no section has an
    // /XRefStm stream to read; the first that has one starts the chain again,
    // each table then walked before and after its stream (see ReadXrefTable).
    // Only a chain read into an empty map starts again.
    const int64_t head = offset;
    tableStreams_ = !(xref_.empty() && trailer_->Count() == 0 && !UsesXrefStream && xrefStmRead_.empty() &&
                      xrefStreamsAt_.empty());
    std::unordered_set<int64_t> visited;
    bool first = true;
    bool read = false;
    FileWindow window(Data, LoadsByRange());
    while (offset >= 0) {
        if (!visited.insert(offset).second) break;
        if (offset > INT64_MAX - offsetShift_ || offset + offsetShift_ >= window.End()) break;
        int64_t start = 0;
        PdfToken token;
        window.Run(offset + offsetShift_, [&](PdfTokenizer& t) {
            t.SkipWhitespaceAndComments();
            start = window.At(t.Position);
            token = t.NextToken();
        });
        if (token.Is(PdfTokenType::Keyword, "xref")) {
            const bool streams = tableStreams_;
            offset = ReadXrefTable(window, start);
            if (tableStreams_ != streams) {
                trailer_ = MakeObj<PdfDict>();
                xref_.Clear();
                UsesXrefStream = false;
                xrefStmRead_.clear();
                xrefStreamsAt_.clear();
                ClearCaches();
                visited.clear();
                first = true;
                read = false;
                offset = head;
                continue;
            }
        } else if (token.Type == PdfTokenType::Integer) {
            if (first) UsesXrefStream = true;
            PdfTokenizer t(Data, static_cast<int32_t>(start));
            offset = ReadXrefStream(t);
        } else {
            break;
        }
        first = false;
        read = true;
    }
    return read;
}

int64_t PdfDocument::ReadXrefTable(FileWindow& window, int64_t tableStart) {
    // A section's /XRefStm stream stands before its rows (its entries are
    // added first). Until a chain has such a stream to read, the rows are
    // added as they are read; after (tableStreams_), they are walked once to
    // find the trailer after them and, the stream read, again to add them.
    // No list of them is kept either way. One subsection header or row is
    // read at a time (the window may move between them); add is null on a
    // walk that only finds the trailer.
    const bool streams = tableStreams_;
    const auto walkRows = [&](CrossRefIndex* add) {
        size_t rows = 0;
        // Room for the rows the subsections announce (never more than the
        // rest of the file holds), grown by half at least.
        size_t reserved = 0;
        int64_t at = window.Run(tableStart, [](PdfTokenizer& t) { t.NextToken(); });  // "xref"
        for (;;) {
            bool ends = false;
            int32_t start = 0;
            int32_t count = 0;
            at = window.Run(at, [&](PdfTokenizer& t) {
                const int32_t save = t.Position;
                const PdfToken ahead = t.NextToken();
                t.Position = save;
                ends = ahead.Is(PdfTokenType::Keyword, "trailer") || ahead.Type == PdfTokenType::Eof;
                if (ends) return;
                const PdfToken startToken = t.NextToken();
                const PdfToken countToken = t.NextToken();
                ends = startToken.Type != PdfTokenType::Integer || countToken.Type != PdfTokenType::Integer;
                if (ends) return;
                start = Numbers::ParseInt32(startToken.Value);
                count = Numbers::ParseInt32(countToken.Value);
            });
            if (ends) return std::pair(at, rows);
            if (add && !streams && count > 0) {
                const int64_t room = (window.End() - at) / 20 + 1;
                const size_t want = xref_.size() + static_cast<size_t>(std::min<int64_t>(count, room));
                if (want > reserved) {
                    reserved = std::max(want, reserved + reserved / 2);
                    xref_.Reserve(reserved);
                }
            }
            const auto addRow = [&](PdfCrossRefEntry& e, int32_t i) {
                ++rows;
                if (!add) return;
                e.ObjectNumber = Wrap::Add32(start, i);
                if (e.InUse && e.Offset > 0 && e.Offset <= INT64_MAX - offsetShift_) e.Offset += offsetShift_;
                add->TryAdd(e.ObjectNumber, e);
            };
            bool sectionEnds = false;
            for (int32_t i = 0; i < count; ++i) {
                {
                    // Rows in the usual form are read straight from the window
                    // while it holds them whole; a row in another form, or one
                    // too near the window's end, is read by Run.
                    PdfTokenizer& t = window.Ready(at);
                    const int32_t limit = window.Limit();
                    PdfCrossRefEntry e;
                    bool inUse = false;
                    while (i < count && ReadPlainRow(t, e.Offset, e.Generation, inUse) && t.Position <= limit) {
                        at = window.At(t.Position);
                        e.InUse = inUse;
                        addRow(e, i);
                        e = PdfCrossRefEntry();
                        ++i;
                    }
                    if (i >= count) break;
                }
                enum class Kind { Entry, Skipped, NoRow } kind = Kind::Entry;
                PdfCrossRefEntry e;
                at = window.Run(at, [&](PdfTokenizer& t) {
                    e = PdfCrossRefEntry();
                    kind = Kind::Entry;
                    sectionEnds = false;
                    bool inUse = false;
                    if (ReadPlainRow(t, e.Offset, e.Generation, inUse)) {
                        e.InUse = inUse;
                        return;
                    }
                    // A row is three tokens ending in its kind keyword. A count
                    // larger than the rows present ends the subsection at the
                    // first token that starts no row: the trailer, the next
                    // subsection's header, the end of the data.
                    const int32_t rowStart = t.Position;
                    PdfToken offsetToken = t.NextToken();
                    PdfToken genToken = offsetToken;
                    PdfToken kindToken = offsetToken;
                    bool noRow =
                        offsetToken.Type == PdfTokenType::Eof || offsetToken.Is(PdfTokenType::Keyword, "trailer");
                    if (!noRow) {
                        genToken = t.NextToken();
                        kindToken = t.NextToken();
                        noRow = kindToken.Type != PdfTokenType::Keyword || kindToken.Value == "trailer" ||
                                genToken.Is(PdfTokenType::Keyword, "trailer");
                    }
                    if (noRow) {
                        t.Position = rowStart;
                        sectionEnds =
                            offsetToken.Type != PdfTokenType::Integer || genToken.Type != PdfTokenType::Integer;
                        kind = Kind::NoRow;
                        return;
                    }
                    if (offsetToken.Type != PdfTokenType::Integer || genToken.Type != PdfTokenType::Integer) {
                        kind = Kind::Skipped;
                        return;
                    }
                    e.Offset = Numbers::ParseInt64(offsetToken.Value);
                    e.Generation = Numbers::ParseInt32(genToken.Value);
                    e.InUse = kindToken.Value == "n";
                });
                if (kind == Kind::NoRow) break;
                if (kind == Kind::Skipped) continue;
                addRow(e, i);
            }
            if (sectionEnds) return std::pair(at, rows);
        }
    };
    const auto [rowsEnd, rows] = walkRows(streams ? nullptr : &xref_);
    // Where the rows were read in place from a mapping, a large table's
    // pages are given back rather than held through the rest of the run.
    const auto release = [&, rowsEnd = rowsEnd] {
        if (!LoadsByRange() && rowsEnd > tableStart)
            FileIO::ReleaseMapped(Data.Span().subspan(static_cast<size_t>(tableStart),
                                                      static_cast<size_t>(rowsEnd - tableStart)));
    };
    if (!streams) release();

    int64_t next = -1;
    std::shared_ptr<PdfDict> dict;
    window.Run(rowsEnd, [&](PdfTokenizer& t) {
        dict = nullptr;
        PdfToken trailerToken = t.NextToken();
        if (!trailerToken.Is(PdfTokenType::Keyword, "trailer")) return;
        PdfParser parser(t);
        parser.Owner = Data.Owner();
        dict = As<PdfDict>(parser.ParseObject(t.NextToken()));
    });
    if (dict) {
        auto stm = As<PdfInt>(dict->Get("XRefStm"));
        const bool stmUsable = stm && stm->Value >= 0 && stm->Value < window.End() - offsetShift_;
        // A stream named by several sections adds nothing the second time.
        if (stmUsable && !streams && !xrefStmRead_.contains(stm->Value)) {
            // Its entries go before the rows already added: the chain is read
            // again.
            tableStreams_ = true;
            return -1;
        }
        if (trailer_->Count() == 0) trailer_ = dict;
        if (stmUsable) {
            UsesXrefStream = true;
            if (xrefStmRead_.insert(stm->Value).second) {
                try {
                    PdfTokenizer s(Data, static_cast<int32_t>(stm->Value + offsetShift_));
                    s.SkipWhitespaceAndComments();
                    ReadXrefStream(s);
                } catch (const std::exception&) {
                    // An unreadable /XRefStm stream is ignored.
                }
            }
        }
        if (auto prev = As<PdfInt>(dict->Get("Prev"))) next = prev->Value;
    }
    if (streams) {
        xref_.Reserve(xref_.size() + rows);
        walkRows(&xref_);
        release();
    }
    return next;
}

int64_t PdfDocument::ReadXrefStream(PdfTokenizer& t) {
    xrefStreamsAt_.insert(t.Position);
    t.NextToken();
    t.NextToken();
    t.NextToken();
    PdfParser parser(t);
    parser.Owner = Data.Owner();
    auto stream = As<PdfStream>(parser.ParseIndirectObject());
    if (!stream || !stream->Dict) throw InvalidOperationException("Expected xref stream");
    const PdfDict& dict = *stream->Dict;
    if (trailer_->Count() == 0) {
        auto copy = MakeObj<PdfDict>();
        copy->Entries = dict.Entries;
        trailer_ = copy;
    }
    int64_t next = -1;
    if (auto prev = As<PdfInt>(dict.Get("Prev"))) next = prev->Value;

    // /W and /Index items that are not integers, and rows of width 0, give
    // no entries.
    auto w = As<PdfArray>(dict.Get("W"));
    if (!w || w->Count() < 3) return next;
    int64_t widths[3];
    for (int k = 0; k < 3; ++k) {
        if (!IsInt(w->Items[k])) return next;
        int32_t v = Int32Of(w->Items[k]);
        widths[k] = v < 0 ? 0 : v;
    }
    const int64_t rowWidth = widths[0] + widths[1] + widths[2];
    if (rowWidth == 0) return next;

    std::vector<std::pair<int32_t, int32_t>> sections;
    if (auto index = As<PdfArray>(dict.Get("Index"))) {
        for (int32_t k = 0; k + 1 < index->Count(); k += 2) {
            if (!IsInt(index->Items[k]) || !IsInt(index->Items[k + 1])) return next;
            sections.emplace_back(Int32Of(index->Items[k]), Int32Of(index->Items[k + 1]));
        }
    } else {
        auto size = As<PdfInt>(dict.Get("Size"));
        sections.emplace_back(0, size ? Wrap::Low32(size->Value) : 0);
    }

    const Bytes data = stream->GetDecodedData();
    const BigEndianReader rows(data);
    const int64_t length = rows.Size();
    int64_t pos = 0;
    // Room for the rows the data holds (never more than the sections ask).
    int64_t wanted = 0;
    for (const auto& section : sections) wanted += section.second > 0 ? section.second : 0;
    xref_.Reserve(xref_.size() + static_cast<size_t>(std::min(wanted, length / rowWidth)));
    for (const auto& [start, count] : sections) {
        for (int32_t i = 0; i < count; ++i) {
            if (pos + rowWidth > length) return next;
            uint64_t type = widths[0] == 0 ? 1 : rows.UInt(pos, widths[0]);
            uint64_t f2 = rows.UInt(pos + widths[0], widths[1]);
            uint64_t f3 = rows.UInt(pos + widths[0] + widths[1], widths[2]);
            pos += rowWidth;
            int32_t number = Wrap::Add32(start, i);
            if (xref_.Contains(number)) continue;
            PdfCrossRefEntry e;
            e.ObjectNumber = number;
            if (type == 0) {
                e.Generation = static_cast<int32_t>(static_cast<uint32_t>(f3));
            } else if (type == 1) {
                e.Offset = f2 > 0 && f2 <= static_cast<uint64_t>(INT64_MAX - offsetShift_)
                               ? static_cast<int64_t>(f2) + offsetShift_
                               : static_cast<int64_t>(f2);
                e.Generation = static_cast<int32_t>(static_cast<uint32_t>(f3));
                e.InUse = true;
            } else if (type == 2) {
                e.ObjStmNumber = static_cast<int32_t>(static_cast<uint32_t>(f2));
                e.IndexInObjStm = static_cast<int32_t>(static_cast<uint32_t>(f3));
                e.InUse = true;
            } else {
                continue;
            }
            xref_.Set(number, e);
        }
    }
    return next;
}

void PdfDocument::DetectEncryption() {
    // A null /Encrypt, or a reference to an object that does not exist, is
    // as good as none.
    PdfObjPtr encrypt = trailer_->Get("Encrypt");
    if (auto ref = As<PdfRef>(encrypt)) encrypt = ResolveObject(*ref);
    IsEncrypted = encrypt && !Is<PdfNull>(encrypt);
}

bool PdfDocument::RepairXrefNumbers() {
    struct Mismatch {
        int64_t offset;
        int32_t number;
        int32_t generation;
    };
    std::vector<Mismatch> mismatches;
    const int64_t length = std::min<int64_t>(static_cast<int64_t>(Data.size()), INT32_MAX);
    // Numbers are repaired only when every numbered header names another
    // number than its entry: the first one that names its own settles it.
    for (const auto& [number, e] : xref_) {
        if (!e.InUse || e.ObjStmNumber != 0 || e.Offset <= 0 || e.Offset >= length) continue;
        const ObjectHeader header = HeaderAt(e.Offset);
        if (!header.Numbered) continue;
        if (header.Number == e.ObjectNumber) return false;
        mismatches.push_back({e.Offset, header.Number, e.Generation});
    }
    if (mismatches.empty()) return false;

    XrefMap repaired;
    for (const auto& [number, e] : xref_)
        if (!e.InUse) repaired.Set(number, e);
    for (const Mismatch& m : mismatches)
        repaired.Set(m.number, PdfCrossRefEntry::InFile(m.number, m.offset, m.generation));
    xref_ = std::move(repaired);
    numbersRepaired_ = true;
    ClearCaches();
    return true;
}

bool PdfDocument::HoldsObject(int64_t offset, int32_t number) const {
    if (offset <= 0 || offset >= static_cast<int64_t>(Data.size()) || offset > INT32_MAX) return false;
    const ObjectHeader header = HeaderAt(offset);
    return header.Numbered && header.Generation && header.Number == number;
}

namespace {

// The usual "N G obj" read straight from the bytes, as the tokenizer reads
// it; any other form (comments, signs, long numbers) is left to the tokenizer.
bool PlainHeader(std::span<const uint8_t> data, size_t at, int32_t& number) {
    const size_t n = std::min<size_t>(data.size(), INT32_MAX);
    size_t p = at;
    const auto skip = [&] {
        while (p < n && PdfTokenizer::IsWhitespace(data[p])) ++p;
    };
    skip();
    int32_t values[2] = {0, 0};
    for (int32_t& value : values) {
        const size_t start = p;
        while (p < n && p - start < 9 && data[p] >= '0' && data[p] <= '9') value = value * 10 + (data[p++] - '0');
        if (p == start || p >= n || !PdfTokenizer::IsWhitespace(data[p])) return false;
        skip();
    }
    if (n - p < 3 || std::memcmp(data.data() + p, "obj", 3) != 0) return false;
    p += 3;
    if (p < n && !PdfTokenizer::IsWhitespace(data[p]) && !PdfTokenizer::IsDelimiter(data[p])) return false;
    number = values[0];
    return true;
}

}  // namespace

PdfDocument::ObjectHeader PdfDocument::HeaderAt(int64_t offset) const {
    const auto read = [](PdfTokenizer& t) {
        ObjectHeader header;
        // Number text views the data: later reads leave it valid.
        const PdfTokenView first = t.NextView();
        const PdfTokenView second = t.NextView();
        const PdfTokenView third = t.NextView();
        header.Numbered = first.Type == PdfTokenType::Integer && Numbers::TryParseInt32(first.Value, header.Number) &&
                          third.Is(PdfTokenType::Keyword, "obj");
        header.Generation = second.Type == PdfTokenType::Integer;
        return header;
    };
    // In place where the file is mapped or held: loading checks every header.
    if (!ByRange()) {
        ObjectHeader plain;
        if (PlainHeader(Data.Span(), static_cast<size_t>(offset), plain.Number)) {
            plain.Numbered = plain.Generation = true;
            return plain;
        }
        PdfTokenizer t(Data, static_cast<int32_t>(offset));
        return read(t);
    }
    if (auto known = headers_.find(offset); known != headers_.end()) return known->second;
    ObjectHeader header;
    AtOffset(offset, [&](PdfTokenizer& t, PdfParser&) { header = read(t); });
    // Read by range, a header is read once while it is among the latest
    // (loading checks them all).
    if (headers_.size() >= kHeaderCache) headers_.clear();
    headers_.emplace(offset, header);
    return header;
}

bool PdfDocument::ListsEveryNumber() const {
    int64_t below = 0;
    int64_t size = 0;
    trailer_->TryGetInt("Size", size);
    for (const auto& entry : xref_)
        if (entry.first >= 0 && entry.first < size) ++below;
    return below >= size;
}

bool PdfDocument::EntryMissesObject(int32_t number) const {
    CrossRefEntryRef e = recovered_.Find(number);
    if (!e) e = xref_.Find(number);
    return !e || (e->InUse && e->ObjStmNumber == 0 && !HoldsObject(e->Offset, number));
}

void PdfDocument::SettleMend() {
    if (mend_ != MendState::Pending) return;
    mend_ = MendState::Settled;
    // Nothing resolved so far came from an entry the mend changes, so the
    // objects already read stay as they are.
    MendTableFromScan(false);
}

bool PdfDocument::MendTableFromScan(bool clearCaches) {
    // Cheap test first: every plain entry holds its object and every number
    // below /Size is listed. Only then is the file scanned. The entries the
    // scan supplies are kept beside the map (Xref() stays the table as read)
    // until a writer adopts them.
    // The test reads a header at every entry: the pages of a mapped input it
    // touched are given back as it goes (read again from the file when
    // needed), so that it does not leave the whole file resident.
    constexpr size_t kReleaseEntries = 256;
    bool sound = true;
    size_t tested = 0;
    for (const auto& [number, e] : xref_) {
        if (!e.InUse || e.ObjStmNumber != 0) continue;
        if (++tested % kReleaseEntries == 0) FileIO::ReleaseMapped(Data.Span());
        if (!HoldsObject(e.Offset, number)) {
            sound = false;
            break;
        }
    }
    FileIO::ReleaseMapped(Data.Span());
    if (sound && ListsEveryNumber()) return false;
    const XrefMap& scanned = ScanTable();
    bool changed = false;
    bool damaged = false;
    for (const auto& [number, found] : scanned) {
        CrossRefEntryRef e = xref_.Find(number);
        if (e && (!e->InUse || e->ObjStmNumber != 0 || HoldsObject(e->Offset, number))) continue;
        if (e && e->Offset == found.Offset) continue;
        if (!e && xref_.size() + recovered_.size() >= Limits::kMaxRepairObjects) continue;
        recovered_.Set(number, found);
        changed = true;
        damaged = damaged || !xrefStreamsAt_.contains(found.Offset);
    }
    if (!changed) return false;
    if (damaged) wholeWrite_ = true;
    if (clearCaches) ClearCaches();
    return true;
}

}  // namespace Vorn::Pagewright::Engine
