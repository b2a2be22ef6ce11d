// The structure dump: counts, cross-reference form, encryption parameters,
// filter chains, fonts and catalog flags of a file, with every failure
// recorded instead of raised.

#include <exception>
#include <memory>
#include <new>

#include "core/document/PdfDocument.h"
#include "core/filters/FilterChain.h"
#include "core/objects/PdfObjects.h"
#include "core/security/EntryDocument.h"
#include "core/security/PdfDecryptor.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "operations/inspect/PdfInspector.h"

namespace Vorn::Pagewright {

using namespace Engine;

namespace {

// The kind name and message of a failure.
struct Failure {
    std::u16string kind;
    std::u16string message;
};

// The order runs from specific to general: the library's own exceptions carry a kind name and
// message, and memory exhaustion gets a fixed text because what() differs between platforms.
// Anything else is reported under the plain kind Exception.
Failure Describe(const std::exception& e) {
    if (auto* ours = dynamic_cast<const Exception*>(&e)) return {Text::Utf8Decode(ours->KindName()), ours->Message()};
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return {u"OutOfMemoryException", u"Insufficient memory to continue the execution of the program."};
    return {u"Exception", Text::Utf8Decode(e.what())};
}

// "Kind: message".
std::u16string ErrorText(const std::exception& e) {
    Failure f = Describe(e);
    return f.kind + u": " + f.message;
}

// Maps each byte to the character of the same value, so a name with bytes outside ASCII still
// converts: 0xE9 becomes U+00E9.
std::u16string Name(const std::string& pdfName) { return Text::Latin1ToU16(pdfName); }

std::optional<std::u16string> NameEntry(const PdfDict& dict, const char* key) {
    if (std::optional<std::string> n = dict.GetName(key)) return Name(*n);
    return std::nullopt;
}

// Takes the entry as it stands in the dictionary: a reference is not followed and gives none, and
// the bytes are widened one by one without looking for a UTF-16 mark. Inspect's Info texts, by
// contrast, are resolved and decoded.
std::optional<std::u16string> DirectText(const PdfDict& dict, const char* key) {
    if (auto s = As<PdfStr>(dict.Get(key))) return Text::Latin1ToU16(s->Value);
    return std::nullopt;
}

// The result doubles as a key for counting, so order matters: ASCII85Decode then FlateDecode gives
// "ASCII85Decode+FlateDecode", which is counted apart from the reverse. A stream without filters
// is counted under "(none)".
std::u16string ChainText(const std::vector<std::string>& filters) {
    if (filters.empty()) return u"(none)";
    std::u16string text;
    for (size_t i = 0; i < filters.size(); ++i) {
        if (i > 0) text += u'+';
        text += Name(filters[i]);
    }
    return text;
}

// Describes the form of the entry and not its target, so an encoding behind a reference is counted
// as "(indirect)" whether it leads to a name or a dictionary.
std::u16string EncodingForm(const PdfObjPtr& encoding) {
    if (auto n = As<PdfName>(encoding)) return Name(n->Value);
    if (Is<PdfDict>(encoding)) return u"(custom dict)";
    if (Is<PdfRef>(encoding)) return u"(indirect)";
    return u"(none)";
}

void Count(PdfStructureDump::CountMap& map, const std::u16string& key) {
    // Find gives a pointer to the stored count, which is raised in place. The sum is made in 64
    // bits and capped, so a full counter stays at 2147483647 instead of overflowing.
    if (int32_t* n = map.Find(key))
        *n = Numbers::SaturateToInt32(static_cast<int64_t>(*n) + 1);
    else
        map.Set(key, 1);
}

void ReadEncryption(PdfDocument& doc, PdfStructureDump& dump) {
    // These figures are stored before the dictionary is looked up again for its names, so a
    // failure in the second half leaves them in the dump. If this call itself throws, the caller
    // adds a note.
    PdfEncryptionInfo info = PdfDecryptor::GetEncryptionInfo(doc);
    dump.EncryptionVersion = info.Version;
    dump.EncryptionRevision = info.Revision;
    dump.EncryptionKeyLengthBits = info.KeyLengthBits;
    dump.EncryptionPermissionFlags = info.PermissionFlags;
    if (!doc.Trailer()) return;
    auto encrypt = As<PdfDict>(doc.Resolve(doc.Trailer()->Get("Encrypt")));
    if (!encrypt) return;
    dump.EncryptionFilterName = NameEntry(*encrypt, "Filter");
    dump.EncryptionSubFilter = NameEntry(*encrypt, "SubFilter");
    dump.EncryptionStmF = NameEntry(*encrypt, "StmF");
    dump.EncryptionStrF = NameEntry(*encrypt, "StrF");
    dump.EncryptionEFF = NameEntry(*encrypt, "EFF");
}

// Tries the stream's filters; a failure that means "cannot be decoded" is
// listed. The decoded-size cap counts as one.
void ProbeDecoding(const PdfStream& stream, int32_t number, const std::u16string& chain, PdfStructureDump& dump) {
    auto record = [&](const std::exception& e) {
        // Caps the list, so a file with thousands of undecodable streams gives a bounded dump.
        // Further failures are dropped without a note, but the streams remain in the counts.
        if (dump.UnsupportedStreams.size() >= PdfStructureDump::kMaxListed) return;
        UnsupportedStreamInfo info;
        info.ObjectNumber = number;
        info.FilterChain = chain;
        if (stream.Dict) info.SubType = NameEntry(*stream.Dict, "Subtype");
        // This is the size of the data as stored, before any filter is applied.
        info.Length = Numbers::SaturateToInt32(static_cast<int64_t>(stream.Data.size()));
        info.Error = ErrorText(e);
        dump.UnsupportedStreams.push_back(std::move(info));
    };
    try {
        if (stream.Data.IsBorrowed() && FileIO::IsReadByRange(stream.Data.Span())) {
            // Data left in a file read by range is checked from a copy read
            // by range: the check faults none of the file's pages in, and
            // the copy goes with the check.
            PdfStream copy(stream.Dict, FileIO::CopyOut(stream.Data.Span()), stream.DataOffset);
            // The copy shares the stream's dictionary, which may hold references, so it also needs
            // the resolver to follow them as the original would.
            copy.Resolver = stream.Resolver;
            FilterChain::CheckDecodable(copy);
        } else {
            FilterChain::CheckDecodable(stream);
        }
    } catch (const NotSupportedException& e) {
        record(e);
    } catch (const InvalidDataException& e) {
        record(e);
    } catch (const IOException& e) {
        record(e);
    } catch (const std::exception&) {
        // Other decoding failures are not the filters' fault.
    }
}

// Counts go to `dump`, notes to `notes`.
void WalkObjects(PdfDocument& doc, PdfStructureDump& dump, std::vector<std::u16string>& notes) {
    for (const auto& [number, entry] : doc.Xref()) {
        // Free entries hold no object, and number 0 is the head of the free list, so neither
        // counts towards the total.
        if (!entry.InUse || number == 0) continue;
        try {
            // Counted before resolving, so the total includes objects that turn out to be
            // unresolvable. With 10 entries in use and 2 that fail, the dump shows 10 and 2.
            ++dump.TotalObjects;
            PdfObjPtr obj = doc.ResolveObject(number, entry.Generation);
            if (!obj) {
                // A null result is counted without a note, as there is no message to give; a note
                // is written when resolving throws.
                ++dump.UnresolvableObjects;
                continue;
            }
            // Streams are tested first and dictionaries second, so a stream's own dictionary does
            // not take part in the font counts.
            if (auto stream = As<PdfStream>(obj)) {
                ++dump.StreamObjectCount;
                std::vector<std::string> filters = FilterChain::GetFilters(*stream);
                std::u16string chain = ChainText(filters);
                Count(dump.FilterChains, chain);
                // Without filters there is nothing to try, and in a locked document the data is
                // still encrypted, so filters would fail on it whatever their kind.
                if (!filters.empty() && !doc.IsLocked()) ProbeDecoding(*stream, number, chain, dump);
            } else if (auto dict = As<PdfDict>(obj)) {
                // A missing /Type also differs from "Font" here, so a font dictionary without it
                // is passed over.
                if (dict->GetName("Type") != std::optional<std::string>("Font")) continue;
                std::optional<std::string> subtype = dict->GetName("Subtype");
                Count(dump.FontSubtypes, subtype ? Name(*subtype) : u"(unknown)");
                Count(dump.FontEncodings, EncodingForm(dict->Get("Encoding")));
            }
        } catch (const std::exception& e) {
            // The guard sits inside the loop, so one broken object costs one count and the walk
            // goes on. Counts raised before the failure are kept.
            ++dump.UnresolvableObjects;
            // The list may already hold a note about the encryption dictionary, which uses up one
            // place under this limit. The unresolvable count goes on rising after the notes stop.
            if (notes.size() < PdfStructureDump::kMaxListed)
                notes.push_back(u"obj " + Text::Latin1ToU16(Numbers::FormatInt(number)) +
                                     u": resolve failed \u2014 " + Describe(e).message);
        }
    }
}

// The flags are written to the dump one by one, so those found before a failure remain set. The
// signature flag rests on /SigFlags alone; form fields are not searched, unlike in Inspect.
void ReadCatalogFlags(PdfDocument& doc, PdfStructureDump& dump) {
    std::shared_ptr<PdfDict> catalog = doc.GetCatalog();
    if (!catalog) return;
    if (auto form = As<PdfDict>(doc.Resolve(catalog->Get("AcroForm")))) {
        dump.HasAcroForm = true;
        int64_t flags = 0;
        if (form->TryGetInt("SigFlags", flags) && (flags & 1) != 0) dump.HasDigitalSignature = true;
    }
    if (auto names = As<PdfDict>(doc.Resolve(catalog->Get("Names")))) {
        PdfObjPtr files = names->Get("EmbeddedFiles");
        // An explicit null means the same as a missing key in PDF, so both tests are needed. A
        // reference counts as present without being followed.
        if (files && !Is<PdfNull>(files)) dump.HasEmbeddedFiles = true;
    }
    PdfObjPtr collection = catalog->Get("Collection");
    if (collection && !Is<PdfNull>(collection)) dump.IsPortfolio = true;
}

}  // namespace

PdfStructureDump PdfInspector::DumpStructure(const std::string& path) {
    // Reading stands outside the guarded part, so a missing path or an unreadable file is raised
    // to the caller and not recorded in the dump.
    InputBytes bytes = EntryDocument::ReadInputFile(path, "path");
    // The size must be taken now, because the bytes are moved into the next call.
    const int64_t size = static_cast<int64_t>(bytes.size());
    PdfStructureDump dump = DumpStructureCore(std::move(bytes), std::nullopt);
    // Set after the call because DumpStructureCore starts a fresh dump and knows nothing of the
    // path. They are filled in even when loading failed.
    dump.FileName = Text::Utf8Decode(FileIO::GetFileName(path));
    dump.FileSizeBytes = size;
    return dump;
}

PdfStructureDump PdfInspector::DumpStructureCore(InputBytes bytes, const std::optional<std::u16string>& password) {
    PdfStructureDump dump;
    // Whatever escapes the inner guards ends up in LoadError. Fields stored up to that point stay,
    // so a dump can hold a version and page count as well as an error.
    try {
        std::unique_ptr<PdfDocument> opened = EntryDocument::Open(std::move(bytes), {.Password = password, .NoCatalog = std::nullopt});
        PdfDocument& doc = *opened;

        dump.Version = Text::Latin1ToU16(doc.Version);
        dump.PageCount = doc.PageCount();
        dump.IsEncrypted = doc.IsEncrypted;
        dump.UsesXrefStreams = doc.UsesXrefStream;
        dump.XrefEntryCount = Numbers::SaturateToInt32(static_cast<int64_t>(doc.Xref().size()));

        if (doc.IsEncrypted) {
            // Guarded on its own, so a damaged encryption dictionary costs its details and a note,
            // while the object counts that follow are still made.
            try {
                ReadEncryption(doc, dump);
            } catch (const std::exception& e) {
                dump.Notes.push_back(u"Failed to read encryption dict: " + Describe(e).message);
            }
        }
        // Strings in a locked document are still encrypted, so Producer and Creator would be
        // unreadable.
        if (!doc.IsLocked()) {
            try {
                if (std::shared_ptr<PdfDict> info = doc.GetInfo()) {
                    dump.Producer = DirectText(*info, "Producer");
                    dump.Creator = DirectText(*info, "Creator");
                }
            } catch (const std::exception&) {
                // Producer and Creator stay unset.
            }
        }

        // The counts are gathered on the side and stored together, so a
        // failure outside the per-object guard leaves them unset.
        PdfStructureDump counts;
        // The notes go straight to the dump, so those written before the walk breaks off survive
        // even though the counts do not.
        WalkObjects(doc, counts, dump.Notes);
        dump.TotalObjects = counts.TotalObjects;
        dump.StreamObjectCount = counts.StreamObjectCount;
        dump.UnresolvableObjects = counts.UnresolvableObjects;
        dump.FilterChains = std::move(counts.FilterChains);
        dump.FontSubtypes = std::move(counts.FontSubtypes);
        dump.FontEncodings = std::move(counts.FontEncodings);
        dump.UnsupportedStreams = std::move(counts.UnsupportedStreams);

        // A locked document ends with its object counts; the form, attachment and portfolio flags
        // keep their defaults.
        if (doc.IsLocked()) return dump;
        try {
            ReadCatalogFlags(doc, dump);
        } catch (const std::exception&) {
            // The flags stay unset.
        }
    } catch (const std::exception& e) {
        dump.LoadError = ErrorText(e);
    }
    return dump;
}

}  // namespace Vorn::Pagewright
