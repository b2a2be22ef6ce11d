/*
 * Turns a PDF into one that meets a chosen PDF/A level by rewriting it once, then validates the
 * result. The input is validated first. If it already complies, its bytes are passed on unchanged;
 * otherwise the fixable violation codes become a plan, and the writer calls back into that plan
 * for each object, for the new objects and for the trailer. The plan, the source document and the
 * shared timestamps must be settled before writing starts, because the callbacks read them by
 * reference. The file entry point and the in-memory one share this path and differ in where the
 * bytes go.
 */
#include "operations/pdfa/PdfAConverter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <unordered_set>
#include <vector>

#include "core/document/ObjectNumberAllocator.h"
#include "core/objects/PdfObjects.h"
#include "core/security/Crypto.h"
#include "core/security/EntryDocument.h"
#include "core/support/FileIO.h"
#include "core/support/InsertionOrderedMap.h"
#include "core/support/Limits.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/write/PdfDocumentWriter.h"
#include "core/write/PdfObjectCopier.h"
#include "core/write/PdfWriter.h"
#include "operations/metadata/PdfTextString.h"
#include "operations/pdfa/SrgbIccProfile.h"
#include "operations/pdfa/XmpPacketBuilder.h"

namespace Vorn::Pagewright {

using namespace Engine;

namespace {

constexpr const char* kEncryptedMessage =
    "Encrypted PDF files are not supported. Remove the password protection and try again.";
constexpr const char* kSrgbName = "sRGB IEC61966-2.1";
constexpr const char* kIccRegistry = "http://www.color.org";

// The writer gives every object generation 0: references to objects of a
// higher generation are rewritten to match. Containers are copied only when
// something inside them changes.
class GenerationZero {
public:
    explicit GenerationZero(bool active) : active_(active) {}

    // Returns the same pointer when nothing needs rewriting, so callers can pass any object
    // through. When the document has no higher generation, the whole walk is skipped.
    PdfObjPtr Apply(const PdfObjPtr& obj) const {
        if (!active_ || !obj) return obj;
        return Rewrite(obj, 0);
    }

private:
    PdfObjPtr Rewrite(const PdfObjPtr& obj, int depth) const {
        // Past the nesting limit the object is returned as it is, which bounds the recursion;
        // references below that depth keep their generation.
        if (depth > Limits::kMaxObjectNesting) return obj;
        if (auto ref = As<PdfRef>(obj)) {
            if (ref->Generation == 0) return obj;
            // A reference such as 5 2 R becomes 5 0 R. The object number stays, since the writer
            // keeps numbers.
            return MakeObj<PdfRef>(ref->ObjectNumber, 0);
        }
        if (auto array = As<PdfArray>(obj)) {
            std::shared_ptr<PdfArray> copy;
            for (size_t i = 0; i < array->Items.size(); ++i) {
                PdfObjPtr item = Rewrite(array->Items[i], depth + 1);
                // Pointer identity is the sign for "unchanged" at every level, so Rewrite must
                // return the very object it was given when it alters nothing. The copy is made at
                // the first changed item and later changes go into the same copy.
                if (item == array->Items[i]) continue;
                if (!copy) copy = MakeObj<PdfArray>(array->Items);
                copy->Items[i] = item;
            }
            return copy ? copy : obj;
        }
        if (auto dict = As<PdfDict>(obj)) return RewriteDict(dict, depth);
        if (auto stream = As<PdfStream>(obj)) {
            auto dict = RewriteDict(stream->Dict, depth);
            if (dict == stream->Dict) return obj;
            // The stream's data is handed on untouched; a stream can hold references only in its
            // dictionary.
            return MakeObj<PdfStream>(dict, stream->Data);
        }
        return obj;
    }

    std::shared_ptr<PdfDict> RewriteDict(const std::shared_ptr<PdfDict>& dict, int depth) const {
        std::shared_ptr<PdfDict> copy;
        // The loop walks the source entries while changes go to the copy, so setting a key does
        // not disturb the iteration and the source document is left as it was.
        for (const auto& [key, value] : dict->Entries) {
            PdfObjPtr item = Rewrite(value, depth + 1);
            if (item == value) continue;
            if (!copy) {
                copy = MakeObj<PdfDict>();
                copy->Entries = dict->Entries;
            }
            copy->Set(key, item);
        }
        return copy ? copy : dict;
    }

    bool active_;
};

// The new dictionary has its own key table but shares the values with the source. Callers may set
// or remove keys on it, but must copy a nested dictionary or array before changing that.
std::shared_ptr<PdfDict> ShallowCopy(const PdfDict& dict) {
    auto copy = MakeObj<PdfDict>();
    copy->Entries = dict.Entries;
    return copy;
}

std::shared_ptr<PdfRef> Ref(int32_t number) { return MakeObj<PdfRef>(number, 0); }

// Gives no value when there is no information dictionary, so the packet builder can be called
// without checking for one first.
std::optional<std::u16string> InfoText(PdfDocument& document, const std::shared_ptr<PdfDict>& info,
                                       const char* key) {
    if (!info) return std::nullopt;
    return PdfTextString::TextOf(document, info->Get(key));
}

// Which repairs the fixable codes call for, and the new objects' numbers.
struct ConversionPlan {
    // Each code is held once however many violations carry it, so repairs are chosen by kind and
    // not by count.
    InsertionOrderedSet<std::u16string> Fixable;
    bool WriteXmp = false;
    bool WriteIntent = false;
    bool FixJavaScript = false;
    bool FixId = false;
    bool FixIdentification = false;
    bool FixEmptyInfo = false;
    bool FixAnnotations = false;
    // For the numbers from here on, 0 means "none". Objects in use are counted from 1, so a number
    // left at 0 matches no object that the writer edits.
    int32_t XmpNumber = 0;
    int32_t IccNumber = 0;
    int32_t IntentNumber = 0;
    int32_t CatalogNumber = 0;
    int32_t OldInfoNumber = 0;
    int32_t NamesNumber = 0;

    // Annotations that get the Print flag: their own objects, and the
    // arrays or page dictionaries that hold them directly.
    std::unordered_set<int32_t> AnnotationNumbers;
    std::unordered_set<int32_t> AnnotationContainers;

    bool Has(std::u16string_view code) const { return Fixable.Contains(std::u16string(code)); }
};

// The Print flag is bit 3 of an annotation's F entry, which has the value 4.
constexpr int64_t kPrintFlag = 4;

std::shared_ptr<PdfDict> WithPrintFlag(const PdfDict& annot) {
    auto copy = ShallowCopy(annot);
    auto flags = As<PdfInt>(annot.Get("F"));
    // The flag is added with OR, so the other flags survive: F 2 becomes 6, and an absent F counts
    // as 0 and becomes 4.
    copy->Set("F", MakeObj<PdfInt>((flags ? flags->Value : 0) | kPrintFlag));
    return copy;
}

// The array with its direct annotations that lack the flag given it.
std::shared_ptr<PdfArray> ArrayWithPrintFlags(const PdfArray& annots, PdfALevel level) {
    auto copy = MakeObj<PdfArray>(annots.Items);
    for (PdfObjPtr& item : copy->Items)
        if (auto annot = As<PdfDict>(item); annot && PdfAConverter::LacksPrintFlag(*annot, level))
            item = WithPrintFlag(*annot);
    return copy;
}

// Empty text values of the information entries that have XMP equivalents
// removed: the packet written beside it leaves them out.
void RemoveEmptyInfoEntries(PdfDocument& document, PdfDict& info) {
    for (const auto& [key, property] : PdfAConverter::kInfoXmpProperties) {
        std::optional<std::u16string> value = PdfTextString::TextOf(document, info.Get(key));
        // Only a value that reads as text and is empty is removed; an entry that yields no text at
        // all stays.
        if (value && value->empty()) info.Remove(key);
    }
}

// A regular file can be read back once written; an output that is not one
// (a device, a pipe) is made in memory and validated there.
bool ReadableBack(const std::string& path) {
    struct stat info {};
    // A path that does not exist yet counts as readable back, because writing will create a
    // regular file there. Any other stat failure selects the in-memory way.
    if (::stat(path.c_str(), &info) != 0) return errno == ENOENT;
    return S_ISREG(info.st_mode);
}

// The conversion of an input: with `path`, the output is written there as
// it is made and validated from there; else it is returned in `output`.
PdfAConversionResult Conversion(InputBytes bytes, PdfALevel level, const std::string* path, Bytes* output) {
    // The document owns the input bytes from here on, and the writer's callbacks refer to it and
    // to local variables, so all writing has to finish inside this function.
    std::unique_ptr<PdfDocument> document =
        EntryDocument::Open(std::move(bytes), {.Refusal = EncryptedRefusal{kEncryptedMessage}});
    PdfDocument& doc = *document;
    const PdfAValidationResult validation = PdfAConverter::ValidateDocument(doc, level);
    PdfAConversionResult result;
    result.Level = level;
    // A compliant input is copied byte for byte: no new dates, ID or numbering. The file way
    // passes the data piece by piece and commits after the last one.
    if (validation.IsCompliant) {
        result.Success = true;
        result.IsCompliant = true;
        if (path) {
            FileIO::OutputFile file(*path);
            FileIO::ReadThrough(doc.Data.Span(), [&file](std::span<const uint8_t> piece) { file.Write(piece); });
            file.Commit();
        } else {
            *output = Bytes(doc.Data.begin(), doc.Data.end());
        }
        return result;
    }

    ConversionPlan plan;
    // Violations without an automatic fix go straight to the result. This list decides Success
    // below and remains in place if the final validation throws.
    for (const PdfAViolation& v : validation.Violations) {
        if (v.CanAutoFix)
            plan.Fixable.Set(v.Code, Empty{});
        else
            result.RemainingViolations.push_back(v);
    }
    plan.FixIdentification = plan.Has(u"PDFA_ID_MISMATCH");
    // A wrong or absent PDF/A identification is repaired by writing a whole new packet, not by
    // editing the old one.
    plan.WriteXmp = plan.Has(u"NO_XMP") || plan.Has(u"NO_PDFA_ID") || plan.FixIdentification;
    plan.FixEmptyInfo = plan.Has(u"EMPTY_INFO_ENTRY");
    plan.FixAnnotations = plan.Has(u"ANNOTATION_NOT_PRINTED");
    if (plan.FixAnnotations) {
        PdfAConverter::ForEachAnnotation(doc, [&](const PdfDict& annot, const PdfAConverter::AnnotationPlace& place) {
            if (!PdfAConverter::LacksPrintFlag(annot, level)) return;
            // An annotation with its own object number is edited when that object is written. One
            // stored directly in an array or page has no number, so its container is recorded
            // instead: a direct annotation inside array object 12 puts 12 in AnnotationContainers.
            if (place.Number)
                plan.AnnotationNumbers.insert(place.Number);
            else if (place.Container)
                plan.AnnotationContainers.insert(place.Container);
        });
    }
    // A missing profile also leads to a complete new output intent, since the catalog entry is
    // replaced as a whole.
    plan.WriteIntent = plan.Has(u"NO_OUTPUT_INTENT") || plan.Has(u"NO_ICC_PROFILE");
    plan.FixJavaScript = plan.Has(u"HAS_JAVASCRIPT");
    plan.FixId = plan.Has(u"NO_DOCUMENT_ID");

    // Header version.
    const std::string target = level == PdfALevel::PdfA1b ? "1.4" : "1.7";
    PdfWriteOptions write;
    // Keeping the numbers is what lets the plan recognise the catalog, information dictionary,
    // names and annotations by their source numbers while writing.
    write.Layout = PdfWriteLayout::KeepNumbers;
    // Every level is built on PDF 1.x and asks for a "%PDF-1.n" header: a
    // later version is written as 1.7.
    write.Version = PdfAConverter::CompareVersions(doc.Version, target) < 0   ? target
                    : PdfAConverter::CompareVersions(doc.Version, "1.7") > 0 ? std::string("1.7")
                                                              : doc.Version;
    write.SkipFailedObjects = true;

    // The objects in use keep their numbers, all with generation 0.
    int32_t m = 0;
    bool higherGenerations = false;
    for (const auto& [number, entry] : doc.Xref()) {
        // Free entries and object 0, the head of the free list, are not objects to keep, so they
        // affect neither the highest number nor the generation check.
        if (!entry.InUse || number < 1) continue;
        m = std::max(m, number);
        higherGenerations = higherGenerations || entry.Generation != 0;
    }
    const GenerationZero zero(higherGenerations);

    // Without a trailer an empty one stands in, so the lookups below find nothing and need no null
    // checks.
    const std::shared_ptr<const PdfDict> trailer = doc.Trailer() ? doc.Trailer() : MakeObj<PdfDict>();
    if (auto root = trailer->GetRef("Root")) plan.CatalogNumber = root->ObjectNumber;
    auto oldInfoRef = trailer->GetRef("Info");
    if (oldInfoRef) plan.OldInfoNumber = oldInfoRef->ObjectNumber;

    // New objects above the highest object in use.
    ObjectNumberAllocator numbers(m);
    // The numbers are reserved before writing because the catalog may be written before the new
    // objects and must already refer to them.
    if (plan.WriteXmp) plan.XmpNumber = numbers.Next();
    if (plan.WriteIntent) {
        plan.IccNumber = numbers.Next();
        plan.IntentNumber = numbers.Next();
    }
    const int32_t next = static_cast<int32_t>(std::min(numbers.Highest() + 1, ObjectNumberAllocator::kMaxObjectNumber));

    // One timestamp serves the information dictionary and the packet. Reading the clock separately
    // for each could make their dates differ.
    const DateTime nowUtc = DateTime::UtcNow().ToUniversalTime();
    const std::string now = PdfAConverter::FormatPdfDate(nowUtc);
    const std::shared_ptr<PdfDict> oldInfo = doc.GetInfo();

    // PDF/A requires the information dictionary and the XMP packet to agree:
    // with a new packet, the dictionary takes its producer and modification
    // date, and the packet keeps the dictionary's creation date when it can
    // be read (an unreadable one is replaced by now in both).
    std::optional<DateTime> created;
    // The date stays unset when the dictionary or the entry is missing, or the text cannot be
    // parsed; each case falls back to the current time.
    if (oldInfo)
        if (auto text = As<PdfStr>(doc.Resolve(oldInfo->Get("CreationDate"))))
            created = PdfDocument::ParsePdfDate(text->Value);
    const bool alignInfo = plan.WriteXmp;
    const bool rewriteInfo = alignInfo || plan.FixEmptyInfo;
    // Used for the information dictionary whether it is an object of its own or sits directly in
    // the trailer. It changes the dictionary it is given, so callers pass a copy. When only empty
    // entries are to be fixed, it stops before touching dates or producer.
    auto align = [&](PdfDict& info) {
        if (plan.FixEmptyInfo || alignInfo) RemoveEmptyInfoEntries(doc, info);
        if (alignInfo && !created) info.Set("CreationDate", MakeObj<PdfStr>(now));
        if (!alignInfo) return;
        // The packet drops characters XML does not allow: the entries it
        // holds lose them too, so that both say the same.
        for (const char* key : {"Title", "Author", "Subject", "Creator", "Keywords"}) {
            std::optional<std::u16string> text = PdfTextString::TextOf(doc, info.Get(key));
            if (!text) continue;
            const std::u16string clean = XmpPacketBuilder::DropXmlIllegal(*text);
            if (clean == *text) continue;
            // Text made up entirely of dropped characters would leave an empty value, which the
            // pass above has already gone by, so the entry is removed here.
            if (clean.empty())
                info.Remove(key);
            else
                info.Set(key, PdfTextString::Encode(clean));
        }
        // The same instant in the plain form that every validator reads.
        if (created) info.Set("CreationDate", MakeObj<PdfStr>(PdfAConverter::FormatPdfDate(*created)));
        info.Set("ModDate", MakeObj<PdfStr>(now));
        info.Set("Producer", MakeObj<PdfStr>("Vorn.Pagewright"));
    };

    std::shared_ptr<PdfDict> catalog = doc.GetCatalog();
    if (catalog) {
        if (auto namesRef = catalog->GetRef("Names")) plan.NamesNumber = namesRef->ObjectNumber;
    }

    // Called by the writer for an object about to be written. The first chain picks at most one
    // repair by the object's role; the annotation step then works on its result, so a page can
    // lose its AA and gain print flags in one go. Generation rewriting comes last, so it also
    // covers the entries carried over into copies.
    write.EditObject = [&](int32_t number, PdfObjPtr obj) -> PdfObjPtr {
        auto dict = As<PdfDict>(obj);
        if (dict && number == plan.CatalogNumber) {
            auto copy = ShallowCopy(*dict);
            if (plan.WriteXmp) copy->Set("Metadata", Ref(plan.XmpNumber));
            if (plan.WriteIntent) copy->Set("OutputIntents", MakeObj<PdfArray>(std::vector<PdfObjPtr>{Ref(plan.IntentNumber)}));
            if (plan.FixJavaScript) {
                copy->Remove("AA");
                // The whole OpenAction entry is dropped, whatever it holds, and not just script
                // actions.
                copy->Remove("OpenAction");
                // This matches a names dictionary stored directly in the catalog. If Names is a
                // reference, the branch for NamesNumber further down removes the JavaScript entry
                // when that object is written.
                if (auto names = As<PdfDict>(copy->Get("Names"))) {
                    auto namesCopy = ShallowCopy(*names);
                    namesCopy->Remove("JavaScript");
                    copy->Set("Names", namesCopy);
                }
            }
            obj = copy;
        } else if (dict && number == plan.OldInfoNumber && rewriteInfo) {
            auto copy = ShallowCopy(*dict);
            align(*copy);
            obj = copy;
        } else if (dict && plan.FixJavaScript && dict->GetName("Type") == "Page" && PdfAConverter::HasNonNull(*dict, "AA")) {
            auto copy = ShallowCopy(*dict);
            copy->Remove("AA");
            obj = copy;
        } else if (dict && plan.FixJavaScript && number == plan.NamesNumber && PdfAConverter::HasNonNull(*dict, "JavaScript")) {
            auto copy = ShallowCopy(*dict);
            copy->Remove("JavaScript");
            obj = copy;
        }
        if (plan.AnnotationNumbers.count(number)) {
            if (auto annot = As<PdfDict>(obj)) obj = WithPrintFlag(*annot);
        } else if (plan.AnnotationContainers.count(number)) {
            // The container is either the annotation array as an object of its own, or a page
            // whose Annots array is stored directly in it. In the second case both page and array
            // are copied.
            if (auto array = As<PdfArray>(obj)) {
                obj = ArrayWithPrintFlags(*array, level);
            } else if (auto page = As<PdfDict>(obj)) {
                if (auto annots = As<PdfArray>(page->Get("Annots"))) {
                    auto copy = ShallowCopy(*page);
                    copy->Set("Annots", ArrayWithPrintFlags(*annots, level));
                    obj = copy;
                }
            }
        }
        return zero.Apply(obj);
    };

    write.AddObjects = [&](PdfDocumentWriter& writer) {
        // Raises the writer's counter past the reserved numbers, so that anything it numbers
        // itself cannot collide with the packet, profile or intent.
        if (writer.NextObjectNumber < next) writer.NextObjectNumber = next;
        if (plan.WriteXmp) {
            // The packet is built from the source dictionary, not from the aligned copy. The two
            // agree only because align makes the same changes as the packet builder, so a change
            // to either side needs the matching change in the other.
            Bytes packet = XmpPacketBuilder::BuildPdfAPacket(
                InfoText(doc, oldInfo, "Title"), InfoText(doc, oldInfo, "Author"), InfoText(doc, oldInfo, "Subject"),
                InfoText(doc, oldInfo, "Creator"), InfoText(doc, oldInfo, "Keywords"), level, created.value_or(nowUtc),
                nowUtc);
            auto dict = MakeObj<PdfDict>();
            dict->Set("Type", MakeObj<PdfName>("Metadata"));
            dict->Set("Subtype", MakeObj<PdfName>("XML"));
            writer.WriteFlateStream(plan.XmpNumber, dict, packet, false);
        }
        if (plan.WriteIntent) {
            auto iccDict = MakeObj<PdfDict>();
            // N is the number of colour components in the profile: three for RGB.
            iccDict->Set("N", MakeObj<PdfInt>(3));
            writer.WriteFlateStream(plan.IccNumber, iccDict, SrgbIccProfile::GetBytes(), true);
            auto intent = MakeObj<PdfDict>();
            intent->Set("Type", MakeObj<PdfName>("OutputIntent"));
            intent->Set("S", MakeObj<PdfName>("GTS_PDFA1"));
            intent->Set("OutputConditionIdentifier", MakeObj<PdfStr>(kSrgbName));
            intent->Set("RegistryName", MakeObj<PdfStr>(kIccRegistry));
            intent->Set("Info", MakeObj<PdfStr>(kSrgbName));
            // Links the intent to the profile stream written just above; the catalog in turn
            // points to the intent.
            intent->Set("DestOutputProfile", Ref(plan.IccNumber));
            writer.WriteObject(plan.IntentNumber, intent);
        }
    };
    if (plan.Has(u"NO_XMP") || plan.Has(u"NO_PDFA_ID")) result.ViolationsFixed += 1 + (plan.Has(u"NO_PDFA_ID") ? 1 : 0);
    if (plan.FixIdentification) result.ViolationsFixed += 1;
    if (plan.FixAnnotations) result.ViolationsFixed += 1;
    // Counted from the violation list and not from the set of codes, so three empty entries add
    // three.
    for (const PdfAViolation& v : validation.Violations)
        if (v.CanAutoFix && v.Code == u"EMPTY_INFO_ENTRY") result.ViolationsFixed += 1;
    if (plan.WriteIntent) result.ViolationsFixed += 1 + (plan.Has(u"NO_ICC_PROFILE") ? 1 : 0);
    if (plan.FixJavaScript) result.ViolationsFixed += 1;

    // The trailer is built anew with just Root, Info and ID; other keys of the source trailer are
    // not copied here.
    auto newTrailer = MakeObj<PdfDict>();
    if (PdfObjPtr root = trailer->Get("Root")) newTrailer->Set("Root", zero.Apply(root));
    if (PdfObjPtr info = trailer->Get("Info")) {
        auto direct = As<PdfDict>(info);
        // A direct information dictionary never passes through EditObject, so it is aligned here.
        // One held by reference was given its own branch there, and here just the reference is
        // carried over.
        if (direct && rewriteInfo) {
            auto copy = ShallowCopy(*direct);
            align(*copy);
            info = copy;
        }
        newTrailer->Set("Info", zero.Apply(info));
    }
    PdfObjPtr oldId = trailer->Get("ID");
    if (oldId && !plan.FixId) {
        newTrailer->Set("ID", zero.Apply(oldId));
    } else {
        // Reached both when the ID was reported as missing and when the trailer simply has none.
        // It is derived from the input bytes, so the same input gives the same ID.
        newTrailer->Set("ID", PdfAConverter::BuildDocumentId(doc.Data.Span()));
        result.ViolationsFixed += 1;
    }
    write.Trailer = newTrailer;
    if (path)
        PdfWriter::WriteFile(*path, doc, write);
    else
        *output = PdfWriter::Write(doc, write);
    // Objects that cannot be read do not stop the conversion, because SkipFailedObjects is set;
    // the caller learns of them through this warning.
    if (std::string text = LostObjectsWarning(UnreadableReferences(doc), "left out"); !text.empty())
        result.Warnings.push_back(Text::Utf8Decode(text));
    // Success says that no violation lacked an automatic fix, and is set before the list is
    // replaced below. It can therefore be true while IsCompliant, which comes from checking the
    // real output, is false.
    result.Success = result.RemainingViolations.empty();
    // The output as the validation sees it: what remains, and whether it
    // passes.
    try {
        PdfAValidationResult check =
            PdfAConverter::ValidateCore(path ? FileIO::ReadInput(*path) : InputBytes(*output), level);
        result.IsCompliant = check.IsCompliant;
        result.RemainingViolations = std::move(check.Violations);
    } catch (const std::exception&) {
        // A failure to read or validate the output is not passed on: the output has been made, and
        // it is reported as not compliant.
        result.IsCompliant = false;
    }
    return result;
}

}  // namespace

PdfAConversionResult PdfAConverter::Convert(const std::string& inputPath, const std::string& outputPath,
                                            PdfALevel level) {
    EntryDocument::CheckPath(inputPath, "inputPath");
    EntryDocument::CheckPath(outputPath, "outputPath");
    InputBytes input = EntryDocument::ReadInputFile(inputPath, "inputPath");
    if (ReadableBack(outputPath)) return Conversion(std::move(input), level, &outputPath, nullptr);
    Bytes output;
    PdfAConversionResult result = Conversion(std::move(input), level, nullptr, &output);
    // The output is written after the conversion has returned, so a conversion that throws sends
    // nothing to the device or pipe.
    FileIO::WriteAllBytes(outputPath, output);
    return result;
}

std::pair<PdfAConversionResult, Bytes> PdfAConverter::ConvertCore(InputBytes bytes, PdfALevel level) {
    Bytes output;
    PdfAConversionResult result = Conversion(std::move(bytes), level, nullptr, &output);
    return {std::move(result), std::move(output)};
}

// Both ID strings are the same MD5 digest in hex, 32 characters for its 16 bytes. The digest
// serves as an identifier, not as protection.
std::shared_ptr<PdfArray> PdfAConverter::BuildDocumentId(std::span<const uint8_t> bytes) {
    // Read through by range where the file prefers it, so that hashing it
    // maps none of its pages in.
    Crypto::Digest md5(Crypto::DigestKind::Md5);
    FileIO::ReadThrough(bytes, [&md5](std::span<const uint8_t> piece) { md5.Update(piece); });
    const std::string hex = ToLowerHex(md5.Final());
    return MakeObj<PdfArray>(std::vector<PdfObjPtr>{MakeObj<PdfStr>(hex, true), MakeObj<PdfStr>(hex, true)});
}

// The offset is written as zero whatever the argument, so the time passed in must already be UTC.
// Padding keeps the fields at fixed widths: month 3 is written as 03.
std::string PdfAConverter::FormatPdfDate(const DateTime& utc) {
    int year = 0, month = 0, day = 0;
    utc.GetDate(year, month, day);
    std::string s = "D:";
    s += Numbers::FormatIntPadded(year, 4);
    s += Numbers::FormatIntPadded(month, 2);
    s += Numbers::FormatIntPadded(day, 2);
    s += Numbers::FormatIntPadded(utc.Hour(), 2);
    s += Numbers::FormatIntPadded(utc.Minute(), 2);
    s += Numbers::FormatIntPadded(utc.Second(), 2);
    s += "+00'00'";
    return s;
}

// Versions compare as decimal numbers, which suits single-digit minor versions: 1.4 is below 1.7,
// and 2.0 is above both. Text that does not parse counts as 0, so it sorts below every real
// version.
int PdfAConverter::CompareVersions(std::string_view a, std::string_view b) {
    double x = 0, y = 0;
    if (!Numbers::TryParseDouble(a, x)) x = 0;
    if (!Numbers::TryParseDouble(b, y)) y = 0;
    return x < y ? -1 : (x > y ? 1 : 0);
}

std::string PdfAConverter::ToLowerHex(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        // The high half of the byte comes first, then the low half: 0x3C gives "3c".
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

}  // namespace Vorn::Pagewright
