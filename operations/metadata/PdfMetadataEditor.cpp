#include "operations/metadata/PdfMetadataEditor.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <unordered_map>
#include <string_view>
#include <utility>

#include "core/document/DocumentRevisions.h"
#include "core/document/PdfDocument.h"
#include "core/objects/PdfObjects.h"
#include "core/security/EntryDocument.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"
#include "core/support/Unicode.h"
#include "core/support/WarningList.h"
#include "core/write/PdfObjectCopier.h"
#include "core/write/PdfWriter.h"
#include "core/write/WholeWriteWarning.h"
#include "operations/metadata/MetadataPackets.h"
#include "operations/metadata/PdfTextString.h"

namespace Vorn::Pagewright {

using namespace Engine;

namespace {

constexpr std::string_view kPacketHeader = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
constexpr std::string_view kPacketTrailer = "<?xpacket end=\"w\"?>";
constexpr std::string_view kEmptyPacketBody =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "</rdf:RDF>\n"
    "</x:xmpmeta>\n";

constexpr const char* kEncryptedRefusal =
    "Encrypted PDF files are not supported. Remove the password protection and try again.";
constexpr const char* kNoCatalog = "PDF has no catalog \xE2\x80\x94 cannot write XMP metadata.";
constexpr const char* kInfoIsCatalog = "PDF /Info entry names the document catalog.";

// Keys that never go into Custom.
constexpr std::string_view kStandardKeys[] = {"Title",   "Author",   "Subject",      "Keywords", "Creator",
                                              "Producer", "CreationDate", "ModDate", "Trapped"};

bool IsStandardInfoKey(std::string_view key) {
    for (std::string_view k : kStandardKeys)
        if (k == key) return true;
    return false;
}

bool InfoTextSet(const std::optional<std::u16string>& text) { return text && !text->empty(); }

std::shared_ptr<PdfRef> TrailerReference(const PdfDocument& document, const char* key) {
    return document.Trailer() ? document.Trailer()->GetRef(key) : nullptr;
}

// The /Info reference; InvalidDataException when it names the catalog, whose
// entries an Info edit would otherwise replace.
std::shared_ptr<PdfRef> InfoReference(const PdfDocument& document) {
    std::shared_ptr<PdfRef> info = TrailerReference(document, "Info");
    std::shared_ptr<PdfRef> root = TrailerReference(document, "Root");
    if (info && root && info->ObjectNumber == root->ObjectNumber) throw InvalidDataException(kInfoIsCatalog);
    return info;
}

// A reference that names neither the catalog nor the Info dictionary.
bool NamesNeitherRootNorInfo(const PdfDocument& document, const PdfRef& ref) {
    for (const char* key : {"Root", "Info"})
        if (std::shared_ptr<PdfRef> other = TrailerReference(document, key); other && other->ObjectNumber == ref.ObjectNumber)
            return false;
    return ref.ObjectNumber > 0;
}

// The catalog's /Metadata when it is a usable reference to a stream.
std::shared_ptr<PdfRef> CatalogMetadataRef(PdfDocument& document, const PdfDict& catalog) {
    std::shared_ptr<PdfRef> ref = catalog.GetRef("Metadata");
    if (!ref || !NamesNeitherRootNorInfo(document, *ref)) return nullptr;
    if (!Is<PdfStream>(document.ResolveObject(*ref))) return nullptr;
    return ref;
}

// A locked document whose metadata streams are encrypted: the standard
// handler encrypts them unless a crypt-filter dictionary (V 4 and later)
// says /EncryptMetadata false.
bool MetadataIsCiphertext(PdfDocument& document) {
    if (!document.IsLocked()) return false;
    auto encrypt = As<PdfDict>(document.Resolve(document.Trailer() ? document.Trailer()->Get("Encrypt") : nullptr));
    if (!encrypt) return true;
    int64_t version = 0;
    auto flag = As<PdfBool>(document.Resolve(encrypt->Get("EncryptMetadata")));
    return !(encrypt->TryGetInt("V", version) && version >= 4 && flag && !flag->Value);
}

// Every entry in order, one of them left out.
std::shared_ptr<PdfDict> CopyDictWithout(const PdfDict& dict, std::string_view omitted) {
    auto copy = MakeObj<PdfDict>();
    for (const auto& [key, value] : dict.Entries)
        if (key != omitted) copy->Set(key, value);
    return copy;
}

ObjectModification MakeModification(int32_t number, int32_t generation, PdfObjPtr object) {
    ObjectModification mod;
    mod.ObjectNumber = number;
    mod.Generation = generation;
    mod.Object = std::move(object);
    return mod;
}

std::optional<DateTime> InfoDateValue(PdfDocument& document, const PdfDict& info, const char* key) {
    auto str = As<PdfStr>(document.Resolve(info.Get(key)));
    if (!str) return std::nullopt;
    return PdfDocument::ParsePdfDate(Text::U16ToIso88591(str->GetText()));
}

// The key as a name; a character above U+00FF has no byte to be written as.
std::string CustomInfoKeyName(const std::u16string& key) {
    for (char16_t c : key)
        if (c > 0xFF)
            throw ArgumentException(u"Custom Info key '" + key +
                                        u"' cannot be written: a PDF name holds characters up to U+00FF only.",
                                    u"info");
    return Text::U16ToLow8(key);
}

}  // namespace

bool PdfInfoDict::HasAnyValue() const {
    return InfoTextSet(Title) || InfoTextSet(Author) || InfoTextSet(Subject) || InfoTextSet(Keywords) || InfoTextSet(Creator) ||
           InfoTextSet(Producer) || CreationDate || ModificationDate || (Custom && Custom->size() > 0);
}

// ---- Entry points ----

PdfMetadataInfo PdfMetadataEditor::GetMetadata(const std::string& path) {
    return GetMetadataCore(EntryDocument::ReadInputFile(path, "path"));
}

void PdfMetadataEditor::SetXmp(const std::string& inputPath, const std::string& outputPath,
                               std::u16string_view xmp) {
    SetXmp(inputPath, outputPath, xmp, nullptr);
}

void PdfMetadataEditor::SetXmp(const std::string& inputPath, const std::string& outputPath, std::u16string_view xmp,
                               std::vector<std::u16string>* warnings) {
    CheckPaths(inputPath, outputPath);
    std::unique_ptr<PdfDocument> document = OpenForUpdate(FileIO::ReadAllBytes(inputPath));
    const Bytes packet = WrapXmpPacket(xmp);
    FileIO::WriteAllBytes(outputPath, WriteUpdate(*document, AddXmpStream(*document, packet), warnings));
}

void PdfMetadataEditor::RemoveXmp(const std::string& inputPath, const std::string& outputPath) {
    RemoveXmp(inputPath, outputPath, nullptr);
}

void PdfMetadataEditor::RemoveXmp(const std::string& inputPath, const std::string& outputPath,
                                  std::vector<std::u16string>* warnings) {
    CheckPaths(inputPath, outputPath);
    std::unique_ptr<PdfDocument> document = OpenForUpdate(FileIO::ReadAllBytes(inputPath));
    Modifications mods = RemoveXmpReference(*document);
    for (ObjectModification& mod : ClearXmpStream(*document)) mods.push_back(std::move(mod));
    FileIO::WriteAllBytes(outputPath, WriteRemoval(*document, KeepLastModifications(mods), warnings));
}

void PdfMetadataEditor::SetInfo(const std::string& inputPath, const std::string& outputPath,
                                const PdfInfoDict* info) {
    SetInfo(inputPath, outputPath, info, nullptr);
}

void PdfMetadataEditor::SetInfo(const std::string& inputPath, const std::string& outputPath, const PdfInfoDict* info,
                                std::vector<std::u16string>* warnings) {
    CheckPaths(inputPath, outputPath);
    if (!info) throw ArgumentNullException("info");
    std::unique_ptr<PdfDocument> document = OpenForUpdate(FileIO::ReadAllBytes(inputPath));
    FileIO::WriteAllBytes(outputPath, WriteUpdate(*document, WriteInfo(*document, *info), warnings));
}

void PdfMetadataEditor::RemoveInfo(const std::string& inputPath, const std::string& outputPath) {
    RemoveInfo(inputPath, outputPath, nullptr);
}

void PdfMetadataEditor::RemoveInfo(const std::string& inputPath, const std::string& outputPath,
                                   std::vector<std::u16string>* warnings) {
    CheckPaths(inputPath, outputPath);
    std::unique_ptr<PdfDocument> document = OpenForUpdate(FileIO::ReadAllBytes(inputPath));
    FileIO::WriteAllBytes(outputPath, WriteRemoval(*document, KeepLastModifications(EmptyInfo(*document, true)), warnings));
}

void PdfMetadataEditor::RemoveMetadata(const std::string& inputPath, const std::string& outputPath) {
    RemoveMetadata(inputPath, outputPath, nullptr);
}

void PdfMetadataEditor::RemoveMetadata(const std::string& inputPath, const std::string& outputPath,
                                       std::vector<std::u16string>* warnings) {
    CheckPaths(inputPath, outputPath);
    std::unique_ptr<PdfDocument> document = OpenForUpdate(FileIO::ReadAllBytes(inputPath));
    Modifications mods = RemoveXmpReference(*document);
    for (ObjectModification& mod : ClearXmpStream(*document)) mods.push_back(std::move(mod));
    for (ObjectModification& mod : RemoveObjectPackets(*document)) mods.push_back(std::move(mod));
    for (ObjectModification& mod : EmptyInfo(*document, true)) mods.push_back(std::move(mod));
    FileIO::WriteAllBytes(outputPath, WriteRemoval(*document, KeepLastModifications(mods), warnings));
}

// ---- Internals ----

void PdfMetadataEditor::CheckPaths(const std::string& inputPath, const std::string& outputPath) {
    EntryDocument::CheckPath(inputPath, "inputPath");
    EntryDocument::CheckPath(outputPath, "outputPath");
}

PdfMetadataInfo PdfMetadataEditor::GetMetadataCore(InputBytes bytes) {
    PdfMetadataInfo result;
    std::unique_ptr<PdfDocument> document;
    try {
        document = EntryDocument::Open(std::move(bytes));
    } catch (const std::exception&) {
        return result;
    }
    try {
        if (std::shared_ptr<PdfDict> catalog = document->GetCatalog()) {
            if (auto stream = As<PdfStream>(document->Resolve(catalog->Get("Metadata")))) {
                if (MetadataIsCiphertext(*document)) {
                    // Present, but not readable without the password.
                    result.HasXmp = true;
                    return result;
                }
                Bytes data;
                try {
                    data = stream->GetDecodedData();
                } catch (const std::exception&) {
                    data = stream->Data;
                }
                result.XmpByteSize = Numbers::SaturateToInt32(static_cast<int64_t>(data.size()));
                result.XmpXml = DecodeXmpText(data);
                result.HasXmp = true;
            }
        }
    } catch (const std::exception&) {
        // Reading the packet failed: go on with Info.
    }
    if (document->IsEncrypted) return result;
    try {
        if (std::shared_ptr<PdfDict> info = document->GetInfo()) {
            result.Info = ReadInfo(*document, *info);
            result.HasInfo = result.Info->HasAnyValue();
        }
    } catch (const std::exception&) {
        // What was read so far stands.
    }
    return result;
}

std::unique_ptr<PdfDocument> PdfMetadataEditor::OpenForUpdate(Bytes bytes) {
    return EntryDocument::Open(std::move(bytes), {.Refusal = EncryptedRefusal{kEncryptedRefusal}});
}

Bytes PdfMetadataEditor::WriteUpdate(PdfDocument& document, const Modifications& modifications,
                                     std::vector<std::u16string>* warnings) {
    if (modifications.empty()) return document.Data;
    Bytes written = PdfWriter::Write(document, PdfWriteOptions::Incremental({}, modifications));
    if (warnings && document.NeedsWholeWrite()) {
        // What the update writes itself (a new Info dictionary the trailer
        // names, a packet) is not in the input, yet not lost either.
        std::vector<PdfRef> lost = UnreadableReferences(document);
        std::erase_if(lost, [&](const PdfRef& ref) {
            return std::any_of(modifications.begin(), modifications.end(),
                               [&](const ObjectModification& mod) { return mod.ObjectNumber == ref.ObjectNumber; });
        });
        if (std::string text = LostObjectsWarning(lost, "left out"); !text.empty())
            WarningList::Add(*warnings, Text::Utf8Decode(text));
    }
    return written;
}

Bytes PdfMetadataEditor::WriteRemoval(PdfDocument& document, const Modifications& modifications,
                                      std::vector<std::u16string>* warnings) {
    if (modifications.empty() && SingleRevision(document)) return document.Data;
    // Only what the new trailer reaches: an Info dictionary or packet that an
    // update replaced stays behind in a copy of every object.
    for (const ObjectModification& mod : modifications) {
        if (!mod.Object) throw NullReferenceException("Object reference not set to an instance of an object.");
        document.ReplaceObject(mod.ObjectNumber, mod.Object);
    }
    PdfWriteOptions options;
    options.Layout = PdfWriteLayout::Renumbered;
    Bytes written = PdfWriter::Write(document, options);
    if (warnings)
        if (std::string lost = LostObjectsWarning(UnreadableReferences(document)); !lost.empty())
            warnings->push_back(Text::Utf8Decode(lost));
    return written;
}

PdfMetadataEditor::Modifications PdfMetadataEditor::AddXmpStream(PdfDocument& document, const Bytes& packet) {
    std::shared_ptr<PdfDict> catalog = document.GetCatalog();
    std::shared_ptr<PdfRef> root = TrailerReference(document, "Root");
    if (!catalog || !root) throw InvalidDataException(kNoCatalog);

    auto dict = MakeObj<PdfDict>();
    dict->Set("Type", MakeObj<PdfName>("Metadata"));
    dict->Set("Subtype", MakeObj<PdfName>("XML"));
    auto stream = MakeObj<PdfStream>(dict, packet);

    if (std::shared_ptr<PdfRef> existing = CatalogMetadataRef(document, *catalog))
        return {MakeModification(existing->ObjectNumber, existing->Generation, stream)};

    Modifications mods;
    const int32_t number = document.NewObjectNumber();
    mods.push_back(MakeModification(number, 0, stream));
    auto copy = CopyDictWithout(*catalog, {});
    copy->Set("Metadata", MakeObj<PdfRef>(number, 0));
    mods.push_back(MakeModification(root->ObjectNumber, root->Generation, copy));
    return mods;
}

PdfMetadataEditor::Modifications PdfMetadataEditor::RemoveXmpReference(PdfDocument& document) {
    std::shared_ptr<PdfDict> catalog = document.GetCatalog();
    std::shared_ptr<PdfRef> root = TrailerReference(document, "Root");
    if (!catalog || !root) return {};
    PdfObjPtr metadata = catalog->Get("Metadata");
    if (!metadata || Is<PdfNull>(metadata)) return {};
    return {MakeModification(root->ObjectNumber, root->Generation, CopyDictWithout(*catalog, "Metadata"))};
}

PdfMetadataEditor::Modifications PdfMetadataEditor::ClearXmpStream(PdfDocument& document) {
    std::shared_ptr<PdfDict> catalog = document.GetCatalog();
    if (!catalog || !TrailerReference(document, "Root")) return {};
    std::shared_ptr<PdfRef> ref = CatalogMetadataRef(document, *catalog);
    if (!ref || !Is<PdfStream>(document.ResolveObject(*ref))) return {};
    return {MakeModification(ref->ObjectNumber, ref->Generation, PdfNull::Instance())};
}

PdfMetadataEditor::Modifications PdfMetadataEditor::RemoveObjectPackets(PdfDocument& document) {
    std::shared_ptr<PdfRef> root = TrailerReference(document, "Root");
    const int32_t rootNumber = root ? root->ObjectNumber : 0;
    const MetadataPackets::Found found = MetadataPackets::Find(document);
    Modifications mods;
    for (int32_t number : found.Holders) {
        if (number == rootNumber) continue;
        PdfObjPtr object = document.ResolveObject(number);
        if (!object) continue;
        PdfObjPtr without = MetadataPackets::WithoutMetadata(object);
        if (without != object) mods.push_back(MakeModification(number, 0, without));
    }
    for (int32_t number : found.Packets)
        if (number != rootNumber && Is<PdfStream>(document.ResolveObject(number)))
            mods.push_back(MakeModification(number, 0, PdfNull::Instance()));
    return mods;
}

PdfMetadataEditor::Modifications PdfMetadataEditor::WriteInfo(PdfDocument& document, const PdfInfoDict& info) {
    std::shared_ptr<PdfRef> ref = InfoReference(document);
    if (!ref) {
        // No Info dictionary (or a direct one): a new object that the
        // update's trailer names.
        ref = MakeObj<PdfRef>(document.NewObjectNumber(), 0);
        document.SetTrailerEntry("Info", ref);
    }

    auto dict = MakeObj<PdfDict>();
    auto text = [&](const char* key, const std::optional<std::u16string>& value) {
        if (value) dict->Set(key, PdfTextString::Encode(*value));
    };
    auto date = [&](const char* key, const std::optional<DateTime>& value) {
        if (value) dict->Set(key, MakeObj<PdfStr>(FormatPdfDateWithOffset(*value)));
    };
    text("Title", info.Title);
    text("Author", info.Author);
    text("Subject", info.Subject);
    text("Keywords", info.Keywords);
    text("Creator", info.Creator);
    text("Producer", info.Producer);
    date("CreationDate", info.CreationDate);
    date("ModDate", info.ModificationDate);
    if (info.Custom) {
        for (const auto& [key, value] : *info.Custom)
            if (value) dict->Set(CustomInfoKeyName(key), PdfTextString::Encode(*value));
    }
    return {MakeModification(ref->ObjectNumber, ref->Generation, dict)};
}

PdfMetadataEditor::Modifications PdfMetadataEditor::EmptyInfo(PdfDocument& document, bool clearValues) {
    std::shared_ptr<PdfRef> ref = InfoReference(document);
    if (!ref) return {};
    Modifications mods{MakeModification(ref->ObjectNumber, ref->Generation, MakeObj<PdfDict>())};
    if (!clearValues) return mods;
    std::shared_ptr<PdfDict> info = document.GetInfo();
    if (!info) return mods;
    for (const auto& [key, value] : info->Entries) {
        auto valueRef = As<PdfRef>(value);
        if (!valueRef || !NamesNeitherRootNorInfo(document, *valueRef)) continue;
        if (Is<PdfStr>(document.ResolveObject(*valueRef)))
            mods.push_back(MakeModification(valueRef->ObjectNumber, valueRef->Generation, PdfNull::Instance()));
    }
    return mods;
}

PdfMetadataEditor::Modifications PdfMetadataEditor::KeepLastModifications(const Modifications& modifications) {
    std::unordered_map<int32_t, size_t> last;
    for (size_t i = 0; i < modifications.size(); ++i) last[modifications[i].ObjectNumber] = i;
    Modifications kept;
    kept.reserve(last.size());
    for (size_t i = 0; i < modifications.size(); ++i)
        if (last[modifications[i].ObjectNumber] == i) kept.push_back(modifications[i]);
    return kept;
}

PdfInfoDict PdfMetadataEditor::ReadInfo(PdfDocument& document, const PdfDict& info) {
    PdfInfoDict result;
    auto text = [&](const char* key) { return PdfTextString::TextOf(document, info.Get(key)); };
    result.Title = text("Title");
    result.Author = text("Author");
    result.Subject = text("Subject");
    result.Keywords = text("Keywords");
    result.Creator = text("Creator");
    result.Producer = text("Producer");
    result.CreationDate = InfoDateValue(document, info, "CreationDate");
    result.ModificationDate = InfoDateValue(document, info, "ModDate");
    for (const auto& [key, value] : info.Entries) {
        if (IsStandardInfoKey(key)) continue;
        if (std::optional<std::u16string> custom = PdfTextString::TextOf(document, value))
            result.Custom->Set(Text::Latin1ToU16(key), std::move(*custom));
    }
    return result;
}

std::u16string PdfMetadataEditor::DecodeXmpText(const Bytes& data) {
    std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    if (bytes.size() > 2 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return Text::Utf8Decode(bytes);
}

Bytes PdfMetadataEditor::WrapXmpPacket(std::u16string_view text) {
    if (text.empty()) return EmptyXmpPacket();
    const std::string utf8 = Text::Utf8Encode(text);
    if (Unicode::TrimStart(text).substr(0, 9) == u"<?xpacket") return Text::StringToBytes(utf8);
    std::string packet(kPacketHeader);
    packet += utf8;
    if (text.back() != u'\n') packet += '\n';
    packet += kPacketTrailer;
    return Text::StringToBytes(packet);
}

Bytes PdfMetadataEditor::EmptyXmpPacket() {
    std::string packet(kPacketHeader);
    packet += kEmptyPacketBody;
    packet += kPacketTrailer;
    return Text::StringToBytes(packet);
}

std::string_view PdfMetadataEditor::XmpPacketHeader() { return kPacketHeader; }
std::string_view PdfMetadataEditor::XmpPacketTrailer() { return kPacketTrailer; }

std::string PdfMetadataEditor::FormatPdfDateWithOffset(const DateTime& value) { return PdfDateText::Format(value); }

}  // namespace Vorn::Pagewright
