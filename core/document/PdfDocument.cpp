// Object resolution (plain and compressed objects, the object cache), the
// page tree walk and the document accessors.

#include "core/document/PdfDocument.h"

#include <algorithm>
#include <cmath>

#include "core/filters/DecodeLimit.h"
#include "core/filters/FilterChain.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/support/Numbers.h"
#include "core/syntax/PdfParser.h"
#include "core/syntax/PdfTokenizer.h"

namespace Vorn::Pagewright::Engine {

// One decoded object stream: the data and its (object number, offset) pairs,
// valid while the stream object and its data are the ones it was made from.
struct PdfDocument::ObjStmData {
    std::shared_ptr<PdfStream> stream;
    const uint8_t* rawData = nullptr;
    size_t rawSize = 0;
    bool ok = false;
    int64_t first = 0;
    Bytes decoded;
    std::vector<std::pair<int32_t, int32_t>> pairs;

    bool Matches(const std::shared_ptr<PdfStream>& s) const {
        return stream == s && rawData == s->Data.data() && rawSize == s->Data.size();
    }
};

// Marks an object number as being resolved for its scope. Refused (false)
// when the number is already being resolved further up, or when resolutions
// nest too deeply.
class PdfDocument::ResolveGuard {
public:
    ResolveGuard(PdfDocument& doc, int32_t number) : doc_(doc), number_(number) {
        if (doc_.resolveDepth_ >= kMaxResolveDepth) {
            ++doc_.depthRefusals_;
            return;
        }
        if (doc_.IsResolving(number_)) return;
        doc_.resolving_.push_back(number_);
        ++doc_.resolveDepth_;
        active_ = true;
    }
    ~ResolveGuard() {
        if (!active_) return;
        // Guards end in the reverse order of their start.
        doc_.resolving_.pop_back();
        --doc_.resolveDepth_;
    }
    ResolveGuard(const ResolveGuard&) = delete;
    ResolveGuard& operator=(const ResolveGuard&) = delete;
    explicit operator bool() const { return active_; }

private:
    PdfDocument& doc_;
    int32_t number_;
    bool active_ = false;
};

PdfDocument::PdfDocument(InputBytes data)
    : Data(std::move(data)), trailer_(MakeObj<PdfDict>()), alive_(std::make_shared<PdfDocument*>(this)) {}

PdfDocument::~PdfDocument() {
    *alive_ = nullptr;
    for (auto& weak : adoptedStreams_)
        if (auto s = weak.lock()) s->Resolver = nullptr;
}

void PdfDocument::ClearCaches() {
    objectCache_.Clear();
    objStmCache_.Clear();
}

void PdfDocument::CacheObject(int32_t number, PdfObjPtr obj) {
    if (numbers_) numbers_->Cover(number);
    objectCache_.Set(number, std::move(obj));
}

int32_t PdfDocument::NewObjectNumber() {
    if (!numbers_) {
        SettleMend();
        int64_t highest = 0;
        for (const auto& entry : xref_) highest = std::max<int64_t>(highest, entry.first);
        for (const auto& entry : objectCache_) highest = std::max<int64_t>(highest, entry.first);
        for (const auto& entry : recovered_) highest = std::max<int64_t>(highest, entry.first);
        numbers_.emplace(highest);
    }
    return numbers_->Next();
}

void PdfDocument::ReplaceObject(int32_t number, PdfObjPtr object) {
    if (!object) throw ArgumentNullException("object");
    Pages.Fill();
    changed_ = true;
    CacheObject(number, std::move(object));
}

void PdfDocument::ReleaseObject(int32_t number) {
    if (changed_ || number <= 0 || recovered_.Find(number)) return;
    const PdfObjPtr* cached = objectCache_.Find(number);
    if (!cached || (Pages.Filled() && Is<PdfDict>(*cached))) return;
    CrossRefEntryRef entry = xref_.Find(number);
    if (!entry || !entry->InUse || (entry->ObjStmNumber <= 0 && !HoldsObject(entry->Offset, number))) return;
    objectCache_.Remove(number);
    // The pages of a mapped input read so far are given back now and then
    // too (read again from the file when needed).
    if (++released_ % kReleaseMappedObjects == 0) FileIO::ReleaseMapped(Data.Span());
}

void PdfDocument::SetTrailerEntry(const std::string& key, PdfObjPtr value) {
    Pages.Fill();
    changed_ = true;
    if (value)
        trailer_->Set(key, std::move(value));
    else
        trailer_->Remove(key);
}

void PdfDocument::AdoptStream(const std::shared_ptr<PdfStream>& stream) {
    std::weak_ptr<PdfDocument*> alive = alive_;
    stream->Resolver = [alive](const PdfRef& ref) -> PdfObjPtr {
        auto doc = alive.lock();
        if (!doc || !*doc) return nullptr;
        return (*doc)->ResolveObject(ref);
    };
    // Drop the records of streams that are gone before the list grows.
    if (adoptedStreams_.size() >= 64 && adoptedStreams_.size() == adoptedStreams_.capacity())
        std::erase_if(adoptedStreams_, [](const std::weak_ptr<PdfStream>& w) { return w.expired(); });
    adoptedStreams_.push_back(stream);
}

PdfObjPtr PdfDocument::Resolve(const PdfObjPtr& obj) {
    if (auto ref = As<PdfRef>(obj)) return ResolveObject(*ref);
    return obj;
}

PdfObjPtr PdfDocument::ResolveObject(const PdfRef& ref) {
    const int32_t number = ref.ObjectNumber;
    if (const PdfObjPtr* cached = objectCache_.Find(number)) return *cached;
    if (mend_ != MendState::Settled && EntryMissesObject(number)) {
        if (mend_ == MendState::Probing)
            probeMissed_ = true;
        else
            SettleMend();
    }
    CrossRefEntryRef found = recovered_.Find(number);
    if (!found) found = xref_.Find(number);
    if (found && !found->InUse) return nullptr;
    // An object the table does not list, or whose offset does not hold it,
    // can resolve differently after other objects (a misplaced object also
    // answers for its header's number; one taken from the scan of the file
    // is recorded): the page list is walked first, so that it stays the one
    // the loaded file gives.
    const bool irregular = (lookInScan_ || !Pages.Filled()) &&
                           (!found || (found->ObjStmNumber <= 0 && !HoldsObject(found->Offset, number)));
    if (irregular && !Pages.Filled()) {
        Pages.Fill();
        if (const PdfObjPtr* cached = objectCache_.Find(number)) return *cached;
        found = recovered_.Find(number);
        if (!found) found = xref_.Find(number);
    }
    // An object the table does not list, or whose offset does not hold it,
    // is looked for among the object headers of the file before it counts
    // as missing.
    CrossRefEntryRef scanned = nullptr;
    if (lookInScan_ && irregular) {
        scanned = ScanTable().Find(number);
        if (scanned && found && scanned->Offset == found->Offset) scanned = nullptr;
    }
    if (!found && !scanned) return nullptr;
    const PdfCrossRefEntry entry = found ? *found : *scanned;
    const std::optional<PdfCrossRefEntry> alternative =
        scanned ? std::optional<PdfCrossRefEntry>(*scanned) : std::nullopt;
    ResolveGuard guard(*this, number);
    if (!guard) return nullptr;

    if (alternative) {
        if (PdfObjPtr obj = ParseInFile(number, alternative->Offset, alternative->Generation, true)) {
            if (!xref_.Contains(number) || xref_.Find(number)->Offset != alternative->Offset)
                recovered_.Set(number, *alternative);
            if (!xrefStreamsAt_.contains(alternative->Offset)) wholeWrite_ = true;
            return obj;
        }
        if (!found) return nullptr;
    }

    if (entry.ObjStmNumber > 0) {
        PdfObjPtr obj = LoadFromObjectStream(entry.ObjStmNumber, entry.IndexInObjStm);
        if (obj) CacheObject(number, obj);
        return obj;
    }
    return ParseInFile(number, entry.Offset, entry.Generation, false);
}

namespace {

std::shared_ptr<PdfDict> DictionaryOf(const PdfObjPtr& obj) {
    if (auto stream = As<PdfStream>(obj)) return stream->Dict;
    return As<PdfDict>(obj);
}

}  // namespace

std::shared_ptr<PdfDict> PdfDocument::PeekDictionary(const PdfRef& ref) {
    const int32_t number = ref.ObjectNumber;
    if (const PdfObjPtr* cached = objectCache_.Find(number)) return DictionaryOf(*cached);
    CrossRefEntryRef found = recovered_.Find(number);
    if (!found) found = xref_.Find(number);
    // Only where ResolveObject would parse the object at the entry's offset.
    const bool plain = found && found->InUse && found->ObjStmNumber <= 0 && !IsResolving(number) &&
                       resolveDepth_ < kMaxResolveDepth && !unparsable_.contains(found->Offset) &&
                       HoldsObject(found->Offset, number);
    if (plain) {
        try {
            std::shared_ptr<PdfDict> dict;
            AtOffset(found->Offset, [&](PdfTokenizer& t, PdfParser& parser) {
                dict = nullptr;
                t.NextView();
                t.NextView();
                t.NextView();  // "obj"
                dict = As<PdfDict>(parser.ParseObject(t.NextView()));
            });
            if (dict) return dict;
        } catch (const std::exception&) {
        }
    }
    return DictionaryOf(ResolveObject(ref));
}

bool PdfDocument::ByRange() const {
    if (byRange_) return *byRange_;
    if (!Data.ReadsByRange()) {
        byRange_ = false;
        return false;
    }
    size_t inFile = 0;
    for (const auto& [number, e] : xref_)
        if (e.InUse && e.ObjStmNumber == 0) ++inFile;
    // No table yet (or none at all): decided once there is one.
    if (inFile == 0) return false;
    byRange_ = rangeReads_ || Data.size() / inFile >= kRangeBytesPerObject;
    if (*byRange_) Data.PreferRanges();
    return *byRange_;
}

void PdfDocument::AtOffset(int64_t offset, const std::function<void(PdfTokenizer&, PdfParser&)>& parse) const {
    // Room a large object took (a page tree node of many kids) is not kept
    // for the small objects after it.
    struct Trim {
        const PdfDocument& doc;
        ~Trim() {
            constexpr size_t kKeptItems = 1024;
            PdfParseStacks& stacks = doc.parseStacks_;
            // (The items' stack gives back its blocks itself.)
            if (stacks.References.empty() && stacks.References.capacity() > kKeptItems)
                std::vector<std::pair<int32_t, int32_t>>().swap(stacks.References);
            if (stacks.Entries.empty() && stacks.Entries.capacity() > kKeptItems)
                std::vector<std::pair<std::string, PdfObjPtr>>().swap(stacks.Entries);
            if (doc.window_.bytes.size() > kKeptWindow) {
                doc.window_.offset = -1;
                Bytes().swap(doc.window_.bytes);
            }
        }
    } trim{*this};
    if (!ByRange()) {
        PdfTokenizer t(Data, static_cast<int32_t>(offset));
        PdfParser parser(t, &parseStacks_);
        parser.Owner = Data.Owner();
        parse(t, parser);
        return;
    }
    const size_t at = static_cast<size_t>(offset);
    const size_t left = Data.size() - at;
    // The last window read is kept: an object's header is checked, then the
    // object parsed, at the same offset.
    Bytes& bytes = window_.bytes;
    for (size_t size = kObjectWindow;; size = NextWindow(size)) {
        const size_t n = std::min(size, left);
        if (window_.offset != offset || bytes.size() < n) {
            window_.offset = -1;
            bytes.resize(n);
            Data.Read(at, bytes.data(), n);
            window_.offset = offset;
        }
        PdfTokenizer t(std::span<const uint8_t>(bytes.data(), n));
        t.Window = n < left;
        PdfParser parser(t, &parseStacks_);
        parser.Owner = Data.Owner();
        parser.File = &Data;
        parser.Base = offset;
        if (!t.Window) {
            parse(t, parser);
            return;
        }
        try {
            parse(t, parser);
        } catch (const std::exception&) {
            if (!t.ReachedEnd) throw;
            continue;
        }
        if (!t.ReachedEnd) return;
    }
}

PdfObjPtr PdfDocument::ParseInFile(int32_t number, int64_t offset, int32_t generation, bool fromScan) {
    const int64_t fileLength = static_cast<int64_t>(Data.size());
    if (offset <= 0 || offset >= fileLength || offset > INT32_MAX) return nullptr;
    if (unparsable_.contains(offset)) return nullptr;
    try {
        // The header's number, when it is one.
        bool numbered = false;
        int32_t headerNumber = 0;
        PdfObjPtr obj;
        AtOffset(offset, [&](PdfTokenizer& t, PdfParser& parser) {
            obj = nullptr;
            const PdfTokenView header = t.NextView();
            numbered = header.Type == PdfTokenType::Integer && Numbers::TryParseInt32(header.Value, headerNumber);
            t.NextView();
            try {
                if (t.NextView().Is(PdfTokenType::Keyword, "obj")) obj = parser.ParseIndirectObject();
            } catch (const std::exception&) {
            }
        });
        if (!obj) {
            unparsable_.insert(offset);
            return nullptr;
        }
        CacheObject(number, obj);

        if (auto stream = As<PdfStream>(obj)) {
            AdoptStream(stream);
            // An indirect /Length re-reads exactly that many bytes from the
            // data start when "endstream" follows them.
            auto lengthRef = stream->Dict ? As<PdfRef>(stream->Dict->Get("Length")) : nullptr;
            if (lengthRef) {
                PdfObjPtr value = ResolveObject(*lengthRef);
                int64_t length = 0;
                if (auto i = As<PdfInt>(value))
                    length = i->Value;
                else if (auto r = As<PdfReal>(value))
                    length = Numbers::SaturateToInt64(std::trunc(r->Value));
                const int64_t start = stream->DataOffset;
                if (length > 0 && length != static_cast<int64_t>(stream->Data.size()) && start > 0 &&
                    start <= fileLength && length <= fileLength - start &&
                    (ByRange() ? PdfParser::EndstreamFollows(Data, start + length)
                               : PdfParser::EndstreamFollows(Data.Span(), start + length))) {
                    stream->Data = StreamData::Borrow(
                        Data.Span().subspan(static_cast<size_t>(start), static_cast<size_t>(length)), Data.Owner());
                }
            }
        }
        if (decryptor_) decryptor_->DecryptObject(obj, number, generation);

        // A misplaced object also answers for its own number, unless that
        // number already has an object (which an engine may have changed).
        if (!fromScan && numbered && headerNumber > 0 && headerNumber != number && !objectCache_.Contains(headerNumber)) {
            CacheObject(headerNumber, obj);
        }
        return obj;
    } catch (const std::exception&) {
        return nullptr;
    }
}

PdfObjPtr PdfDocument::LoadFromObjectStream(int32_t streamNumber, int32_t index) {
    CrossRefEntryRef found = xref_.Find(streamNumber);
    if (!found) return nullptr;
    const int64_t offset = found->Offset;
    // In an encrypted file an object stream stored directly in the file is
    // resolved like any object (indirect /Length applied, decrypted once)
    // before its objects are read.
    if (decryptor_ && found->InUse && found->ObjStmNumber == 0 && !objectCache_.Contains(streamNumber))
        ResolveObject(streamNumber);
    try {
        std::shared_ptr<PdfStream> stream;
        if (const PdfObjPtr* cached = objectCache_.Find(streamNumber)) {
            stream = As<PdfStream>(*cached);
            if (!stream) return nullptr;
        } else {
            if (offset <= 0 || offset >= static_cast<int64_t>(Data.size()) || offset > INT32_MAX) return nullptr;
            AtOffset(offset, [&](PdfTokenizer& t, PdfParser& parser) {
                stream = nullptr;
                t.NextView();
                t.NextView();
                t.NextView();
                stream = As<PdfStream>(parser.ParseIndirectObject());
            });
            if (!stream) return nullptr;
            AdoptStream(stream);
            CacheObject(streamNumber, stream);
        }

        std::shared_ptr<const ObjStmData> data = GetObjStmData(streamNumber, stream);
        if (!data || !data->ok) return nullptr;
        if (index < 0 || static_cast<size_t>(index) >= data->pairs.size()) return nullptr;
        const int64_t pos = data->first + data->pairs[static_cast<size_t>(index)].second;
        if (pos < 0 || pos > static_cast<int64_t>(data->decoded.size()) || pos > INT32_MAX) return nullptr;
        PdfTokenizer t(data->decoded, static_cast<int32_t>(pos));
        PdfParser parser(t, &parseStacks_);
        return parser.ParseObject(t.NextView());
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::shared_ptr<const PdfDocument::ObjStmData> PdfDocument::GetObjStmData(
    int32_t streamNumber, const std::shared_ptr<PdfStream>& stream) {
    if (auto* entry = objStmCache_.Find(streamNumber); entry && (*entry)->Matches(stream)) return *entry;
    // Decoding this stream needs an object stored in it: none.
    if (decodingObjStm_.count(streamNumber)) return nullptr;
    decodingObjStm_.insert(streamNumber);
    struct Done {
        std::unordered_set<int32_t>& set;
        int32_t number;
        ~Done() { set.erase(number); }
    } done{decodingObjStm_, streamNumber};

    const uint64_t refusalsBefore = depthRefusals_;
    auto data = std::make_shared<ObjStmData>();
    data->stream = stream;
    data->rawData = stream->Data.data();
    data->rawSize = stream->Data.size();
    try {
        int64_t count = 0;
        if (stream->Dict) {
            stream->Dict->TryGetInt("First", data->first);
            stream->Dict->TryGetInt("N", count);
        }
        data->decoded = stream->GetDecodedData();
        PdfTokenizer t(data->decoded);
        for (int64_t i = 0; i < count; ++i) {
            const PdfTokenView number = t.NextView();
            if (number.Type == PdfTokenType::Eof) break;
            // Number text views the data: the next read leaves it valid.
            const PdfTokenView offset = t.NextView();
            if (number.Type != PdfTokenType::Integer || offset.Type != PdfTokenType::Integer) continue;
            data->pairs.emplace_back(Numbers::ParseInt32(number.Value), Numbers::ParseInt32(offset.Value));
        }
        data->ok = true;
    } catch (const std::exception&) {
        data->ok = false;
        data->decoded.clear();
        data->pairs.clear();
        // A failure that came from the nesting limit may not recur when the
        // stream is reached from less deep: not kept.
        if (depthRefusals_ != refusalsBefore) return data;
    }
    objStmCache_.Set(streamNumber, data);
    return data;
}

void PdfPageList::Fill() const {
    if (!pending_) return;
    pending_ = false;
    owner_->BuildPageList(&pages_);
}

bool PdfDocument::ProbePages() {
    BuildPageList(nullptr);
    pagesFound_ = walkFoundPage_;
    if (pagesFound_)
        Pages.Defer();
    else
        Pages.clear();
    return pagesFound_;
}

void PdfDocument::BuildPageList(std::vector<PdfPage>* out) {
    // The walk resolves as loading does: objects the table misses are not
    // looked for in the scan of the file.
    // A walk begun while another runs (an object the outer one resolves
    // asks for the page list) leaves the outer walk's state as it was.
    struct Restore {
        PdfDocument& doc;
        bool lookInScan;
        bool nested;
        std::vector<PdfPage>* out;
        bool foundPage;
        int64_t budget;
        std::vector<const PdfDict*> ancestors;
        ~Restore() {
            doc.lookInScan_ = lookInScan;
            doc.walkOut_ = out;
            doc.pageWalking_ = nested;
            doc.pageAncestors_ = std::move(ancestors);
            if (nested) {
                doc.walkFoundPage_ = foundPage;
                doc.pageVisitBudget_ = budget;
            }
        }
    } restore{*this, lookInScan_, pageWalking_, walkOut_, walkFoundPage_, pageVisitBudget_, std::move(pageAncestors_)};
    pageWalking_ = true;
    lookInScan_ = false;
    walkOut_ = out;
    walkFoundPage_ = false;
    pageVisitBudget_ = static_cast<int64_t>(Data.size() / 4) + 4096;
    pageAncestors_.clear();
    auto rootRef = trailer_->GetRef("Root");
    if (!rootRef) return;
    auto catalog = As<PdfDict>(ResolveObject(*rootRef));
    if (!catalog) return;
    PdfObjPtr pages = catalog->Get("Pages");
    if (auto pagesRef = As<PdfRef>(pages)) {
        if (auto node = As<PdfDict>(ResolveObject(*pagesRef))) {
            CollectPages(node, pagesRef.get(), 0);
            return;
        }
    }
    if (auto node = As<PdfDict>(pages)) {
        CollectPages(node, nullptr, 0);
        return;
    }
    std::optional<std::string> type = catalog->GetName("Type");
    bool nodeLike = type == "Pages" || catalog->ContainsKey("Kids");
    bool pageLike = type == "Page" || (catalog->ContainsKey("MediaBox") && catalog->ContainsKey("Contents"));
    if ((nodeLike && !catalog->ContainsKey("Pages")) || pageLike) CollectPages(catalog, rootRef.get(), 0);
}

// A kid of the page tree without /Type /Page is a page when it is no tree
// node (no /Kids, not /Type /Pages) and holds what pages hold.
bool PdfDocument::IsUntypedPage(const PdfDict& node) {
    if (node.ContainsKey("Kids") || node.GetName("Type") == "Pages") return false;
    for (const char* key : {"Contents", "MediaBox", "CropBox", "Resources", "Annots"})
        if (node.ContainsKey(key)) return true;
    return false;
}

void PdfDocument::CollectPages(const std::shared_ptr<PdfDict>& node, const PdfRef* ref, int depth, bool fresh) {
    if (depth > kMaxPageTreeDepth) return;
    // Kids lists that repeat a subtree cannot multiply the walk without end.
    if (pageVisitBudget_ <= 0) return;
    --pageVisitBudget_;
    if (node->GetName("Type") == "Page" || (depth > 0 && IsUntypedPage(*node))) {
        walkFoundPage_ = true;
        if (!walkOut_ && !walkVisit_) return;
        PdfPage page;
        page.PageNumber = walkOut_ ? static_cast<int32_t>(walkOut_->size()) + 1 : walkVisited_ + 1;
        if (ref) page.Ref = PdfRef(ref->ObjectNumber, ref->Generation);
        page.Dict = node;
        if (auto box = As<PdfArray>(GetInheritedAttribute(node, "MediaBox")); box && box->Count() >= 4) {
            page.Width = GetNumber(box->Items[2]) - GetNumber(box->Items[0]);
            page.Height = GetNumber(box->Items[3]) - GetNumber(box->Items[1]);
        }
        if (!walkOut_) return VisitWalkedPage(page, fresh);
        walkOut_->push_back(std::move(page));
        return;
    }
    // A node that is its own ancestor ends the walk of that branch.
    if (std::find(pageAncestors_.begin(), pageAncestors_.end(), node.get()) != pageAncestors_.end()) return;

    PdfObjPtr kidsObj = node->Get("Kids");
    if (Is<PdfRef>(kidsObj)) kidsObj = Resolve(kidsObj);
    auto kids = As<PdfArray>(kidsObj);
    if (!kids) return;
    pageAncestors_.push_back(node.get());
    for (size_t i = 0; i < kids->Items.size(); ++i) {
        PdfObjPtr kid = kids->Items[i];
        if (auto kidRef = As<PdfRef>(kid)) {
            const bool fresh = walkVisit_ && !objectCache_.Find(kidRef->ObjectNumber);
            if (auto dict = As<PdfDict>(ResolveObject(*kidRef))) CollectPages(dict, kidRef.get(), depth + 1, fresh);
        } else if (auto dict = As<PdfDict>(kid)) {
            CollectPages(dict, nullptr, depth + 1);
        }
        if (pageVisitBudget_ <= 0 || (!walkOut_ && !walkVisit_ && walkFoundPage_)) break;
    }
    pageAncestors_.pop_back();
}

PdfObjPtr PdfDocument::GetInheritedAttribute(const std::shared_ptr<PdfDict>& dict, const std::string& key) {
    std::vector<const PdfDict*> seen;
    std::shared_ptr<PdfDict> current = dict;
    for (int i = 0; i < kMaxInheritanceDepth && current; ++i) {
        if (std::find(seen.begin(), seen.end(), current.get()) != seen.end()) break;
        seen.push_back(current.get());
        if (const PdfObjPtr* value = current->Entries.Find(key)) {
            PdfObjPtr v = *value;
            return Resolve(v);
        }
        current = As<PdfDict>(Resolve(current->Get("Parent")));
    }
    return nullptr;
}

std::shared_ptr<PdfDict> PdfDocument::PageResources(const PdfPage& page) {
    return As<PdfDict>(GetInheritedAttribute(page.Dict, "Resources"));
}

Bytes PdfDocument::GetPageContent(const PdfPage& page) {
    bool cut = false;
    Bytes content = GetPageContent(page, cut);
    // Work that needs the whole stream cannot go on with a cut one; the
    // error names the page so that the user knows which one.
    if (cut)
        throw IOException("The content of page " + Numbers::FormatInt(page.PageNumber) + " decodes to more than " +
                          Numbers::FormatInt(static_cast<int64_t>(Limits::kMaxContentSize)) +
                          " bytes, too long to change.");
    return content;
}

Bytes PdfDocument::GetPageContent(const PdfPage& page, bool& cut) {
    cut = false;
    if (!page.Dict) return {};
    PdfObjPtr contents = page.Dict->Get("Contents");
    if (!contents) return {};
    contents = Resolve(contents);
    constexpr size_t limit = Limits::kMaxContentSize;
    if (auto stream = As<PdfStream>(contents)) return FilterChain::DecodeUpTo(*stream, limit, cut);
    Bytes out;
    if (auto array = As<PdfArray>(contents)) {
        for (size_t i = 0; i < array->Items.size(); ++i) {
            auto stream = As<PdfStream>(Resolve(array->Items[i]));
            if (!stream) continue;
            if (out.size() >= limit) {
                cut = true;
                break;
            }
            Bytes part = FilterChain::DecodeUpTo(*stream, limit - out.size(), cut);
            out.insert(out.end(), part.begin(), part.end());
            if (cut) break;
            out.push_back('\n');
        }
    }
    return out;
}

void PdfDocument::VisitPages(const std::function<void(const PdfPage&)>& visit) {
    if (Pages.Filled() || walkVisit_ || pageWalking_) {
        for (const PdfPage& page : Pages) visit(page);
        return;
    }
    struct Restore {
        PdfDocument& doc;
        ~Restore() {
            doc.walkVisit_ = nullptr;
            doc.walkVisited_ = 0;
        }
    } restore{*this};
    walkVisit_ = &visit;
    walkVisited_ = 0;
    visitLookInScan_ = lookInScan_;
    BuildPageList(nullptr);
}

void PdfDocument::VisitWalkedPage(const PdfPage& page, bool fresh) {
    ++walkVisited_;
    {
        // The visitor resolves as it would after the list was walked; a walk
        // it starts (an object that needs the list) fills the list.
        struct Resume {
            PdfDocument& doc;
            const std::function<void(const PdfPage&)>* visit;
            ~Resume() {
                doc.walkVisit_ = visit;
                doc.lookInScan_ = false;
            }
        } resume{*this, walkVisit_};
        const std::function<void(const PdfPage&)>& visit = *walkVisit_;
        walkVisit_ = nullptr;
        lookInScan_ = visitLookInScan_;
        visit(page);
    }
    // The pages of a mapped input the pass read are given back now and then
    // (read again from the file when needed), so that what the pass touched
    // of a large file is not all resident at its end.
    if (walkVisited_ % kReleaseMappedPages == 0) FileIO::ReleaseMapped(Data.Span());
    // Only an object the table places where it lies is dropped: it reads the
    // same when parsed again. Once the list has been walked, its pages hold
    // the cached dictionaries, which stay.
    if (!fresh || Pages.Filled() || page.Ref.ObjectNumber <= 0) return;
    const int32_t number = page.Ref.ObjectNumber;
    if (recovered_.Find(number)) return;
    CrossRefEntryRef entry = xref_.Find(number);
    if (!entry || !entry->InUse || (entry->ObjStmNumber <= 0 && !HoldsObject(entry->Offset, number))) return;
    const PdfObjPtr* cached = objectCache_.Find(number);
    if (cached && cached->get() == page.Dict.get()) objectCache_.Remove(number);
}

void PdfDocument::ReleasePageContent(const PdfPage& page) {
    if (!page.Dict) return;
    auto release = [this](const PdfObjPtr& item) {
        auto ref = As<PdfRef>(item);
        if (!ref) return;
        const PdfObjPtr* cached = objectCache_.Find(ref->ObjectNumber);
        if (cached && Is<PdfStream>(*cached)) objectCache_.Remove(ref->ObjectNumber);
    };
    PdfObjPtr contents = page.Dict->Get("Contents");
    auto array = As<PdfArray>(contents);
    if (!array) {
        if (auto ref = As<PdfRef>(contents)) {
            const PdfObjPtr* cached = objectCache_.Find(ref->ObjectNumber);
            if (cached) array = As<PdfArray>(*cached);
        }
    }
    if (!array) return release(contents);
    for (const PdfObjPtr& item : array->Items) release(item);
}

std::optional<PdfRef> PdfDocument::GetPageContentRef(const PdfPage& page) {
    if (!page.Dict) return std::nullopt;
    auto ref = page.Dict->GetRef("Contents");
    if (!ref || !Is<PdfStream>(ResolveObject(*ref))) return std::nullopt;
    return PdfRef(ref->ObjectNumber, ref->Generation);
}

std::shared_ptr<PdfDict> PdfDocument::GetCatalog() {
    auto root = trailer_->GetRef("Root");
    if (!root) return nullptr;
    return As<PdfDict>(ResolveObject(*root));
}

std::shared_ptr<PdfDict> PdfDocument::GetInfo() { return As<PdfDict>(Resolve(trailer_->Get("Info"))); }

std::vector<std::string> PdfDocument::GetPageFontNames(const PdfPage& page) {
    std::vector<std::string> names;
    auto resources = PageResources(page);
    if (!resources) return names;
    auto fonts = As<PdfDict>(Resolve(resources->Get("Font")));
    if (!fonts) return names;
    for (const auto& [key, value] : fonts->Entries) {
        auto font = As<PdfDict>(Resolve(value));
        if (!font) continue;
        std::optional<std::string> base = font->GetName("BaseFont");
        names.push_back(base ? *base : key);
    }
    return names;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The offset in minutes of a time-zone part "Z", "+hh", "+hh'mm'", "-hhmm"
// (the apostrophes optional), or none when `zone` is not one.
std::optional<int32_t> ZoneOffsetMinutes(std::string_view zone) {
    if (zone.empty()) return std::nullopt;
    if (zone[0] == 'Z') return 0;
    if (zone[0] != '+' && zone[0] != '-') return std::nullopt;
    const int32_t sign = zone[0] == '-' ? -1 : 1;
    zone.remove_prefix(1);
    auto twoDigits = [&zone](int32_t& value) {
        if (zone.size() < 2 || !IsDigit(zone[0]) || !IsDigit(zone[1])) return false;
        value = (zone[0] - '0') * 10 + (zone[1] - '0');
        zone.remove_prefix(2);
        return true;
    };
    int32_t hours = 0, minutes = 0;
    if (!twoDigits(hours) || hours > 23) return std::nullopt;
    if (!zone.empty() && zone[0] == '\'') zone.remove_prefix(1);
    if (!zone.empty() && (!twoDigits(minutes) || minutes > 59)) return std::nullopt;
    return sign * (hours * 60 + minutes);
}

}  // namespace

std::optional<DateTime> PdfDocument::ParsePdfDate(std::string_view text) {
    try {
        if (text.size() >= 2 && text[0] == 'D' && text[1] == ':') text.remove_prefix(2);
        if (text.size() < 4) return std::nullopt;
        // A time-zone part right after the digit groups moves the local time
        // to UTC; anything else after them is ignored as before.
        std::optional<int32_t> offset;
        size_t digits = 0;
        while (digits < text.size() && digits < 14 && IsDigit(text[digits])) ++digits;
        if (digits >= 4 && digits % 2 == 0 && digits < text.size()) {
            offset = ZoneOffsetMinutes(text.substr(digits));
            if (offset) text = text.substr(0, digits);
        }
        int32_t year = 0;
        if (!Numbers::TryParseInt32(text.substr(0, 4), year)) return std::nullopt;
        int32_t parts[5] = {1, 1, 0, 0, 0};  // month, day, hour, minute, second
        for (size_t k = 0; k < 5; ++k) {
            size_t at = 4 + 2 * k;
            if (text.size() >= at + 2 && !Numbers::TryParseInt32(text.substr(at, 2), parts[k])) return std::nullopt;
        }
        std::optional<DateTime> local =
            DateTime::TryCreate(year, parts[0], parts[1], parts[2], parts[3], parts[4], 0, DateTimeKind::Utc);
        if (!local || !offset || *offset == 0) return local;
        return local->AddMinutes(-*offset);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

double PdfDocument::GetNumber(const PdfObjPtr& obj) { return NumberOr(obj, 0); }

}  // namespace Vorn::Pagewright::Engine
