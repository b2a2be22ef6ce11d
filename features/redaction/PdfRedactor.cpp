#include "features/redaction/PdfRedactor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/document/DocumentRevisions.h"
#include "core/document/PdfDocument.h"
#include "core/filters/FlateCodec.h"
#include "core/security/EntryDocument.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/support/Limits.h"
#include "core/support/Text.h"
#include "core/support/WarningList.h"
#include "core/write/PdfObjectCopier.h"
#include "core/write/PdfWriter.h"
#include "features/redaction/RedactionEngine.h"
#include "text/extract/PageTextExtractor.h"

namespace Vorn::Pagewright {

using namespace Engine;

namespace {

// The dictionary of a record's new Flate stream: the other entries of
// `previous`, then /Filter.
std::shared_ptr<PdfDict> NewDict(const std::shared_ptr<PdfDict>& previous) {
    auto dict = MakeObj<PdfDict>();
    if (previous) {
        for (const auto& [key, value] : previous->Entries)
            if (RedactionEngine::KeptByRewrite(key)) dict->Set(key, value);
    }
    dict->Set("Filter", MakeObj<PdfName>("FlateDecode"));
    return dict;
}

// Signed values of signature fields: a redacted file changes the signed
// bytes, so each /V goes (the field stays, unsigned), and so does the
// catalog's /Perms, which names signature dictionaries. The count removed.
int32_t RemoveSignatures(PdfDocument& document) {
    std::shared_ptr<PdfDict> catalog = document.GetCatalog();
    if (!catalog) return 0;
    auto form = As<PdfDict>(document.Resolve(catalog->Get("AcroForm")));
    auto fields = form ? As<PdfArray>(document.Resolve(form->Get("Fields"))) : nullptr;
    int32_t removed = 0;
    std::unordered_set<int32_t> seen;
    int64_t visits = 0;
    struct Walker {
        PdfDocument& document;
        std::unordered_set<int32_t>& seen;
        int64_t& visits;
        int32_t& removed;
        void Walk(const PdfArray& kids, const std::optional<std::string>& inheritedType, int depth) {
            if (depth > Limits::kMaxFieldTreeDepth) return;
            for (const PdfObjPtr& item : kids.Items) {
                auto ref = As<PdfRef>(item);
                if (!ref || !seen.insert(ref->ObjectNumber).second || ++visits > Limits::kMaxFieldTreeVisits) continue;
                auto field = As<PdfDict>(document.ResolveObject(*ref));
                if (!field) continue;
                std::optional<std::string> type = field->GetName("FT");
                if (!type) type = inheritedType;
                if (type == std::optional<std::string>("Sig") && field->Get("V") && !Is<PdfNull>(field->Get("V"))) {
                    auto unsigned_ = MakeObj<PdfDict>(*field);
                    unsigned_->Remove("V");
                    document.ReplaceObject(ref->ObjectNumber, unsigned_);
                    ++removed;
                }
                if (auto next = As<PdfArray>(document.Resolve(field->Get("Kids")))) Walk(*next, type, depth + 1);
            }
        }
    } walker{document, seen, visits, removed};
    if (fields) walker.Walk(*fields, std::nullopt, 0);
    if (removed > 0 && catalog->ContainsKey("Perms")) {
        auto rootRef = document.Trailer() ? document.Trailer()->GetRef("Root") : nullptr;
        if (rootRef) {
            auto copy = MakeObj<PdfDict>(*catalog);
            copy->Remove("Perms");
            document.ReplaceObject(rootRef->ObjectNumber, copy);
        }
    }
    return removed;
}

// The output's pages read back as extract-text reads them: every term still
// found in the text of a page its item applies to is a warning, so that a
// run which leaves a term readable never looks clean.
void WarnReadableTerms(const InputBytes& output, const std::vector<PdfRedaction>& redactions,
                       std::vector<std::u16string>& warnings) {
    struct Check {
        const PdfRedaction* Item;
        std::unique_ptr<RedactionEngine::TermMatcher> Matcher;
    };
    std::vector<Check> checks;
    for (const PdfRedaction& item : redactions) {
        if (item.Area || !item.Text || item.Text->empty()) continue;
        auto matcher = std::make_unique<RedactionEngine::TermMatcher>(item);
        if (!matcher->Valid()) continue;
        // A replacement that holds the term itself is what would be found.
        bool limit = false;
        if (item.ReplaceWith && !matcher->Find(*item.ReplaceWith, limit).empty()) continue;
        checks.push_back({&item, std::move(matcher)});
    }
    if (checks.empty()) return;
    // Each page's text is read and searched, then dropped; the pages still
    // showing a term are named once every page could be read.
    struct Found {
        int32_t Page = 0;
        const Check* Term = nullptr;
        size_t Count = 0;
    };
    std::vector<Found> found;
    try {
        std::unique_ptr<PdfDocument> document = EntryDocument::Open(
            output, {.Refusal = EncryptedRefusal{"Encrypted PDF files are not supported."}, .ReadByRange = true});
        FontCache fonts;
        PageLayoutStorage layouts;
        document->VisitPages([&](const PdfPage& page) {
            const std::u16string text = PageTextExtractor::ExtractPageText(*document, page, &fonts, layouts);
            document->ReleasePageContent(page);
            for (const Check& check : checks) {
                if (check.Item->PageNumber && *check.Item->PageNumber != page.PageNumber) continue;
                bool limit = false;
                const size_t count = check.Matcher->Find(text, limit).size();
                if (count != 0) found.push_back({page.PageNumber, &check, count});
            }
        });
    } catch (const std::exception& e) {
        WarningList::Add(warnings, u"The redacted file's text could not be read back to check it (" +
                                       Text::Utf8Decode(e.what()) + u").");
        return;
    }
    for (const Found& hit : found)
        WarningList::Add(warnings, RedactionEngine::PageWarning(hit.Page) + u"'" +
                                       hit.Term->Item->Text.value_or(u"") +
                                       u"' can still be read in the page's text after redaction (" +
                                       Text::Latin1ToU16(std::to_string(hit.Count)) + u" occurrence(s)).");
}

// The places that still hold a term, then "Nothing was redacted" when no
// item matched and no byte of the file holds a term.
void AddRemaining(const RedactionEngine::RemainingTerms& remaining, const std::vector<PdfRedaction>& redactions,
                  PdfRedactionResult& result) {
    for (const std::u16string& warning : remaining.Warnings) WarningList::Add(result.Warnings, warning);
    if (remaining.EarlierRevisionTerm)
        WarningList::Add(result.Warnings, u"'" + remaining.EarlierRevisionTerm->Text.value_or(u"") +
                                              u"' was found only in an earlier revision of the file, which the "
                                              u"output leaves out.");
    if (!redactions.empty() && result.RedactionsApplied == 0 && !remaining.Anywhere)
        WarningList::Add(result.Warnings, u"Nothing was redacted: no redaction matched the document.");
}

}  // namespace

namespace {

// The path names a regular file, or nothing yet (a new file).
bool IsRegularOutput(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

// Where a run's file goes: `keep` writes the input as it is, `write` the
// rewrite; each gives the written file back to be read.
struct Destination {
    std::function<InputBytes(const InputBytes&)> Keep;
    std::function<InputBytes(PdfDocument&, const PdfWriteOptions&)> Write;
};

PdfRedactionResult Run(InputBytes input, const std::vector<PdfRedaction>& redactions, const Destination& to) {
    // Read by range: the passes and the write visit the file a page or an
    // object at a time, and hold no more of it than that.
    std::unique_ptr<PdfDocument> document = EntryDocument::Open(
        std::move(input),
        {.Refusal = EncryptedRefusal{
             "Encrypted PDF files are not supported. Remove the password protection and try again."},
         .ReadByRange = true});
    RedactionResult engine = RedactionEngine::Apply(*document, redactions, true);
    PdfRedactionResult result;
    result.RedactionsApplied = engine.RedactionsApplied;
    result.PagesModified = static_cast<int32_t>(engine.ModifiedPages.size());
    engine.ModifiedPages.clear();
    result.Warnings = engine.Warnings;
    // The input itself when it changes nothing and neither it nor an earlier
    // revision holds a term (its signatures stay valid); otherwise the
    // current revision alone is written.
    const bool unchanged = engine.NoStreamRecords() && engine.ObjectModifications.empty();
    RedactionEngine::RemainingTerms remaining;
    if (unchanged) remaining = RedactionEngine::FindRemainingTerms(*document, redactions, engine);
    if (unchanged && (SingleRevision(*document) || !remaining.Anywhere)) {
        AddRemaining(remaining, redactions, result);
        WarnReadableTerms(to.Keep(document->Data), redactions, result.Warnings);
        return result;
    }
    int32_t signatures = 0;
    std::function<PdfObjPtr(int32_t)> rewritten;
    PdfWriteOptions options = PdfRedactor::PrepareReachable(*document, engine, &signatures, &rewritten);
    const InputBytes written = to.Write(*document, options);
    // The document and the records are done with once the file is written
    // (the hooks hold the records' index).
    const std::string lost = LostObjectsWarning(UnreadableReferences(*document, rewritten));
    options = PdfWriteOptions();
    rewritten = nullptr;
    engine = RedactionResult();
    document.reset();
    // What the output still holds, named by its own object numbers.
    try {
        PdfDocument output(written);
        output.PreferRangeReads();
        output.Load();
        RedactionEngine::RemainingTerms left = RedactionEngine::FindRemainingTerms(output, redactions, {}, false);
        left.Anywhere = left.Anywhere || remaining.Anywhere;
        left.EarlierRevisionTerm = remaining.EarlierRevisionTerm;
        AddRemaining(left, redactions, result);
    } catch (const std::exception& e) {
        WarningList::Add(result.Warnings, u"The redacted file could not be read back to search it for the terms (" +
                                              Text::Utf8Decode(e.what()) + u").");
    }
    if (signatures > 0)
        WarningList::Add(result.Warnings, Text::Latin1ToU16(std::to_string(signatures)) +
                                              u" digital signature(s) removed: a redacted file cannot keep them.");
    WarnReadableTerms(written, redactions, result.Warnings);
    if (!lost.empty()) WarningList::Add(result.Warnings, Text::Utf8Decode(lost));
    return result;
}

}  // namespace

PdfRedactionResult PdfRedactor::Redact(const std::string& inputPath, const std::string& outputPath,
                                       const std::vector<PdfRedaction>& redactions) {
    if (inputPath.empty()) throw ArgumentNullException("inputPath");
    if (outputPath.empty()) throw ArgumentNullException("outputPath");
    // The output is written as it is made and read back from the file; an
    // output that is not a regular file (a device, a pipe) cannot be read
    // back, so it is written from memory.
    const Destination file{
        [&](const InputBytes& input) {
            FileIO::WriteAllBytes(outputPath, input);
            return input;
        },
        [&](PdfDocument& document, const PdfWriteOptions& options) {
            if (!IsRegularOutput(outputPath)) {
                InputBytes bytes(PdfWriter::Write(document, options));
                FileIO::WriteAllBytes(outputPath, bytes);
                return bytes;
            }
            PdfWriter::WriteFile(outputPath, document, options);
            try {
                return FileIO::ReadInput(outputPath);
            } catch (const std::exception&) {
                // An output this process may write but not read: the same
                // bytes again, from memory.
                return InputBytes(PdfWriter::Write(document, options));
            }
        }};
    return Run(FileIO::ReadInput(inputPath), redactions, file);
}

std::pair<Bytes, PdfRedactionResult> PdfRedactor::RedactCore(InputBytes input,
                                                            const std::vector<PdfRedaction>& redactions) {
    Bytes bytes;
    const Destination memory{[&](const InputBytes& kept) {
                                 bytes.assign(kept.begin(), kept.end());
                                 return kept;
                             },
                             [&](PdfDocument& document, const PdfWriteOptions& options) {
                                 bytes = PdfWriter::Write(document, options);
                                 return InputBytes(bytes);
                             }};
    PdfRedactionResult result = Run(std::move(input), redactions, memory);
    return {std::move(bytes), std::move(result)};
}

Bytes PdfRedactor::WriteReachable(PdfDocument& document, const RedactionResult& result, int32_t* signaturesRemoved) {
    RedactionResult records = result;
    return PdfWriter::Write(document, PrepareReachable(document, records, signaturesRemoved));
}

PdfWriteOptions PdfRedactor::PrepareReachable(PdfDocument& document, RedactionResult& result,
                                              int32_t* signaturesRemoved,
                                              std::function<PdfObjPtr(int32_t)>* rewritten) {
    // Resolve everything the modifications replace first, so that the cache
    // entries set below are not overwritten by a later parse.
    for (const ObjectModification& mod : result.ObjectModifications) {
        if (!mod.Object) throw NullReferenceException("Object reference not set to an instance of an object.");
        document.ReplaceObject(mod.ObjectNumber, mod.Object);
    }
    // The stream records become objects only when the write meets them (a
    // record's data moves into its stream then): a later record of a number
    // wins over an earlier one and over an object modification; a page
    // whose /Contents is not one stream gets a new stream, numbered now.
    struct Index {
        std::unordered_map<int32_t, size_t> Streams, NewStreams;
        // A page's record and the number of its new stream.
        std::unordered_map<int32_t, std::pair<size_t, int32_t>> Pages;
        // Records of a stream replaced by its number whose data lies in the
        // scratch file and which keep no entry of their own: the number and
        // the data's place, sorted by number (what is left of a page's
        // record until the write, instead of the record). The result's own
        // placed records, taken over and sorted where they lie.
        using SetAside = RedactionResult::PlacedRecord;
        RedactionResult::PlacedList Placed;
        const SetAside* FindPlaced(int32_t number) const {
            auto it = std::lower_bound(Placed.begin(), Placed.end(), number,
                                       [](const SetAside& a, int32_t n) { return a.Number < n; });
            return it != Placed.end() && it->Number == number ? &*it : nullptr;
        }
    };
    auto index = std::make_shared<Index>();
    {
        std::vector<StreamModification>& records = result.StreamModifications;
        for (size_t i = 0; i < records.size(); ++i) {
            const StreamModification& mod = records[i];
            if (mod.StreamRef) {
                index->Streams[mod.StreamRef->ObjectNumber] = i;
                index->Pages.erase(mod.StreamRef->ObjectNumber);
            } else if (mod.PageRef && mod.PageDict) {
                const int32_t number = document.NewObjectNumber();
                index->NewStreams[number] = i;
                index->Pages[mod.PageRef->ObjectNumber] = {i, number};
                index->Streams.erase(mod.PageRef->ObjectNumber);
            }
        }
        // Only the records the write still needs stay records; a record
        // of a placed number wins over the place.
        index->Placed = result.TakePlaced();
        std::erase_if(index->Placed, [&index](const Index::SetAside& p) {
            return p.Number == 0 || index->Streams.contains(p.Number);
        });
        for (const auto& [number, i] : index->Streams) {
            const StreamModification& mod = records[i];
            if (mod.PreviousDict) continue;
            if (const auto place = result.SetAsidePlace(mod)) index->Placed.push_back({number, 0, 0, *place});
        }
        std::sort(index->Placed.begin(), index->Placed.end(),
                  [](const Index::SetAside& a, const Index::SetAside& b) { return a.Number < b.Number; });
        for (const Index::SetAside& p : index->Placed) index->Streams.erase(p.Number);
        std::vector<size_t> used;
        for (const auto& [number, i] : index->Streams) used.push_back(i);
        for (const auto& [number, i] : index->NewStreams) used.push_back(i);
        for (const auto& [page, entry] : index->Pages) used.push_back(entry.first);
        std::sort(used.begin(), used.end());
        used.erase(std::unique(used.begin(), used.end()), used.end());
        std::vector<StreamModification> kept;
        std::vector<int32_t> pages;
        kept.reserve(used.size());
        std::unordered_map<size_t, size_t> moved;
        for (size_t i : used) {
            moved[i] = kept.size();
            kept.push_back(std::move(records[i]));
            pages.push_back(i < result.StreamPages.size() ? result.StreamPages[i] : 0);
        }
        for (auto& [number, i] : index->Streams) i = moved.at(i);
        for (auto& [number, i] : index->NewStreams) i = moved.at(i);
        for (auto& [page, entry] : index->Pages) entry.first = moved.at(entry.first);
        result.KeepOnly(std::move(kept), std::move(pages));
        index->Streams.rehash(0);
    }
    std::vector<StreamModification>& records = result.StreamModifications;

    const int32_t signatures = RemoveSignatures(document);
    if (signaturesRemoved) *signaturesRemoved = signatures;
    PdfWriteOptions options;
    options.Layout = PdfWriteLayout::Renumbered;
    options.ReleaseWritten = true;
    // The object a record makes of a number; its stream's data (moved out
    // of the record) only when asked for.
    auto make = [&document, &result, &records, index](int32_t number, bool withData) -> PdfObjPtr {
        auto stream = [&](const std::shared_ptr<PdfDict>& previous, StreamModification& mod) {
            return MakeObj<PdfStream>(NewDict(previous), withData ? result.TakeDeflated(mod) : Bytes());
        };
        if (const Index::SetAside* placed = index->FindPlaced(number)) {
            // The stream's own dictionary; a look without its data (which
            // would stay cached) when only the object's references are asked
            // for.
            std::shared_ptr<PdfDict> previous;
            if (!withData) previous = document.PeekDictionary(PdfRef(number, 0));
            else if (auto old = As<PdfStream>(document.ResolveObject(number))) previous = old->Dict;
            return MakeObj<PdfStream>(NewDict(previous), withData ? result.ReadSetAside(placed->Place) : Bytes());
        }
        if (auto it = index->Streams.find(number); it != index->Streams.end()) {
            StreamModification& mod = records[it->second];
            std::shared_ptr<PdfDict> previous = mod.PreviousDict;
            // The stream's own dictionary; a look without its data (which
            // would stay cached) when only the object's references are asked
            // for.
            if (!previous && withData) {
                if (auto old = As<PdfStream>(document.ResolveObject(*mod.StreamRef))) previous = old->Dict;
            } else if (!previous) {
                previous = document.PeekDictionary(*mod.StreamRef);
            }
            return stream(previous, mod);
        }
        if (auto it = index->NewStreams.find(number); it != index->NewStreams.end())
            return stream(nullptr, records[it->second]);
        if (auto it = index->Pages.find(number); it != index->Pages.end()) {
            const StreamModification& mod = records[it->second.first];
            auto page = MakeObj<PdfDict>();
            for (const auto& [key, value] : mod.PageDict->Entries) page->Set(key, value);
            page->Set("Contents", MakeObj<PdfRef>(it->second.second, 0));
            return page;
        }
        return nullptr;
    };
    options.Substitute = [make](int32_t number) { return make(number, true); };
    if (rewritten) *rewritten = [make](int32_t number) { return make(number, false); };
    return options;
}

}  // namespace Vorn::Pagewright
