#pragma once

// The redaction passes over a loaded document: the text pass (page content
// and the form XObjects the pages reach), the form-field pass and the area
// pass. They return modifications; PdfRedactor writes them as a full
// rewrite that keeps only what the new file still references.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <string_view>
#include <vector>

#include "content/fonts/FontDecoder.h"
#include "content/interpret/GlyphIterator.h"
#include "content/stream/ContentOperator.h"
#include "core/support/FileIO.h"
#include "core/write/ObjectNumberMap.h"
#include "core/write/ObjectModification.h"
#include "core/write/StreamModification.h"
#include "features/redaction/PdfRedaction.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;
struct PdfPage;

// Page numbers, as a set: one bit a number for the page numbers of a
// document (below kBits), any other number kept apart.
class PageNumberSet {
public:
    static constexpr uint32_t kBits = 1u << 22;
    // True when the number was not held.
    bool insert(int32_t page) {
        const auto at = static_cast<uint32_t>(page);
        if (at >= kBits) {
            const bool added = others_.insert(page).second;
            count_ += added ? 1 : 0;
            return added;
        }
        if (bits_.size() <= at / 64) bits_.resize(at / 64 + 1);
        const uint64_t bit = uint64_t{1} << (at % 64);
        if (bits_[at / 64] & bit) return false;
        bits_[at / 64] |= bit;
        ++count_;
        return true;
    }
    bool contains(int32_t page) const {
        const auto at = static_cast<uint32_t>(page);
        if (at >= kBits) return others_.contains(page);
        return at / 64 < bits_.size() && (bits_[at / 64] >> (at % 64) & 1) != 0;
    }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    void clear() { *this = PageNumberSet(); }

private:
    std::vector<uint64_t> bits_;
    std::set<int32_t> others_;
    size_t count_ = 0;
};

// The keys of pages' content records (PageContentKey), as a set: a content
// stream's number (0 and above) or a page's (below 0), each a bit in a table
// of its own kind where the numbers lie densely.
class ContentKeySet {
public:
    // True when the key was not held.
    bool insert(int64_t key) { return key >= 0 ? streams_.insert(Narrow(key)) : pages_.insert(Narrow(-1 - key)); }
    bool contains(int64_t key) const { return key >= 0 ? streams_.contains(Narrow(key)) : pages_.contains(Narrow(-1 - key)); }
    size_t size() const { return streams_.size() + pages_.size(); }

private:
    // A key comes from a 32-bit number: 0 .. 2^31 - 1 either way.
    static int32_t Narrow(int64_t value) { return static_cast<int32_t>(value); }
    ObjectNumberSet streams_;
    ObjectNumberSet pages_;
};

struct RedactionResult {
    std::vector<StreamModification> StreamModifications;
    // Page number of each stream modification (same index).
    std::vector<int32_t> StreamPages;
    std::vector<ObjectModification> ObjectModifications;
    std::vector<std::u16string> Warnings;
    PageNumberSet ModifiedPages;
    int32_t RedactionsApplied = 0;
    // The pages' content records (by PageContentKey) whose content is
    // enclosed in q ... Q already, so that boxes may follow it as they are.
    ContentKeySet EnclosedContents;
    // The records' data is kept Flate-encoded (IsDeflated) from the time it
    // is set, so that a page's new content costs its compressed size until
    // the write; a pass that edits a record again reads it through DataOf.
    // The encoded data of a record that names its stream (StreamRef or
    // PageRef) is set aside in a scratch file, its Data left empty, so that
    // what the records hold until the write does not grow with the pages'
    // content.
    bool PackData = false;

    // A record's new data, decoded.
    Bytes DataOf(const StreamModification& mod) const;
    // A record's new data Flate-encoded, for its new stream; the record's
    // own copy is given up.
    Bytes TakeDeflated(StreamModification& mod) const;
    // Sets a record's new data (encoded when PackData is set).
    void SetData(StreamModification& mod, Bytes data);

    // Where a record's encoded data lies in the scratch file (offset, size);
    // none when the record holds its data itself.
    std::optional<std::pair<size_t, size_t>> SetAsidePlace(const StreamModification& mod) const;
    // The encoded data at a place SetAsidePlace gave.
    Bytes ReadSetAside(std::pair<size_t, size_t> place) const;
    // Replaces the records with `kept` (each with its page): the places of
    // the records' data left out are forgotten (ReadSetAside still reads
    // them), and so are the indexes.
    void KeepOnly(std::vector<StreamModification> kept, std::vector<int32_t> pages);

    // A record that replaces a stream by its number, keeps no dictionary
    // entry of its own and whose data lies in the scratch file is kept as
    // its place alone (Placed), not in StreamModifications, until a pass
    // asks for it again (FindStream makes it a record then).
    void AddStream(StreamModification mod, int32_t page);

    // A record kept as its place: the stream's number and generation, its
    // page and where its encoded data lies in the scratch file. Number 0
    // once FindStream made it a record again.
    struct PlacedRecord {
        int32_t Number = 0;
        int32_t Generation = 0;
        int32_t Page = 0;
        std::pair<size_t, size_t> Place;
    };
    // Held in blocks (a deque), so that the list never stands in two
    // copies while it grows, one record a page.
    using PlacedList = std::deque<PlacedRecord>;
    const PlacedList& Placed() const { return placed_; }
    // The placed records, given up: none is placed any more (the write
    // takes them in place of a copy).
    PlacedList TakePlaced();
    // No record of either kind.
    bool NoStreamRecords() const;
    // The modification replacing stream `number`, or that gives page
    // `pageNumber` (by its object number) a new content stream; null when
    // there is none.
    StreamModification* FindStream(int32_t number);
    StreamModification* FindNewPageContent(int32_t pageObjectNumber);

private:
    // Where each set-aside record's encoded data lies in scratch_ (offset,
    // size), by the record's key: its StreamRef number, or -1 - its PageRef
    // number.
    std::shared_ptr<FileIO::ScratchFile> scratch_;
    std::unordered_map<int64_t, std::pair<size_t, size_t>> stored_;
    static std::optional<int64_t> KeyOf(const StreamModification& mod);
    // Indexes of StreamModifications, rebuilt when it grew. byStream_
    // holds a record's index, or -1 - the index of an entry of placed_ (a
    // flat table by stream number: a few bytes a page).
    ObjectNumberMap byStream_;
    std::unordered_map<int32_t, size_t> byPage_;
    PlacedList placed_;
    size_t indexed_ = 0;
    void Index();
};

namespace RedactionEngine {

// "Page <n>: ", the start of every warning about one page.
std::u16string PageWarning(int32_t pageNumber);

// The entries of a replaced stream's dictionary its rewrite keeps: all but
// those that describe the old data (/Length, /Filter, /DecodeParms, /DL).
bool KeptByRewrite(std::string_view key);

// Records new data for a page's own content: its content stream replaced
// when /Contents is one stream, else a new stream for the page. With
// PackData, the record's PreviousDict holds only the entries kept (none
// when there are none to keep).
void AddPageContent(PdfDocument& document, const PdfPage& page, Bytes data, RedactionResult& result);

// Sorts the items into text and area items and runs the passes; packData
// sets the result's PackData before they run.
RedactionResult Apply(PdfDocument& document, const std::vector<PdfRedaction>& items, bool packData = false);

// The text pass: form XObjects first (each redacted once, with the items of
// every page that reaches it), then each page's own content.
void RedactPageText(PdfDocument& document, const std::vector<PdfRedaction>& items, RedactionResult& result);

// What matches over a page as drawn (its content and the forms it draws
// read together) take out of one of those streams, for one item: glyphs
// found by their operator's place in the stream's data, and, for the page's
// own content, the boxes over the matches (page space) and their count.
struct StreamRemovals {
    struct Glyph {
        int32_t SourceOffset = 0;
        int32_t Item = -1;
        int32_t ByteStart = 0;
        // The first glyph of its match: a replacement goes here.
        bool ReplaceHere = false;
    };
    std::vector<Glyph> Glyphs;
    std::vector<std::array<Point, 4>> Boxes;
    int32_t Matches = 0;
};

// Applies one text item to a parsed stream whose fonts are `fonts` (named:
// the /ActualText of the property lists its resources name, may be null).
// Matched codes are taken out (or replaced) and boxes appended; true when
// anything changed.
// open (may be null): the /ActualText sequence the stream is drawn inside
// (a form drawn within one), whose text all its glyphs read as. across (may
// be null): glyphs of matches over the page as drawn that lie in this
// stream, taken out with the stream's own.
// images (may be null): where the stream draws images; a match whose glyphs
// stand for an image's pixels (drawn invisible over it, as a scanned page's
// text layer is, or drawn first and painted over by it) is boxed whether its
// glyphs are seen or not, and its boxes are added to the images' Boxes for
// the samples under them to be overwritten. Text drawn visibly over a
// picture is the page's own text: it is boxed as any other.
struct TextOverImages {
    // Each image drawn: the unit square through the matrix it is drawn
    // with (lower left, lower right, upper right, upper left).
    std::vector<std::array<Point, 4>> Images;
    // The index of the operator that draws each, in the stream.
    std::vector<int32_t> Operators;
    // The boxes of the matches over them, and their terms (each once).
    std::vector<std::array<Point, 4>> Boxes;
    std::vector<std::u16string> Terms;
};
bool RedactOperators(ContentOperatorList& operators, const FontDecoder::FontMap& fonts, const PdfRedaction& item,
                     int32_t pageNumber, RedactionResult& result, const NamedActualTexts* named = nullptr,
                     const ActualTextSpan* open = nullptr, const StreamRemovals* across = nullptr,
                     TextOverImages* images = nullptr);

// Takes out every glyph whose box meets one of the rectangles (stream user
// space), keeping the positions of the others; true when anything changed.
bool RemoveGlyphsInAreas(ContentOperatorList& operators, const FontDecoder::FontMap& fonts,
                         const std::vector<PdfRect>& areas);

// Appends q, black fill, re, f, Q (re operands rounded to 2 places).
void AddBlackBox(ContentOperatorList& operators, double x, double y, double width, double height);
// Appends q, black fill, the quadrilateral as a closed path, f, Q
// (coordinates rounded to 2 places): a box over turned text.
void AddBlackQuad(ContentOperatorList& operators, const Point quad[4]);
// The key of a page's content record: its content stream's number, or for
// a page whose /Contents is not one stream, below 0 from the page's number.
inline int64_t PageContentKey(const std::optional<PdfRef>& contentRef, int32_t pageObjectNumber) {
    return contentRef ? int64_t{contentRef->ObjectNumber} : -int64_t{pageObjectNumber} - 1;
}
// True when an operator list starts with the q EncloseForAppend puts there.
bool EnclosedForAppend(const ContentOperatorList& operators);
// Encloses an operator list so that what is appended after it starts from
// the state the list began in (matrix, clip, colours, alpha): a q in front
// (one more for each Q without its q), and at its end an n for an open
// path, an ET for an open text object and a Q for each q left open. A list
// enclosed already (it starts with a q built here) is left as it is.
void EncloseForAppend(ContentOperatorList& operators);

// The field pass: values holding a term rewritten, /AP dropped from the
// field and its widgets, each widget boxed.
void RedactFormFields(PdfDocument& document, const std::vector<PdfRedaction>& items, RedactionResult& result);
// The area pass: glyphs inside the areas removed, boxes drawn over them.
void ApplyAreaRedactions(PdfDocument& document, const std::vector<PdfRedaction>& items, RedactionResult& result);
// The strings pass, after the others (it edits their object copies): the
// matches taken out of the document information, the XMP packet and the
// outline titles (items without a page), annotation texts and link URIs
// (items of the annotation's page) and field names, tooltips and values.
void RedactDocumentStrings(PdfDocument& document, const std::vector<PdfRedaction>& items, RedactionResult& result);
// After the passes, when they changed anything: annotations listed in a
// page's /Annots whose /P names a page object outside the page tree are
// made to name that page, and widgets of their fields (and of the form)
// that no page lists lose such a /P, so that the rewrite leaves the stale
// page (and what it draws) out.
void MendAnnotationPages(PdfDocument& document, RedactionResult& result);
// The terms of the items without a page still held after the passes.
// Anywhere: some object the modifications leave (strings, names, decoded
// data) holds a term, or, when nothing was rewritten, an earlier revision or
// a byte of the file does. Warnings name each object holding one, with what
// it is.
struct RemainingTerms {
    bool Anywhere = false;
    std::vector<std::u16string> Warnings;
    // Set when only an earlier revision holds a term: the one found.
    const PdfRedaction* EarlierRevisionTerm = nullptr;
};
// wholeFile: the earlier revisions and the bytes of the file count too
// (for an input kept as it is).
RemainingTerms FindRemainingTerms(PdfDocument& document, const std::vector<PdfRedaction>& items,
                                  const RedactionResult& result, bool wholeFile = true);

// The replacement texts, alternate descriptions and expansions of marked
// content (BDC and DP property lists written in the stream) with the
// items' matches taken out; each changed text counts one redaction. True
// when any changed.
bool RedactMarkedContent(ContentOperatorList& operators, const std::vector<const PdfRedaction*>& items,
                         RedactionResult& result);

// ---- Matching ----

struct TextMatch {
    int32_t Start = 0;
    int32_t Length = 0;
};

// The term's matches in text (positions in UTF-16 units, empty matches
// dropped). regexLimitHit is set when a regular expression stopped at a
// matching limit (then no match). A run of white space in a plain term
// matches any run of white space in the text (line breaks of a string,
// tabs, several spaces), so a phrase reads the same in a string as on the
// drawn lines.
class TermMatcher {
public:
    TermMatcher(const PdfRedaction& item);
    ~TermMatcher();
    TermMatcher(const TermMatcher&) = delete;
    TermMatcher& operator=(const TermMatcher&) = delete;
    // False for an invalid regular expression.
    bool Valid() const { return valid_; }
    std::vector<TextMatch> Find(std::u16string_view text, bool& limitHit) const;
    // The value with every match replaced: a regular expression's matches by
    // the expanded template, plain ones by the literal text. False when
    // nothing matched (or a limit was hit).
    bool Substitute(std::u16string_view value, std::u16string_view replacement, std::u16string& out,
                    bool& limitHit) const;

private:
    struct Compiled;
    const PdfRedaction& item_;
    std::unique_ptr<Compiled> compiled_;
    bool valid_ = true;
};

std::u16string BlankMatches(std::u16string_view text, const std::vector<TextMatch>& matches,
                            const std::optional<std::u16string>& replacement);
bool MatchesCoverText(std::u16string_view text, const std::vector<TextMatch>& matches);

}  // namespace RedactionEngine

}  // namespace Vorn::Pagewright::Engine
