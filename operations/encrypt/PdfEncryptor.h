#pragma once

// Password protection: Encrypt writes a copy protected with the AES-256
// standard security handler (revision 6) and the permissions asked for;
// Decrypt opens a protected file with a password and writes an unprotected
// copy. Both write a complete new file, never an incremental update, and
// write nothing when they fail.
//
//   PdfEncryptOptions options;
//   options.UserPassword = u"open";
//   options.Permissions = PdfPermissions::Print | PdfPermissions::CopyText;
//   PdfEncryptor::Encrypt("in.pdf", "locked.pdf", options);
//   PdfEncryptor::Decrypt("locked.pdf", "open.pdf", u"open");

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/support/Bytes.h"
#include "operations/encrypt/PdfEncryptOptions.h"
#include "operations/encrypt/PdfPermissions.h"

namespace Vorn::Pagewright {

namespace Engine {
class PdfDocument;
}  // namespace Engine

class PdfEncryptor {
public:
    // Reads the input whole, decrypts it (DecryptCore) and writes the result
    // to outputPath, replacing any file there. The file system's errors
    // propagate.
    // `warnings`, when given, receives what could not be copied, here and
    // below.
    static void Decrypt(const std::string& inputPath, const std::string& outputPath,
                        const std::optional<std::u16string>& password, std::vector<std::u16string>* warnings = nullptr);
    // Reads the input whole, encrypts it (EncryptCore) and writes the result.
    static void Encrypt(const std::string& inputPath, const std::string& outputPath,
                        const std::optional<PdfEncryptOptions>& options, std::vector<std::u16string>* warnings = nullptr);

    // ---- Internals, over file bytes ----

    // The document loaded with the password (none is not tried) and
    // rebuilt; InvalidOperationException "Failed to decrypt PDF. Incorrect
    // password." when it stays encrypted. A plain file is rebuilt the same
    // way.
    // With an output path, the file is written there and nothing returned.
    static Bytes DecryptCore(Bytes bytes, const std::optional<std::u16string>& password,
                             std::vector<std::u16string>* warnings = nullptr,
                             const std::optional<std::string>& outputPath = std::nullopt);
    // A new file of the document: catalog 1, page tree 2, the pages and what
    // they, the catalog and /Info reach; no /Encrypt, no /ID.
    static Bytes RebuildWithoutEncryption(Engine::PdfDocument& document, std::vector<std::u16string>* warnings = nullptr,
                                          const std::optional<std::string>& outputPath = std::nullopt);
    // ArgumentNullException ("options") for none; otherwise the
    // DocumentEncryptor's file for the options' passwords and permissions.
    static Bytes EncryptCore(Bytes bytes, const std::optional<PdfEncryptOptions>& options,
                             std::vector<std::u16string>* warnings = nullptr,
                             const std::optional<std::string>& outputPath = std::nullopt);
    // The /P value: the pattern FFFFF0C0 plus the bit of each flag, read as
    // a signed 32-bit integer (None -3904, Print -3900). All grants every
    // right, bits 10 and 11 (extraction for accessibility, assembly)
    // included: -4.
    static int32_t ToPdfPermissionBits(PdfPermissions permissions);
};

}  // namespace Vorn::Pagewright
