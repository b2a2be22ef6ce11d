/*
 * Reads a PDF, decrypts or encrypts it, and hands back a whole new file, either as bytes or
 * written to a path. The path versions only load the input and pass the output path on to the Core
 * methods, whose returned bytes they drop. Decryption opens the document with the password and
 * rebuilds it through RebuiltDocument, with a trailer that holds no encryption entry. Encryption
 * settles the passwords, turns the flags into the /P number and leaves the rest to
 * DocumentEncryptor.
 */
#include "operations/encrypt/PdfEncryptor.h"

#include <array>
#include <memory>
#include <utility>

#include "core/document/PdfDocument.h"
#include "core/security/EntryDocument.h"
#include "core/support/Exceptions.h"
#include "core/support/FileIO.h"
#include "core/write/PdfDocumentWriter.h"
#include "operations/encrypt/DocumentEncryptor.h"
#include "operations/encrypt/RebuiltDocument.h"

namespace Vorn::Pagewright {

using namespace Engine;

namespace {

// Each flag and the /P value it adds.
constexpr std::array<std::pair<PdfPermissions, uint32_t>, 6> kPermissionBits{{
    {PdfPermissions::Print, 4},
    {PdfPermissions::ModifyContents, 8},
    {PdfPermissions::CopyText, 16},
    {PdfPermissions::AddAnnotations, 32},
    {PdfPermissions::FillForms, 256},
    {PdfPermissions::PrintHighQuality, 2048},
}};

// Bits 7, 8 and 13 to 32 are set whatever is granted; bits 1 and 2 stay clear.
constexpr uint32_t kPermissionBase = 0xFFFFF0C0u;
// Extraction for accessibility and document assembly (bits 10 and 11): no
// flag of their own, granted with All.
constexpr uint32_t kAllOnlyBits = 512 | 1024;

}  // namespace

void PdfEncryptor::Decrypt(const std::string& inputPath, const std::string& outputPath,
                           const std::optional<std::u16string>& password, std::vector<std::u16string>* warnings) {
    DecryptCore(FileIO::ReadAllBytes(inputPath), password, warnings, outputPath);
}

void PdfEncryptor::Encrypt(const std::string& inputPath, const std::string& outputPath,
                           const std::optional<PdfEncryptOptions>& options, std::vector<std::u16string>* warnings) {
    EncryptCore(FileIO::ReadAllBytes(inputPath), options, warnings, outputPath);
}

Bytes PdfEncryptor::DecryptCore(Bytes bytes, const std::optional<std::u16string>& password,
                                std::vector<std::u16string>* warnings, const std::optional<std::string>& outputPath) {
    // The document must stay alive until the rebuild returns, because pages and other objects are
    // copied out of it while the new file is written.
    std::unique_ptr<PdfDocument> document = EntryDocument::Open(
        std::move(bytes),
        {.Password = password,
         .Refusal = EncryptedRefusal{"Failed to decrypt PDF. Incorrect password.",
                                     EncryptedRefusal::Kind::InvalidOperation}});
    return RebuildWithoutEncryption(*document, warnings, outputPath);
}

Bytes PdfEncryptor::RebuildWithoutEncryption(PdfDocument& document, std::vector<std::u16string>* warnings,
                                             const std::optional<std::string>& outputPath) {
    auto build = [&document](PdfDocumentWriter& writer, std::vector<PdfRef>& lost) {
        // Both numbers are taken before any page is copied, since each page needs its parent's
        // number and copied objects draw on the same counter.
        const int32_t catalogNumber = writer.NextObjectNumber++;
        const int32_t pagesNumber = writer.NextObjectNumber++;

        PdfObjPtr info = RebuiltDocument::WriteCatalogPagesAndInfo(document, writer, catalogNumber, pagesNumber, false,
                                                                   &lost);

        auto trailer = MakeObj<PdfDict>();
        trailer->Set("Root", MakeObj<PdfRef>(catalogNumber, 0));
        if (info) trailer->Set("Info", info);
        return trailer;
    };
    return RebuiltDocument::Write(document, build, warnings, outputPath);
}

Bytes PdfEncryptor::EncryptCore(Bytes bytes, const std::optional<PdfEncryptOptions>& options,
                                std::vector<std::u16string>* warnings, const std::optional<std::string>& outputPath) {
    if (!options) throw ArgumentNullException("options");
    const std::u16string user = options->UserPassword.value_or(std::u16string());
    // Only an absent owner password is replaced here. An empty one is passed on as it is, and
    // DocumentEncryptor handles that case.
    const std::u16string owner = options->OwnerPassword.value_or(user);
    return DocumentEncryptor::Encrypt(std::move(bytes), user, owner, ToPdfPermissionBits(options->Permissions),
                                     warnings, outputPath);
}

int32_t PdfEncryptor::ToPdfPermissionBits(PdfPermissions permissions) {
    // Summed unsigned and cast at the end, as the top bit is set. Print with CopyText gives -3904
    // + 4 + 16 = -3884.
    uint32_t bits = kPermissionBase;
    for (const auto& [flag, value] : kPermissionBits)
        if (HasPermissions(permissions, flag)) bits |= value;
    // Needs all six flags at once: with one missing, bits 10 and 11 stay clear even though the
    // other five are granted.
    if (HasPermissions(permissions, PdfPermissions::All)) bits |= kAllOnlyBits;
    return static_cast<int32_t>(bits);
}

}  // namespace Vorn::Pagewright
