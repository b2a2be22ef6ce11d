// What still holds a term after the passes: every object of the file that
// no modification replaces, its strings, names and decoded stream data, in
// the current revision and in the earlier ones a copy of the input would
// carry along, then the file's own bytes.

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_set>

#include "content/fonts/FontDecoder.h"
#include "content/interpret/ContentWalker.h"
#include "content/layout/TextLayout.h"
#include "content/stream/ContentStreamParser.h"
#include "core/document/DocumentRevisions.h"
#include "core/document/PdfDocument.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/write/ObjectNumberMap.h"
#include "features/redaction/RedactionEngine.h"

namespace Vorn::Pagewright::Engine::RedactionEngine {

namespace {

// Stream data larger than this is not decoded for the search; such a stream
// counts as holding the term (the safe answer).
constexpr size_t kMaxSearchedStream = 64u * 1024 * 1024;
// Earlier revisions read on their own, at most.
constexpr size_t kMaxEarlierRevisions = 32;

bool IsWhite(uint8_t c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

std::optional<std::string> NameOf(PdfDocument& doc, const PdfDict& dict, const char* key) {
    if (auto name = As<PdfName>(doc.Resolve(dict.Get(key)))) return name->Value;
    return std::nullopt;
}

// Data whose decoded form is pixels or a font program: no text to find.
bool HoldsNoText(PdfDocument& doc, const PdfDict& dict) {
    const std::optional<std::string> subtype = NameOf(doc, dict, "Subtype");
    if (subtype == std::optional<std::string>("Image")) return true;
    if (dict.ContainsKey("Length1") || dict.ContainsKey("Length2")) return true;
    for (const char* font : {"Type1C", "CIDFontType0C", "OpenType"})
        if (subtype == std::optional<std::string>(font)) return true;
    PdfObjPtr filters = doc.Resolve(dict.Get("Filter"));
    std::vector<PdfObjPtr> names{filters};
    if (auto array = As<PdfArray>(filters)) names = array->Items;
    for (const PdfObjPtr& f : names) {
        auto name = As<PdfName>(doc.Resolve(f));
        if (name && (name->Value == "DCTDecode" || name->Value == "DCT" || name->Value == "JPXDecode" ||
                     name->Value == "JBIG2Decode" || name->Value == "CCITTFaxDecode" || name->Value == "CCF"))
            return true;
    }
    return false;
}

class Search {
public:
    Search(const std::vector<PdfRedaction>& items) {
        for (const PdfRedaction& item : items) {
            // An item of one page asks for that page's content only.
            if (item.Area || !item.Text || item.Text->empty() || item.PageNumber) continue;
            auto matcher = std::make_unique<TermMatcher>(item);
            if (!matcher->Valid()) continue;
            terms_.push_back(&item);
            matchers_.push_back(std::move(matcher));
        }
    }

    bool Empty() const { return terms_.empty(); }
    const PdfRedaction* First() const { return terms_.empty() ? nullptr : terms_.front(); }

    // The first term found in the text, or none.
    const PdfRedaction* Find(std::u16string_view text) const {
        for (size_t i = 0; i < matchers_.size(); ++i) {
            bool limit = false;
            if (!matchers_[i]->Find(text, limit).empty() || limit) return terms_[i];
        }
        return nullptr;
    }

    const PdfRedaction* FindBytes(const Bytes& data, size_t begin, size_t end) const {
        // In pieces that overlap by more than any term is long.
        constexpr size_t kPiece = 1 << 20, kOverlap = 4096;
        for (size_t at = begin; at < end; at += kPiece) {
            const size_t stop = std::min(end, at + kPiece + kOverlap);
            std::u16string text;
            text.reserve(stop - at);
            for (size_t k = at; k < stop; ++k) text += static_cast<char16_t>(data[k]);
            if (const PdfRedaction* hit = Find(text)) return hit;
        }
        return nullptr;
    }

private:
    std::vector<const PdfRedaction*> terms_;
    std::vector<std::unique_ptr<TermMatcher>> matchers_;
};

struct Hit {
    const PdfRedaction* Term = nullptr;
    std::string Key;  // the entry holding it; empty for stream data
    bool InData = false;
};

// The first place in an object that holds a term: its strings and names,
// nested containers included, then a stream's decoded data.
std::optional<Hit> FindInObject(PdfDocument& doc, const PdfObjPtr& object, const Search& search) {
    struct Item {
        PdfObjPtr Value;
        std::string Key;
    };
    std::shared_ptr<PdfStream> stream = As<PdfStream>(object);
    std::vector<Item> stack{{stream ? PdfObjPtr(stream->Dict) : object, ""}};
    int64_t budget = 1'000'000;
    while (!stack.empty() && budget-- > 0) {
        Item item = std::move(stack.back());
        stack.pop_back();
        if (auto str = As<PdfStr>(item.Value)) {
            const PdfRedaction* term = search.Find(str->GetText());
            if (!term) term = search.FindBytes(str->GetBytes(), 0, str->GetBytes().size());
            if (term) return Hit{term, item.Key, false};
        } else if (auto name = As<PdfName>(item.Value)) {
            if (const PdfRedaction* term = search.Find(Text::Latin1ToU16(name->Value)))
                return Hit{term, item.Key, false};
        } else if (auto dict = As<PdfDict>(item.Value)) {
            for (const auto& [key, value] : dict->Entries) stack.push_back({value, key});
        } else if (auto array = As<PdfArray>(item.Value)) {
            for (const PdfObjPtr& value : array->Items) stack.push_back({value, item.Key});
        }
    }
    if (!stream || !stream->Dict || HoldsNoText(doc, *stream->Dict)) return std::nullopt;
    Bytes data;
    try {
        data = stream->GetDecodedData();
    } catch (const std::exception&) {
        data = stream->Data;  // as stored: what a reader of the bytes finds
    }
    if (data.size() > kMaxSearchedStream) return Hit{nullptr, "", true};
    if (const PdfRedaction* term = search.FindBytes(data, 0, data.size())) return Hit{term, "", true};
    return std::nullopt;
}

std::u16string Describe(PdfDocument& doc, const PdfObjPtr& object, const Hit& hit, bool glyphProcedure) {
    auto stream = As<PdfStream>(object);
    std::shared_ptr<PdfDict> dict = stream ? stream->Dict : As<PdfDict>(object);
    std::optional<std::string> type, subtype, action;
    if (dict) {
        type = NameOf(doc, *dict, "Type");
        subtype = NameOf(doc, *dict, "Subtype");
        action = NameOf(doc, *dict, "S");
    }
    std::u16string what;
    if (glyphProcedure) what = u"a Type 3 glyph procedure";
    else if (action == std::optional<std::string>("JavaScript") || hit.Key == "JS") what = u"a JavaScript action";
    else if (action) what = u"a " + Text::Latin1ToU16(*action) + u" action";
    else if (type == std::optional<std::string>("EmbeddedFile")) what = u"an attached file";
    else if (type == std::optional<std::string>("Filespec")) what = u"a file reference";
    else if (type == std::optional<std::string>("Metadata")) what = u"an XMP packet";
    else if (type == std::optional<std::string>("Annot")) what = u"an annotation";
    else if (type == std::optional<std::string>("StructElem")) what = u"a structure element";
    else if (subtype == std::optional<std::string>("Form")) what = u"a form XObject";
    else if (type == std::optional<std::string>("Page")) what = u"a page object outside the page tree";
    else if (type) what = u"a /" + Text::Latin1ToU16(*type) + u" dictionary";
    else if (stream) what = u"a stream";
    else what = u"an object";
    if (hit.InData) what += u", in its data";
    else if (!hit.Key.empty()) what += u", in /" + Text::Latin1ToU16(hit.Key);
    return what;
}

const PdfRedaction* EarlierRevisionsHold(PdfDocument& document, const Search& search);

// The first term a page object outside the page tree shows (one a widget's
// /P still names, say): its content read as a reader reads a page, and as
// its glyphs draw; none when it shows none or its content cannot be read.
const PdfRedaction* ShownByPageObject(PdfDocument& doc, const std::shared_ptr<PdfDict>& page, const Search& search) {
    PdfObjPtr contents = doc.Resolve(page->Get("Contents"));
    std::vector<PdfObjPtr> parts{contents};
    if (auto array = As<PdfArray>(contents)) parts = array->Items;
    Bytes content;
    try {
        for (const PdfObjPtr& part : parts) {
            auto stream = As<PdfStream>(doc.Resolve(part));
            if (!stream) continue;
            const Bytes data = stream->GetDecodedData();
            if (data.size() > kMaxSearchedStream) return nullptr;
            content.insert(content.end(), data.begin(), data.end());
            content.push_back('\n');
        }
        if (content.empty()) return nullptr;
        auto resources = As<PdfDict>(doc.GetInheritedAttribute(page, "Resources"));
        const FontDecoder::FontMap fonts = FontDecoder::GetFonts(&doc, resources);
        const NamedActualTexts named = ReadNamedActualTexts(&doc, resources);
        const TextLayout layout = TextLayout::OfOperators(ContentStreamParser::Parse(content), fonts, {}, &named);
        LayoutTextOptions options;
        options.JoinHyphenated = true;
        options.LinesAsSpaces = true;
        if (const PdfRedaction* term = search.Find(layout.ReadText(options).Text)) return term;
        options.AsDrawn = true;
        if (layout.HasActualText()) return search.Find(layout.ReadText(options).Text);
    } catch (const std::exception&) {
        // Content no reader can take apart: the byte search stands.
    }
    return nullptr;
}

}  // namespace

RemainingTerms FindRemainingTerms(PdfDocument& document, const std::vector<PdfRedaction>& items,
                                  const RedactionResult& result, bool wholeFile) {
    RemainingTerms remaining;
    const Search search(items);
    if (search.Empty()) return remaining;
    // Sets of object numbers: a bit a number.
    ObjectNumberSet rewritten;
    for (const ObjectModification& mod : result.ObjectModifications) rewritten.insert(mod.ObjectNumber);
    for (const StreamModification& mod : result.StreamModifications) {
        if (mod.StreamRef) rewritten.insert(mod.StreamRef->ObjectNumber);
        if (mod.PageRef) rewritten.insert(mod.PageRef->ObjectNumber);
    }
    for (const RedactionResult::PlacedRecord& placed : result.Placed())
        if (placed.Number != 0) rewritten.insert(placed.Number);

    // The current revision: each place named.
    // (Numbers only: resolving may mend the map, so it is not walked while
    // the objects are read.)
    std::vector<int32_t> entries;
    entries.reserve(document.Xref().size());
    for (const auto& [number, entry] : document.Xref())
        if (entry.InUse && !rewritten.contains(number)) entries.push_back(number);
    // Page content is read back as text by the caller, which names each
    // page still showing a term: it counts here, without a warning.
    ObjectNumberSet pageContents, treePages;
    document.VisitPages([&](const PdfPage& page) {
        if (page.Ref.ObjectNumber > 0) treePages.insert(page.Ref.ObjectNumber);
        if (!page.Dict) return;
        PdfObjPtr contents = page.Dict->Get("Contents");
        std::vector<PdfObjPtr> refs{contents};
        // A content stream is looked at without reading (and caching) its
        // data: only an array of streams is resolved.
        auto ref = As<PdfRef>(contents);
        if (!ref || !document.PeekDictionary(*ref))
            if (auto array = As<PdfArray>(document.Resolve(contents))) refs = array->Items;
        for (const PdfObjPtr& ref : refs)
            if (auto r = As<PdfRef>(ref)) pageContents.insert(r->ObjectNumber);
    });
    std::unordered_set<int32_t> glyphProcedures;
    std::map<int32_t, std::pair<PdfObjPtr, Hit>> hits;
    for (const int32_t number : entries) {
        PdfObjPtr object = document.ResolveObject(number);
        if (!object) continue;
        if (auto font = As<PdfDict>(object); font && NameOf(document, *font, "Subtype") == std::optional<std::string>("Type3"))
            if (auto procs = As<PdfDict>(document.Resolve(font->Get("CharProcs"))))
                for (const auto& [name, proc] : procs->Entries)
                    if (auto ref = As<PdfRef>(proc)) glyphProcedures.insert(ref->ObjectNumber);
        if (auto hit = FindInObject(document, object, search)) {
            hits.emplace(number, std::make_pair(object, *hit));
        } else if (auto page = As<PdfDict>(object);
                   page && !treePages.contains(number) && NameOf(document, *page, "Type") == std::optional<std::string>("Page")) {
            // A page no reader shows still holds what it draws.
            if (const PdfRedaction* term = ShownByPageObject(document, page, search))
                hits.emplace(number, std::make_pair(object, Hit{term, "Contents", false}));
        }
        // Searched: parsed again if anything needs it (a hit keeps its own).
        document.ReleaseObject(number);
    }
    for (const auto& [number, found] : hits) {
        remaining.Anywhere = true;
        const auto& [object, hit] = found;
        if (hit.Term && pageContents.contains(number)) continue;
        const std::u16string term = hit.Term ? u"'" + hit.Term->Text.value_or(u"") + u"'" : u"A term";
        const std::u16string place = Describe(document, object, hit, glyphProcedures.contains(number));
        if (!hit.Term) {
            remaining.Warnings.push_back(u"Object " + Text::Latin1ToU16(Numbers::FormatInt(number)) + u" (" + place +
                                         u") is too large to search for the terms; it may still hold one.");
            continue;
        }
        remaining.Warnings.push_back(term + u" remains in object " + Text::Latin1ToU16(Numbers::FormatInt(number)) +
                                     u" (" + place + u"), which redaction does not rewrite.");
    }
    // With nothing rewritten, the input may be kept as it is: only when no
    // earlier revision and no byte of the file holds a term either.
    if (remaining.Anywhere || !rewritten.empty() || !wholeFile) return remaining;
    if (!SingleRevision(document)) {
        remaining.EarlierRevisionTerm = EarlierRevisionsHold(document, search);
        if (remaining.EarlierRevisionTerm) return remaining.Anywhere = true, remaining;
    }
    if (const PdfRedaction* term = search.FindBytes(document.Data, 0, document.Data.size())) {
        remaining.Anywhere = true;
        remaining.Warnings.push_back(u"'" + term->Text.value_or(u"") +
                                     u"' remains in the file's bytes, in data redaction does not read or "
                                     u"outside the objects the file lists.");
    }
    return remaining;
}

namespace {

// Earlier revisions, each read on its own: the term of the first object
// they list (the bodies the current revision replaced among them) holding
// one. More revisions than are read count as holding the first term.
const PdfRedaction* EarlierRevisionsHold(PdfDocument& document, const Search& search) {
    const std::string_view data(reinterpret_cast<const char*>(document.Data.data()), document.Data.size());
    std::vector<size_t> ends;
    for (size_t at = data.find("%%EOF"); at != std::string_view::npos; at = data.find("%%EOF", at + 5))
        ends.push_back(at + 5);
    while (!ends.empty() &&
           std::all_of(data.begin() + static_cast<std::ptrdiff_t>(ends.back()), data.end(),
                       [](char c) { return IsWhite(static_cast<uint8_t>(c)); }))
        ends.pop_back();
    if (ends.size() > kMaxEarlierRevisions) return search.First();
    for (size_t end : ends) {
        try {
            PdfDocument earlier(Bytes(document.Data.begin(), document.Data.begin() + static_cast<std::ptrdiff_t>(end)));
            earlier.Load();
            for (const auto& [number, entry] : earlier.Xref()) {
                if (!entry.InUse) continue;
                PdfObjPtr object = earlier.ResolveObject(number);
                if (!object) continue;
                if (auto hit = FindInObject(earlier, object, search)) return hit->Term ? hit->Term : search.First();
            }
        } catch (const std::exception&) {
            // A revision that cannot be read alone is left to the byte search.
        }
    }
    return nullptr;
}

}  // namespace

}  // namespace Vorn::Pagewright::Engine::RedactionEngine
