#pragma once

// The standard security handler's keys and password checks: revisions 2 to 4
// (RC4 and AES-128; ISO 32000-1 Algorithms 1 to 7) and 5 and 6 (AES-256;
// ISO 32000-2 Algorithms 2.A and 2.B). Init reads the encryption dictionary
// and checks a password: the user password first, then the same text as the
// owner password; FileKey is set when it opens the file.
//
//   StandardSecurityHandler h;
//   if (h.Init(encryptDict, doc, u"secret")) { ... h.FileKey ... }
//
// The computations of keys and of /O and /U are static and work on bytes
// alone, so an encryptor uses them without a document. A password that opens
// nothing is never an error: the checks answer false. Passwords never reach
// a message.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/objects/PdfObjects.h"
#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Engine {

class PdfDocument;

class StandardSecurityHandler {
public:
    // An integer entry of an encryption dictionary (low 32 bits), fallback
    // when absent or not an integer.
    static int32_t IntEntry(const PdfDict& dict, const std::string& key, int32_t fallback);
    // The 32-byte password padding (Algorithm 2, step a).
    static const Bytes& PasswordPadding();
    // The first 32 bytes of the password, completed with the padding.
    static Bytes PadPassword(std::span<const uint8_t> password);

    // --- reading the dictionary and checking a password ---

    // ReadDictionary, then Authenticate; false for a null dictionary.
    bool Init(const std::shared_ptr<PdfDict>& encrypt, PdfDocument& document, const std::u16string& password);
    // Sets every field below from the dictionary (resolving /CF and its
    // entries through the document) and the first identifier of the trailer.
    void ReadDictionary(const PdfDict& encrypt, PdfDocument& document);
    // Checks the password against the fields read; sets FileKey on success.
    bool Authenticate(const std::u16string& password);

    // Whether the crypt filter `name` of the /CF dictionary `filters` (may
    // be null) is AES; identity is set for Identity and /CFM /None.
    static bool IsAesCryptFilter(PdfDocument& document, const std::shared_ptr<PdfDict>& filters,
                                 const std::string& name, bool& identity);
    // The first element of the trailer's /ID when it is a direct string,
    // else empty.
    static Bytes GetFirstId(PdfDocument& document);

    // --- revisions 2 to 4: the computations ---
    // A revision below 3 is taken as 2. Algorithms 2 and 3 need a key length
    // of 1 to 16 bytes, else ArgumentOutOfRangeException (parameter
    // "keyLength"); RC4 under an empty file key raises ArgumentException.

    // Algorithm 1: the key of one object's strings and streams (with the
    // "sAlT" suffix for AES), KeyLength + 5 bytes, at most 16.
    static Bytes ComputeObjectKey(std::span<const uint8_t> fileKey, int32_t keyLength, int32_t number,
                                  int32_t generation, bool aes);
    // Algorithm 2: the file key from a padded user password.
    static Bytes ComputeFileKey(std::span<const uint8_t> paddedPassword, std::span<const uint8_t> o, int64_t p,
                                std::span<const uint8_t> firstId, int32_t revision, int32_t keyLength,
                                bool encryptMetadata);
    // Algorithm 3, steps a to d: the RC4 key that /O is made with, from the
    // owner password. The 50 rounds of revision 3 and above hash the whole
    // digest, or with standardRounds false its first keyLength bytes (as
    // some writers do).
    static Bytes ComputeOwnerKey(std::span<const uint8_t> ownerPassword, int32_t revision, int32_t keyLength,
                                 bool standardRounds = true);
    // Algorithm 3: /O from the owner and user passwords (the owner password
    // empty: the user password serves as both).
    static Bytes ComputeOwnerValue(std::span<const uint8_t> ownerPassword, std::span<const uint8_t> userPassword,
                                   int32_t revision, int32_t keyLength);
    // Algorithms 4 and 5: the part of /U that the user check compares, 32
    // bytes for revision 2 and 16 for revision 3 and above (a writer appends
    // 16 bytes of its choice).
    static Bytes ComputeUserValue(std::span<const uint8_t> fileKey, int32_t revision,
                                  std::span<const uint8_t> firstId);

    // --- revisions 2 to 4: the checks, over the fields ---

    // Algorithms 6 and 7: the user check, then the owner check.
    bool AuthenticateRc4(const std::u16string& password, const std::optional<Bytes>& o,
                         const std::optional<Bytes>& u, int64_t p, const Bytes& firstId);
    // Algorithm 6 for a text password: its PDFDocEncoding bytes, then its
    // ISO-8859-1 and its UTF-8 bytes where they differ (files of writers
    // that encode so).
    bool CheckUserPassword(const std::u16string& password);
    // Algorithm 7, steps a and b: the padded user password recovered from /O
    // with an owner password (its PDFDocEncoding bytes); none without a
    // usable /O or key length.
    std::optional<Bytes> RecoverUserPassword(const std::u16string& ownerPassword, bool standardRounds = true);
    // A revision 2 to 4 password as ISO 32000-1 encodes it: PDFDocEncoding,
    // one "?" for each character it lacks.
    static Bytes PdfDocPasswordBytes(const std::u16string& password);
    // Algorithm 1 with this file's key.
    Bytes ComputeObjectKey(int32_t number, int32_t generation, bool aes) const;

    // --- revisions 5 and 6 ---

    // Algorithm 2.A: the user check, then the owner check; the file key from
    // /UE or /OE. The password as given, then SASLprep'd when that differs.
    bool AuthenticateAes256(const std::u16string& password, const std::optional<Bytes>& o,
                            const std::optional<Bytes>& u, const std::optional<Bytes>& oe,
                            const std::optional<Bytes>& ue);
    // The password of revisions 5 and 6 as given: its UTF-8 bytes, the
    // first 127 when longer.
    static Bytes Aes256PasswordBytes(const std::u16string& password);
    // SASLprep (RFC 4013, unassigned code points allowed), as ISO 32000-2
    // Algorithm 2.A prepares a password; none for text the profile refuses
    // (prohibited characters, broken bidirectional text).
    static std::optional<std::u16string> SaslPrep(const std::u16string& password);
    // Aes256PasswordBytes of the SASLprep'd password, or of the password as
    // given when the profile refuses it: what an encryptor hashes.
    static Bytes PreparedAes256PasswordBytes(const std::u16string& password);
    // Algorithm 2.B; userKey (cut to 48 bytes) only for owner hashes. The
    // first 32 bytes of the final K.
    static Bytes Hash2B(std::span<const uint8_t> password, std::span<const uint8_t> salt,
                        const std::optional<Bytes>& userKey);
    // The revision-5 hash: SHA-256 of password, salt and the first 48 bytes
    // of extra when given.
    static Bytes Sha256(std::span<const uint8_t> password, std::span<const uint8_t> salt,
                        const std::optional<Bytes>& extra);

    // The file encryption key, set by a password check that succeeded.
    Bytes FileKey;
    // /V and /R (0 when absent or not direct integers).
    int32_t Version = 0;
    int32_t Revision = 0;
    // File key length in bytes.
    int32_t KeyLength = 0;
    // /EncryptMetadata when it is a boolean, else true.
    bool EncryptMetadata = true;
    bool StreamsUseAes = false;
    bool StringsUseAes = false;
    bool StreamsIdentity = false;
    bool StringsIdentity = false;
    // The entries the checks use: /O, /U, /OE, /UE (direct strings), /P and
    // the document's first identifier.
    std::optional<Bytes> O;
    std::optional<Bytes> U;
    std::optional<Bytes> OE;
    std::optional<Bytes> UE;
    int64_t P = 0;
    Bytes FirstId;

private:
    bool CheckUserPasswordBytes(std::span<const uint8_t> password);
    std::optional<Bytes> RecoverUserPasswordBytes(std::span<const uint8_t> ownerPassword, bool standardRounds);
    bool AuthenticateAes256Bytes(std::span<const uint8_t> password, const Bytes& o, const Bytes& u, const Bytes& oe,
                                 const Bytes& ue);
    Bytes Hash(std::span<const uint8_t> password, std::span<const uint8_t> salt,
               const std::optional<Bytes>& extra) const;
};

}  // namespace Vorn::Pagewright::Engine
