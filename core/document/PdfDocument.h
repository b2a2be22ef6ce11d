#pragma once

// A loaded PDF file: the bytes, the cross-reference map, the trailer, the
// page list and the cache of resolved objects.
//
//   PdfDocument doc(std::move(bytes));
//   doc.Load();                // an encrypted file stays encrypted, without pages
//   auto catalog = doc.GetCatalog();
//   for (const PdfPage& page : doc.Pages) { ... doc.GetPageContent(page) ... }
//
// Loading raises only for a file without a usable "startxref", a chain
// offset that holds a number but no stream, undecodable cross-reference
// streams and numbers too large for their fields. Everything after loading
// (resolution, the page walk, the accessors) gives none for broken or
// missing objects instead of raising; only GetPageContent lets decoding
// errors through.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/document/CrossRefIndex.h"
#include "core/document/ObjectDecryptor.h"
#include "core/document/ObjectNumberAllocator.h"
#include "core/document/PdfCrossRefEntry.h"
#include "core/document/PdfPage.h"
#include "core/document/PdfPageList.h"
#include "core/objects/PdfObjects.h"
#include "core/support/Bytes.h"
#include "core/support/DateTime.h"
#include "core/support/InputBytes.h"
#include "core/support/InsertionOrderedMap.h"
#include "core/support/Limits.h"
#include "core/syntax/PdfParseStacks.h"

namespace Vorn::Pagewright::Engine {

class PdfTokenizer;
class PdfParser;
class FileWindow;

class PdfDocument {
public:
    using XrefMap = CrossRefIndex;
    using ObjectMap = InsertionOrderedMap<int32_t, PdfObjPtr>;
    // Opens an encrypted document during loading: true when it did (the
    // document is then no longer IsEncrypted), false when it left the
    // document as it was.
    using Unlock = std::function<bool(PdfDocument&)>;

    // Page-tree nodes deeper than this are not visited (depths 0..50 are).
    static constexpr int kMaxPageTreeDepth = Limits::kMaxPageTreeDepth;
    // GetInheritedAttribute climbs at most this many dictionaries.
    static constexpr int kMaxInheritanceDepth = Limits::kMaxInheritanceDepth;
    // Nested resolutions (a /Length or filter parameter resolved while
    // resolving another object) deeper than this give none.
    static constexpr int kMaxResolveDepth = Limits::kMaxResolveDepth;

    // Keeps the bytes (held in memory or a mapped file); parses nothing.
    explicit PdfDocument(InputBytes data);
    // Clears the resolver of every stream this document parsed.
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;
    PdfDocument(PdfDocument&&) = delete;
    PdfDocument& operator=(PdfDocument&&) = delete;

    // Reads the header, the cross-reference chain and the trailer, detects
    // encryption and sets up the page list (whether the tree gives a page is
    // known now; the whole list is walked on first use). An encrypted file gets no pages
    // unless an unlock step is given and opens it; the numbering repair runs
    // before that step and is undone when it fails. Call once (the security
    // handler's loading with a password passes the unlock step).
    // A chain that cannot be read, or that gives no pages, makes the loader
    // rebuild the table from the objects found in the file; the rebuilt
    // table is kept only when it gives pages or an encrypted document that
    // stays locked. Otherwise the chain's result stands, or its error is
    // raised. A chain that gives pages but whose entries miss their objects
    // (or leave numbers below /Size out) is mended from the same scan, beside
    // the map, before the pages are walked.
    // InvalidOperationException "Cannot find startxref in PDF", "Expected xref
    // stream" (or the parser's errors), the filter errors of a cross-reference
    // stream, OverflowException for numbers too large for their field.
    void Load(const Unlock& unlock = nullptr);
    // Objects are read from a mapped file by range whatever the file holds
    // (see ByRange), for page-by-page work over a large file that should hold
    // no more of it than the page at hand: a mapping's pages, once read, come
    // into the process in whole page-cache folios (up to megabytes each).
    // Call before Load; nothing for bytes held in memory.
    void PreferRangeReads() { rangeReads_ = true; }

    // Hands every object parsed from now on to the decryptor (see
    // ObjectDecryptor). Set by the security handler after the object cache
    // has been emptied; null turns decryption off for later parses.
    void SetDecryptor(std::shared_ptr<ObjectDecryptor> decryptor) {
        Pages.Fill();
        decryptor_ = std::move(decryptor);
    }
    const std::shared_ptr<ObjectDecryptor>& Decryptor() const { return decryptor_; }

    // The object for a reference (generation ignored), parsed at its offset
    // or out of its object stream and cached under the number; none for a
    // missing, free, misplaced or unparsable object. An object the table does
    // not list, or whose offset does not hold it, is first looked for among
    // the object headers of the file (after loading). Never raises. A
    // request for an object already being resolved further up the stack
    // gives none.
    PdfObjPtr ResolveObject(const PdfRef& ref);
    PdfObjPtr ResolveObject(int32_t objectNumber, int32_t generation = 0) {
        return ResolveObject(PdfRef(objectNumber, generation));
    }
    // A reference resolved; anything else (including none) unchanged.
    PdfObjPtr Resolve(const PdfObjPtr& obj);
    // The dictionary of the object a reference names (a stream's own), for
    // a look at its names and numbers without reading a stream's data: the
    // resolved object's when it is cached; for an object stored in the file
    // at its listed offset, the dictionary parsed there (not cached, its
    // strings not decrypted); otherwise that of ResolveObject's result. None
    // for an object that is neither a dictionary nor a stream. Where both
    // give a dictionary, it holds the same entries as the resolved one's.
    std::shared_ptr<PdfDict> PeekDictionary(const PdfRef& ref);

    // The value of key in dict or its nearest /Parent ancestor (at most 64
    // dictionaries, a cycle ends), resolved one level. A present key whose
    // value resolves to none gives none.
    PdfObjPtr GetInheritedAttribute(const std::shared_ptr<PdfDict>& dict, const std::string& key);
    // The page's /Resources dictionary, its own or inherited from the page
    // tree; none when it is missing or not a dictionary.
    std::shared_ptr<PdfDict> PageResources(const PdfPage& page);
    // The page's decoded content: a stream's data, or each stream of an
    // array followed by one line feed; empty otherwise. Raises the decoding
    // errors of the filters, and an IOException naming the page for content
    // past Limits::kMaxContentSize.
    Bytes GetPageContent(const PdfPage& page);
    // The same content cut at Limits::kMaxContentSize bytes, with `cut` set
    // when it holds more: what lies past the limit is never decoded, so a
    // stream that inflates without end costs the limit and no more.
    Bytes GetPageContent(const PdfPage& page, bool& cut);
    // Drops the page's content streams (those /Contents refers to, directly
    // or through an array) from the object cache, for page-by-page work that
    // is done with the page: they are parsed again when next resolved. Only
    // for streams nothing has changed in the cache.
    void ReleasePageContent(const PdfPage& page);
    // Each page of the page list, in order, for one pass over the pages that
    // keeps no list: the tree is walked as the list is, and a page
    // dictionary the walk parsed is dropped from the object cache once visit
    // returns (parsed again when next resolved), so that the pass holds one
    // page at a time. With the list already walked, its pages are visited.
    // Not for passes that change objects.
    void VisitPages(const std::function<void(const PdfPage&)>& visit);
    // The page's /Contents when it is a reference to a stream, else none.
    std::optional<PdfRef> GetPageContentRef(const PdfPage& page);
    // The trailer's /Root when it is a reference to a dictionary.
    std::shared_ptr<PdfDict> GetCatalog();
    // The trailer's /Info (resolved when a reference) when it is a dictionary.
    std::shared_ptr<PdfDict> GetInfo();
    // Per entry of the page's inherited /Resources /Font dictionary, in order:
    // the font's /BaseFont name, else the resource key. Duplicates kept.
    std::vector<std::string> GetPageFontNames(const PdfPage& page);

    // "D:YYYYMMDDHHmmSS..." (the prefix, and every group after the year,
    // optional) as a UTC date-time; a time-zone part (Z, +hh'mm', -hh'mm')
    // after the groups is applied, so the result is the UTC instant. None for
    // fewer than four characters, a group that is not a number, or a date
    // that does not exist (or leaves the calendar after the offset).
    static std::optional<DateTime> ParsePdfDate(std::string_view text);
    // A PdfInt converted, a PdfReal unchanged, anything else 0.
    static double GetNumber(const PdfObjPtr& obj);

    int32_t PageCount() const { return static_cast<int32_t>(Pages.size()); }
    // Encrypted and not opened: objects read as stored, no pages. A file
    // opened with its empty user password stays IsEncrypted but is not
    // locked.
    bool IsLocked() const { return IsEncrypted && !decryptor_; }

    // Forgets the decoded object streams (the data and offset table kept per
    // object stream). Done automatically when an object stream's object or
    // data is replaced; call it after changing an object stream's
    // dictionary in place.
    void ClearObjectStreamCache() {
        Pages.Fill();
        objStmCache_.Clear();
    }

    // The cross-reference data did not describe the file as it is: the table
    // was rebuilt from a scan of the file, object numbers were repaired,
    // entries were taken from the scan (objects the table misses or whose
    // offset does not hold them), or the header does not start the file. An
    // update chained to such data is one other readers cannot follow, so
    // the writers write these documents whole.
    bool NeedsWholeWrite() {
        SettleMend();
        return wholeWrite_;
    }
    // Puts the entries that resolution took from the scan of the file into
    // the cross-reference map. Not while Xref() is being enumerated; the
    // writers call it before they start.
    void AdoptRecoveredEntries();
    // Resolution has taken entries from the scan that the map does not hold
    // yet (AdoptRecoveredEntries would change the map).
    bool HasRecoveredEntries() const { return !recovered_.empty(); }

    // The whole file; never changed. Stream data read from it may borrow
    // from it and keep it alive past the document (Data.Owner()).
    const InputBytes Data;
    // The header's version text ("1.0" without a header).
    std::string Version = "1.0";
    // The newest trailer (a copy of the entries of a cross-reference stream's
    // dictionary when the newest section is a stream).
    std::shared_ptr<const PdfDict> Trailer() const { return trailer_; }
    // One entry per object number, in the order first read; the newest
    // section wins.
    const XrefMap& Xref() const { return xref_; }
    // Resolved objects keyed by object number alone.
    const ObjectMap& ObjectCache() const { return objectCache_; }
    // In page-tree order; empty for a document that stays locked. Walked on
    // first use (or before the first change to the document's objects, so
    // that it is the list the loaded file gives).
    PdfPageList Pages{*this};
    // The offset after the last "startxref" (the /Prev of an update).
    int64_t StartXref = 0;
    // The trailer has a usable /Encrypt (not null, not a reference to a
    // missing object) and the document was not decrypted with a given
    // password (opening with the empty user password keeps it set).
    bool IsEncrypted = false;
    // The newest section is a cross-reference stream, or a classic trailer
    // has a usable /XRefStm.
    bool UsesXrefStream = false;

    // ---- Changes ----

    // A number for a new indirect object: one above every number the
    // document knows (the cross-reference map, the object cache and the
    // numbers handed out before). InvalidDataException "PDF has no object
    // number left for a new object." when that would pass 2147483647.
    int32_t NewObjectNumber();
    // The object every later resolution of the number gives, for a replaced
    // object or a new one (its number counts as known from then on). The one
    // way code outside core adds or changes an indirect object of the
    // document. ArgumentNullException for no object.
    void ReplaceObject(int32_t number, PdfObjPtr object);
    // Sets (or, for no value, removes) one trailer entry.
    void SetTrailerEntry(const std::string& key, PdfObjPtr value);
    // Forgets one resolved object, or all of them: they are parsed again
    // when next resolved. Only for objects nothing has changed.
    void ForgetObject(int32_t number) {
        Pages.Fill();
        objectCache_.Remove(number);
    }
    // Drops one resolved object that reads the same when parsed again (one
    // the table places where it lies), for a pass that is done with it,
    // without walking the page list: nothing once an object or the trailer
    // has been changed, and no dictionary once the page list has been
    // walked (its pages hold the cached dictionaries).
    void ReleaseObject(int32_t number);
    void ClearObjectCache() {
        Pages.Fill();
        objectCache_.Clear();
    }

private:
    friend class PdfDecryptor;
    friend class PdfPageList;

    struct ObjStmData;
    class ResolveGuard;

    struct LoadState;
    struct RepairScan;

    void ReadHeader();
    void ReadCrossReferences();
    void ResetCrossReferences();
    void OpenAndBuildPages(const Unlock& unlock);
    int64_t FindStartXref() const;
    bool ReadXrefChain(int64_t offset);
    // The table at offset (its "xref" keyword) read through window.
    int64_t ReadXrefTable(FileWindow& window, int64_t offset);
    int64_t ReadXrefStream(PdfTokenizer& tokenizer);
    void DetectEncryption();
    // Renumbers the entries after their headers when every numbered header
    // names another number (a table shifted by its producer); the headers
    // are read only until one holds its own number.
    bool RepairXrefNumbers();
    // Reconstruction (PdfDocumentRepair.cpp).
    bool TryReconstruction(const Unlock& unlock);
    bool ReconstructXref();
    RepairScan ScanFile() const;
    PdfObjPtr ParseRepairObject(int64_t offset, int64_t end, bool dictOnly) const;
    // The scan's last definition of each object number (built once).
    const XrefMap& ScanTable();
    // "number generation obj" at the offset.
    bool HoldsObject(int64_t offset, int32_t number) const;
    // The tokens at an object's offset (0 < offset < size, at most 2^31 - 1).
    struct ObjectHeader {
        // An integer (a 32-bit number, in Number), any token, "obj".
        bool Numbered = false;
        // The token between is an integer.
        bool Generation = false;
        int32_t Number = 0;
    };
    ObjectHeader HeaderAt(int64_t offset) const;
    // Runs parse with a tokenizer at offset (0 < offset < size, offset at
    // most 2^31 - 1) and a parser over it, set up for this file. Where the
    // file is read by range (ByRange), the tokenizer holds a window of the
    // file from offset read by range (kObjectWindow bytes, grown by
    // NextWindow and parse run again while it reaches the window's end
    // before the file's), so the mapping is touched only where stream data
    // is used.
    void AtOffset(int64_t offset, const std::function<void(PdfTokenizer&, PdfParser&)>& parse) const;
    // Objects are read by range: a mapped file whose objects in the file
    // hold kRangeBytesPerObject bytes or more on average (large streams
    // between small dictionaries, most of them never read), or any mapped
    // file after PreferRangeReads. Files of dense small objects, whose bytes
    // are nearly all used, read the mapping otherwise.
    bool ByRange() const;
    static constexpr size_t kRangeBytesPerObject = 4096;
    static constexpr size_t kObjectWindow = 4096;
    // A window grown past this is given back once its object is read.
    static constexpr size_t kKeptWindow = 16 * kObjectWindow;
    // The window grows fourfold while small; past kKeptWindow (a page tree
    // node of thousands of kids, a long array) only twofold, so that it
    // never holds more than twice the object it reads.
    static constexpr size_t NextWindow(size_t size) { return size < kKeptWindow ? size * 4 : size * 2; }
    // Entries that miss their object, or numbers below /Size the table does
    // not list, are taken from the scan when it has them.
    // clearCaches: the objects read before are dropped (they may have come
    // from entries the mend replaced).
    bool MendTableFromScan(bool clearCaches = true);
    // Every number below the trailer's /Size has an entry.
    bool ListsEveryNumber() const;
    // The number has no entry, or an entry in the file whose offset does not
    // hold it: what the mend from the scan would supply.
    bool EntryMissesObject(int32_t number) const;
    // Runs the mend loading left pending (nothing when none is).
    void SettleMend();
    PdfObjPtr ParseInFile(int32_t number, int64_t offset, int32_t generation, bool fromScan);
    // Whether the page tree gives a page (the walk stops at the first); when
    // it does, the page list is left to be walked on first use.
    bool ProbePages();
    // The walk as loading does it, into out; with no out, only until the
    // first page is found.
    void BuildPageList(std::vector<PdfPage>* out);
    // fresh: the walk parsed node (it was not in the object cache before).
    void CollectPages(const std::shared_ptr<PdfDict>& node, const PdfRef* ref, int depth, bool fresh = false);
    static bool IsUntypedPage(const PdfDict& node);
    // A page of a VisitPages walk handed to its visitor, resolution as outside
    // the walk, then dropped from the cache when fresh.
    void VisitWalkedPage(const PdfPage& page, bool fresh);
    PdfObjPtr LoadFromObjectStream(int32_t streamNumber, int32_t index);
    std::shared_ptr<const ObjStmData> GetObjStmData(int32_t streamNumber,
                                                    const std::shared_ptr<PdfStream>& stream);
    void AdoptStream(const std::shared_ptr<PdfStream>& stream);
    void ClearCaches();
    void CacheObject(int32_t number, PdfObjPtr obj);

    std::shared_ptr<PdfDict> trailer_;
    XrefMap xref_;
    ObjectMap objectCache_;
    // NewObjectNumber's numbers; set up on its first call.
    std::optional<ObjectNumberAllocator> numbers_;

    // Object numbers being resolved, and object streams being decoded, on
    // the current call stack.
    std::vector<int32_t> resolving_;
    std::unordered_set<int32_t> decodingObjStm_;
    int resolveDepth_ = 0;
    // resolving_ holds the number (at most kMaxResolveDepth numbers).
    bool IsResolving(int32_t number) const {
        return std::find(resolving_.begin(), resolving_.end(), number) != resolving_.end();
    }
    // Requests refused because of the nesting limit, so far.
    uint64_t depthRefusals_ = 0;
    // Position of the "%PDF-" header (0 when at the start or absent), and
    // the amount added to every offset of the cross-reference data (the
    // header position, for a file whose offsets count from its header).
    int64_t headerOffset_ = 0;
    int64_t offsetShift_ = 0;
    // Set when the document must be written whole (NeedsWholeWrite).
    bool wholeWrite_ = false;
    // RepairXrefNumbers changed the map (and it was kept).
    bool numbersRepaired_ = false;
    // The mend from the scan of a table that gives pages: done (or not
    // needed), being decided by the loading probe of the page tree (which
    // notes in probeMissed_ an entry that misses its object), or pending
    // until an entry is found missing its object or a writer asks.
    enum class MendState { Settled, Probing, Pending };
    MendState mend_ = MendState::Settled;
    bool probeMissed_ = false;
    // Resolution looks for objects the table misses in the scan (not while
    // loading: a table that gives no pages is reconstructed instead).
    bool lookInScan_ = false;
    // Loading reads the file by range (the header, the pointer to the
    // table, classic tables and their trailers), not through the mapping.
    bool LoadsByRange() const { return rangeReads_ && Data.ReadsByRange(); }
    // ByRange, once decided (after the table is read).
    mutable std::optional<bool> byRange_;
    bool rangeReads_ = false;
    // The last window AtOffset read, from offset (-1: none).
    struct Window {
        int64_t offset = -1;
        Bytes bytes;
    };
    mutable Window window_;
    // Lent to the parsers the document sets up.
    mutable PdfParseStacks parseStacks_;
    // HeaderAt's answers, kept where the file is read by range: the latest
    // kHeaderCache of them (a check of every entry's header reads each once).
    mutable std::unordered_map<int64_t, ObjectHeader> headers_;
    static constexpr size_t kHeaderCache = 4096;
    // The scan of the file for object headers, made on first need.
    std::optional<XrefMap> scanTable_;
    // Entries resolution took from the scan, not yet in the map.
    XrefMap recovered_;
    // An object or the trailer was changed (ReplaceObject, SetTrailerEntry).
    bool changed_ = false;
    // /XRefStm offsets already read while loading.
    std::unordered_set<int64_t> xrefStmRead_;
    // A classic section of the chain being read has an /XRefStm stream to
    // read: tables are walked before and after their stream.
    bool tableStreams_ = false;
    // Where the cross-reference streams of the chain begin: an object the
    // scan finds there is one of the file's own sections, which a section
    // need not list, not a sign of damage.
    std::unordered_set<int64_t> xrefStreamsAt_;
    // Offsets where no indirect object could be parsed: the bytes do not
    // change, so an object named many times is not parsed again each time.
    std::unordered_set<int64_t> unparsable_;
    // Decrypts what is parsed from the file bytes; null for a plain file.
    std::shared_ptr<ObjectDecryptor> decryptor_;
    // Decoded object streams by stream number.
    InsertionOrderedMap<int32_t, std::shared_ptr<ObjStmData>> objStmCache_;
    // Streams handed out with this document's resolver.
    std::vector<std::weak_ptr<PdfStream>> adoptedStreams_;
    // Expires with the document; resolvers captured by streams check it.
    std::shared_ptr<PdfDocument*> alive_;
    // Page walk state.
    std::vector<const PdfDict*> pageAncestors_;
    int64_t pageVisitBudget_ = 0;
    std::vector<PdfPage>* walkOut_ = nullptr;
    bool walkFoundPage_ = false;
    bool pageWalking_ = false;
    // The visitor of a VisitPages walk, the pages it has been handed, and
    // lookInScan_ as it was outside the walk.
    const std::function<void(const PdfPage&)>* walkVisit_ = nullptr;
    int32_t walkVisited_ = 0;
    // A VisitPages walk gives back the pages of a mapped input every so many
    // pages (each call costs a pass over the mapping's page table).
    static constexpr int32_t kReleaseMappedPages = 16;
    // ReleaseObject gives back the mapped input's pages every so many objects.
    static constexpr int32_t kReleaseMappedObjects = 64;
    int64_t released_ = 0;
    bool visitLookInScan_ = false;
    // The last ProbePages found a page.
    bool pagesFound_ = false;
};

}  // namespace Vorn::Pagewright::Engine
