#pragma once

// Reading and editing document metadata: the XMP packet of the catalog's
// /Metadata stream and the document information dictionary (/Info).
//
//   PdfMetadataInfo meta = PdfMetadataEditor::GetMetadata("in.pdf");
//   PdfInfoDict info;
//   info.Title = u"Quarterly report";
//   PdfMetadataEditor::SetInfo("in.pdf", "out.pdf", &info);     // incremental update
//   PdfMetadataEditor::RemoveMetadata("in.pdf", "clean.pdf");   // full rewrite
//
// Reading never fails after the file is read; it reports what it could read.
// SetXmp and SetInfo append an incremental update. The removals write a full
// rewrite in which the removed values no longer occur: the superseded
// objects of earlier revisions are gone, the dropped XMP stream and the
// indirect strings of an emptied Info dictionary are written as null.
// A writer with nothing to change writes the input bytes unchanged.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/Bytes.h"
#include "core/support/DateTime.h"
#include "core/support/InputBytes.h"
#include "core/write/ObjectModification.h"
#include "operations/metadata/PdfInfoDict.h"

namespace Vorn::Pagewright {

namespace Engine {
class PdfDict;
class PdfDocument;
}  // namespace Engine

class PdfMetadataEditor {
public:
    using Modifications = std::vector<Engine::ObjectModification>;

    // ArgumentNullException ("path") for an empty path; then only file errors.
    static PdfMetadataInfo GetMetadata(const std::string& path);
    // Replaces or adds the XMP packet (WrapXmpPacket of the text).
    static void SetXmp(const std::string& inputPath, const std::string& outputPath, std::u16string_view xmp);
    static void SetXmp(const std::string& inputPath, const std::string& outputPath, std::u16string_view xmp,
                       std::vector<std::u16string>* warnings);
    // Drops the catalog's /Metadata.
    static void RemoveXmp(const std::string& inputPath, const std::string& outputPath);
    static void RemoveXmp(const std::string& inputPath, const std::string& outputPath,
                          std::vector<std::u16string>* warnings);
    // Replaces the whole Info dictionary. ArgumentNullException ("info") for null.
    static void SetInfo(const std::string& inputPath, const std::string& outputPath, const PdfInfoDict* info);
    // `warnings`, when given, names the objects a repaired file (written
    // whole instead of updated) could not read and left out; the same for SetXmp.
    static void SetInfo(const std::string& inputPath, const std::string& outputPath, const PdfInfoDict* info,
                        std::vector<std::u16string>* warnings);
    // Empties the Info dictionary.
    static void RemoveInfo(const std::string& inputPath, const std::string& outputPath);
    static void RemoveInfo(const std::string& inputPath, const std::string& outputPath,
                           std::vector<std::u16string>* warnings);
    // Both removals in one file. `warnings`, when given, names the objects
    // that could not be read and were written as null.
    static void RemoveMetadata(const std::string& inputPath, const std::string& outputPath);
    static void RemoveMetadata(const std::string& inputPath, const std::string& outputPath,
                               std::vector<std::u16string>* warnings);

    // ---- Internals ----

    // ArgumentNullException ("inputPath", then "outputPath") for an empty path.
    static void CheckPaths(const std::string& inputPath, const std::string& outputPath);
    static PdfMetadataInfo GetMetadataCore(InputBytes bytes);
    // Loaded without a password; NotSupportedException for an encrypted file.
    static std::unique_ptr<Engine::PdfDocument> OpenForUpdate(Bytes bytes);
    // An incremental update (a repaired file: written whole); no
    // modifications: the input bytes. `warnings`, when given, names the
    // objects a whole write left out.
    static Bytes WriteUpdate(Engine::PdfDocument& document, const Modifications& modifications,
                             std::vector<std::u16string>* warnings = nullptr);
    // A full rewrite of what the new trailer reaches, renumbered from 1; no
    // modifications to a file of one revision: the input bytes.
    // `warnings`, when given, names the objects that could not be read and
    // were left out.
    static Bytes WriteRemoval(Engine::PdfDocument& document, const Modifications& modifications,
                              std::vector<std::u16string>* warnings = nullptr);

    // The new /Metadata stream: replaces the stream a /Metadata reference
    // names, else a new object and a catalog copy pointing at it.
    // InvalidDataException without a catalog or a /Root reference.
    static Modifications AddXmpStream(Engine::PdfDocument& document, const Bytes& packet);
    // A catalog copy without /Metadata; none when there is nothing to drop.
    static Modifications RemoveXmpReference(Engine::PdfDocument& document);
    // The dropped stream written as null (only a stream other than the
    // catalog and the Info dictionary); none otherwise.
    static Modifications ClearXmpStream(Engine::PdfDocument& document);
    // Every other object's /Metadata entry dropped and the packets they
    // named emptied (pages, images, fonts, forms: any object).
    static Modifications RemoveObjectPackets(Engine::PdfDocument& document);
    // The new Info dictionary in place of the old one. Without an indirect
    // /Info, a new object that the document's trailer is set to name.
    // ArgumentException for a Custom key with a character above U+00FF.
    static Modifications WriteInfo(Engine::PdfDocument& document, const PdfInfoDict& info);
    // The Info object replaced by an empty dictionary (none without an
    // indirect /Info); with clearValues, also every indirect string the old
    // dictionary held, written as null.
    static Modifications EmptyInfo(Engine::PdfDocument& document, bool clearValues = false);
    // A later modification of a number replaces an earlier one; the rest
    // keep their relative order.
    static Modifications KeepLastModifications(const Modifications& modifications);
    static PdfInfoDict ReadInfo(Engine::PdfDocument& document, const Engine::PdfDict& info);
    // UTF-8 after an EF BB BF mark (data longer than 2 bytes), else UTF-8 whole.
    static std::u16string DecodeXmpText(const Bytes& data);
    // Text beginning "<?xpacket" (after leading white space) as it is, else
    // wrapped in the packet header and trailer; empty text: EmptyXmpPacket.
    static Bytes WrapXmpPacket(std::u16string_view text);
    static Bytes EmptyXmpPacket();
    // The header line (with its line feed) and the trailer of a packet.
    static std::string_view XmpPacketHeader();
    static std::string_view XmpPacketTrailer();
    // PdfDateText::Format.
    static std::string FormatPdfDateWithOffset(const DateTime& value);
};

}  // namespace Vorn::Pagewright
